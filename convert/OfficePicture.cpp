// Page pictures of the Office writers: blank test and storage format.
#include "OfficePicture.h"

#include <QBuffer>
#include <QSet>

namespace OfficeExport {

namespace {

// The fixed square bounds the callers' pixel loops whatever the size of the page. The conversion
// to RGB32 is what lets them read scan lines as QRgb.
QImage officeSmoothCopy(const QImage& picture, int side)
{
    return picture.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

} // namespace

bool isBlankPicture(const QImage& picture)
{
    if (picture.isNull()) {
        return true;
    }
    const QImage small = officeSmoothCopy(picture, 64);
    for (int y = 0; y < small.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(small.constScanLine(y));
        for (int x = 0; x < small.width(); ++x) {
            // One channel at 249 in one pixel of the copy is enough to count as content.
            if (qRed(line[x]) < 250 || qGreen(line[x]) < 250 || qBlue(line[x]) < 250) {
                return false;
            }
        }
    }
    return true;
}

bool prefersJpeg(const QImage& picture)
{
    if (picture.isNull()) {
        return false;
    }
    const QImage small = officeSmoothCopy(picture, 96);
    QSet<QRgb> values;
    for (int y = 0; y < small.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(small.constScanLine(y));
        for (int x = 0; x < small.width(); ++x) {
            // The mask drops alpha and the low four bits, so 0x12 and 0x1F both count as 0x10. At
            // most 4,096 different values can arise.
            values.insert(line[x] & 0xF0F0F0);
        }
    }
    return values.size() > 600;
}

QByteArray encodePicture(const QImage& picture, bool* jpeg)
{
    // The format is reported before encoding, so *jpeg is set even when the result is empty; a
    // null pointer is allowed.
    const bool asJpeg = prefersJpeg(picture);
    if (jpeg) {
        *jpeg = asJpeg;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    // A quality of -1 leaves PNG at Qt's default. A null picture fails here and gives an empty
    // array.
    if (!rgb.save(&buffer, asJpeg ? "JPEG" : "PNG", asJpeg ? 85 : -1)) {
        return {};
    }
    return bytes;
}

} // namespace OfficeExport
