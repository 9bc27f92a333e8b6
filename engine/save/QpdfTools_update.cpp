// QpdfTools: appending one incremental update to a document's bytes.
#include "save/QpdfToolsUpdate.h"

#include "qpdf/FlateParallel.h"
#include "qpdf/QpdfTools.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>

#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <set>

namespace {

// The highest object number and free-entry generation that readers of a
// cross-reference section take.
constexpr int updateMaxObjectNumber = 8388607;
constexpr int updateMaxGeneration = 65535;

bool updateIsLineBlank(char c)
{
    return c == ' ' || c == '\r' || c == '\n';
}

// Runs of consecutive object numbers in table: first number -> count.
std::map<int, int> updateRuns(const QpdfTools::XrefTable& table)
{
    std::map<int, int> runs;
    int first = -1;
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
    return ok ? offset : -1;
}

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
    const qint64 at = findStartXref(tail) - base;
    if (at < 0 || at >= tail.size() || !isXrefStream(tail, at)) {
        return tail;
    }
    static const QRegularExpression header(QStringLiteral("\\A[ \\r\\n]*\\d+[ \\r\\n]+\\d+[ \\r\\n]+obj[ \\r\\n]*<<"));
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
    return pdf + lineEndAfter(pdf);
}

QPDFObjectHandle QpdfTools::ObjectReserver::reserve()
{
    QPDFObjectHandle object = m_qpdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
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
    m_table[number] = XrefEntry{m_base + m_out.size(), generation};
    m_out.append(QByteArray::number(number) + ' ' + QByteArray::number(generation) + " obj\n");
}

void QpdfTools::appendObject(UpdateWriter& writer, QByteArray& out, QPDFObjectHandle object)
{
    writer.beginObject(object);
    if (object.isStream()) {
        std::shared_ptr<Buffer> raw = object.getRawStreamData();
        const qsizetype size = raw ? qsizetype(raw->getSize()) : 0;
        QPDFObjectHandle dictionary = object.getDict().shallowCopy();
        dictionary.replaceKey("/Length", QPDFObjectHandle::newInteger(size));
        out.append(unparsedForWriting(dictionary));
        out.append("\nstream\n");
        out.append(reinterpret_cast<const char*>(raw ? raw->getBuffer() : nullptr), size);
        out.append("\nendstream\nendobj\n");
    } else {
        out.append(unparsedForWriting(object));
        out.append("\nendobj\n");
    }
}

