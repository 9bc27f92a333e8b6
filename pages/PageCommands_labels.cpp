// PageCommands: page labels, through their dialog or the scripted steps.

#include "PageCommands.h"

#include "DocumentTab.h"
#include "GateCategory.h"
#include "MainWindow.h"
#include "PageLabelsDialog.h"
#include "PdfEngine.h"
#include "StepPages.h"
#include "StepSentences.h"

#include <QStringList>

#include <algorithm>

// Changes the page label ranges of the current document, from the dialog or from a "labels:" step,
// and prints its labels for "labelsprint". Both ways of changing gather a zero-based first and
// last page and a LabelRange, then meet in applyPageLabels. That method works out the complete new
// list of ranges from the engine's present one and hands it to pageEdit as a single undoable edit.
// pageEdit asks the gate itself, so the step is gated although it doesn't ask beforehand.
void PageCommands::editPageLabels(QList<int> pages)
{
    MainWindow& window = mainWindow();
    DocumentTab* tab = window.currentTab();
    // Asked before the dialog too, so that nothing is asked for a change that
    // can't be made.
    if (!tab || refusesPageEdit(tab, GateCategory::organize)) {
        return;
    }
    // Sorts the method's own copy, so the dialog gets ascending pages whatever order the selection
    // came in.
    std::sort(pages.begin(), pages.end());
    PageLabelsDialog dialog(pages, int(tab->doc.pageSizes.size()), &window);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    applyPageLabels(tab, dialog.firstPage(), dialog.lastPage(), dialog.range());
}

// Pages are zero-based and both ends belong to the span. Undo writes back the list read before the
// change instead of working out a reverse, so overlapped or split ranges return exactly as they
// were.
bool PageCommands::applyPageLabels(DocumentTab* tab, int first, int last, const LabelRange& range)
{
    if (!tab) {
        return false;
    }
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    const QList<LabelRange> before = e->pageLabelRanges(docId);
    // The page count is raised to at least 1, so a document without page sizes doesn't pass 0 on.
    const QList<LabelRange> after =
        PageLabels::applyRange(before, first, last, range, std::max(int(tab->doc.pageSizes.size()), 1));
    // Widened before 1 is added, so the largest int can't overflow. Pages 0 to 0 read "Label page
    // 1", pages 2 to 4 "Label pages 3-5".
    const QString label = first == last ? QStringLiteral("Label page %1").arg(qint64(first) + 1)
                                        : QStringLiteral("Label pages %1-%2").arg(qint64(first) + 1).arg(qint64(last) + 1);
    // Holds the id and the list by value, because undo and redo run long after this method has
    // returned.
    const auto setRanges = [e, docId](const QList<LabelRange>& ranges) -> EditFn {
        return [e, docId, ranges] { return e->setPageLabels(docId, ranges); };
    };
    return pageEdit(tab, GateCategory::organize, label, setRanges(after), setRanges(before), setRanges(after))
        .isDone();
}

// The return value says whether the step succeeded, *handled whether it belongs here at all. A
// step that fails is still handled; only an unknown one sets *handled to false.
bool PageCommands::runPageLabelTestStep(const QString& step, bool* handled)
{
    *handled = true;
    MainWindow& w = mainWindow();
    DocumentTab* tab = w.currentTab();
    if (step.startsWith(QLatin1String("labels:"))) {
        // Empty parts keep their place: "1,3,,A-,5" still gives five, and its empty style becomes
        // D. A comma inside the prefix would make a sixth part and be refused.
        const QStringList parts = step.mid(7).split(QLatin1Char(','), Qt::KeepEmptyParts);
        if (parts.size() != 5) {
            return w.failStep(
                QStringLiteral("The step takes 5 parts (first,last,style,prefix,start), not %1.").arg(parts.size()));
        }
        if (!tab) {
            return w.failStep(StepSentences::noDocument());
        }
        LabelRange range;
        const QString& style = parts.at(2);
        // Only the numbering styles PDF knows: another letter would be written
        // as a style no reader numbers by.
        const QChar letter = style.isEmpty() ? QLatin1Char('D') : style.at(0);
        if (style != QLatin1String("none") && !QStringLiteral("DRrAa").contains(letter)) {
            return w.failStep(QStringLiteral("There's no numbering style %1: the styles are D, R, r, A, a and none.")
                                  .arg(style));
        }
        range.style = style == QLatin1String("none") ? char(0) : letter.toLatin1();
        range.prefix = parts.at(3);
        // Read wide, so that numbers past the largest are refused, not wrapped.
        const qint64 start = std::max<qint64>(parts.at(4).trimmed().toLongLong(), 1);
        // What the dialog's boxes allow: pages of the document, the first not
        // after the last, and a start number up to the dialog's largest.
        const int pages = int(tab->doc.pageSizes.size());
        int first = 0;
        int last = 0;
        for (const auto& [field, page] : {std::pair{parts.at(0), &first}, std::pair{parts.at(1), &last}}) {
            if (QString refusal = StepPages::refusal(field, pages, StepPages::fromOne, page); !refusal.isEmpty()) {
                return w.failStep(refusal);
            }
        }
        if (first > last) {
            return w.failStep(
                QStringLiteral("The first page (%1) comes after the last (%2).").arg(first + 1).arg(last + 1));
        }
        if (start > PageLabelsDialog::largestStart) {
            return w.failStep(
                QStringLiteral("Labels start at a number from 1 to %1.").arg(PageLabelsDialog::largestStart));
        }
        // Fits by now: start lies from 1 to largestStart. Text that is no number was read as 0 and
        // raised to 1.
        range.start = int(start);
        return applyPageLabels(tab, first, last, range);
    }
    if (step == QLatin1String("labelsprint")) {
        if (!tab) {
            return w.failStep(StepSentences::noDocument());
        }
        const QStringList labels = tab->doc.pageLabels;
        const QString text = labels.isEmpty() ? QStringLiteral("(none)") : labels.join(QLatin1Char(' '));
        MainWindow::printTestLine("LABELS<<" + text.toLocal8Bit() + ">>");
        return true;
    }
    *handled = false;
    return false;
}
