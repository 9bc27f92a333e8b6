// FormCommands: Prepare a form: its actions and bar, the mode switch and the field commands.
#include "FormCommands.h"

#include "DocumentTab.h"
#include "DocumentView.h"
#include "FieldChoices.h"
#include "FieldPropertiesDialog.h"
#include "GateCategory.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "PrepareForm.h"
#include "PrepareOverlay.h"
#include "StepSentences.h"
#include "Theme.h"
#include "WindowWait.h"
#include "program/App.h"

#include <QAction>
#include <QHash>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>

namespace {

// The field names of each tab's document as documentFieldNames last read
// them, until the document changes.
QHash<const DocumentTab*, QStringList> prepareFieldNames;
// The tabs whose going empties prepareFieldNames of them.
QSet<const DocumentTab*> prepareFieldNamesWatched;

// Whether a field of that kind shows typed text in a font of its size.
bool prepareShowsText(int kind)
{
    // Used twice: to choose which fields count towards the usual font size, and to decide whether
    // a new field is given that size.
    return kind == FieldKind::Text || kind == FieldKind::Combo || kind == FieldKind::List;
}

// The font size most text fields use on the page and the pages the view has
// read (the smaller of equally many), 0 (automatic) when none has one: a new
// field fills in as the others do.
double prepareUsualFontSize(DocumentView& view, int page)
{
    QMap<double, int> counts;
    // The keys are taken as a list of their own, so the loop below does not walk the cache itself
    // while fieldsOn is called. Staying with pages already read, plus the one drawn on, avoids
    // reading a long document for one new field.
    QList<int> pages = view.fieldCache.keys();
    if (!pages.contains(page)) {
        pages.append(page);
    }
    for (int read : pages) {
        for (const FormField& field : view.fieldsOn(read)) {
            // Fields with an automatic size (0) have no say, so one field at 11 points outweighs
            // twenty automatic ones.
            if (prepareShowsText(field.type) && field.fontSize > 0) {
                ++counts[field.fontSize];
            }
        }
    }
    double usual = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // QMap runs from the smallest size up and only a greater count replaces the choice, so
        // with three fields at 10 and three at 12 points the result stays 10.
        if (it.value() > most) {
            most = it.value();
            usual = it.key();
        }
    }
    return usual;
}

// One row of the Align menu: how is both the end of the action's id and the argument given to
// alignFields, and text is the caption. A null how makes the row a separator.
struct AlignRow
{
    const char* how;
    const char* text;
};

// The Align menu in its order; an empty row is a separator.
constexpr AlignRow prepareAlignRows[] = {
    {"left", "Align left"},
    {"right", "Align right"},
    {"top", "Align top"},
    {"bottom", "Align bottom"},
    {"hcenter", "Center horizontally"},
    {"vcenter", "Center vertically"},
    {nullptr, nullptr},
    {"width", "Match width"},
    {"height", "Match height"},
    {"size", "Match width and height"},
    {nullptr, nullptr},
    {"distH", "Distribute horizontally"},
    {"distV", "Distribute vertically"},
};

// Registration and the menu both build the id here, "prepare.align.left" for "left", so the menu
// finds the actions that were registered.
QString prepareAlignId(const char* how)
{
    return QStringLiteral("prepare.align.") + QLatin1String(how);
}

} // namespace

// Has to run before buildPrepareBar, which fetches these actions by id. The handlers ask for the
// current view and its selection when they are triggered, so they follow the user from tab to tab.
void FormCommands::registerPrepareActions()
{
    MainWindow* w = &window();
    QAction* toggle = w->addToolAction(QStringLiteral("prepare.toolbar"), QStringLiteral("Prepare a form"),
                                       [this] { showPrepareBar(!prepareBar || prepareBar->isHidden()); });
    toggle->setCheckable(true);
    w->addToolAction(QStringLiteral("prepare.properties"), QStringLiteral("Field properties\u2026"),
                     [this, w] {
                         DocumentView* view = w->currentView();
                         // The dialog edits a single definition, so with several fields selected
                         // the first one is taken; with none selected nothing happens.
                         if (view && !view->prepareOverlay().selectedFields().isEmpty()) {
                             const auto [page, index] = view->prepareOverlay().selectedFields().first();
                             showFieldProperties(page, index);
                         }
                     });
    // Duplicate and delete hand their outcome back to whoever ran the command; without a view that
    // is an empty outcome.
    w->addToolCommand(QStringLiteral("prepare.duplicate"), QStringLiteral("Duplicate fields"), [this, w] {
        DocumentView* view = w->currentView();
        return view ? duplicateFields(view->prepareOverlay().selectedFields()) : CommandOutcome();
    });
    w->addToolCommand(QStringLiteral("prepare.delete"), QStringLiteral("Delete fields"), [this, w] {
        DocumentView* view = w->currentView();
        return view ? deleteFields(view->prepareOverlay().selectedFields()) : CommandOutcome();
    });
    w->addToolAction(QStringLiteral("prepare.tabOrder"), QStringLiteral("Tab order\u2026"),
                     [this] { showTabOrder(); });
    w->addToolAction(QStringLiteral("prepare.autoDetect"), QStringLiteral("Find fields automatically"),
                     [this] { autoDetectFields(false); });
    for (const AlignRow& row : prepareAlignRows) {
        if (row.how) {
            // Copied into a QString that the lambda keeps by value, since the action outlives this
            // loop.
            const QString how = QLatin1String(row.how);
            w->addToolAction(prepareAlignId(row.how), QLatin1String(row.text),
                             [this, how] { alignFields(how); });
        }
    }
}

