#pragma once

#include "CommandOutcome.h"
#include "DocumentView.h"
#include "EditResult.h"
#include "annotations/AnnotSpec.h"
#include "forms/FieldDef.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <functional>
#include <optional>

class BackgroundJob;
class DocumentTab;
class DocumentView;
class MainWindow;
class PdfEngine;
class QComboBox;
class QToolBar;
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
// Fill & Sign sits on top of them: the handlers of the view's form signals
// turn each report into one command, the Fill & Sign bar holds the tools,
// the text size and the form commands, and the tab's form bar says what kind
// of form the document has.
//
// Implemented in FormCommands_runners.cpp (the runners, the form bar, clearing
// and flattening), FormCommands_fillsign.cpp (the actions and the Fill & Sign
// bar), FormCommands_reports.cpp (the view's reports turned into
// commands) and FormCommands_steps.cpp (the scripted steps); the pass rules
// are FormPasses, the Fill & Sign rules FillSign. GUI thread only.
class FormCommands
{
public:
    using EditFn = std::function<EditResult()>;

    // Runs a form change with its undo and redo, each followed by the passes;
    // true when the change was made and the command pushed. category (the
    // permission gate's) and release as for annotEdit.
    bool formEdit(DocumentTab* tab, const QString& category, const QString& label, EditFn doFn, EditFn undoFn,
                  EditFn redoFn, std::function<void()> release = {});
    // Runs a change made by one snapshot-keeping engine edit: undo puts the
    // snapshot of its last do or redo back, redo runs change again. The
    // snapshot a command still holds goes when the command goes, and at once
    // when the change failed. False without a tab.
    bool formBuild(DocumentTab* tab, const QString& category, const QString& label, EditFn change);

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
    // commitFieldEdits for a command that then stops: the refusal is said as
    // "<outcome>: the entry in “<field>” isn't accepted. <reason>", in a
    // warning box titled title (a note in test mode), so that the command
    // never ends without a word.
    bool commitFieldEditsOrSay(DocumentTab* tab, const QString& outcome, const QString& title);
    // "the entry in “<field>” isn't accepted. <reason>" for the view's open
    // editor, once its commit was refused; empty without an editor.
    static QString refusedEntryText(const DocumentView* view);
    // Refreshes the tab's form state: whether the document has a form
    // (a dynamic XFA form has none the views can fill), given to every view
    // of the tab, and the form bar above its pages, rebuilt from scratch (a
    // document whose only fields are signatures gets none). Called when a tab
    // is made or gets a view, after changes that replaced the document and
    // after a button press is undone or redone. A null tab does nothing. The
    // document is read beside the window (WindowWait); a tab gone meanwhile
    // is left alone.
    void updateFormBar(DocumentTab* tab);
    // As updateFormBar for a tab being made, the document asked beside the
    // window (PdfEngine::ask) with no wait, which would let other work find
    // the tab half made: its bar and views show the form once the answer
    // comes, unless a change's read began meanwhile. A view added later
    // shows what the tab's read found, without reading again.
    void showNewTabFormBar(DocumentTab* tab);

    // Clearing and flattening the current tab's form, each one command whose
    // undo puts the snapshot from before back. Nothing without a tab or when
    // an open field editor refuses its value; outside test mode the user is
    // asked first. Flattening draws the fields and the Fill & Sign marks into
    // the pages; other comments stay.
    void clearForm();
    void flattenForm();

    // The actions of Fill & Sign: "fillsign.toolbar", "forms.highlight",
    // "forms.clear" and "forms.flatten". Sets the views' highlighting from
    // "forms/highlightFields".
    void registerFormActions();
    // The Fill & Sign bar, "FillSignBar", made once and hidden.
    void buildFillSignBar();
    // Showing closes the other feature bars and the organiser and, on a
    // document, picks
    // select (a form to fill) or the text tool unless a Fill & Sign tool is
    // current; hiding leaves a Fill & Sign tool for select.
    void showFillSignBar(bool on);
    // Tools 23 to 31: text, the five marks, signature, initials and date.
    static bool isFillSignTool(int tool);
    // Wires the view's form and Fill & Sign reports to their commands.
    void connectForms(DocumentView* view);
    // Replaces the text of an existing Fill & Sign mark (annotName on page)
    // with mark, under the same name, as "Change text". When the old mark
    // was taken out but the new one could not be added, the old one is put
    // back and nothing is pushed.
    bool changeFillText(DocumentTab* tab, int page, const QString& annotName, const AnnotSpec& mark);

