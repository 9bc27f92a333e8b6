// TiffWriter: pages as a baseline TIFF file, written byte by byte.
#include "TiffWriter.h"

#include "save/SafeWrite.h"

#include <QByteArray>
#include <QtEndian>

#include <cmath>
#include <utility>

#include <unistd.h>

namespace {

// Builds a TIFF file in a temporary file and swaps it in for the target at the end. open writes an
// 8-byte header whose last four bytes are an empty link. Each addPage then appends a compressed
// strip followed by a fixed-size directory block, and only afterwards patches the previous link to
// point at that directory. linkPos carries the place of the open link from one page to the next,
// so pages must be added in order between open and finish.
const QString tiffNotWritten = QStringLiteral("Couldn't write %1.");
const QString tiffNotCompressed = QStringLiteral("A page couldn't be compressed.");
const QString tiffNoPages = QStringLiteral("No pages were written.");

// The sizes below follow from this count: 2 bytes for the count plus 13 entries of 12 bytes is
// 158, then 4 for the next link, 6 for three bit depths, 2 of padding and two 8-byte rationals,
// 186 in all. Adding an entry moves every offset by 12.
constexpr int tiffEntries = 13;
constexpr int tiffBlockSize = 186;
constexpr int tiffNextOffset = 158;
constexpr int tiffBitsOffset = 162;
constexpr int tiffXResOffset = 170;
constexpr int tiffYResOffset = 178;

constexpr quint16 tiffShort = 3;
constexpr quint16 tiffLong = 4;
constexpr quint16 tiffRational = 5;

void tiffSay(QString* error, const QString& text)
{
    if (error) {
        *error = text;
    }
}

void tiffPut16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void tiffPut32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// One directory entry; a SHORT value sits in the first two bytes of its field.
void tiffEntry(QByteArray& out, quint16 tag, quint16 type, quint32 count, quint32 value)
{
    tiffPut16(out, tag);
    tiffPut16(out, type);
    tiffPut32(out, count);
    // Three SHORTs need six bytes and don't fit the four-byte field, so for a count of 3 the value
    // is an offset into the file.
    if (type == tiffShort && count == 1) {
        tiffPut16(out, quint16(value));
        tiffPut16(out, 0);
    } else {
        tiffPut32(out, value);
    }
}

bool tiffWriteAt(QFile& file, qint64 at, const QByteArray& bytes)
{
    return file.seek(at) && file.write(bytes) == bytes.size();
}

} // namespace

TiffWriter::~TiffWriter()
{
    discard();
}

void TiffWriter::discard()
{
    file.close();
    // Both members are reset as they are handed over, so a second call, as from the destructor,
    // can't release the same descriptor twice.
    SafeWrite::discardReplacement(std::exchange(temp, {}), std::exchange(fd, -1));
}

bool TiffWriter::open(const QString& name, QString* error)
{
    discard();
    path = name;
    const SafeWrite::Outcome begun = SafeWrite::beginReplacement(name, &target, &temp, &fd);
    if (!begun.ok()) {
        tiffSay(error, SafeWrite::targetRefusedText(begun, name));
        return false;
    }
    // DontCloseHandle keeps fd open when file is closed, because finish still needs it.
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
        discard();
        tiffSay(error, tiffNotWritten.arg(name));
        return false;
    }
    linkPos = 4;
    pagesWritten = 0;
    QByteArray header("II");
    tiffPut16(header, 42);
    tiffPut32(header, 0);
    if (file.write(header) != header.size()) {
        discard();
        tiffSay(error, tiffNotWritten.arg(name));
        return false;
    }
    return true;
}

bool TiffWriter::addPage(const QImage& picture, double dpi, bool multiPage, QString* error)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    const int width = rgb.width();
    const int height = rgb.height();
    QByteArray strip;
    {
        QByteArray raw;
        const qsizetype rowBytes = qsizetype(width) * 3;
        raw.reserve(rowBytes * height);
        for (int y = 0; y < height; ++y) {
            // Scan lines are padded to four bytes, so only the pixels are copied: 15 of 16 bytes
            // for a width of 5.
            raw.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rowBytes);
        }
        // qCompress puts the length in front of the zlib stream.
        strip = qCompress(raw, 9).mid(4);
    }
    // A null picture also ends here, as nothing follows the length.
    if (strip.isEmpty()) {
        tiffSay(error, tiffNotCompressed);
        return false;
    }
    const qint64 s = file.size();
    const qint64 n = strip.size();
    // TIFF directories start at even offsets. With s = 8 and n = 101 one byte is added, so d is
    // 110; n keeps the unpadded length for the strip's byte count.
    if ((s + n) % 2 != 0) {
        strip.append('\0');
    }
    const quint32 d = quint32(s + strip.size());
    const quint32 res = dpi > 0 ? quint32(std::lround(dpi)) : 72;

    QByteArray block;
    block.reserve(tiffBlockSize);
    tiffPut16(block, tiffEntries);
    // Entries must stay in ascending order of tag.
    tiffEntry(block, 254, tiffLong, 1, multiPage ? 2 : 0);
    tiffEntry(block, 256, tiffLong, 1, quint32(width));
    tiffEntry(block, 257, tiffLong, 1, quint32(height));
    tiffEntry(block, 258, tiffShort, 3, d + tiffBitsOffset);
    tiffEntry(block, 259, tiffShort, 1, 8);
    tiffEntry(block, 262, tiffShort, 1, 2);
    tiffEntry(block, 273, tiffLong, 1, quint32(s));
    tiffEntry(block, 277, tiffShort, 1, 3);
    tiffEntry(block, 278, tiffLong, 1, quint32(height));
    tiffEntry(block, 279, tiffLong, 1, quint32(n));
    tiffEntry(block, 282, tiffRational, 1, d + tiffXResOffset);
    tiffEntry(block, 283, tiffRational, 1, d + tiffYResOffset);
    tiffEntry(block, 296, tiffShort, 1, 2);
    // Zero ends the chain until a later page overwrites it.
    tiffPut32(block, 0);
    for (int i = 0; i < 3; ++i) {
        tiffPut16(block, 8);
    }
    tiffPut16(block, 0);
    for (int i = 0; i < 2; ++i) {
        tiffPut32(block, res);
        tiffPut32(block, 1);
    }

    QByteArray link;
    tiffPut32(link, d);
    if (!file.isOpen() || !tiffWriteAt(file, s, strip + block) || !tiffWriteAt(file, linkPos, link)) {
        tiffSay(error, tiffNotWritten.arg(path));
        return false;
    }
    linkPos = d + tiffNextOffset;
    ++pagesWritten;
    return true;
}

bool TiffWriter::finish(QString* error)
{
    // Flushed before closing so that a failed write is still noticed here.
    const bool flushed = file.isOpen() && file.flush();
    file.close();
    if (pagesWritten == 0 || !flushed) {
        discard();
        tiffSay(error, pagesWritten == 0 ? tiffNoPages : tiffNotWritten.arg(path));
        return false;
    }
    // Forced to the disk through fd, which it closes, then moved over the
    // target; on failure the temporary file is gone and the target as it was.
    const SafeWrite::Outcome finished = SafeWrite::finishReplacement(temp, target, fd);
    fd = -1;
    temp.clear();
    if (!finished.ok()) {
        tiffSay(error, SafeWrite::targetRefusedText(finished, path));
        return false;
    }
    return true;
}