// Builds the bar from actions that already exist, so the field tools and commands here are the
// same QAction objects the window knows by id. An id without an action is left out.
void FormCommands::buildPrepareBar()
{
    MainWindow& w = window();
    prepareBar = new QToolBar(QStringLiteral("Prepare a form"), &w);
    prepareBar->setObjectName(QStringLiteral("PrepareBar"));
    prepareBar->setMovable(false);
    prepareBar->setIconSize(QSize(20, 20));

    auto* title = new QLabel(QStringLiteral("<b>Prepare a form</b>"));
    title->setContentsMargins(8, 0, 10, 0);
    prepareBar->addWidget(title);

    const auto addIds = [&w, this](std::initializer_list<const char*> ids) {
        for (const char* id : ids) {
            if (QAction* a = w.action(QLatin1String(id))) {
                prepareBar->addAction(a);
            }
        }
    };
    addIds({"tool.select"});
    prepareBar->addSeparator();
    addIds({"field.text", "field.check", "field.radio", "field.dropdown", "field.list", "field.button",
            "field.signature", "field.date", "field.image", "field.barcode"});
    prepareBar->addSeparator();

    auto* alignMenu = new QMenu(&w);
    for (const AlignRow& row : prepareAlignRows) {
        // Separators come straight from the table, so the order and grouping of the menu are
        // changed there, not here.
        if (!row.how) {
            alignMenu->addSeparator();
        } else if (QAction* a = w.action(prepareAlignId(row.how))) {
            alignMenu->addAction(a);
        }
    }
    auto* align = new QToolButton;
    align->setObjectName(QStringLiteral("PrepareAlign"));
    align->setText(QStringLiteral("Align"));
    align->setIcon(Theme::icon(QStringLiteral("alignLeft")));
    align->setToolTip(QStringLiteral("Align, match size or distribute the selected fields"));
    // The button has no action of its own, so a click opens the menu at once.
    align->setPopupMode(QToolButton::InstantPopup);
    align->setMenu(alignMenu);
    prepareBar->addWidget(align);
    addIds({"prepare.duplicate", "prepare.delete", "prepare.properties", "prepare.tabOrder",
            "prepare.autoDetect"});

    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    prepareBar->addWidget(spacer);

    QAction* close = prepareBar->addAction(Theme::icon(QStringLiteral("close")), QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("PrepareClose"));
    close->setToolTip(QStringLiteral("Close Prepare a form and fill in the form"));
    QObject::connect(close, &QAction::triggered, &w, [this] { showPrepareBar(false); });

    w.addToolBar(Qt::TopToolBarArea, prepareBar);
    // The hidden state doubles as the sign that the mode is off: the toggle action reads it to
    // decide which way to switch, and connectPrepare to decide whether a new view joins the mode.
    prepareBar->hide();
}

