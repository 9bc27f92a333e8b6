// FormCommands: the form edit runners, the passes that follow every form change, the form bar, clearing and flattening.
#include "FormCommands.h"

#include "DocumentTab.h"
#include "DocumentView.h"
#include "FillSign.h"
#include "FormPasses.h"
#include "FormReads.h"
#include "GateCategory.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "StaticTables.h"
#include "WindowWait.h"
#include "program/App.h"

#include <QAction>
#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSet>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// Rounds of the recalculation pass: chains of up to this many dependent
// calculations settle, and a cycle stops.
constexpr int formCalculationRounds = 5;
// The form kind of a dynamic XFA form, and the field type of signatures.
constexpr int formDynamicXfa = 2;
constexpr int formSignatureType = 7;

// Every widget of pages 0..pageCount-1: only the pages that carry one are
// read, so a form's pass costs what its fields cost, not its page count.
QList<FormField> formPassFields(PdfEngine& engine, int docId, int pageCount)
{
    QList<FormField> fields;
    for (const int page : engine.widgetPages(docId)) {
        if (page < pageCount) {
            fields += engine.formFields(docId, page);
        }
    }
    return fields;
}

// The widgets of fields, page by page as formPassFields gives them, once
// writes went in: a write changes the value of its field alone, which every
// widget of that field (every widget of its full name) shows, so the pages
// holding one are read again and every other page's widgets stay as read.
QList<FormField> formPassReread(PdfEngine& engine, int docId, const QList<FormField>& fields,
                                const QList<FormPasses::Write>& writes)
{
    QHash<QPair<int, QString>, QString> names;
    for (const FormField& field : fields) {
        names.insert({field.page, field.key}, field.name);
    }
    QSet<QString> written;
    QSet<int> pages;
    for (const FormPasses::Write& write : writes) {
        pages.insert(write.page);
        const auto name = names.constFind({write.page, write.key});
        if (name != names.cend()) {
            written.insert(*name);
        }
    }
    for (const FormField& field : fields) {
        if (written.contains(field.name)) {
            pages.insert(field.page);
        }
    }
    QList<FormField> fresh;
    fresh.reserve(fields.size());
    int lastRead = -1;
    for (const FormField& field : fields) {
        if (!pages.contains(field.page)) {
            fresh.append(field);
        } else if (field.page != lastRead) {
            lastRead = field.page;
            fresh += engine.formFields(docId, field.page);
        }
    }
    return fresh;
}

// The recalculation pass (FormCommands::recalculateFields); the fields the
// round that wrote nothing read go to *settled, when given (left alone when
// every round wrote).
EditResult formPassCalculate(PdfEngine& engine, int docId, int pageCount, QList<FormField>* settled)
{
    EditResult pass;
    pass.ok = true;
    QList<FormField> fields = formPassFields(engine, docId, pageCount);
    for (int round = 0; round < formCalculationRounds; ++round) {
        const QList<FormPasses::Write> writes = FormPasses::calculations(fields);
        if (writes.isEmpty()) {
            if (settled) {
                *settled = std::move(fields);
            }
            break;
        }
        // A write that fails is tried again next round; only its pages count.
        for (const FormPasses::Write& write : writes) {
            pass.changedPages += engine.setFieldText(docId, write.page, write.key, write.text, true).changedPages;
        }
        if (round + 1 < formCalculationRounds) {
            fields = formPassReread(engine, docId, fields, writes);
        }
    }
    return pass;
}

// The barcode pass (FormCommands::refreshBarcodes) over the document's fields
// as they stand.
EditResult formPassBarcodes(PdfEngine& engine, int docId, const QList<FormField>& fields)
{
    EditResult pass;
    pass.ok = true;
    for (const FormPasses::Write& write : FormPasses::barcodeWrites(fields)) {
        const EditResult drawn = engine.setBarcode(docId, write.page, write.key, write.text);
        pass.changedPages += drawn.changedPages;
        if (!drawn.ok) {
            pass.ok = false;
            pass.message = drawn.message;
        }
    }
    return pass;
}

} // namespace

MainWindow& FormCommands::window()
{
    return static_cast<MainWindow&>(*this);
}

PdfEngine& FormCommands::engine()
{
    return *window().m_engine;
}

QList<FormField> FormCommands::allFormFields(int docId, int pageCount)
{
    return formPassFields(engine(), docId, pageCount);
}

EditResult FormCommands::recalculateFields(int docId, int pageCount)
{
    return formPassCalculate(engine(), docId, pageCount, nullptr);
}

EditResult FormCommands::refreshBarcodes(int docId, int pageCount)
{
    return formPassBarcodes(engine(), docId, formPassFields(engine(), docId, pageCount));
}

