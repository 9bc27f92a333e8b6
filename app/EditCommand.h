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
// the closure succeeded; a failure is only reported. The closures run beside
// the window (runBesideWindow), as the runners' first change does.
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

    // Runs fn on a thread of its own while the window goes on painting and
    // answering (user input held until it is done), and returns its result:
    // a change costs the window no more than its engine calls take the
    // engine, however large the document. GUI thread; fn makes blocking
    // engine calls only and touches no widget (what it must do on the
    // window comes after, or is posted to it).
    static PdfEngine::EditResult runBesideWindow(const EditFn& fn);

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
