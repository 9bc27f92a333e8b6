#include "EditCommand.h"

#include <utility>

EditCommand::EditCommand(const QString& text, EditFn undo, EditFn redo, DoneFn done)
    : QUndoCommand(text), undoFn(std::move(undo)), redoFn(std::move(redo)), done(std::move(done))
{
}

EditCommand::~EditCommand()
{
    if (m_release) {
        m_release();
    }
}

void EditCommand::setRelease(std::function<void()> release)
{
    m_release = std::move(release);
}

void EditCommand::undo()
{
    const QString label = QStringLiteral("Undo ") + text();
    finish(undoFn ? undoFn() : PdfEngine::EditResult{}, label);
}

void EditCommand::redo()
{
    if (skipFirstRedo) {
        skipFirstRedo = false;
        return;
    }
    const QString label = QStringLiteral("Redo ") + text();
    finish(redoFn ? redoFn() : PdfEngine::EditResult{}, label);
}

void EditCommand::finish(const PdfEngine::EditResult& result, const QString& label)
{
    if (done) {
        done(result, label);
    }
}
