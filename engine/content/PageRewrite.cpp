// PageRewrite: merging a page's content streams, and what a page shows before and after it is written.
#include "content/PageRewrite.h"

#include "content/TextModel.h"
#include "pdfium/PdfiumHandle.h"
#include "program/Counted.h"
#include "qpdf/QpdfTools.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>

namespace {

// Objects compared one by one; a page with more is compared by count beyond.
constexpr int rewriteMaxObjects = 200000;
// Characters of the page text compared; the text page holds at most this many
// for the engine's other readers too.
constexpr int rewriteMaxChars = 2000000;
// Characters of a differing text quoted in the log.
constexpr int rewriteQuoted = 60;

// Numbers as PDFium writes them back: equal up to the digits it keeps.
bool rewriteClose(double a, double b)
{
    // The allowance grows with the larger number: near 0 it is 0.01, at 600 it is 0.016, so 600
    // and 600.015 count as equal but 600 and 600.02 don't.
    return std::abs(a - b) <= 0.01 + 1e-5 * std::max(std::abs(a), std::abs(b));
}

bool rewriteCloseRects(const QRectF& a, const QRectF& b)
{
    // The four edges are compared, each with its own allowance, so a box that keeps its size but
    // shifts by more than that still differs.
    return rewriteClose(a.left(), b.left()) && rewriteClose(a.top(), b.top()) &&
           rewriteClose(a.right(), b.right()) && rewriteClose(a.bottom(), b.bottom());
}

qint64 rewriteColor(bool known, unsigned r, unsigned g, unsigned b, unsigned a)
{
    // Packed as alpha, red, green, blue from the top byte down: opaque red is ffff0000, too large
    // for a signed 32-bit int, hence qint64. The -1 lies outside every packed value, so an unknown
    // colour can't pass for transparent black, which is 0.
    return known ? qint64((qint64(a) << 24) | (r << 16) | (g << 8) | b) : -1;
}

// Which fields are filled depends on the type. The others stay as Shown sets them up, so
// rewriteObjectDifference can compare every field without asking for the type again.
PageRewrite::Shown rewriteShownBy(FPDF_PAGEOBJECT object)
{
    PageRewrite::Shown shown;
    shown.type = FPDFPageObj_GetType(object);
    unsigned r = 0;
    unsigned g = 0;
    unsigned b = 0;
    unsigned a = 0;
    shown.fill = rewriteColor(FPDFPageObj_GetFillColor(object, &r, &g, &b, &a), r, g, b, a);
    shown.stroke = rewriteColor(FPDFPageObj_GetStrokeColor(object, &r, &g, &b, &a), r, g, b, a);
    if (FPDF_CLIPPATH clip = FPDFPageObj_GetClipPath(object)) {
        shown.clipPaths = FPDFClipPath_CountPaths(clip);
    }
    if (shown.type == FPDF_PAGEOBJ_TEXT) {
        FPDF_FONT font = FPDFTextObj_GetFont(object);
        shown.font = font ? baseFontName(font) : QString();
        float size = 0;
        shown.fontSize = FPDFTextObj_GetFontSize(object, &size) ? size : 0;
        shown.renderMode = FPDFTextObj_GetTextRenderMode(object);
        FS_MATRIX m{};
        if (FPDFPageObj_GetMatrix(object, &m)) {
            const double values[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
            std::copy(std::begin(values), std::end(values), std::begin(shown.matrix));
        }
        // The box follows from the letters; their spacing is not compared
        // (a writing may hand it over in another form), their place is.
        return shown;
    }
    float left = 0;
    float bottom = 0;
    float right = 0;
    float top = 0;
    if (FPDFPageObj_GetBounds(object, &left, &bottom, &right, &top)) {
        // When the bounds can't be read the box stays null, which the comparison treats as a state
        // of its own.
        shown.bounds = QRectF(QPointF(left, bottom), QPointF(right, top)).normalized();
    }
    if (shown.type == FPDF_PAGEOBJ_PATH) {
        // A path is represented by its box and its number of segments; the single points are not
        // recorded.
        shown.segments = FPDFPath_CountSegments(object);
    } else if (shown.type == FPDF_PAGEOBJ_IMAGE) {
        unsigned width = 0;
        unsigned height = 0;
        if (FPDFImageObj_GetImagePixelSize(object, &width, &height)) {
            shown.pixels = QSize(int(width), int(height));
        }
    } else if (shown.type == FPDF_PAGEOBJ_FORM) {
        // Counts the group's direct members only; they are not entered or compared one by one.
        shown.objects = FPDFFormObj_CountObjects(object);
    }
    return shown;
}

// What differs between two objects at the same place, or empty.
QString rewriteObjectDifference(const PageRewrite::Shown& want, const PageRewrite::Shown& got)
{
    // The type comes first because it decides which of the other fields mean anything; a later
    // message about a font or a box would mislead if the types differed.
    if (want.type != got.type) {
        return QStringLiteral("type %1 instead of %2").arg(got.type).arg(want.type);
    }
    if (want.font != got.font || !rewriteClose(want.fontSize, got.fontSize) || want.renderMode != got.renderMode) {
        return QStringLiteral("font %1 %2 (mode %3) instead of %4 %5 (mode %6)")
            .arg(got.font)
            .arg(got.fontSize)
            .arg(got.renderMode)
            .arg(want.font)
            .arg(want.fontSize)
            .arg(want.renderMode);
    }
    for (int i = 0; i < 6; ++i) {
        if (!rewriteClose(want.matrix[i], got.matrix[i])) {
            return QStringLiteral("matrix entry %1 is %2 instead of %3").arg(i).arg(got.matrix[i]).arg(want.matrix[i]);
        }
    }
    // The null test is needed because a null box has all edges at 0: without it, a real box within
    // a hundredth of the origin would match one that couldn't be read.
    if (want.bounds.isNull() != got.bounds.isNull() || !rewriteCloseRects(want.bounds, got.bounds)) {
        const auto text = [](const QRectF& r) {
            return QStringLiteral("[%1 %2 %3 %4]").arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom());
        };
        return QStringLiteral("box %1 instead of %2").arg(text(got.bounds), text(want.bounds));
    }
    // Colours are whole numbers, so they get no allowance: one step in one channel is a
    // difference.
    if (want.fill != got.fill || want.stroke != got.stroke) {
        return QStringLiteral("colours %1/%2 instead of %3/%4")
            .arg(got.fill, 0, 16)
            .arg(got.stroke, 0, 16)
            .arg(want.fill, 0, 16)
            .arg(want.stroke, 0, 16);
    }
    if (want.clipPaths != got.clipPaths) {
        return QStringLiteral("%1 clip paths instead of %2").arg(got.clipPaths).arg(want.clipPaths);
    }
    if (want.segments != got.segments || want.pixels != got.pixels || want.objects != got.objects) {
        return QStringLiteral("another shape, picture or group");
    }
    return {};
}

QString rewriteQuote(const QString& text)
{
    // 60 characters are quoted whole; 61 become the first 60 and three dots.
    return text.size() > rewriteQuoted ? text.left(rewriteQuoted) + QStringLiteral("...") : text;
}

} // namespace

