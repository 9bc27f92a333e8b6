// FormCommands: Prepare a form: finding fields, aligning them and the tab order with its dialog.
#include "FormCommands.h"

#include "BackgroundJob.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "FieldPropertiesDialog.h"
#include "GateCategory.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "PrepareForm.h"
#include "PrepareOverlay.h"
#include "StepSentences.h"
#include "WindowWait.h"
#include "program/App.h"
#include "program/Counted.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// The page's widgets in the order the Tab key visits them; the user moves
// rows or sorts them from the list the dialog was made with.
class TabOrderDialog : public QDialog
{
public:
    // The fields are copied into m_fields, which stays as it was passed in however the rows are
    // moved, and the rows are filled in last. The list and the buttons are made without a parent;
    // putting them in the dialog's layout gives them one, so they're deleted with the dialog.
    TabOrderDialog(const QList<FormField>& fields, QWidget* parent)
        : QDialog(parent), m_fields(fields), m_list(new QListWidget)
    {
        setWindowTitle(QStringLiteral("Tab order"));
        resize(380, 420);
        auto* buttons = new QVBoxLayout;
        // The dialog is the context of each connection, so the callables, which use its members,
        // can't be called once it's gone.
        const auto addButton = [this, buttons](const char* text, auto run) {
            auto* button = new QPushButton(QLatin1String(text));
            QObject::connect(button, &QPushButton::clicked, this, run);
            buttons->addWidget(button);
        };
        addButton("Up", [this] { FieldPropertiesDialog::moveCurrentRow(m_list, -1); });
        addButton("Down", [this] { FieldPropertiesDialog::moveCurrentRow(m_list, 1); });
        addButton("By rows", [this] { sortFields(true); });
        addButton("By columns", [this] { sortFields(false); });
        buttons->addStretch();
        auto* row = new QHBoxLayout;
        row->addWidget(m_list, 1);
        row->addLayout(buttons);
        auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Tab moves through this page's fields in this order:")));
        layout->addLayout(row, 1);
        layout->addWidget(box);
        fill(m_fields);
    }
    ~TabOrderDialog() override = default;

    // The answer is read from the rows themselves, top to bottom, so moves and sorts both count.
    // Rows holding widgets 4, 2 and 7 give 4, 2, 7.
    QList<int> order() const
    {
        QList<int> widgets;
        for (int i = 0; i < m_list->count(); ++i) {
            widgets.append(m_list->item(i)->data(Qt::UserRole).toInt());
        }
        return widgets;
    }

    // Sorting starts from m_fields, not from the rows shown, so moves made by hand before it are
    // lost.
    void sortFields(bool byRows) { fill(sortedForTabOrder(m_fields, byRows)); }

private:
    void fill(const QList<FormField>& fields)
    {
        m_list->clear();
        for (const FormField& field : fields) {
            auto* item = new QListWidgetItem(field.name.isEmpty() ? QStringLiteral("(no name)") : field.name);
            // The row carries the widget's index because its text can't identify it: several
            // fields may show the same name or "(no name)".
            item->setData(Qt::UserRole, field.widget);
            m_list->addItem(item);
        }
    }

    const QList<FormField> m_fields;
    QListWidget* m_list;
};

} // namespace

