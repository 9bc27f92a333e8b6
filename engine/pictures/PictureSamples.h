#pragma once

#include "pictures/PicturePage.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

// A decoded picture as a PDF image stores it, and the one-page document that
// shows it. PDFium's own picture writer stores grey pictures with a palette
// and gives every picture with an alpha channel a soft mask, also an opaque
// one; these keep grey grey and write a mask only for real transparency.
// Pure functions; any thread.
namespace PictureSamples {

// The samples: one byte a pixel for a picture that is grey throughout
// (alpha aside), else three (R, G, B); rows follow each other without
// padding. alpha holds one byte a pixel when some pixel is not fully opaque,
// and is empty otherwise. Colours are those of the unpremultiplied picture.
struct Samples
{
    QSize size;
    int channels = 0; // 1 grey, 3 RGB; 0 for a null picture
    QByteArray color;
    QByteArray alpha;
};

Samples of(const QImage& picture);

// A document of one page of the placement's size drawing the samples through
// its matrix: an 8-bit /DeviceGray or /DeviceRGB picture, with an 8-bit grey
// /SMask when the samples have alpha, written with qpdf (Flate streams).
// Throws what qpdf throws.
QByteArray onePage(const Samples& samples, const PicturePlacement& placement);

} // namespace PictureSamples