// When switching on, the reasons to stop are checked before any bar, view or tool is touched, so a
// refusal leaves no half-entered mode. The bar, the check mark and the views are then switched
// together, and the tool and the fields come last.
void FormCommands::showPrepareBar(bool on)
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    if (on) {
        if (!tab) {
            return;
        }
        // The mode is for changing the document: refused as its changes are.
        if (w.refusesEdit(tab, GateCategory::prepareForm)) {
            if (QAction* toggle = w.action(QStringLiteral("prepare.toolbar"))) {
                // Clicking a checkable action has already checked it, so a refusal has to take the
                // mark off again.
                toggle->setChecked(false);
            }
            return;
        }
        w.closeOtherFeatureBars("PrepareBar");
    }
    if (prepareBar) {
        prepareBar->setVisible(on);
    }
    if (QAction* toggle = w.action(QStringLiteral("prepare.toolbar"))) {
        toggle->setChecked(on);
    }
    // The mode belongs to the window, not to one document, so views in background tabs and split
    // views switch too.
    for (DocumentView* view : w.allViews()) {
        view->setPrepareMode(on);
    }
    const bool fieldTool = DocumentView::isFieldTool(DocumentView::Tool(w.currentTool));
    if (on) {
        // A field tool that brought the bar up stays the tool.
        if (!fieldTool) {
            w.setTool(DocumentView::select);
        }
        // A bar that merely returns with its tab ends here; otherwise coming back to a document
        // without fields would start the search again.
        if (w.isRestoringFeatureBar()) {
            return;
        }
        // Which pages hold widgets is read again after every change, page
        // by page: beside the window.
        PdfEngine* e = &engine();
        // The engine pointer and the document number are copied out, so the question asked beside
        // the window touches neither the tab nor this object.
        const int docId = tab->doc.docId;
        if (!WindowWait::value([e, docId] { return e->hasFormFields(docId); })) {
            autoDetectFields(true);
        }
        return;
    }
    // A field tool belongs to the mode, so it is not left current once the mode is off.
    if (fieldTool) {
        w.setTool(DocumentView::select);
    }
    // Fields may have been added or deleted while the mode was on, and in more than one document,
    // so the form state of each document tab is read again. Tabs of another kind are passed over
    // by the cast.
    QTabWidget* tabs = w.m_tabs;
    for (int i = 0; i < tabs->count(); ++i) {
        if (auto* each = qobject_cast<DocumentTab*>(tabs->widget(i))) {
            updateFormBar(each);
        }
    }
}

// The window is the receiver of these connections, so they end with the view or the window,
// whichever goes first. Indexes arriving here are those of the view's current widgets and are used
// at once, not kept.
void FormCommands::connectPrepare(DocumentView* view)
{
    MainWindow* w = &window();
    // Becomes null if the view is deleted, and addFieldAt answers a null view with a refusal.
    const QPointer<DocumentView> guard(view);
    QObject::connect(view, &DocumentView::rectMarked, w,
                     [this, guard](DocumentView::Tool tool, int page, QRectF rect) {
                         addFieldAt(guard, tool, page, rect);
                     });
    // A key or a drag of a scripted step reaches these through the view:
    // their outcome goes to the step.
    QObject::connect(view, &DocumentView::fieldsPlaced, w, [this, w](const QList<DocumentView::FieldPlace>& places) {
        w->reportOutcome(placeFields(places));
    });
    QObject::connect(view, &DocumentView::fieldsDeleteRequested, w,
                     [this, w](const QList<std::pair<int, int>>& widgets) { w->reportOutcome(deleteFields(widgets)); });
    QObject::connect(view, &DocumentView::fieldsDuplicateRequested, w, [this, w](const QList<std::pair<int, int>>& widgets) {
        w->reportOutcome(duplicateFields(widgets));
    });
    QObject::connect(view, &DocumentView::fieldPropertiesRequested, w,
                     [this](int page, int index) { showFieldProperties(page, index); });
    // Views made before the mode was switched on were reached by showPrepareBar; one made later
    // has to be told here.
    if (prepareBar && !prepareBar->isHidden()) {
        view->setPrepareMode(true);
    }
}