// An empty result means nothing was merged and no new file was made: the page index is out of
// range, or the page has fewer than two streams to join. Exceptions from the qpdf page calls are
// not caught here and reach the caller.
QByteArray PageRewrite::mergedStreams(const QByteArray& pdf, const QByteArray& password, int page)
{
    QPDF qpdf;
    QpdfTools::openPdf(qpdf, pdf, password);
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(qpdf).getAllPages();
    if (page < 0 || size_t(page) >= pages.size()) {
        return {};
    }
    QPDFPageObjectHelper& target = pages.at(size_t(page));
    QPDFObjectHandle contents = target.getObjectHandle().getKey("/Contents");
    // A single stream is no array, and a missing /Contents reads as null, so both stop here, as
    // does an array with one entry.
    if (!contents.isArray() || contents.getArrayNItems() < 2) {
        return {};
    }
    // This changes only the page object held in memory; the merged stream reaches the returned
    // bytes through writePdf.
    target.coalesceContentStreams();
    return QpdfTools::writePdf(qpdf);
}

PageRewrite::PageShown PageRewrite::shownBy(FPDF_PAGE page)
{
    PageShown shown;
    // The full count is kept although only the first 200000 objects are read, so pages of 200001
    // and 200002 objects still differ. PDFium's negative answer on failure becomes 0.
    shown.count = std::max(FPDFPage_CountObjects(page), 0);
    const int listed = std::min(shown.count, rewriteMaxObjects);
    shown.objects.reserve(listed);
    for (int i = 0; i < listed; ++i) {
        FPDF_PAGEOBJECT object = FPDFPage_GetObject(page, i);
        // An object that can't be fetched still takes up an entry; leaving it out would shift the
        // later ones, and firstDifference pairs objects by position.
        shown.objects.append(object ? rewriteShownBy(object) : Shown{});
    }
    PdfiumTextPage textPage(FPDFText_LoadPage(page));
    // A text page that can't be loaded and a failed count both end as 0, leaving the text empty.
    const int chars = textPage ? std::clamp(FPDFText_CountChars(textPage.get()), 0, rewriteMaxChars) : 0;
    if (chars > 0) {
        // Room for the terminating zero PDFium writes.
        QList<unsigned short> buffer(qsizetype(chars) + 1, 0);
        const int written = FPDFText_GetText(textPage.get(), 0, chars, buffer.data());
        // The number returned includes the terminating zero: for 5 characters it is 6, and 5 are
        // taken. If PDFium returns 0, the clamp turns -1 into an empty text.
        shown.text = QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer.constData()),
                                        std::clamp(written - 1, 0, chars));
    }
    return shown;
}

QString PageRewrite::firstDifference(const PageShown& expected, const PageShown& actual)
{
    // Counts go first because one added or lost object would shift all after it, and the report
    // would then blame an innocent pair.
    if (expected.count != actual.count) {
        return QStringLiteral("%1 instead of %2")
            .arg(Counted::text(actual.count, "object", "objects"))
            .arg(expected.count);
    }
    for (qsizetype i = 0; i < expected.objects.size() && i < actual.objects.size(); ++i) {
        const QString difference = rewriteObjectDifference(expected.objects.at(i), actual.objects.at(i));
        if (!difference.isEmpty()) {
            return QStringLiteral("object %1: %2").arg(i).arg(difference);
        }
    }
    // Text is compared exactly and catches changed letters, which the object comparison doesn't
    // look at.
    if (expected.text != actual.text) {
        // Both quotes go in with one arg call, so a "%2" within the page's own text is not taken
        // for a place to fill.
        return QStringLiteral("the text reads [%1] instead of [%2]")
            .arg(rewriteQuote(actual.text), rewriteQuote(expected.text));
    }
    return {};
}
