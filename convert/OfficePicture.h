#pragma once

#include <QByteArray>
#include <QImage>

// Page pictures of the Office writers: whether one shows anything, and how it
// is stored. Judged on small smoothed copies, never on single pixels of the
// full picture. Any thread.
namespace OfficeExport {

// True when a 64 x 64 smoothed copy has red, green and blue of at least 250
// in every pixel: the page shows nothing but white.
bool isBlankPicture(const QImage& picture);

// True when a 96 x 96 smoothed copy holds more than 600 colours once each
// channel keeps only its top four bits: a photograph rather than a drawing.
bool prefersJpeg(const QImage& picture);

// The picture without alpha as a JPEG file (quality 85) when prefersJpeg says
// so, else as a PNG file; *jpeg tells which. Empty when it cannot be encoded.
QByteArray encodePicture(const QImage& picture, bool* jpeg);

} // namespace OfficeExport
