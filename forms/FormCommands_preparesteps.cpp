// FormCommands: the scripted steps of Prepare a form beyond selecting fields.
#include "FormCommands.h"

#include "DocumentTab.h"
#include "DocumentView.h"
#include "FieldPropertiesDialog.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "PrepareForm.h"
#include "PrepareOverlay.h"
#include "StepPages.h"
#include "StepSentences.h"
#include "WindowWait.h"

#include <QCoreApplication>

#include <algorithm>
#include <optional>

namespace {

// "taborder:" I,J,...: widgets of the current page by their index among the
// page's annotations, in the order the tab key takes them. Why the list
// names something else; empty when each is one of the page's widgets.
QString prepareStepsOrderRefusal(PdfEngine& engine, const DocumentTab& tab, const DocumentView& view,
                                 const QString& text, QList<int>* order)
{
    const QList<FormField> fields = engine.formFields(tab.doc.docId, view.currentPage);
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int index = part.trimmed().toInt(&ok);
        const bool widget = std::any_of(fields.cbegin(), fields.cend(),
                                        [index](const FormField& field) { return field.widget == index; });
        if (!ok || !widget) {
            return QStringLiteral("Page %1 has no field widget %2.").arg(view.currentPage + 1).arg(part.trimmed());
        }
        order->append(index);
    }
    return {};
}

} // namespace

bool FormCommands::runPrepareEditStep(const QString& step, bool* handled)
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    DocumentView* view = w.currentView();
    const auto argument = [&step](const char* word) -> std::optional<QString> {
        const QLatin1String prefix(word);
        return step.startsWith(prefix) ? std::optional<QString>(step.mid(prefix.size())) : std::nullopt;
    };
    if (const auto arg = argument("fieldprops:")) {
        return setFieldPropsStep(tab, view, *arg);
    }
    if (const auto arg = argument("propshot:")) {
        return savePropertiesPicture(tab, view, *arg);
    }
    if (const auto arg = argument("taborder:")) {
        QList<int> order;
        if (tab && view) {
            if (QString refusal = prepareStepsOrderRefusal(engine(), *tab, *view, *arg, &order); !refusal.isEmpty()) {
                return w.failStep(refusal);
            }
        }
        pendingTabOrder.append(order);
        const bool made = showTabOrder();
        // An order the command didn't take is not left for a later one.
        pendingTabOrder.clear();
        return made;
    }
    if (const auto arg = argument("tabshot:")) {
        return saveTabOrderPicture(*arg);
    }
    if (const auto arg = argument("fieldrect:")) {
        return markFieldRect(view, *arg);
    }
    if (const auto arg = argument("align:")) {
        // Each way of aligning has its action; another word would make an
        // edit that moves nothing.
        if (!w.action(QStringLiteral("prepare.align.") + *arg)) {
            return w.failStep(QStringLiteral("There's no way of aligning fields called %1.").arg(*arg));
        }
        return alignFields(*arg);
    }
    if (step == QLatin1String("prepfields")) {
        return printPrepareFields(tab);
    }
    *handled = false;
    return false;
}

bool FormCommands::setFieldPropsStep(DocumentTab* tab, DocumentView* view, const QString& argument)
{
    const std::optional<FieldDef> selected = selectedFieldDef(tab, view);
    if (!selected) {
        return false;
    }
    FieldDef def = *selected;
    const QString refusal = applyFieldPropsText(def, argument);
    if (!refusal.isEmpty()) {
        window().showNote(refusal, 4000);
        return false;
    }
    // The dialog's OK with nothing changed makes no edit either.
    if (def == *selected) {
        return window().failStep(QStringLiteral("Nothing to change: the field already has these properties."));
    }
    return applyFieldDef(tab, def);
}

bool FormCommands::savePropertiesPicture(DocumentTab* tab, DocumentView* view, const QString& argument)
{
    const std::optional<FieldDef> def = selectedFieldDef(tab, view);
    if (!def) {
        return false;
    }
    const QStringList parts = argument.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    auto* dialog = new FieldPropertiesDialog(*def, documentFieldNames(tab), &window());
    if (parts.size() > 1) {
        dialog->selectTab(parts[1]);
    }
    dialog->show();
    QCoreApplication::processEvents();
    dialog->grab().save(parts.first());
    dialog->deleteLater();
    return true;
}

std::optional<FieldDef> FormCommands::selectedFieldDef(DocumentTab* tab, DocumentView* view)
{
    MainWindow& w = window();
    if (!tab || !view) {
        w.failStep(StepSentences::noDocument());
        return std::nullopt;
    }
    if (view->prepareOverlay().selectedFields().isEmpty()) {
        w.failStep(QStringLiteral("No field is selected."));
        return std::nullopt;
    }
    const auto [page, index] = view->prepareOverlay().selectedFields().first();
    std::optional<FieldDef> def = fieldDefOf(tab, page, index);
    // A widget the engine has no definition for is left alone.
    if (!def) {
        w.failStep(QStringLiteral("The selected field couldn't be read."));
    }
    return def;
}

bool FormCommands::markFieldRect(DocumentView* view, const QString& argument)
{
    const QStringList parts = argument.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    const int tool = window().toolIds.indexOf(parts.first());
    const QStringList numbers = parts.value(2).split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (!view) {
        return window().failStep(StepSentences::noDocument());
    }
    if (tool < 0) {
        return window().failStep(QStringLiteral("There's no tool %1.").arg(parts.first()));
    }
    if (numbers.size() != 4) {
        return window().failStep(StepSentences::numbers(4, QStringLiteral("x,y,w,h"), numbers.size()));
    }
    // The page counts from 0, as the view's own signal does.
    int page = 0;
    if (!StepPages::take(window(), parts.value(1), view->pageCount(), StepPages::fromZero, &page)) {
        return false;
    }
    const QRectF rect(numbers[0].toDouble(), numbers[1].toDouble(), numbers[2].toDouble(),
                      numbers[3].toDouble());
    // A field's rectangle makes the field here, which says what became of it;
    // another tool's goes to its area as the pointer's would.
    if (DocumentView::isFieldTool(DocumentView::Tool(tool))) {
        return window().stepOutcome(addFieldAt(view, tool, page, rect));
    }
    emit view->rectMarked(DocumentView::Tool(tool), page, rect);
    return true;
}

bool FormCommands::printPrepareFields(DocumentTab* tab)
{
    if (!tab) {
        return window().failStep(StepSentences::noDocument());
    }
    // The designs of every page, read beside the window: the engine reads
    // the document once and then each page.
    const int docId = tab->doc.docId;
    const int pages = int(tab->doc.pageSizes.size());
    PdfEngine* e = &engine();
    const QList<FieldDef> defs = WindowWait::value([e, docId, pages] {
        QList<FieldDef> all;
        for (int page = 0; page < pages; ++page) {
            all.append(e->fieldDefs(docId, page));
        }
        return all;
    });
    for (const FieldDef& def : defs) {
        const QRectF& r = def.rect;
        MainWindow::printTestLine(
            QString::asprintf("PREP<<%d|%d|%d|%s|%s|%.0f,%.0f,%.0f,%.0f|%s|%s|%s>>", def.page, def.widget, def.kind,
                              def.special.toUtf8().constData(), def.name.toUtf8().constData(), r.left(), r.top(),
                              r.width(), r.height(), def.formatScript.toUtf8().constData(),
                              def.validateScript.toUtf8().constData(), def.calculateScript.toUtf8().constData())
                .toUtf8());
    }
    return true;
}
