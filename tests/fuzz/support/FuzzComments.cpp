/*
 * Turns comment records into annotation specs on a shared PDFium page, writes them out as FDF or
 * XFDF, and aborts if the matching reader reports an error.
 */
#include "FuzzComments.h"

#include "FuzzPdfium.h"

#include <cstdio>
#include <cstdlib>

void FuzzComments::importAndWriteBack(const QList<CommentFiles::ImportRecord>& records, bool xfdf, bool turned)
{
    FPDF_PAGE page = FuzzPdfium::page(turned);
    QList<CommentFiles::ExportRecord> exported;
    for (const CommentFiles::ImportRecord& record : records) {
        if (record.pageRect.size() != 4 || record.tooLong) {
            continue; // the import job skips these before converting
        }
        const AnnotSpec spec = CommentFiles::importSpec(page, record);
        exported.append(CommentFiles::makeExportRecord(page, spec));
    }
    // With every record skipped, the list is empty and still goes through the writer and reader.
    const QByteArray written = xfdf ? CommentFiles::writeXfdf(exported, QStringLiteral("fuzz.pdf"))
                                    : CommentFiles::writeFdf(exported, QStringLiteral("fuzz.pdf"));
    if (written.isEmpty()) {
        return; // the XML writer refused: logged by the writer, nothing to read
    }
    QString error;
    const QList<CommentFiles::ImportRecord> again =
        xfdf ? CommentFiles::readXfdf(written, &error) : CommentFiles::readFdf(written, &error);
    // Only the error text decides: the records in again aren't compared with those written, in
    // number or content.
    if (!error.isEmpty()) {
        std::fprintf(stderr, "a written comment file doesn't read back: %s\n", qPrintable(error));
        std::abort();
    }
}