void QpdfTools::appendXref(QByteArray& out, XrefTable table, int sizeFloor, const QByteArray& trailerKeys,
                           int streamNumber, qint64 base)
{
    const qint64 start = base + out.size();
    if (streamNumber >= 0) {
        table[streamNumber] = XrefEntry{start, 0};
    }
    const int highest = table.empty() ? -1 : table.rbegin()->first;
    const qint64 size = std::max<qint64>(sizeFloor, qint64(highest) + 1);
    const std::map<int, int> runs = updateRuns(table);

    if (streamNumber < 0) {
        out.append("xref\n");
        for (const auto& [first, count] : runs) {
            out.append(QByteArray::number(first) + ' ' + QByteArray::number(count) + '\n');
            for (int number = first; number < first + count; ++number) {
                const XrefEntry& entry = table.at(number);
                out.append(QByteArray::number(entry.offset).rightJustified(10, '0') + ' ' +
                           QByteArray::number(entry.generation).rightJustified(5, '0') +
                           (entry.free ? " f\r\n" : " n\r\n"));
            }
        }
        out.append("trailer\n<< /Size " + QByteArray::number(size) + trailerKeys + " >>\n");
    } else {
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
                data.append(char(entry.free ? 0 : 1));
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

namespace {

// The file identifier as the update's trailer writes it: each string in hex,
// as every other writer of the program does, whatever bytes it holds (qpdf
// would write a string of mostly printable bytes as a literal one).
QByteArray updateIdArray(QPDFObjectHandle id)
{
    QByteArray out = "[";
    for (int i = 0; i < id.getArrayNItems(); ++i) {
        QPDFObjectHandle item = id.getArrayItem(i);
        out.append(i == 0 ? "" : " ");
        out.append(item.isString() ? "<" + QByteArray::fromStdString(item.getStringValue()).toHex() + ">"
                                   : QByteArray::fromStdString(item.unparseResolved()));
    }
    return out + "]";
}

} // namespace

QByteArray QpdfTools::flateCompress(const QByteArray& data)
{
    return FlateParallel::compress(data);
}

QByteArray QpdfTools::updateTrailerKeys(QPDFObjectHandle trailer, qint64 previous)
{
    QByteArray keys = " /Root " + QByteArray::fromStdString(trailer.getKey("/Root").unparse());
    QPDFObjectHandle info = trailer.getKey("/Info");
    if (info.isIndirect()) {
        keys.append(" /Info " + QByteArray::fromStdString(info.unparse()));
    }
    QPDFObjectHandle id = trailer.getKey("/ID");
    if (id.isArray()) {
        keys.append(" /ID " + updateIdArray(id));
    }
    keys.append(" /Prev " + QByteArray::number(previous));
    return keys;
}

QpdfTools::NewObjects::NewObjects(QPDF& qpdf) : m_qpdf(qpdf)
{
    long long next = 1;
    QPDFObjectHandle size = qpdf.getTrailer().getKey("/Size");
    if (size.isInteger()) {
        next = std::max<long long>(size.getIntValue(), 1);
    }
    const std::map<QPDFObjGen, QPDFXRefEntry> xref = qpdf.getXRefTable();
    if (!xref.empty()) {
        next = std::max<long long>(next, xref.rbegin()->first.getObj() + 1LL);
    }
    // A file claiming numbers past what readers take gets qpdf's own
    // numbering; the update then goes whole through qpdf.
    m_next = next <= updateMaxObjectNumber ? int(next) : 0;
}

QPDFObjectHandle QpdfTools::NewObjects::make(QPDFObjectHandle direct)
{
    if (m_next == 0 || m_next > updateMaxObjectNumber) {
        m_made.push_back(m_qpdf.makeIndirectObject(direct));
        return m_made.back();
    }
    const QPDFObjGen number(m_next++, 0);
    m_qpdf.replaceObject(number, direct);
    m_made.push_back(m_qpdf.getObject(number));
    return m_made.back();
}

QPDFObjectHandle QpdfTools::NewObjects::makeStream(QPDFObjectHandle dictionary, const QByteArray& data)
{
    // qpdf makes a stream only as an object of its own numbering, past every
    // object it holds: the stream then takes the place of a new object of
    // ours, made first, and the number qpdf chose is left to an empty
    // dictionary that nothing refers to and nothing writes.
    const bool ours = m_next != 0 && m_next <= updateMaxObjectNumber;
    const QPDFObjGen place = ours ? make(QPDFObjectHandle::newDictionary()).getObjGen() : QPDFObjGen();
    QPDFObjectHandle stream = m_qpdf.newStream(data.toStdString());
    for (const auto& [key, value] : dictionary.ditems()) {
        stream.getDict().replaceKey(key, value);
    }
    if (!ours) {
        m_made.push_back(stream);
        return stream;
    }
    m_qpdf.swapObjects(place, stream.getObjGen());
    m_made.back() = m_qpdf.getObject(place);
    return m_made.back();
}

namespace {

// The objects the direct parts of object refer to.
void updateReferences(QPDFObjectHandle object, std::set<QPDFObjGen>& out)
{
    std::vector<QPDFObjectHandle> pending{object.isStream() ? object.getDict() : object};
    const auto follow = [&](QPDFObjectHandle value) {
        if (value.isIndirect()) {
            out.insert(value.getObjGen());
        } else {
            pending.push_back(value);
        }
    };
    while (!pending.empty()) {
        QPDFObjectHandle item = pending.back();
        pending.pop_back();
        if (item.isArray()) {
            for (QPDFObjectHandle value : item.aitems()) {
                follow(value);
            }
        } else if (item.isDictionary()) {
            for (const auto& [key, value] : item.ditems()) {
                follow(value);
            }
        }
    }
}

} // namespace

QByteArray QpdfTools::writeUpdate(QPDF& qpdf, const QByteArray& pdf, const std::vector<QPDFObjectHandle>& changed,
                                  const std::vector<QPDFObjectHandle>& freed)
{
    const qint64 previous = findStartXref(pdf);
    // An encrypted file's update is encrypted with its key. What an update
    // can't be appended to safely is written whole: a file qpdf had to repair
    // has no sound cross-reference to point back to.
    UpdateSecurity security = updateSecurityOf(qpdf);
    if ((qpdf.isEncrypted() && (!security.on || !security.dictionary.isIndirect())) || qpdf.anyWarnings() ||
        previous < 0 || previous >= pdf.size()) {
        return writePdf(qpdf);
    }
    const std::map<QPDFObjGen, QPDFXRefEntry> xref = qpdf.getXRefTable();
    std::set<QPDFObjGen> written;
    std::vector<QPDFObjectHandle> objects;
    for (const QPDFObjectHandle& object : changed) {
        if (object.isIndirect() && written.insert(object.getObjGen()).second) {
            objects.push_back(object);
        }
    }
    std::sort(objects.begin(), objects.end(),
              [](QPDFObjectHandle a, QPDFObjectHandle b) { return a.getObjGen() < b.getObjGen(); });
    if (!objects.empty() && objects.back().getObjectID() > updateMaxObjectNumber) {
        return writePdf(qpdf); // numbers past what readers take
    }
    std::set<QPDFObjGen> referred;
    for (const QPDFObjectHandle& object : objects) {
        updateReferences(object, referred);
    }
    for (const QPDFObjGen& og : referred) {
        if (xref.count(og) == 0 && written.count(og) == 0) {
            return writePdf(qpdf); // something made the change outside NewObjects
        }
    }

    QByteArray out = startUpdate(pdf);
    XrefTable table;
    UpdateWriter writer(table, out);
    for (QPDFObjectHandle object : objects) {
        appendObject(writer, out, security.on ? encryptedForUpdate(qpdf, security, object) : object);
    }
    for (const QPDFObjectHandle& object : freed) {
        const QPDFObjGen og = object.getObjGen();
        if (object.isIndirect() && xref.count(og) != 0 && written.count(og) == 0 && referred.count(og) == 0) {
            // A free entry's generation stops at the highest one a table holds.
            table[og.getObj()] = XrefEntry{0, std::min(og.getGen() + 1, updateMaxGeneration), true};
        }
    }
    if (table.empty()) {
        return pdf;
    }
    QPDFObjectHandle size = qpdf.getTrailer().getKey("/Size");
    const int floor =
        size.isInteger() ? int(std::clamp<long long>(size.getIntValue(), 0, std::numeric_limits<int>::max() - 1)) : 0;
    const int streamNumber = isXrefStream(pdf, previous) ? std::max(floor, table.rbegin()->first + 1) : -1;
    QByteArray keys = updateTrailerKeys(qpdf.getTrailer(), previous);
    if (security.on) {
        keys.append(" /Encrypt " + QByteArray::fromStdString(security.dictionary.unparse()));
    }
    appendXref(out, std::move(table), floor, keys, streamNumber);
    return out;
}

namespace {

// Sections looked at, from the end, for one a damaged file reads through.
constexpr int updateMaxSoundTries = 16;
// How far before "/XRef" the header line of its stream object is looked for.
constexpr qsizetype updateXrefHeaderReach = 4096;

// Offsets where a cross-reference table ("xref" at the start of a line) or a
// cross-reference stream object ("N G obj" before its "/XRef") starts, each
// with whether it is a stream; ascending.
std::map<qint64, bool> updateSectionStarts(const QByteArray& pdf)
{
    std::map<qint64, bool> starts;
    for (qsizetype at = pdf.indexOf("xref"); at >= 0; at = pdf.indexOf("xref", at + 4)) {
        const bool lineStart = at == 0 || pdf.at(at - 1) == '\n' || pdf.at(at - 1) == '\r';
        if (lineStart && at + 4 < pdf.size() && updateIsLineBlank(pdf.at(at + 4))) {
            starts[at] = false;
        }
    }
    static const QRegularExpression header(QStringLiteral("(\\d+)[ \\r\\n]+\\d+[ \\r\\n]+obj\\b"));
    for (qsizetype at = pdf.indexOf("/XRef"); at >= 0; at = pdf.indexOf("/XRef", at + 5)) {
        const qsizetype from = std::max<qsizetype>(0, at - updateXrefHeaderReach);
        const QString before = QString::fromLatin1(pdf.mid(from, at - from));
        qsizetype last = -1;
        for (auto it = header.globalMatch(before); it.hasNext();) {
            last = it.next().capturedStart(1);
        }
        if (last >= 0) {
            starts[from + last] = true;
        }
    }
    return starts;
}

} // namespace

QByteArray QpdfTools::readThrough(const QByteArray& pdf, const UpdateBase& base)
{
    return pdf + lineEndAfter(pdf) + "startxref\n" + QByteArray::number(base.startXref) + "\n%%EOF\n";
}

std::optional<QpdfTools::UpdateBase> QpdfTools::lastSoundSection(const QByteArray& pdf, const QByteArray& password)
{
    const std::map<qint64, bool> starts = updateSectionStarts(pdf);
    int tries = 0;
    for (auto it = starts.crbegin(); it != starts.crend() && tries < updateMaxSoundTries; ++it, ++tries) {
        const UpdateBase base{it->first, it->second, lineEndAfter(pdf), pdf.size(), true};
        if (strictReadProblem(readThrough(pdf, base), password, -1).isEmpty()) {
            return base;
        }
    }
    return std::nullopt;
}