// Starts a background search and returns; the fields are added later, in the job's last callback.
// The automatic flag only chooses the note shown when nothing is found.
void FormCommands::autoDetectFields(bool automatic)
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    if (!tab) {
        return;
    }
    if (m_detectRun) {
        w.showNote(QStringLiteral("Fields are being looked for already: wait for it or stop it first."), 4000);
        return;
    }
    const int docId = tab->doc.docId;
    // Detection renders every page it looks at: long documents are searched
    // in their first pages only.
    constexpr int detectPageLimit = 100;
    // A document of 250 pages is searched in its first 100, one of 40 pages in all 40.
    const int pages = std::min(int(tab->doc.pageSizes.size()), detectPageLimit);
    PdfEngine* detectEngine = &engine();
    // What is found belongs to the document as it was: a change meanwhile
    // stops the search.
    BackgroundJob** slot = &m_detectRun;
    // The job doesn't exist yet when this is connected, so the lambda takes the address of
    // m_detectRun and looks there when the undo index changes. With no job there, it does nothing.
    const QMetaObject::Connection changed = QObject::connect(tab->undoStack, &QUndoStack::indexChanged, &w,
                                                             [slot] {
                                                                 if (*slot) {
                                                                     (*slot)->stop();
                                                                 }
                                                             });
    // The tab may be closed while the search runs; this pointer then turns null, where a plain one
    // would dangle.
    const QPointer<DocumentTab> guard(tab);
    w.runTabJob(
        &m_detectRun, tab, QStringLiteral("Looking for fields…"), QStringLiteral("detectRun"),
        [detectEngine, docId, pages](const std::atomic<bool>& stop, const BackgroundJob::Progress& progress) {
            QList<QList<FieldDef>> byPage;
            // The stop flag is looked at between pages, so a page already begun is finished first.
            for (int page = 0; page < pages && !stop.load(); ++page) {
                byPage.append(detectEngine->detectFields(docId, page));
                progress(page + 1, pages);
            }
            // The type stored here must be exactly the one named in the any_cast of the callback
            // below, or the cast gives null and the result counts as stopped.
            return std::any(byPage);
        },
        [this, automatic, guard, changed](const BackgroundJob& job) {
            // Disconnected before anything else, on every way out, so that undo changes from here
            // on, those of adding the fields included, no longer reach for a job.
            QObject::disconnect(changed);
            const auto* byPage = std::any_cast<QList<QList<FieldDef>>>(&job.outcome());
            if (!guard) {
                return;
            }
            // A stopped search may have filled some pages; these are dropped too, so either the
            // whole result is added or none of it.
            if (job.isStopping() || !byPage) {
                window().showNote(QStringLiteral("Stopped: no fields were added."), 4000);
                return;
            }
            addDetectedFields(guard, *byPage, automatic);
        });
}

// Gathers the fields of all pages into one list, giving each a name, a border and a kind, and
// hands them over in a single build, so they make one "Find fields" step.
void FormCommands::addDetectedFields(DocumentTab* tab, const QList<QList<FieldDef>>& byPage, bool automatic)
{
    MainWindow& w = window();
    // Begins with the document's own names and grows with each field found, so new fields are kept
    // apart from each other as well as from the old ones.
    QStringList names = documentFieldNames(tab);
    int checkBoxes = 1;
    int others = 1;
    QList<FieldDef> found;
    for (const QList<FieldDef>& page : byPage) {
        for (FieldDef def : page) {
            QString name = cleanFieldName(def.name);
            // Only nameless fields use up a number, and the two counters run apart: a check box, a
            // text field and another check box become Check Box1, Text1 and Check Box2 before
            // they're made unique.
            if (name.isEmpty()) {
                name = def.kind == 2 ? QStringLiteral("Check Box%1").arg(checkBoxes++)
                                     : QStringLiteral("Text%1").arg(others++);
            }
            def.name = uniqueDetectedName(name, names);
            names.append(def.name);
            def.borderColor = QColor();
            def.borderWidth = 0;
            // The kind follows the name before a number made it unique.
            const QString unique = def.name;
            def.name = name;
            applyDetectedKind(def);
            def.name = unique;
            // Tested after applyDetectedKind, so the style follows the kind the field ends up
            // with.
            if (def.kind == 2) {
                def.checkStyle = QStringLiteral("check");
            }
            found.append(def);
        }
    }
    if (found.isEmpty()) {
        w.showNote(automatic ? QStringLiteral("No fields were found. Add fields with the tools above.")
                             : QStringLiteral("No more fields were found."),
                   4000);
        return;
    }
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    formBuild(tab, GateCategory::prepareForm, QStringLiteral("Find fields"),
              [e, docId, found] { return e->addFields(docId, found); });
    w.showNote(
        QStringLiteral("Quorvale found %1. Check %2, then close Prepare a form to fill it in.")
            .arg(Counted::text(found.size(), "field", "fields"),
                 Counted::noun(found.size(), "its name and place", "their names and places")),
        5000);
}