FormCommands::EditFn FormCommands::withFormPasses(DocumentTab* tab, int docId, EditFn inner)
{
    MainWindow* w = &window();
    PdfEngine* e = &engine();
    return [w, e, guard = QPointer<DocumentTab>(tab), docId, inner = std::move(inner)] {
        EditResult result = inner ? inner() : EditResult{};
        // No pass at all without fields (a bookmark or link edit of a plain
        // document loads none of its pages for them); with fields, the ones
        // the recalculation settled on are the barcodes' too.
        if (result.ok && guard && e->hasFormFields(docId)) {
            int pageCount = int(result.info.pageSizes.size());
            if (pageCount == 0) {
                pageCount = int(guard->doc.pageSizes.size());
            }
            QList<FormField> settled;
            result.changedPages += formPassCalculate(*e, docId, pageCount, &settled).changedPages;
            if (settled.isEmpty()) {
                settled = formPassFields(*e, docId, pageCount);
            }
            result.changedPages += formPassBarcodes(*e, docId, settled).changedPages;
        }
        if (result.undoToken != 0) {
            // After the command is pushed and the result applied; a tab that
            // went meanwhile is left alone.
            WindowWait::afterWait(w, [w, guard] {
                if (guard) {
                    w->updateFormBar(guard);
                }
            });
        }
        return result;
    };
}

bool FormCommands::formEdit(DocumentTab* tab, const QString& category, const QString& label, EditFn doFn,
                            EditFn undoFn, EditFn redoFn, std::function<void()> release)
{
    // Without a tab the comment runner refuses (and releases) at once.
    const int docId = tab ? tab->doc.docId : 0;
    return window().annotEdit(tab, category, label, withFormPasses(tab, docId, std::move(doFn)),
                              withFormPasses(tab, docId, std::move(undoFn)),
                              withFormPasses(tab, docId, std::move(redoFn)), std::move(release));
}

bool FormCommands::formBuild(DocumentTab* tab, const QString& category, const QString& label, EditFn change)
{
    if (!tab) {
        return false;
    }
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    auto token = std::make_shared<int>(0);
    auto make = [e, docId, token, change] {
        // A redo's snapshot replaces the one from before: an undo that could
        // not use that one would otherwise leave it until the command goes.
        if (*token != 0) {
            e->dropSnapshot(docId, std::exchange(*token, 0));
        }
        EditResult result = change ? change() : EditResult{};
        *token = result.undoToken;
        return result;
    };
    EditFn undo = [e, docId, token] { return e->restoreSnapshot(docId, *token); };
    // A snapshot an undo used up is gone already; dropping its id again is
    // harmless, since ids are never given twice.
    auto release = [e, docId, token] {
        if (*token != 0) {
            e->dropSnapshot(docId, *token);
        }
    };
    return formEdit(tab, category, label, make, undo, make, release);
}

bool FormCommands::commitFieldEdits(DocumentTab* tab)
{
    if (!tab) {
        return true;
    }
    const QList<DocumentView*> views = tab->views();
    return std::all_of(views.cbegin(), views.cend(), [](DocumentView* view) { return view->commitFieldEdit(); });
}

bool FormCommands::commitFieldEditsOrSay(DocumentTab* tab, const QString& outcome, const QString& title)
{
    if (!tab) {
        return true;
    }
    const QList<DocumentView*> views = tab->views();
    for (DocumentView* view : views) {
        if (view->commitFieldEdit()) {
            continue;
        }
        const QString text = QStringLiteral("%1: %2").arg(outcome, refusedEntryText(view));
        if (App::testMode()) {
            window().showNote(text, 5000);
        } else {
            window().showWarning(title, text);
        }
        return false;
    }
    return true;
}

QString FormCommands::refusedEntryText(const DocumentView* view)
{
    const DocumentView::FieldEdit& edit = view->fieldEdit;
    if (!edit.editor) {
        return {};
    }
    const QString entry = QStringLiteral("the entry in \u201C%1\u201D isn't accepted.").arg(edit.field.name);
    return edit.refusal.isEmpty() ? entry : entry + QLatin1Char(' ') + edit.refusal;
}

FormCommands::FormState FormCommands::formState(PdfEngine& engine, int docId, int pageCount)
{
    FormState state;
    state.kind = engine.formType(docId);
    state.hasForm = state.kind != formDynamicXfa && engine.hasFormFields(docId);
    if (state.hasForm && engine.signatureCount(docId) > 0) {
        const QList<FormField> fields = formPassFields(engine, docId, pageCount);
        state.onlySignatures = std::all_of(fields.cbegin(), fields.cend(),
                                           [](const FormField& f) { return f.type == formSignatureType; });
    }
    return state;
}

void FormCommands::updateFormBar(DocumentTab* tab)
{
    if (!tab) {
        return;
    }
    // Which pages carry a widget is read again after every change, page by
    // page: the window answers meanwhile.
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    const int pageCount = int(tab->doc.pageSizes.size());
    const QPointer<DocumentTab> guard(tab);
    // What an earlier read still to come would show is older than this.
    const quint64 read = FormReads::begins(tab);
    const FormState state = WindowWait::value([e, docId, pageCount] { return formState(*e, docId, pageCount); });
    if (guard && FormReads::ends(tab, read)) {
        showFormState(tab, state);
    }
}

