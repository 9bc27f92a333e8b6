#pragma once

#include "EditResult.h"

#include <QList>
#include <QString>

#include <functional>

class DocumentTab;
class MainWindow;
class PdfEngine;
struct FormField;

// The main window's form edit runners. Every change that can touch a form
// goes through formEdit or formBuild, which end in the comment runner
// (annotEdit) for its refusals, reports and undo command. What they add:
// after every closure that worked, while its tab lives, the recalculation
// and barcode passes run and the pages they wrote join the result; after
// every closure whose result names a snapshot, the tab's form bar is
// refreshed on the next turn of the event loop (the change replaced the
// document, so fields may have come or gone). The passes' own failures never
// reach the user.
//
// Implemented in MainWindow_forms.cpp; the pass rules are FormPasses. GUI
// thread only.
class FormCommands
{
public:
    using EditFn = std::function<EditResult()>;

    // Runs a form change with its undo and redo, each followed by the passes;
    // true when the change was made and the command pushed. release as for
    // annotEdit.
    bool formEdit(DocumentTab* tab, const QString& label, EditFn doFn, EditFn undoFn, EditFn redoFn,
                  std::function<void()> release = {});
    // Runs a change made by one snapshot-keeping engine edit: undo puts the
    // snapshot of its last do or redo back, redo runs change again. The
    // snapshot a command still holds goes when the command goes, and at once
    // when the change failed. False without a tab.
    bool formBuild(DocumentTab* tab, const QString& label, EditFn change);

    // The recalculation pass over the document's pages 0..pageCount-1: at
    // most five rounds, each reading the values at its start and writing the
    // calculated texts that differ (read-only fields too), until a round
    // writes nothing. Always ok; changedPages lists the pages written.
    EditResult recalculateFields(int docId, int pageCount);
    // The barcode pass: redraws every barcode whose data changed. Not ok, with
    // the engine's last sentence, when a barcode could not be drawn; the
    // others are still drawn.
    EditResult refreshBarcodes(int docId, int pageCount);

protected:
    FormCommands() = default;
    ~FormCommands() = default;
    FormCommands(const FormCommands&) = delete;
    FormCommands& operator=(const FormCommands&) = delete;

private:
    MainWindow& window();
    PdfEngine& engine();

    // Every widget of the document, page by page.
    QList<FormField> allFormFields(int docId, int pageCount);
    // The caller's closure with the passes and the form-bar refresh after it.
    EditFn withFormPasses(DocumentTab* tab, int docId, EditFn inner);
};
