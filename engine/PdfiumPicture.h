#pragma once

#include "PdfiumHandle.h"

#include <QImage>

// The page drawn by PDFium into a new Format_RGB32 picture of width x height
// pixels filled white first, with the page's own rotation and the given
// render flags (0: no annotations, no form fields). Null when the picture
// cannot be allocated. Engine thread only.
inline QImage renderPdfiumPicture(FPDF_PAGE page, int width, int height, int flags)
{
    QImage picture(width, height, QImage::Format_RGB32);
    if (picture.isNull()) {
        return {};
    }
    // The bitmap draws straight into the picture's pixels (the layouts agree).
    PdfiumBitmap bitmap(
        FPDFBitmap_CreateEx(width, height, FPDFBitmap_BGRx, picture.bits(), int(picture.bytesPerLine())));
    if (!bitmap) {
        return {};
    }
    FPDFBitmap_FillRect(bitmap.get(), 0, 0, width, height, 0xFFFFFFFF);
    FPDF_RenderPageBitmap(bitmap.get(), page, 0, 0, width, height, 0, flags);
    return picture;
}
