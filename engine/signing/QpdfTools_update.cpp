// QpdfTools: appending one incremental update to a document's bytes.
#include "signing/QpdfToolsUpdate.h"

#include "qpdf/QpdfTools.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>

#include <QRegularExpression>

#include <zlib.h>

#include <limits>

namespace {

// Builds the bytes of a PDF incremental update: objects placed behind the existing document, then
// a cross-reference section and the startxref offset that leads to it. appendObject starts each
// object through UpdateWriter::beginObject, which records its position in the writer's table.
// appendXref writes out such a table and takes the current end of the buffer as the section's own
// position, so it has to come after the last object. Recorded offsets are the buffer's size plus a
// base, the count of document bytes before the buffer. findStartXref and isXrefStream read
// existing bytes instead, and completeXrefStream uses both to patch an already written tail.
bool updateIsLineBlank(char c)
{
    return c == ' ' || c == '\r' || c == '\n';
}

// Runs of consecutive object numbers in table: first number -> count.
std::map<int, int> updateRuns(const QpdfTools::XrefTable& table)
{
    // Numbers 3, 4 and 7 give {3: 2, 7: 1}. This relies on the table iterating in ascending order.
    std::map<int, int> runs;
    int first = -1;
    // last + 1 is then -1, which is no object number, so even object 0 opens a run.
    int last = -2;
    for (const auto& [number, entry] : table) {
        if (number != last + 1) {
            first = number;
            runs[first] = 0;
        }
        ++runs[first];
        last = number;
    }
    return runs;
}

// Writes the lowest bytes of value, highest first: 258 in 4 bytes becomes 00 00 01 02. Higher
// bytes that don't fit are dropped.
void updateAppendBigEndian(QByteArray& out, quint64 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) {
        out.append(char((value >> (8 * i)) & 0xFF));
    }
}

} // namespace

qint64 QpdfTools::findStartXref(const QByteArray& pdf)
{
    static const QByteArray keyword("startxref");
    // Each update appends its own startxref, so the last one is current.
    const qsizetype at = pdf.lastIndexOf(keyword);
    if (at < 0) {
        return -1;
    }
    qsizetype i = at + keyword.size();
    while (i < pdf.size() && updateIsLineBlank(pdf.at(i))) {
        ++i;
    }
    const qsizetype digits = i;
    while (i < pdf.size() && pdf.at(i) >= '0' && pdf.at(i) <= '9') {
        ++i;
    }
    if (i == digits) {
        return -1;
    }
    bool ok = false;
    const qint64 offset = pdf.mid(digits, i - digits).toLongLong(&ok);
    // Digits too large for a qint64 count as no offset.
    return ok ? offset : -1;
}

// Anything but the keyword "xref" counts as a stream, even an offset past the end, so callers
// check the range first. Negative offsets are read as 0.
bool QpdfTools::isXrefStream(const QByteArray& pdf, qint64 offset)
{
    qint64 i = std::max<qint64>(offset, 0);
    while (i < pdf.size() && updateIsLineBlank(pdf.at(i))) {
        ++i;
    }
    return !(i + 4 <= pdf.size() && pdf.mid(i, 4) == "xref");
}