    // The form-filling and prepare-form steps of screenshot runs. *handled is
    // false, and the result false, for a step that is not the area's;
    // otherwise the result is the step's success.
    //
    // Form filling: "fields" prints a FIELD line per widget of the current
    // tab; "fieldclick:" name[#n] clicks the centre of the field's nth widget;
    // "type:" text (\n a line break) types into the open editor; "pick:"
    // rows chooses combo or list rows and commits; "commitfield" commits
    // (false when refused); "editor" and "completer" print the open editor
    // and its suggestions; "formbar" prints the current tab's form bar text;
    // "identity:" key=value stores a detail; "fillsize:" n stores the
    // Fill & Sign text size (0 for what is no whole number).
    bool runFormTestStep(const QString& step, bool* handled);
    // Prepare mode: "fieldselect:" names[#n], comma-separated, selects those
    // widgets; "selected" prints the selection; "fieldprops:" key=value;...
    // changes the first selected field (false when it has no definition);
    // "propshot:" file[|tab] saves a picture of its properties dialog;
    // "taborder:" widgets queues and applies a tab order; "tabshot:" file
    // saves a picture of the tab order dialog; "fieldrect:" tool|page|x,y,w,h
    // draws a box as that tool would; "align:" how aligns the selection;
    // "prepfields" prints a PREP line per field definition.
    bool runPrepareTestStep(const QString& step, bool* handled);

    // Prepare a form (FormCommands_prepare.cpp): its actions, among them
    // "prepare.toolbar" and the eleven "prepare.align." ones, made before the
    // bars; the bar "PrepareBar", made once and hidden.
    void registerPrepareActions();
    void buildPrepareBar();
    // The mode switch. On (refused in Protected View) closes the other
    // feature bars and the organiser, puts every view into prepare mode,
    // picks select unless a field tool is current and finds fields on a
    // document without any (not when the bar comes back with its tab). Off
    // leaves a field tool for select and refreshes every tab's form bar.
    void showPrepareBar(bool on);
    // Wires the view's prepare reports (a box drawn with a field tool, moves,
    // Delete, duplicate, properties) to their commands; a view made while the
    // mode is on joins it.
    void connectPrepare(DocumentView* view);
    // Writes def over its widget as "Change field properties" and selects the
    // widget. A new name that another field has, or whose own part holds a
    // period (FieldChoices::nameRefusal), is refused with a message: false
    // then, true when the edit ran (whatever its outcome).
    bool applyFieldDef(DocumentTab* tab, const FieldDef& def);
    // Deletes the widgets (page, index) as one command and empties the
    // selection.
    CommandOutcome deleteFields(const QList<std::pair<int, int>>& widgets);
    // Copies the widgets 12 points right and down as one command: radio
    // buttons join their group (on-state + "_2", off), other fields get the
    // next free name of their stem. The first copy is selected.
    CommandOutcome duplicateFields(const QList<std::pair<int, int>>& widgets);
    // Runs the properties dialog of the widget and applies it on OK.
    void showFieldProperties(int page, int index);
    // Selects the first (or, with last, the last) widget called name on page
    // in the current view; nothing when none is.
    void selectFieldByName(int page, const QString& name, bool last);
    // The document's distinct non-empty field names, page by page.
    QStringList documentFieldNames(DocumentTab* tab);
    // Proposes fields on the first pages of the current tab's document,
    // searched beside the window with progress and Stop (a change of the
    // document stops it), and adds them as one "Find fields" command, with a
    // note either way; automatic only picks the note when nothing was found.
    void autoDetectFields(bool automatic);
    // The second half of autoDetectFields, on the window once the pages were
    // searched: the proposals of each page named and added.
    void addDetectedFields(DocumentTab* tab, const QList<QList<FieldDef>>& byPage, bool automatic);
    // Lines up, sizes or spaces the selected widgets on the first one's page
    // as one "Align fields" command; the selection stays. False when no
    // command was made (fewer than two fields selected, with a note).
    bool alignFields(const QString& how);
    // The tab order of the current page's widgets: from the dialog, or, in a
    // test run, from pendingTabOrder, which it empties. False when no
    // command was made (a refusal or a page without fields, with a note, or
    // the dialog cancelled).
    bool showTabOrder();