// Starts from the tool's default definition, fills in place, font size and name, and adds the
// field as one undoable command. After success the tool goes back to select with the new field
// selected, so the next drag moves it instead of drawing another.
CommandOutcome FormCommands::addFieldAt(DocumentView* view, int toolNumber, int page, const QRectF& rect)
{
    const auto tool = DocumentView::Tool(toolNumber);
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    if (!view || !tab) {
        return CommandOutcome::refusal(StepSentences::noDocument());
    }
    // Another tool's rectangle is another area's.
    if (!DocumentView::isFieldTool(tool)) {
        // rectMarked reports rectangles of other tools as well. They get an empty outcome, not a
        // refusal, because nothing went wrong.
        return {};
    }
    FieldDef def = defaultFieldDef(tool);
    def.page = page;
    def.rect = rect;
    if (prepareShowsText(def.kind)) {
        def.fontSize = prepareUsualFontSize(*view, page);
    }
    const QStringList names = documentFieldNames(tab);
    // A radio button drawn while another one is selected joins that button's group. The test is
    // for null, which selectedRadioGroup returns when the first selected widget is no radio
    // button.
    const QString group = tool == DocumentView::fieldRadio ? selectedRadioGroup(view) : QString();
    if (!group.isNull()) {
        int widgets = 0;
        // The buttons of a group can be spread over several pages, so all pages with widgets are
        // counted. With two buttons in the group the new one gets the on-state "Choice3"; the
        // on-state is what tells the buttons of a group apart.
        for (const int p : engine().widgetPages(tab->doc.docId)) {
            for (const FormField& field : view->fieldsOn(p)) {
                widgets += field.name == group ? 1 : 0;
            }
        }
        def.name = group;
        def.onState = QStringLiteral("Choice%1").arg(widgets + 1);
    } else {
        // Without a group to join, the field gets a name of its own, because fields with the same
        // name share one value. A radio button then starts a new group.
        def.name = nextFreeFieldName(fieldToolBaseName(tool), names);
        if (tool == DocumentView::fieldRadio) {
            def.onState = QStringLiteral("Choice1");
        }
    }
    // The closure runs again on redo, after this method has returned, so it keeps its own copies
    // of the document number and the definition and does not hold the tab.
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    // Refused or failed, the runner said why in its note.
    if (!formBuild(tab, GateCategory::prepareForm, QStringLiteral("Add field"),
                   [e, docId, def] { return e->addFields(docId, {def}); })) {
        return CommandOutcome::failure();
    }
    w.setTool(DocumentView::select);
    // In a radio group the older buttons carry the same name, so the last match is asked for; this
    // counts on the added widget coming after them on its page.
    selectFieldByName(page, def.name, true);
    return {};
}

// Only the first selected widget is looked at, even if a radio button comes later in the
// selection. The view must not be null.
QString FormCommands::selectedRadioGroup(DocumentView* view)
{
    const QList<std::pair<int, int>> selection = view->prepareOverlay().selectedFields();
    if (selection.isEmpty()) {
        return {};
    }
    const auto [page, index] = selection.first();
    for (const FormField& field : view->fieldsOn(page)) {
        if (field.widget == index && field.type == 3) {
            return field.name;
        }
    }
    return {};
}

// Each moved widget's full definition is read and only its rectangle replaced, so its other
// properties are written back as they were. All moves go into one edit, and one undo puts them all
// back.
CommandOutcome FormCommands::placeFields(const QList<DocumentView::FieldPlace>& places)
{
    DocumentTab* tab = window().currentTab();
    if (!tab) {
        return {};
    }
    const int docId = tab->doc.docId;
    QHash<int, QList<FieldDef>> pages;
    QList<FieldDef> updates;
    for (const DocumentView::FieldPlace& place : places) {
        // The definitions of a page are read once and kept for the other places on it: five fields
        // moved on one page cost one read, not five.
        if (!pages.contains(place.page)) {
            const int page = place.page;
            pages.insert(page, WindowWait::value([&] { return engine().fieldDefs(docId, page); }));
        }
        for (FieldDef def : pages.value(place.page)) {
            // A place whose widget has no definition adds no update; the remaining ones are still
            // moved.
            if (def.widget == place.index) {
                def.rect = place.rect;
                updates.append(def);
            }
        }
    }
    PdfEngine* e = &engine();
    return CommandOutcome::doneUnless(
        formBuild(tab, GateCategory::prepareForm,
                  places.size() == 1 ? QStringLiteral("Move field") : QStringLiteral("Move fields"),
                  [e, docId, updates] { return e->updateFields(docId, updates); }));
}