QByteArray QpdfTools::completeXrefStream(const QByteArray& tail, qint64 base)
{
    // startxref counts from the document's start while tail begins at base: with base 1000, a
    // stored 1200 is position 200 here.
    const qint64 at = findStartXref(tail) - base;
    if (at < 0 || at >= tail.size() || !isXrefStream(tail, at)) {
        return tail;
    }
    static const QRegularExpression header(QStringLiteral("\\A[ \\r\\n]*\\d+[ \\r\\n]+\\d+[ \\r\\n]+obj[ \\r\\n]*<<"));
    // Latin-1 maps each byte to one character, so the match's end is also a byte position.
    const QRegularExpressionMatch opened = header.match(QString::fromLatin1(tail.mid(at)));
    if (!opened.hasMatch()) {
        return tail;
    }
    const qsizetype dictionary = qsizetype(at) + opened.capturedEnd();
    const qsizetype stream = tail.indexOf("stream", dictionary);
    if (stream < 0) {
        return tail;
    }
    const QByteArray keys = tail.mid(dictionary, stream - dictionary);
    static const QRegularExpression lengthKey(QStringLiteral("/Length[ \\r\\n]+(\\d+)"));
    const QRegularExpressionMatch length = lengthKey.match(QString::fromLatin1(keys));
    if (!length.hasMatch()) {
        return tail;
    }
    // The data starts after the keyword's line end; endstream follows it.
    qsizetype data = stream + 6;
    data += tail.mid(data, 2) == "\r\n" ? 2 : 1;
    // Searching from behind the declared length keeps data bytes that happen to spell "endstream"
    // from matching.
    const qsizetype end = tail.indexOf("endstream", data + length.captured(1).toLongLong());
    if (end < 0) {
        return tail;
    }
    QByteArray whole = tail;
    const qsizetype afterEnd = end + 9;
    qsizetype next = afterEnd;
    while (next < whole.size() && updateIsLineBlank(whole.at(next))) {
        ++next;
    }
    if (whole.mid(next, 6) != "endobj") {
        whole.insert(afterEnd, "\nendobj");
    }
    // The endobj insertion lay further back, so dictionary still points just behind "<<". Both
    // insertions come after the object's start, which leaves the startxref value correct.
    if (!keys.contains("/Type")) {
        whole.insert(dictionary, "/Type /XRef ");
    }
    return whole;
}

QByteArray QpdfTools::lineEndAfter(const QByteArray& pdf)
{
    return pdf.endsWith('\n') || pdf.endsWith('\r') ? QByteArray() : QByteArray("\n");
}

QByteArray QpdfTools::startUpdate(const QByteArray& pdf)
{
    // The result can be one byte longer than pdf, so a base for new offsets has to be taken from
    // the result.
    return pdf + lineEndAfter(pdf);
}

QPDFObjectHandle QpdfTools::ObjectReserver::reserve()
{
    QPDFObjectHandle object = m_qpdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    // With a floor of 50 and 12 as the highest known number, this object gets 13 and is not handed
    // out; 50 is returned instead, and the next call gets 51.
    if (object.getObjectID() >= m_floor) {
        return object;
    }
    // qpdf numbers a new object one above the highest it knows: taking the
    // floor's own number puts every later one above it at once, however far
    // the trailer's /Size lies beyond the objects the file holds.
    const QPDFObjGen floor(m_floor, 0);
    m_qpdf.replaceObject(floor, QPDFObjectHandle::newDictionary());
    return m_qpdf.getObject(floor);
}

void QpdfTools::UpdateWriter::beginObject(QPDFObjectHandle object)
{
    beginObject(object.getObjectID(), object.getGeneration());
}

void QpdfTools::UpdateWriter::beginObject(int number, int generation)
{
    // The position is taken before the header is appended, so it points at the object number's
    // first digit. Beginning the same number again replaces its entry.
    m_table[number] = XrefEntry{m_base + m_out.size(), generation};
    m_out.append(QByteArray::number(number) + ' ' + QByteArray::number(generation) + " obj\n");
}

void QpdfTools::appendObject(UpdateWriter& writer, QByteArray& out, QPDFObjectHandle object)
{
    // The header goes through writer and the body through out, so both must refer to the same
    // buffer.
    writer.beginObject(object);
    if (object.isStream()) {
        // The data stays encoded, so the dictionary's filter keys still describe it.
        std::shared_ptr<Buffer> raw = object.getRawStreamData();
        const qsizetype size = raw ? qsizetype(raw->getSize()) : 0;
        // A copy, so that setting /Length leaves the object's own dictionary unchanged.
        QPDFObjectHandle dictionary = object.getDict().shallowCopy();
        dictionary.replaceKey("/Length", QPDFObjectHandle::newInteger(size));
        out.append(QByteArray::fromStdString(dictionary.unparseResolved()));
        out.append("\nstream\n");
        out.append(reinterpret_cast<const char*>(raw ? raw->getBuffer() : nullptr), size);
        out.append("\nendstream\nendobj\n");
    } else {
        // A plain unparse of an indirect object would give only its reference, "12 0 R".
        out.append(QByteArray::fromStdString(object.unparseResolved()));
        out.append("\nendobj\n");
    }
}