void FormCommands::showNewTabFormBar(DocumentTab* tab)
{
    // A view added to a tab read before: the document is the tab's. A read
    // still to come sets every view the tab has then.
    if (FormReads::begun(tab)) {
        if (!FormReads::pending(tab)) {
            for (DocumentView* view : tab->views()) {
                if (view->hasForm() != FormReads::hasForm(tab)) {
                    view->setHasForm(FormReads::hasForm(tab));
                }
            }
        } else {
            FormReads::holdClicks(tab);
        }
        return;
    }
    // Asked beside the window: the tab shows its pages meanwhile, and the
    // bar and the views' fields once the answer comes.
    const int docId = tab->doc.docId;
    const int pageCount = int(tab->doc.pageSizes.size());
    const quint64 read = FormReads::begins(tab);
    const quint64 asked = engine().ask(
        tab, [docId, pageCount](PdfEngine& e) { return formState(e, docId, pageCount); },
        [this, tab, read](const FormState& state) {
            if (FormReads::ends(tab, read)) {
                showFormState(tab, state);
            }
        });
    if (asked == 0) {
        FormReads::ends(tab, read); // the engine is stopping: no answer comes
        return;
    }
    // A click on a field meanwhile reaches it once the form shows.
    FormReads::holdClicks(tab);
}

void FormCommands::showFormState(DocumentTab* tab, const FormState& state)
{
    // A document whose only fields are signatures still counts as a form in
    // the views; only the bar leaves it out.
    FormReads::setHasForm(tab, state.hasForm);
    for (DocumentView* view : tab->views()) {
        view->setHasForm(state.hasForm);
    }
    const FillSign::FormBar bar = FillSign::formBar(state.kind, state.hasForm, state.onlySignatures);
    QList<QWidget*> buttons;
    if (bar.buttons) {
        MainWindow* w = &window();
        auto* highlight = new QPushButton(QStringLiteral("Highlight fields"));
        highlight->setObjectName(QStringLiteral("FormBarHighlight"));
        highlight->setCheckable(true);
        if (QAction* a = w->action(QStringLiteral("forms.highlight"))) {
            highlight->setChecked(a->isChecked());
            // Each follows the other; the button's connections go with it.
            QObject::connect(highlight, &QPushButton::toggled, a, &QAction::setChecked);
            QObject::connect(a, &QAction::toggled, highlight, &QPushButton::setChecked);
        }
        auto* clear = new QPushButton(QStringLiteral("Clear form"));
        clear->setObjectName(QStringLiteral("FormBarClear"));
        QObject::connect(clear, &QPushButton::clicked, w, [w] { w->clearForm(); });
        buttons = {highlight, clear};
    }
    tab->setFormBar(bar.text, buttons, bar.warning);
}

bool FormCommands::confirmFormChange(const QString& title, const QString& question)
{
    if (App::testMode()) {
        return true;
    }
    return QMessageBox::question(&window(), title, question, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void FormCommands::clearForm()
{
    DocumentTab* tab = window().currentTab();
    if (!tab || window().refusesEdit(tab, GateCategory::fillSign) ||
        !commitFieldEditsOrSay(tab, QStringLiteral("The form wasn't cleared"), QStringLiteral("Clear form"))) {
        return;
    }
    if (!confirmFormChange(QStringLiteral("Clear form"), QStringLiteral("Clear every field in this form? You can "
                                                                        "undo this."))) {
        return;
    }
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    formBuild(tab, GateCategory::fillSign, QStringLiteral("Clear form"), [e, docId] { return e->clearForm(docId); });
}

void FormCommands::flattenForm()
{
    DocumentTab* tab = window().currentTab();
    if (!tab || window().refusesEdit(tab, GateCategory::prepareForm) ||
        !commitFieldEditsOrSay(tab, QStringLiteral("The form wasn't flattened"), QStringLiteral("Flatten form"))) {
        return;
    }
    if (!confirmFormChange(QStringLiteral("Flatten form"),
                           QStringLiteral("Make the form's fields and Fill & Sign marks part of the pages?\n\n"
                                          "Their values can't be changed afterward (you can still undo this "
                                          "until you close the file). Comments stay comments."))) {
        return;
    }
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    // The sentence on fields kept as fields comes with a flattening that worked.
    auto kept = std::make_shared<QString>();
    const bool done = formBuild(tab, GateCategory::prepareForm, QStringLiteral("Flatten form"), [e, docId, kept] {
        EditResult result = e->flattenForm(docId, fillSignSubject);
        if (result.ok) {
            *kept = std::exchange(result.message, QString());
        }
        return result;
    });
    if (done && !kept->isEmpty()) {
        window().showNote(QStringLiteral("Flatten form: %1").arg(*kept), 5000);
    }
}
