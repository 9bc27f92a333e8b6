#pragma once

#include "EditResult.h"

#include <QList>
#include <QString>

#include <functional>

class DocumentTab;
class DocumentView;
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

    // Asks every view of the tab to commit its open field editor: false at
    // the first one that refuses (its editor stays open), true when all
    // committed or for a null tab. Saving, printing, clearing, flattening
    // and signing call it before they read the document.
    bool commitFieldEdits(DocumentTab* tab);
    // Refreshes the tab's form state: whether the document has a form
    // (a dynamic XFA form has none the views can fill), given to every view
    // of the tab. Called when a tab is made or gets a view and after changes
    // that replaced the document. A null tab does nothing.
    void updateFormBar(DocumentTab* tab);

    // The form-filling and prepare-form steps of screenshot runs. *handled is
    // false, and the result false, for a step that is not the area's;
    // otherwise the result is the step's success.
    //
    // Form filling: "fields" prints a FIELD line per widget of the current
    // tab; "fieldclick:" name[#n] clicks the centre of the field's nth widget;
    // "type:" text (\n a line break) types into the open editor; "pick:"
    // rows chooses combo or list rows and commits; "commitfield" commits
    // (false when refused); "editor" and "completer" print the open editor
    // and its suggestions; "identity:" key=value stores a detail.
    bool runFormTestStep(const QString& step, bool* handled);
    // Prepare mode: "fieldselect:" names[#n], comma-separated, selects those
    // widgets; "selected" prints the selection.
    bool runPrepareTestStep(const QString& step, bool* handled);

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

    // What the form bar shows for a document.
    struct FormState
    {
        int kind = 0; // 0 none, 1 form, 2 dynamic XFA, 3 XFA with form fields
        bool hasForm = false;
        bool onlySignatures = false;
    };
    FormState formState(DocumentTab* tab);

    // The steps' parts (MainWindow_formsteps.cpp).
    void printFormFields(DocumentTab* tab);
    bool clickField(DocumentView* view, const QString& argument);
    bool typeIntoField(DocumentView* view, const QString& text);
    bool pickInField(DocumentView* view, const QString& rows);
    bool selectFieldsByName(DocumentView* view, const QString& names);
};
