// What PDFium's page copies take and what they leave behind.
#include "pdfium/PdfiumPages.h"

#include "pdfium/PdfiumHandle.h"

#include <QByteArrayList>

#include <algorithm>

namespace {

// A 1-based page of a range: its digits as a number, 0 (refused) when there
// are none; any number past count counts as count + 1, whatever its size.
qint64 pagesRangeNumber(const QByteArray& digits, int count)
{
    if (digits.isEmpty()) {
        return 0;
    }
    qint64 number = 0;
    for (const char c : digits) {
        // Capping after each digit keeps a long run of digits from overflowing. With count 12,
        // "999" goes 9, 13, 13, and 13 is still past count, so the caller refuses it.
        number = std::min<qint64>(number * 10 + (c - '0'), qint64(count) + 1);
    }
    return number;
}

} // namespace

std::optional<QList<int>> pdfiumPageRange(const QByteArray& range, int count)
{
    // Blanks are dropped before anything is split, so "1 2" reads as page 12, not as two pages.
    QByteArray plain;
    for (const char c : range) {
        if (c == ' ') {
            continue;
        }
        if ((c < '0' || c > '9') && c != '-' && c != ',') {
            return std::nullopt;
        }
        plain.append(c);
    }
    QList<int> pages;
    for (const QByteArray& part : plain.split(',')) {
        // A single page has one end, which is both first and last: "6" runs from 6 to 6. An empty
        // part also yields one empty end, read as 0 and refused below, and so does an empty range.
        const QByteArrayList ends = part.split('-');
        if (ends.size() > 2) {
            return std::nullopt;
        }
        const qint64 first = pagesRangeNumber(ends.first(), count);
        const qint64 last = pagesRangeNumber(ends.last(), count);
        // Together the three tests keep both ends within 1..count, so the cast to int below can't
        // overflow. With count 6, "1-3,6" gives 0, 1, 2, 5.
        if (first < 1 || last > count || first > last) {
            return std::nullopt;
        }
        for (qint64 page = first; page <= last; ++page) {
            pages.append(int(page - 1));
        }
    }
    return pages;
}

bool pdfiumAnyLink(FPDF_DOCUMENT doc, const QList<int>& pages)
{
    // The search stops at the first link. A page that doesn't load counts as having no
    // annotations, and each annotation is closed before the page it came from.
    return std::any_of(pages.cbegin(), pages.cend(), [doc](int index) {
        const PdfiumPage page = loadPdfiumPage(doc, index);
        const int count = page ? FPDFPage_GetAnnotCount(page.get()) : 0;
        for (int i = 0; i < count; ++i) {
            const PdfiumAnnotation annot(FPDFPage_GetAnnot(page.get(), i));
            if (annot && FPDFAnnot_GetSubtype(annot.get()) == FPDF_ANNOT_LINK) {
                return true;
            }
        }
        return false;
    });
}

bool pdfiumCopyMayLink(const QByteArray& written)
{
    return written.contains("/Link");
}
