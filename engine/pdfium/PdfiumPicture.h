#pragma once

#include "pdfium/PdfiumHandle.h"

#include <QImage>
#include <QSize>

// A white picture with a PDFium bitmap over its own pixels (the two layouts
// agree byte for byte, so nothing is copied): Format_RGB32 or, three bytes a
// pixel, Format_BGR888.
struct PdfiumPictureTarget
{
    QImage image;
    PdfiumBitmap bitmap;
};

// A target of size pixels in format (Format_RGB32 or Format_BGR888), filled
// white; both members are null when the picture cannot be allocated or
// wrapped, or for another format. Engine thread only.
inline PdfiumPictureTarget whitePdfiumTarget(QSize size, QImage::Format format = QImage::Format_RGB32)
{
    PdfiumPictureTarget target;
    if (format != QImage::Format_RGB32 && format != QImage::Format_BGR888) {
        return target;
    }
    const int bitmapFormat = format == QImage::Format_RGB32 ? FPDFBitmap_BGRx : FPDFBitmap_BGR;
    target.image = QImage(size, format);
    if (target.image.isNull()) {
        return target;
    }
    target.bitmap.reset(FPDFBitmap_CreateEx(size.width(), size.height(), bitmapFormat, target.image.bits(),
                                            int(target.image.bytesPerLine())));
    if (!target.bitmap) {
        target.image = QImage();
        return target;
    }
    FPDFBitmap_FillRect(target.bitmap.get(), 0, 0, size.width(), size.height(), 0xFFFFFFFF);
    return target;
}

// The page drawn by PDFium into a new Format_RGB32 picture of width x height
// pixels filled white first, with the page's own rotation and the given
// render flags (0: no annotations, no form fields). Null when the picture
// cannot be allocated. Engine thread only.
inline QImage renderPdfiumPicture(FPDF_PAGE page, int width, int height, int flags)
{
    PdfiumPictureTarget target = whitePdfiumTarget(QSize(width, height));
    if (target.image.isNull()) {
        return {};
    }
    FPDF_RenderPageBitmap(target.bitmap.get(), page, 0, 0, width, height, 0, flags);
    return target.image;
}
