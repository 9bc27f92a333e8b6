// PrintDialog: a print into a PDF file, the document's pages themselves placed on the sheets.

#include "PrintDialog.h"

#include "PdfEngine.h"
#include "qpdf/QpdfToolsSheets.h"
#include "save/SafeWrite.h"

#include <QHash>
#include <QPageLayout>
#include <QPrinter>
#include <QTemporaryDir>

namespace {

// The most a copy of the printed pages may take to be read back.
constexpr qint64 printFileMaxBytes = qint64(2) << 30;

} // namespace

PrintDialog::PrintRun PrintDialog::writePlacedSheets(QPrinter* printer, const Options& o,
                                                     const QList<Sheet>& sheets, const QString& file,
                                                     QString* reason)
{
    // The pages printed, each once, as the document stands (unsaved edits
    // included): the engine writes them into a file of their own.
    QList<int> pages;
    QHash<int, int> placeOf;
    for (const Sheet& sheet : sheets) {
        for (const Placement& placement : sheet.placements) {
            if (placement.page >= 0 && !placeOf.contains(placement.page)) {
                placeOf.insert(placement.page, int(pages.size()));
                pages.append(placement.page);
            }
        }
    }
    QTemporaryDir folder;
    if (!folder.isValid()) {
        *reason = QStringLiteral("no folder for the pages");
        return PrintRun::unfinished;
    }
    const QString copy = folder.filePath(QStringLiteral("pages.pdf"));
    const PdfEngine::EditResult written = m_engine->writePages(m_document.docId, pages, copy);
    QByteArray pdf;
    if (!written.ok || !SafeWrite::readFile(copy, printFileMaxBytes, &pdf).ok()) {
        *reason = written.message.isEmpty() ? QStringLiteral("the pages couldn't be written") : written.message;
        return PrintRun::unfinished;
    }

    const QPageLayout layout = printer->pageLayout();
    const QSizeF paper = layout.fullRect(QPageLayout::Point).size();
    const QRectF printable = layout.paintRect(QPageLayout::Point);
    QList<QpdfTools::PrintSheet> placed;
    for (const Sheet& sheet : sheets) {
        QpdfTools::PrintSheet out;
        out.paper = paper;
        out.printable = printable;
        for (const Placement& placement : sheet.placements) {
            out.placements.append({placement.page >= 0 ? placeOf.value(placement.page) : -1, placement.rect});
        }
        placed.append(out);
    }
    QpdfTools::SheetMarks marks;
    marks.comments = o.markups;
    marks.stampsOnly = o.stampsOnly;
    marks.fieldsOnly = o.fieldsOnly;
    const QByteArray bytes = QpdfTools::placePagesOnSheets(pdf, {}, placed, marks, reason);
    if (bytes.isEmpty()) {
        return PrintRun::unfinished;
    }
    int error = 0;
    if (!SafeWrite::overwrite(file, bytes, &error)) {
        *reason = SafeWrite::errorText(error);
        return PrintRun::unfinished;
    }
    return PrintRun::painted;
}