// Checks a changed name first, then writes the definition, then finds the widget again in the
// replaced document to select it. The steps depend on that order: the key has to be taken before
// the edit.
bool FormCommands::applyFieldDef(DocumentTab* tab, const FieldDef& def)
{
    if (!tab) {
        return false;
    }
    MainWindow& w = window();
    const int docId = tab->doc.docId;
    QString present;
    // The present name is read from the document, not taken from the caller, and decides whether
    // this is a rename at all. It stays empty when the widget is not found.
    for (const FormField& field : engine().formFields(docId, def.page)) {
        if (field.widget == def.widget) {
            present = field.name;
        }
    }
    QString refusal;
    // The name is compared only when it changes. Two widgets that already share "Total" can
    // therefore have their other properties edited, while renaming a third one to "Total" is
    // refused. Case counts, so "total" would pass this test.
    if (def.name != present && documentFieldNames(tab).contains(def.name, Qt::CaseSensitive)) {
        refusal = QStringLiteral("Another field is already called \u201c%1\u201d. Fields with the same "
                                 "name always share one value, so choose a different name.")
                      .arg(def.name);
    } else if (def.name != present) {
        refusal = FieldChoices::nameRefusal(def.name, present);
    }
    if (!refusal.isEmpty()) {
        // A message box would wait for a click that a scripted run never makes, so there the
        // refusal is a passing note.
        if (App::testMode()) {
            w.showNote(refusal, 2500);
        } else {
            QMessageBox::information(&w, QStringLiteral("Field name"), refusal, QMessageBox::Ok);
        }
        return false;
    }
    // The widget is followed by its key: a name can be shared by several widgets.
    DocumentView* view = w.currentView();
    // Taken before the edit because the widget's index may differ in the document the edit leaves
    // behind.
    const QString key = view ? view->prepareOverlay().fieldKeyAt(def.page, def.widget) : QString();
    PdfEngine* e = &engine();
    // Refused or failed, the runner said why in its note.
    if (!formBuild(tab, GateCategory::prepareForm, QStringLiteral("Change field properties"),
                   [e, docId, def] { return e->updateFields(docId, {def}); })) {
        return false;
    }
    // The view is compared with the current one before it is used, so the old pointer is not
    // followed once another view is current. If the key finds nothing, the first widget with the
    // new name on the page is selected instead.
    if (view && w.currentView() == view && view->prepareOverlay().fieldIndexOf(def.page, key) >= 0) {
        view->prepareOverlay().selectFields({{def.page, view->prepareOverlay().fieldIndexOf(def.page, key)}});
    } else {
        selectFieldByName(def.page, def.name, false);
    }
    return true;
}

// All the widgets go in one edit, so one undo brings them back together. Nothing selected makes no
// command and is no failure.
CommandOutcome FormCommands::deleteFields(const QList<std::pair<int, int>>& widgets)
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    if (!tab || widgets.isEmpty()) {
        return {};
    }
    if (DocumentView* view = w.currentView()) {
        // The selection holds page and index pairs. Once widgets are gone the same pairs could
        // mean other fields, so it is emptied before the edit.
        view->prepareOverlay().selectFields({});
    }
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    return CommandOutcome::doneUnless(
        formBuild(tab, GateCategory::prepareForm,
                  widgets.size() == 1 ? QStringLiteral("Delete field") : QStringLiteral("Delete fields"),
                  [e, docId, widgets] { return e->deleteFields(docId, widgets); }));
}

// Copies are made from full definitions, so they keep the size and properties of their originals.
// They are collected over all pages first and added in one edit, which makes them one step to
// undo.
CommandOutcome FormCommands::duplicateFields(const QList<std::pair<int, int>>& widgets)
{
    DocumentTab* tab = window().currentTab();
    if (!tab || widgets.isEmpty()) {
        return {};
    }
    // Cuts the number off a name, so the copy of "Line7" is named from the stem "Line" and not
    // from "Line7". It is static so that the pattern is compiled once.
    static const QRegularExpression trailingDigits(QStringLiteral("\\d+$"));
    const int docId = tab->doc.docId;
    QStringList names = documentFieldNames(tab);
    QList<FieldDef> copies;
    for (const auto& [page, index] : widgets) {
        // page is captured with an initialiser because a lambda cannot capture a structured
        // binding directly before C++20.
        const QList<FieldDef> defs = WindowWait::value([&, page = page] { return engine().fieldDefs(docId, page); });
        for (FieldDef def : defs) {
            if (def.widget != index) {
                continue;
            }
            def.rect.translate(12, 12);
            // A radio button keeps its name, which is what puts the copy in the same group, and
            // needs an on-state of its own: "Choice1" becomes "Choice1_2". It starts off so that
            // it does not compete with the original for being the group's default.
            if (def.kind == 3) {
                def.onState += QStringLiteral("_2");
                def.checkedByDefault = false;
            } else {
                def.name = nextFreeFieldName(QString(def.name).remove(trailingDigits), names);
                // Added at once so that the next copy sees it: "Line1" and "Line2" duplicated
                // together share the stem "Line" and would otherwise both be given the same free
                // name.
                names.append(def.name);
            }
            // The copied index still pointed to the original widget; -1 says that this definition
            // has no widget yet.
            def.widget = -1;
            copies.append(def);
        }
    }
    PdfEngine* e = &engine();
    if (!formBuild(tab, GateCategory::prepareForm, QStringLiteral("Duplicate fields"),
                   [e, docId, copies] { return e->addFields(docId, copies); })) {
        return CommandOutcome::failure();
    }
    if (!copies.isEmpty()) {
        // A radio copy has the same name as its original on the same page, so the last match is
        // asked for to reach the copy.
        selectFieldByName(copies.first().page, copies.first().name, true);
    }
    return {};
}

