/*
 * Runs the stored closures for undo and redo, each through runBesideWindow and then finish, which
 * reports the result under its label.
 */
#include "EditCommand.h"

#include "WindowWait.h"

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

PdfEngine::EditResult EditCommand::runBesideWindow(const EditFn& fn)
{
    // An empty fn runs nothing and yields a default result, which finish still reports.
    PdfEngine::EditResult result;
    if (fn) {
        // Capturing by reference holds because run returns only after fn has finished.
        WindowWait::run([&] { result = fn(); });
    }
    return result;
}

void EditCommand::undo()
{
    const QString label = QStringLiteral("Undo ") + text();
    finish(runBesideWindow(undoFn), label);
}

void EditCommand::redo()
{
    if (skipFirstRedo) {
        skipFirstRedo = false;
        return;
    }
    const QString label = QStringLiteral("Redo ") + text();
    finish(runBesideWindow(redoFn), label);
}

void EditCommand::finish(const PdfEngine::EditResult& result, const QString& label)
{
    if (done) {
        done(result, label);
    }
}
