#pragma once

#include "PdfEngine.h"

#include <QString>
#include <QUndoCommand>

#include <functional>

// The undo command that every change to a document goes through.
//
// A runner makes the change first, then builds the command and pushes it onto
// the tab's undo stack; the push calls redo, which therefore does nothing the
// first time. Later undo and redo calls run the closures, which call blocking
// engine methods, and hand the outcome with its label ("Undo " or "Redo " and
// the command text) to the completion closure. The stack moves whether or not
// the closure succeeded; a failure is only reported.
//
// Commands never merge. A command may hold engine-side resources (document
// snapshots) that only its closures can use; the release closure gives them
// back when the command is destroyed, which happens when the stack drops it
// (over its limit, or discarded redo steps) or is destroyed itself. It runs
// on the GUI thread, while the engine still exists: tabs, and with them their
// stacks, go before the engine.
class EditCommand : public QUndoCommand
{
public:
    using EditFn = std::function<PdfEngine::EditResult()>;
    using DoneFn = std::function<void(const PdfEngine::EditResult& result, const QString& label)>;

    EditCommand(const QString& text, EditFn undo, EditFn redo, DoneFn done);
    ~EditCommand() override;

    // Sets what gives back the command's resources; replaces an earlier one.
    void setRelease(std::function<void()> release);

    void undo() override;
    void redo() override;

    EditFn undoFn;
    EditFn redoFn;
    DoneFn done;
    bool skipFirstRedo = true;

private:
    void finish(const PdfEngine::EditResult& result, const QString& label);

    std::function<void()> m_release;
};