void FormCommands::showFieldProperties(int page, int index)
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    // Permission is asked before the dialog opens, so the user does not fill in changes that would
    // then be refused.
    if (!tab || w.refusesEdit(tab, GateCategory::prepareForm)) {
        return;
    }
    const std::optional<FieldDef> def = fieldDefOf(tab, page, index);
    if (!def) {
        return;
    }
    FieldPropertiesDialog dialog(*def, documentFieldNames(tab), &w);
    // OK with nothing changed makes no edit.
    if (dialog.exec() == QDialog::Accepted && dialog.fieldDef() != *def) {
        applyFieldDef(tab, dialog.fieldDef());
    }
}

// The tab must not be null; showFieldProperties checks it before calling. An index that has no
// definition on the page gives an empty optional, which callers have to test.
std::optional<FieldDef> FormCommands::fieldDefOf(DocumentTab* tab, int page, int index)
{
    std::optional<FieldDef> found;
    // Reading the designs reads the whole document: beside the window.
    const int docId = tab->doc.docId;
    // The lambda can use references to local variables because this line waits for its result
    // before going on.
    const QList<FieldDef> defs = WindowWait::value([&] { return engine().fieldDefs(docId, page); });
    for (const FieldDef& def : defs) {
        if (def.widget == index) {
            found = def;
        }
    }
    return found;
}

void FormCommands::selectFieldByName(int page, const QString& name, bool last)
{
    DocumentView* view = window().currentView();
    if (!view) {
        return;
    }
    int chosen = -1;
    for (const FormField& field : view->fieldsOn(page)) {
        // With last set, each match replaces the one before; without it only the first is taken.
        // For matches at widgets 2 and 5 that gives 5 or 2.
        if (field.name == name && (last || chosen < 0)) {
            chosen = field.widget;
        }
    }
    // Without a match the selection is left as it was, not emptied.
    if (chosen >= 0) {
        view->prepareOverlay().selectFields({{page, chosen}});
    }
}

// Answers from prepareFieldNames while the document is unchanged, and otherwise reads the widgets
// and arranges for the entry to be dropped at the next change. Adding, renaming and duplicating
// fields all ask here, so a stale entry would let a name be given twice.
QStringList FormCommands::documentFieldNames(DocumentTab* tab)
{
    if (!tab) {
        return {};
    }
    if (const auto known = prepareFieldNames.constFind(tab); known != prepareFieldNames.constEnd()) {
        return *known;
    }
    // Read once per state of the document, the widgets of the pages that
    // carry any, while the window goes on answering.
    QStringList names;
    // Read from the tab before the wait starts, so the work beside the window uses plain numbers
    // and not the tab.
    const int docId = tab->doc.docId;
    const int pageCount = int(tab->doc.pageSizes.size());
    WindowWait::run([&] {
        QSet<QString> seen;
        for (const FormField& field : allFormFields(docId, pageCount)) {
            // The set answers whether a name was met before, while the list keeps the order of
            // first appearance. A radio group with four buttons gives one name.
            if (!field.name.isEmpty() && !seen.contains(field.name)) {
                seen.insert(field.name);
                names.append(field.name);
            }
        }
    });
    // Every change, its undo and its redo move the stack: the names are read
    // again after any of them, and go with the tab.
    QObject::connect(tab->undoStack, &QUndoStack::indexChanged, &window(),
                     [tab] { prepareFieldNames.remove(tab); }, Qt::SingleShotConnection);
    // Names are read many times in a tab's life, but its end needs watching once, which this set
    // remembers. Both entries have to go with the tab, because a new tab could be given the same
    // address and would then find the old document's names.
    if (!prepareFieldNamesWatched.contains(tab)) {
        prepareFieldNamesWatched.insert(tab);
        QObject::connect(tab, &QObject::destroyed, &window(), [tab] {
            prepareFieldNames.remove(tab);
            prepareFieldNamesWatched.remove(tab);
        });
    }
    prepareFieldNames.insert(tab, names);
    return names;
}