    // The Prepare bar; null until built.
    QToolBar* prepareBar = nullptr;
    // A tab order queued by a test step.
    QList<int> pendingTabOrder;

    // The Fill & Sign bar and its text size box; null until built.
    QToolBar* fillSignBar = nullptr;
    QComboBox* fillTextSizeBox = nullptr;

protected:
    // The search for fields under way; null when none runs. The window
    // deletes it before the engine.
    BackgroundJob* m_detectRun = nullptr;

    FormCommands() = default;
    ~FormCommands() = default;
    FormCommands(const FormCommands&) = delete;
    FormCommands& operator=(const FormCommands&) = delete;

private:
    MainWindow& window();
    PdfEngine& engine();

    // The document tab holding view, in tab order; null when none does.
    DocumentTab* tabOfView(DocumentView* view);
    // Asks the question of clearing or flattening (not in test mode); true
    // for Yes.
    bool confirmFormChange(const QString& title, const QString& question);
    // Shows the size box's item for the stored text size.
    void syncFillTextSize();

    // The handlers of the view's reports (FormCommands_reports.cpp). A widget
    // comes by its key (FormField::key); its fill, undo and redo go by it.
    void fillField(DocumentView* view, int page, const QString& key, const QString& oldText, const QString& newText);
    void checkField(DocumentView* view, int page, const QString& key, bool on);
    void chooseInField(DocumentView* view, int page, const QString& key, const QList<int>& oldSelected,
                       const QString& oldText, const QList<int>& selected, const QString& editText);
    void pressField(DocumentView* view, int page, const QString& key);
    void putPictureInField(DocumentTab* tab, int page, int index);
    void pressButtonField(DocumentTab* tab, int page, const QString& key);
    void commitFillText(DocumentView* view, int page, QPointF topLeft, double fontSize, const QString& text,
                        const QString& annotName);
    void markFillPoint(DocumentView* view, int tool, int page, QPointF at);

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
    // Blocking engine calls; any thread.
    static FormState formState(PdfEngine& engine, int docId, int pageCount);
    void showFormState(DocumentTab* tab, const FormState& state);

    // The steps' parts (FormCommands_steps.cpp).
    void printFormFields(DocumentTab* tab);
    bool clickField(DocumentView* view, const QString& argument);
    bool typeIntoField(DocumentView* view, const QString& text);
    bool pickInField(DocumentView* view, const QString& rows);
    bool selectFieldsByName(DocumentView* view, const QString& names);

    // Prepare a form's handlers and steps (FormCommands_prepare*.cpp).
    // A field drawn with a field tool; another tool's rectangle is no field
    // and done here.
    CommandOutcome addFieldAt(DocumentView* view, int tool, int page, const QRectF& rect);
    CommandOutcome placeFields(const QList<DocumentView::FieldPlace>& places);
    // The field name of the first selected widget when it is a radio button;
    // a null text otherwise.
    QString selectedRadioGroup(DocumentView* view);
    // The last definition of the widget on page; none when there is none.
    std::optional<FieldDef> fieldDefOf(DocumentTab* tab, int page, int index);
    bool runPrepareEditStep(const QString& step, bool* handled);
    bool setFieldPropsStep(DocumentTab* tab, DocumentView* view, const QString& argument);
    // The definition of the view's first selected field; none, with the
    // step's failure sentence given, without a document, a selection or a
    // definition.
    std::optional<FieldDef> selectedFieldDef(DocumentTab* tab, DocumentView* view);
    bool savePropertiesPicture(DocumentTab* tab, DocumentView* view, const QString& argument);
    bool saveTabOrderPicture(const QString& path);
    bool markFieldRect(DocumentView* view, const QString& argument);
    bool printPrepareFields(DocumentTab* tab);
};