bool FormCommands::alignFields(const QString& how)
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    DocumentView* view = w.currentView();
    if (!tab || !view) {
        return w.failStep(StepSentences::noDocument());
    }
    // Each pair is a page and a widget's index on it.
    const QList<std::pair<int, int>> selection = view->prepareOverlay().selectedFields();
    if (selection.size() < 2) {
        w.showNote(QStringLiteral("Select two or more fields first (Ctrl+click)."), 2500);
        return false;
    }
    const int docId = tab->doc.docId;
    // The first selected field decides the page; those selected on other pages aren't moved.
    const int page = selection.first().first;
    const QList<FieldDef> defs = WindowWait::value([&] { return engine().fieldDefs(docId, page); });
    QList<FieldDef> working;
    // Going through the selection on the outside keeps the order of selection, not that of the
    // page. With (0,5), (0,2) and (1,3) selected, working holds widgets 5 and 2 of page 0.
    for (const auto& [p, index] : selection) {
        for (const FieldDef& def : defs) {
            if (p == page && def.widget == index) {
                working.append(def);
            }
        }
    }
    // Counted again because the first check ignores pages: one field on each of two pages passes
    // it but leaves a single field here.
    if (working.size() < 2) {
        return w.failStep(QStringLiteral("Select two or more fields on one page first."));
    }
    QList<QRectF> rects;
    for (const FieldDef& def : working) {
        rects.append(def.rect);
    }
    // The rectangles are changed in place and go back by position, so their number and order must
    // stay those of working.
    alignFieldRects(rects, how);
    for (qsizetype i = 0; i < working.size(); ++i) {
        working[i].rect = rects[i];
    }
    PdfEngine* e = &engine();
    const bool made = formBuild(tab, GateCategory::prepareForm, QStringLiteral("Align fields"),
                                [e, docId, working] { return e->updateFields(docId, working); });
    // The whole selection is set again, fields on other pages included, whether or not the build
    // succeeded.
    view->prepareOverlay().selectFields(selection);
    return made;
}

bool FormCommands::showTabOrder()
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    DocumentView* view = w.currentView();
    if (!tab || !view) {
        return w.failStep(StepSentences::noDocument());
    }
    // Asked before the dialog opens, so nobody arranges an order that would then be refused.
    if (w.refusesEdit(tab, GateCategory::prepareForm)) {
        return false;
    }
    const int page = view->currentPage;
    const QList<FormField> fields = engine().formFields(tab->doc.docId, page);
    if (fields.isEmpty()) {
        w.showNote(QStringLiteral("This page has no fields."), 2500);
        return false;
    }
    QList<int> order;
    // A scripted order stands in for the dialog, whose exec would wait for a user. The exchange
    // empties it, so it serves one call; an empty one opens the dialog even in test mode.
    if (App::testMode() && !pendingTabOrder.isEmpty()) {
        order = std::exchange(pendingTabOrder, {});
    } else {
        TabOrderDialog dialog(fields, &w);
        if (dialog.exec() != QDialog::Accepted) {
            return false;
        }
        order = dialog.order();
    }
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    return formBuild(tab, GateCategory::prepareForm, QStringLiteral("Tab order"),
                     [e, docId, page, order] { return e->setTabOrder(docId, page, order); });
}

bool FormCommands::saveTabOrderPicture(const QString& path)
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    DocumentView* view = w.currentView();
    if (!tab || !view) {
        return w.failStep(StepSentences::noDocument());
    }
    TabOrderDialog dialog(engine().formFields(tab->doc.docId, view->currentPage), &w);
    // Shown without exec, so the call doesn't wait for an answer. Handling the pending events lets
    // the dialog be laid out and painted before it's grabbed.
    dialog.show();
    QCoreApplication::processEvents();
    dialog.grab().save(path);
    return true;
}
