// PdfiumImage: PDFium bitmaps copied into Qt pictures.
#include "pdfium/PdfiumImage.h"

// The bitmap's format fixes the Qt format and the bytes per pixel together; the size and stride
// are then checked against them, and only after that is the memory wrapped and copied. The result
// shares nothing with the bitmap, so the caller may destroy the bitmap afterwards.
QImage bitmapToImage(FPDF_BITMAP bitmap)
{
    QImage::Format format = QImage::Format_Invalid;
    int bytesPerPixel = 0;
    switch (FPDFBitmap_GetFormat(bitmap)) {
    case FPDFBitmap_Gray:
        format = QImage::Format_Grayscale8;
        bytesPerPixel = 1;
        break;
    case FPDFBitmap_BGR:
        format = QImage::Format_BGR888;
        bytesPerPixel = 3;
        break;
    case FPDFBitmap_BGRx:
        format = QImage::Format_RGB32;
        bytesPerPixel = 4;
        break;
    case FPDFBitmap_BGRA:
        format = QImage::Format_ARGB32;
        bytesPerPixel = 4;
        break;
    default:
        return {};
    }
    const int width = FPDFBitmap_GetWidth(bitmap);
    const int height = FPDFBitmap_GetHeight(bitmap);
    const int stride = FPDFBitmap_GetStride(bitmap);
    const auto* pixels = static_cast<const uchar*>(FPDFBitmap_GetBuffer(bitmap));
    // A row must hold all its pixels: 100 BGR pixels need a stride of at least 300, and padding
    // beyond that is fine because QImage is given the stride. The product is taken in 64 bits so
    // that a large width can't overflow.
    if (!pixels || width < 1 || height < 1 || qint64(stride) < qint64(width) * bytesPerPixel) {
        return {};
    }
    // The wrapper reads PDFium's memory; copy() makes the picture its own.
    QImage picture = QImage(pixels, width, height, stride, format).copy();
    if (format == QImage::Format_RGB32 && !picture.isNull()) {
        // The fourth byte of BGRx is undefined; RGB32 wants it opaque.
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < width; ++x) {
                line[x] |= 0xff000000u;
            }
        }
    }
    return picture;
}

QImage imageObjectPixels(const QImage& picture, int* format)
{
    // ARGB32 keeps colour and alpha apart, so a colour can be replaced without touching the alpha.
    // The caller's picture stays as it was.
    QImage pixels = picture.convertToFormat(QImage::Format_ARGB32);
    bool opaque = true;
    for (int y = 0; y < pixels.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(pixels.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            if (qAlpha(line[x]) == 0) {
                line[x] = 0x00ffffffu;
            }
            opaque = opaque && qAlpha(line[x]) == 255;
        }
    }
    *format = opaque ? FPDFBitmap_BGRx : FPDFBitmap_BGRA;
    // When opaque is true every alpha byte is already 255, so this conversion loses nothing. A
    // null picture skips both loops and comes back null, with *format set to BGRx.
    return opaque ? pixels.convertToFormat(QImage::Format_RGB32) : pixels;
}
