#include "PpmPicture.h"

#include <QByteArray>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>

namespace {

// Rows are turned into RGB triples a band at a time: a buffer that stays in
// the cache and few, large writes.
constexpr qsizetype ppmBandBytes = 256 * 1024;

bool ppmWriteAll(QIODevice* device, const char* data, qsizetype size)
{
    return device->write(data, size) == size;
}

} // namespace

bool PpmPicture::canWrite(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32;
}

bool PpmPicture::write(const QImage& picture, QIODevice* device)
{
    if (!device || picture.isNull() || !canWrite(picture.format())) {
        return false;
    }
    const int width = picture.width();
    const int height = picture.height();
    const QByteArray header = "P6\n" + QByteArray::number(width) + ' ' + QByteArray::number(height) + "\n255\n";
    if (!ppmWriteAll(device, header.constData(), header.size())) {
        return false;
    }
    const qsizetype rowBytes = qsizetype(width) * 3;
    const int bandRows = int(std::clamp<qsizetype>(ppmBandBytes / rowBytes, 1, height));
    QByteArray band(rowBytes * bandRows + 1, Qt::Uninitialized);
    for (int top = 0; top < height; top += bandRows) {
        const int rows = std::min(bandRows, height - top);
        char* out = band.data();
        for (int y = top; y < top + rows; ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
            for (int x = 0; x < width; ++x) {
                // Red, green and blue in the order they are written, and a
                // zero byte that the next pixel overwrites (the band has
                // one byte to spare for the last one): the pixel's bytes
                // reversed and shifted, which is qRed | qGreen << 8 |
                // qBlue << 16.
                qToLittleEndian<quint32>(qbswap(quint32(in[x])) >> 8, out);
                out += 3;
            }
        }
        if (!ppmWriteAll(device, band.constData(), rowBytes * rows)) {
            return false;
        }
    }
    return true;
}
