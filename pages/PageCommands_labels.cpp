// PageCommands: page labels, through their dialog or the scripted steps.

#include "PageCommands.h"

#include "DocumentTab.h"
#include "MainWindow.h"
#include "PageLabelsDialog.h"
#include "PdfEngine.h"

#include <QStringList>

#include <algorithm>

void PageCommands::editPageLabels(QList<int> pages)
{
    MainWindow& window = mainWindow();
    DocumentTab* tab = window.currentTab();
    if (!tab) {
        return;
    }
    std::sort(pages.begin(), pages.end());
    PageLabelsDialog dialog(pages, int(tab->doc.pageSizes.size()), &window);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    applyPageLabels(tab, dialog.firstPage(), dialog.lastPage(), dialog.range());
}

bool PageCommands::applyPageLabels(DocumentTab* tab, int first, int last, const LabelRange& range)
{
    if (!tab) {
        return false;
    }
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    const QList<LabelRange> before = e->pageLabelRanges(docId);
    const QList<LabelRange> after =
        PageLabels::applyRange(before, first, last, range, std::max(int(tab->doc.pageSizes.size()), 1));
    const QString label = first == last ? QStringLiteral("Label page %1").arg(qint64(first) + 1)
                                        : QStringLiteral("Label pages %1-%2").arg(qint64(first) + 1).arg(qint64(last) + 1);
    const auto setRanges = [e, docId](const QList<LabelRange>& ranges) -> EditFn {
        return [e, docId, ranges] { return e->setPageLabels(docId, ranges); };
    };
    return pageEdit(tab, label, setRanges(after), setRanges(before), setRanges(after));
}

bool PageCommands::runPageLabelTestStep(const QString& step, bool* handled)
{
    *handled = true;
    DocumentTab* tab = mainWindow().currentTab();
    if (step.startsWith(QLatin1String("labels:"))) {
        const QStringList parts = step.mid(7).split(QLatin1Char(','), Qt::KeepEmptyParts);
        if (parts.size() != 5 || !tab) {
            return false;
        }
        LabelRange range;
        const QString& style = parts.at(2);
        // Only the numbering styles PDF knows: another letter would be written
        // as a style no reader numbers by.
        const QChar letter = style.isEmpty() ? QLatin1Char('D') : style.at(0);
        if (style != QLatin1String("none") && !QStringLiteral("DRrAa").contains(letter)) {
            return false;
        }
        range.style = style == QLatin1String("none") ? char(0) : letter.toLatin1();
        range.prefix = parts.at(3);
        range.start = std::max(parts.at(4).toInt(), 1);
        return applyPageLabels(tab, parts.at(0).toInt() - 1, parts.at(1).toInt() - 1, range);
    }
    if (step == QLatin1String("labelsprint")) {
        if (!tab) {
            return false;
        }
        const QStringList labels = tab->doc.pageLabels;
        const QString text = labels.isEmpty() ? QStringLiteral("(none)") : labels.join(QLatin1Char(' '));
        MainWindow::printTestLine("LABELS<<" + text.toLocal8Bit() + ">>");
        return true;
    }
    *handled = false;
    return false;
}
