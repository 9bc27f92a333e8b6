// PageCrop: content bounds, crop boxes, the scan picture to straighten and text-free rendering.
#include "content/PageCrop.h"

#include "PdfEngine.h"
#include "content/PageObjects.h"
#include "content/TextModel.h"
#include "pdfium/PdfiumPicture.h"

#include <QList>
#include <QPair>

#include <algorithm>
#include <cmath>

namespace {

// Content bounds look at 2 pixels a point, within 2^26 pixels in all.
constexpr double cropInkScale = 2.0;
constexpr double cropMaxPixels = 67108864.0;
// A channel below this counts as ink; lighter greys pass for paper.
constexpr int cropInkLevel = 245;
// A crop box narrower or lower than this crops to the media box instead.
constexpr double cropMinSide = 1.0;
// Form groups whose text is hidden are entered to this depth (see PagePictures).
constexpr int cropMaxFormDepth = 7;
// Objects of the page looked at for the scan picture.
constexpr int cropMaxObjects = 200000;

// A picture side for content bounds: truncated, at least 1, and no more than
// the pixel cap.
int cropInkSide(double length)
{
    const double side = std::trunc(length);
    if (!(side >= 1.0)) {
        return 1;
    }
    return int(std::min(side, cropMaxPixels));
}

// The page as PDFium draws it for content bounds and text-free rendering: on
// white, annotations drawn, form fields not drawn on their own; null when it
// can't be made.
QImage cropRender(FPDF_PAGE page, QSize size)
{
    return renderPdfiumPicture(page, size.width(), size.height(), FPDF_ANNOT);
}

using CropTextModes = QList<QPair<FPDF_PAGEOBJECT, int>>;

void cropCollectText(FPDF_PAGEOBJECT object, int depth, CropTextModes* modes)
{
    const int type = object ? FPDFPageObj_GetType(object) : 0;
    if (type == FPDF_PAGEOBJ_TEXT) {
        // A mode that can't be read couldn't be put back either: such text stays.
        const int mode = FPDFTextObj_GetTextRenderMode(object);
        if (mode >= 0) {
            modes->append({object, mode});
        }
    } else if (type == FPDF_PAGEOBJ_FORM && depth <= cropMaxFormDepth) {
        const int count = FPDFFormObj_CountObjects(object);
        for (int i = 0; i < count; ++i) {
            cropCollectText(FPDFFormObj_GetObject(object, static_cast<unsigned long>(i)), depth + 1, modes);
        }
    }
}

} // namespace

QRectF PageCrop::contentBounds(FPDF_PAGE page)
{
    const double width = FPDF_GetPageWidthF(page);
    const double height = FPDF_GetPageHeightF(page);
    double scale = cropInkScale;
    // Huge pages are looked at more coarsely rather than not at all.
    if (width * height * scale * scale > cropMaxPixels) {
        scale = std::sqrt(cropMaxPixels / (width * height));
    }
    const QImage image = cropRender(page, QSize(cropInkSide(width * scale), cropInkSide(height * scale)));
    if (image.isNull()) {
        return {};
    }
    int minX = image.width();
    int minY = image.height();
    int maxX = -1;
    int maxY = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = row[x];
            if (qRed(pixel) < cropInkLevel || qGreen(pixel) < cropInkLevel || qBlue(pixel) < cropInkLevel) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    if (maxX < 0) {
        return {};
    }
    return QRectF(minX / scale, minY / scale, (maxX - minX + 1) / scale, (maxY - minY + 1) / scale);
}

QRectF PageCrop::cropBoxFor(FPDF_PAGE page, const QRectF& requested)
{
    float left = 0;
    float bottom = 0;
    float right = 0;
    float top = 0;
    QRectF media;
    if (FPDFPage_GetMediaBox(page, &left, &bottom, &right, &top)) {
        media = QRectF(QPointF(left, bottom), QPointF(right, top)).normalized();
    } else {
        media = QRectF(0, 0, FPDF_GetPageWidthF(page), FPDF_GetPageHeightF(page));
    }
    if (requested.isEmpty()) {
        return media;
    }
    const QRectF inPage = pageViewTransform(page).inverted().mapRect(requested.normalized());
    const QRectF cut = inPage.intersected(media);
    // Written so that a side that is no number fails too.
    if (!(cut.width() >= cropMinSide) || !(cut.height() >= cropMinSide)) {
        return media;
    }
    return cut;
}

FPDF_PAGEOBJECT PageCrop::largestScan(FPDF_PAGE page)
{
    const double width = FPDF_GetPageWidthF(page);
    const double height = FPDF_GetPageHeightF(page);
    const QRectF pageRect(0, 0, width, height);
    const QTransform toView = pageViewTransform(page);
    FPDF_PAGEOBJECT largest = nullptr;
    double largestArea = 0;
    const int count = std::min(FPDFPage_CountObjects(page), cropMaxObjects);
    for (int i = 0; i < count; ++i) {
        FPDF_PAGEOBJECT object = FPDFPage_GetObject(page, i);
        float left = 0;
        float bottom = 0;
        float right = 0;
        float top = 0;
        if (!object || FPDFPageObj_GetType(object) != FPDF_PAGEOBJ_IMAGE ||
            !FPDFPageObj_GetBounds(object, &left, &bottom, &right, &top)) {
            continue;
        }
        const QRectF shown =
            toView.mapRect(QRectF(QPointF(left, bottom), QPointF(right, top)).normalized()).intersected(pageRect);
        const double area = shown.width() * shown.height();
        if (area > largestArea) {
            largest = object;
            largestArea = area;
        }
    }
    return largest && largestArea >= width * height * 0.5 ? largest : nullptr;
}

QTransform PageCrop::deskewMatrix(FPDF_PAGE page, double degrees)
{
    const double width = FPDF_GetPageWidthF(page);
    const double height = FPDF_GetPageHeightF(page);
    // Qt turns clockwise on screen for positive angles, since y grows downwards.
    const QTransform turn = QTransform::fromTranslate(-width / 2, -height / 2) * QTransform().rotate(-degrees) *
                            QTransform::fromTranslate(width / 2, height / 2);
    return PageObjects::pageSpaceMatrix(pageViewTransform(page), turn);
}

QImage PageCrop::renderWithoutText(FPDF_PAGE page, double scale)
{
    CropTextModes modes;
    const int count = FPDFPage_CountObjects(page);
    for (int i = 0; i < count; ++i) {
        cropCollectText(FPDFPage_GetObject(page, i), 0, &modes);
    }
    for (const auto& [object, mode] : modes) {
        FPDFTextObj_SetTextRenderMode(object, FPDF_TEXTRENDERMODE_INVISIBLE);
    }
    const QImage image = cropRender(page, PdfEngine::cappedRenderSize(FPDF_GetPageWidthF(page) * scale,
                                                                      FPDF_GetPageHeightF(page) * scale));
    // The content is never generated again, so the document keeps its text
    // as it was; the modes go back for whatever uses this page next.
    for (const auto& [object, mode] : modes) {
        FPDFTextObj_SetTextRenderMode(object, mode);
    }
    return image;
}