void QpdfTools::appendXref(QByteArray& out, XrefTable table, int sizeFloor, const QByteArray& trailerKeys,
                           int streamNumber, qint64 base)
{
    const qint64 start = base + out.size();
    if (streamNumber >= 0) {
        // A cross-reference stream is an object itself and lists its own position; table is passed
        // by value to allow this addition.
        table[streamNumber] = XrefEntry{start, 0};
    }
    const int highest = table.empty() ? -1 : table.rbegin()->first;
    // A floor of 20 with 24 as the highest number gives 25; an empty table leaves the floor.
    const qint64 size = std::max<qint64>(sizeFloor, qint64(highest) + 1);
    const std::map<int, int> runs = updateRuns(table);

    if (streamNumber < 0) {
        out.append("xref\n");
        for (const auto& [first, count] : runs) {
            out.append(QByteArray::number(first) + ' ' + QByteArray::number(count) + '\n');
            for (int number = first; number < first + count; ++number) {
                const XrefEntry& entry = table.at(number);
                // Each entry must be exactly 20 bytes: 10 + 1 + 5 digits and space, then 4 for "
                // n" and the line end.
                out.append(QByteArray::number(entry.offset).rightJustified(10, '0') + ' ' +
                           QByteArray::number(entry.generation).rightJustified(5, '0') + " n\r\n");
            }
        }
        // trailerKeys follows the number directly, so it has to begin with a space or a slash.
        out.append("trailer\n<< /Size " + QByteArray::number(size) + trailerKeys + " >>\n");
    } else {
        // The section lies behind the objects it lists, so a width that holds start holds their
        // offsets too.
        const int width = start <= qint64(std::numeric_limits<quint32>::max()) ? 4 : 8;
        QByteArray data;
        data.reserve(qsizetype(table.size()) * (3 + width));
        QByteArray index;
        for (const auto& [first, count] : runs) {
            if (!index.isEmpty()) {
                index.append(' ');
            }
            index.append(QByteArray::number(first) + ' ' + QByteArray::number(count));
            for (int number = first; number < first + count; ++number) {
                const XrefEntry& entry = table.at(number);
                // Type 1 marks an object in use at a byte offset; with width 4, each row takes 7
                // bytes, matching /W [1 4 2].
                data.append(char(1));
                updateAppendBigEndian(data, quint64(entry.offset), width);
                updateAppendBigEndian(data, quint64(entry.generation), 2);
            }
        }
        out.append(QByteArray::number(streamNumber) + " 0 obj\n<< /Type /XRef /Size " + QByteArray::number(size) +
                   " /Index [" + index + "] /W [1 " + QByteArray::number(width) + " 2]" + trailerKeys +
                   " /Length " + QByteArray::number(data.size()) + " >>\nstream\n");
        out.append(data);
        out.append("\nendstream\nendobj\n");
    }
    out.append("startxref\n" + QByteArray::number(start) + "\n%%EOF\n");
}

QByteArray QpdfTools::flateCompress(const QByteArray& data)
{
    // compressBound gives the worst case, and compress2 then lowers length to the size used. Even
    // empty input yields a few bytes, so an empty result means failure.
    uLongf length = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(length), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(data.constData()),
                  uLong(data.size()), Z_BEST_COMPRESSION) != Z_OK) {
        return {};
    }
    out.truncate(qsizetype(length));
    return out;
}
