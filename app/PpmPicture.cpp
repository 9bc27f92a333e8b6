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

// A pixel's red, green and blue in the order they are written, in the low
// three bytes: its bytes reversed and shifted, qRed | qGreen << 8 | qBlue << 16.
quint32 ppmTriple(QRgb pixel)
{
    return qbswap(quint32(pixel)) >> 8;
}

// One row of width pixels as RGB triples at out, which has one byte to spare
// after them. Four pixels make twelve bytes, stored as one eight-byte and one
// four-byte word; the last few pixels each store four bytes, the fourth a
// zero that the next one (or the spare byte) takes.
void ppmRow(const QRgb* in, int width, char* out)
{
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const quint64 a = ppmTriple(in[x]);
        const quint64 b = ppmTriple(in[x + 1]);
        const quint64 c = ppmTriple(in[x + 2]);
        const quint32 d = ppmTriple(in[x + 3]);
        qToLittleEndian<quint64>(a | b << 24 | c << 48, out);
        qToLittleEndian<quint32>(quint32(c >> 16) | d << 8, out + 8);
        out += 12;
    }
    for (; x < width; ++x) {
        qToLittleEndian<quint32>(ppmTriple(in[x]), out);
        out += 3;
    }
}

// One row of width pixels stored blue, green, red as RGB triples at out.
void ppmRowFromBgr(const uchar* in, int width, char* out)
{
    for (int x = 0; x < width; ++x, in += 3, out += 3) {
        out[0] = char(in[2]);
        out[1] = char(in[1]);
        out[2] = char(in[0]);
    }
}

} // namespace

bool PpmPicture::canWrite(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 || format == QImage::Format_BGR888;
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
    const bool bgr = picture.format() == QImage::Format_BGR888;
    const qsizetype rowBytes = qsizetype(width) * 3;
    const int bandRows = int(std::clamp<qsizetype>(ppmBandBytes / rowBytes, 1, height));
    QByteArray band(rowBytes * bandRows + 1, Qt::Uninitialized);
    for (int top = 0; top < height; top += bandRows) {
        const int rows = std::min(bandRows, height - top);
        char* out = band.data();
        for (int y = top; y < top + rows; ++y) {
            if (bgr) {
                ppmRowFromBgr(picture.constScanLine(y), width, out);
            } else {
                ppmRow(reinterpret_cast<const QRgb*>(picture.constScanLine(y)), width, out);
            }
            out += rowBytes;
        }
        if (!ppmWriteAll(device, band.constData(), rowBytes * rows)) {
            return false;
        }
    }
    return true;
}
