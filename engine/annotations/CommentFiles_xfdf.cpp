// CommentFiles: the XFDF writer and reader.
#include "annotations/CommentFiles.h"

#include "annotations/AnnotFormat.h"
#include "program/AppData.h"
#include "syntax/PdfNumber.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace CommentFiles {

namespace {

// The XFDF standard's namespace, the default namespace of what we write, and
// our own, which carries an annotation's appearance stream.
const QString xfdfNamespace = QStringLiteral("http://ns.adobe.com/xfdf/");
const QString xfdfOwnNamespace = QStringLiteral("urn:tollervane:quorvale");

const QString xfdfUnreadable = QStringLiteral("This XFDF file could not be read: %1");
const QString xfdfNotComments = QStringLiteral("This is not an XFDF comment file.");

// The complete x, y pairs of numbers as "x,y" joined by ";".
QString xfdfPairs(const QList<double>& numbers)
{
    QString text;
    for (qsizetype i = 0; i + 1 < numbers.size(); i += 2) {
        if (i > 0) {
            text += QLatin1Char(';');
        }
        text +=
            PdfNumber::string(numbers.at(i), 2) + QLatin1Char(',') + PdfNumber::string(numbers.at(i + 1), 2);
    }
    return text;
}

// Whether XML 1.0 can hold the character: tab, line feed, carriage return
// and everything from the space up, but the surrogates and U+FFFE and U+FFFF.
bool xfdfXmlCharacter(char16_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c < 0xD800) || (c >= 0xE000 && c <= 0xFFFD);
}

// text without the characters XML cannot hold (other control characters,
// U+FFFE, U+FFFF, a surrogate without its pair): XML's writer stops at the
// first of them and leaves the document broken, and no reader would take it.
QString xfdfXmlText(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            kept += c;
            kept += text.at(++i);
        } else if (xfdfXmlCharacter(c.unicode())) {
            kept += c;
        }
    }
    return kept;
}

void xfdfOptional(QXmlStreamWriter& xml, const QString& name, const QString& value)
{
    if (!value.isEmpty()) {
        xml.writeAttribute(name, xfdfXmlText(value));
    }
}

void xfdfTextElement(QXmlStreamWriter& xml, const QString& name, const QString& text)
{
    xml.writeTextElement(xfdfNamespace, name, xfdfXmlText(text));
}

void xfdfWriteAttributes(QXmlStreamWriter& xml, const ExportRecord& record)
{
    const AnnotSpec& spec = record.spec;
    xml.writeAttribute(QStringLiteral("page"), QString::number(spec.page));
    xml.writeAttribute(QStringLiteral("rect"),
                       numberList(QList<double>(record.pageRect.begin(), record.pageRect.end()), QLatin1Char(',')));
    xfdfOptional(xml, QStringLiteral("color"), xfdfColor(spec.color));
    xfdfOptional(xml, QStringLiteral("interior-color"), xfdfColor(spec.interiorColor));
    if (spec.color.isValid() && spec.color.alpha() < 255) {
        xml.writeAttribute(QStringLiteral("opacity"), PdfNumber::string(spec.color.alphaF(), 2));
    }
    xfdfOptional(xml, QStringLiteral("name"), spec.name);
    xfdfOptional(xml, QStringLiteral("title"), spec.author);
    xfdfOptional(xml, QStringLiteral("subject"), spec.subject);
    xfdfOptional(xml, QStringLiteral("date"), spec.modified);
    xfdfOptional(xml, QStringLiteral("creationdate"), spec.creationDate);
    xfdfOptional(xml, QStringLiteral("flags"), xfdfFlags(spec.flags));
    xml.writeAttribute(QStringLiteral("width"), PdfNumber::string(spec.borderWidth, 2));
    xfdfOptional(xml, QStringLiteral("icon"), spec.iconName);
    xfdfOptional(xml, QStringLiteral("inreplyto"), spec.inReplyTo);
    xfdfOptional(xml, QStringLiteral("state"), spec.state);
    xfdfOptional(xml, QStringLiteral("statemodel"), spec.stateModel);
    xfdfOptional(xml, QStringLiteral("coords"), numberList(record.quadPoints, QLatin1Char(',')));
    if (spec.subtype == FPDF_ANNOT_LINE && record.vertices.size() > 3) {
        const QList<double>& v = record.vertices;
        xml.writeAttribute(QStringLiteral("start"),
                           PdfNumber::string(v.at(0), 2) + QLatin1Char(',') + PdfNumber::string(v.at(1), 2));
        xml.writeAttribute(QStringLiteral("end"),
                           PdfNumber::string(v.at(2), 2) + QLatin1Char(',') + PdfNumber::string(v.at(3), 2));
    }
    if (spec.replyType == QLatin1String("Group")) {
        xml.writeAttribute(QStringLiteral("replyType"), QStringLiteral("group"));
    }
    if (spec.subtype == FPDF_ANNOT_FILEATTACHMENT) {
        xfdfOptional(xml, QStringLiteral("file"), spec.fileName);
    }
}

void xfdfWriteChildren(QXmlStreamWriter& xml, const ExportRecord& record)
{
    const AnnotSpec& spec = record.spec;
    if (!spec.contents.isEmpty()) {
        xfdfTextElement(xml, QStringLiteral("contents"), spec.contents);
    }
    if (!spec.defaultAppearance.isEmpty()) {
        xfdfTextElement(xml, QStringLiteral("defaultappearance"), spec.defaultAppearance);
    }
    if ((spec.subtype == FPDF_ANNOT_POLYGON || spec.subtype == FPDF_ANNOT_POLYLINE) && !record.vertices.isEmpty()) {
        xml.writeTextElement(xfdfNamespace, QStringLiteral("vertices"), xfdfPairs(record.vertices));
    }
    if (!record.inkList.isEmpty()) {
        xml.writeStartElement(xfdfNamespace, QStringLiteral("inklist"));
        for (const QList<double>& stroke : record.inkList) {
            xml.writeTextElement(xfdfNamespace, QStringLiteral("gesture"), xfdfPairs(stroke));
        }
        xml.writeEndElement();
    }
    if (spec.subtype == FPDF_ANNOT_FILEATTACHMENT && !spec.fileData.isEmpty()) {
        xml.writeStartElement(xfdfNamespace, QStringLiteral("data"));
        xml.writeAttribute(QStringLiteral("MODE"), QStringLiteral("raw"));
        xml.writeAttribute(QStringLiteral("encoding"), QStringLiteral("hex"));
        xml.writeAttribute(QStringLiteral("length"), QString::number(spec.fileData.size()));
        xml.writeCharacters(QString::fromLatin1(spec.fileData.toHex()));
        xml.writeEndElement();
    }
    if (!record.appearance.isEmpty()) {
        xml.writeTextElement(xfdfOwnNamespace, QStringLiteral("appearance"),
                             QString::fromLatin1(record.appearance.toLatin1().toBase64()));
    }
}

// One record's element, its attributes and its children.
void xfdfWriteRecord(QXmlStreamWriter& xml, const ExportRecord& record)
{
    const Kind* kind = kindBySubtype(record.spec.subtype);
    xml.writeStartElement(xfdfNamespace, kind ? QString(kind->xfdfName) : QStringLiteral("text"));
    xfdfWriteAttributes(xml, record);
    xfdfWriteChildren(xml, record);
    xml.writeEndElement();
}

// Numbers of an element's text as the XML reader hands it over in pieces:
// split at every run of commas, semicolons and white space as parseNumbers
// splits, a part that is not a number read as 0. Past limit numbers the rest
// is only counted.
class XfdfNumbers
{
public:
    explicit XfdfNumbers(qsizetype limit) : m_limit(limit) {}

    // Takes a piece of the text; the bytes the numbers kept take.
    qint64 add(QStringView piece)
    {
        const qsizetype before = m_numbers.size();
        const qsizetype size = piece.size();
        qsizetype i = 0;
        while (i < size && !m_cut) {
            qsizetype j = i;
            while (j < size && !isSeparator(piece.at(j))) {
                ++j;
            }
            if (j == size) {
                // The number may go on in the next piece.
                carry(piece.mid(i));
                break;
            }
            if (m_carried) {
                carry(piece.mid(i, j - i));
                flushCarry();
            } else if (j > i) {
                take(piece.mid(i, j - i));
            }
            i = j + 1;
        }
        return 8 * qint64(m_numbers.size() - before);
    }
    qint64 finish()
    {
        const qsizetype before = m_numbers.size();
        if (m_carried && !m_cut) {
            flushCarry();
        }
        return 8 * qint64(m_numbers.size() - before);
    }
    // More numbers than the limit came.
    bool isCut() const { return m_cut; }
    QList<double> numbers() const { return m_numbers; }

private:
    // A number is never written this long; a longer part is no number.
    static constexpr qsizetype partLimit = 64;

    static bool isSeparator(QChar c) { return c == QLatin1Char(',') || c == QLatin1Char(';') || c.isSpace(); }

    void take(QStringView part)
    {
        if (m_numbers.size() >= m_limit) {
            m_cut = true;
            return;
        }
        bool ok = false;
        const double value = part.size() <= partLimit ? part.toDouble(&ok) : 0.0;
        m_numbers.append(ok && std::isfinite(value) ? value : 0.0);
    }
    void carry(QStringView piece)
    {
        m_carried = true;
        if (m_part.size() + piece.size() <= partLimit) {
            m_part += piece;
        } else {
            m_tooLongPart = true;
        }
    }
    void flushCarry()
    {
        if (m_tooLongPart) {
            m_part = QStringLiteral("x"); // no number: reads as 0
        }
        take(m_part);
        m_part.clear();
        m_carried = false;
        m_tooLongPart = false;
    }

    qsizetype m_limit;
    QList<double> m_numbers;
    QString m_part;
    bool m_carried = false;
    bool m_tooLongPart = false;
    bool m_cut = false;
};

// Bytes of an element's text, decoded from hexadecimal or Base64 as the XML
// reader hands the text over, so that the text is never held twice.
class XfdfBytes
{
public:
    explicit XfdfBytes(bool hex) : m_hex(hex) {}

    // Takes a piece of the text; the bytes it added.
    qint64 add(QStringView piece)
    {
        const qsizetype before = m_bytes.size();
        for (const QChar c : piece) {
            const char ch = c.unicode() < 128 ? char(c.unicode()) : '\0';
            if (m_hex) {
                addHexDigit(ch);
            } else if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                       ch == '+' || ch == '/') {
                m_quads += ch;
                if (m_quads.size() >= quadChunk) {
                    m_bytes += QByteArray::fromBase64(m_quads);
                    m_quads.clear();
                }
            }
        }
        return qint64(m_bytes.size() - before);
    }

    // The bytes; a digit left alone in hexadecimal counts as the first byte's
    // low half, as when the whole text is decoded at once.
    QByteArray finish()
    {
        if (!m_hex) {
            m_bytes += QByteArray::fromBase64(m_quads);
            m_quads.clear();
        } else if (m_pending) {
            const qsizetype k = m_bytes.size();
            m_bytes.resize(k + 1);
            for (qsizetype j = k; j >= 1; --j) {
                const int high = j == k ? m_high : uchar(m_bytes.at(j)) >> 4;
                m_bytes[j] = char((uchar(m_bytes.at(j - 1)) & 0x0f) << 4 | high);
            }
            m_bytes[0] = char(k == 0 ? m_high : uchar(m_bytes.at(0)) >> 4);
            m_pending = false;
        }
        return std::move(m_bytes);
    }

private:
    // Base64 characters decoded at a time: whole groups of four.
    static constexpr qsizetype quadChunk = 65536;

    void addHexDigit(char ch)
    {
        const int digit = ch >= '0' && ch <= '9'   ? ch - '0'
                          : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                          : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                                   : -1;
        if (digit < 0) {
            return;
        }
        if (m_pending) {
            m_bytes += char(m_high << 4 | digit);
        } else {
            m_high = digit;
        }
        m_pending = !m_pending;
    }

    bool m_hex;
    QByteArray m_bytes;
    QByteArray m_quads;
    int m_high = 0;
    bool m_pending = false;
};

// What the text of the element being read becomes.
enum class XfdfTarget { Contents, DefaultAppearance, RichText, Data, Appearance, Gesture, Vertices };

// The element whose text is being gathered.
struct XfdfGathering
{
    XfdfTarget target = XfdfTarget::Contents;
    int depth = 0; // elements open inside it (only the texts allow them)
    QString text;
    std::unique_ptr<XfdfNumbers> numbers;
    std::unique_ptr<XfdfBytes> bytes;
};

// What readXfdf keeps while it walks the document.
struct XfdfReading
{
    QXmlStreamReader xml;
    QList<ImportRecord> records;
    bool inRecord = false;
    int nesting = 0;
    bool annotsSeen = false;
    std::optional<XfdfGathering> gathering;
    qint64 budget = 0;

    // Charges bytes to the budget; false once it is spent.
    bool charge(qint64 bytes)
    {
        budget -= bytes;
        return budget >= 0;
    }
};

double xfdfNumber(QStringView text)
{
    bool ok = false;
    const double width = text.toDouble(&ok);
    return ok && std::isfinite(width) ? width : 0.0;
}

void xfdfStartRecord(XfdfReading& reading, const Kind& kind)
{
    ImportRecord record;
    AnnotSpec& spec = record.spec;
    spec.subtype = kind.subtype;
    spec.ownType = kind.pdfName;
    const QXmlStreamAttributes attributes = reading.xml.attributes();
    const auto text = [&](const char* name) { return attributes.value(QLatin1String(name)).toString(); };
    spec.page = attributes.value(QLatin1String("page")).toInt();
    spec.name = text("name");
    spec.author = text("title");
    spec.subject = text("subject");
    spec.modified = text("date");
    spec.creationDate = text("creationdate");
    spec.iconName = text("icon");
    spec.inReplyTo = text("inreplyto");
    spec.state = text("state");
    spec.stateModel = text("statemodel");
    spec.fileName = text("file");
    const auto colour = [&](const char* name) { return QColor::fromString(attributes.value(QLatin1String(name))); };
    spec.color = colour("color");
    spec.interiorColor = colour("interior-color");
    // The opacity travels as the colour's alpha.
    if (spec.color.isValid() && attributes.hasAttribute(QLatin1String("opacity"))) {
        spec.color.setAlphaF(float(std::clamp(xfdfNumber(attributes.value(QLatin1String("opacity"))), 0.0, 1.0)));
    }
    if (attributes.hasAttribute(QLatin1String("flags"))) {
        spec.flags = xfdfFlagsValue(attributes.value(QLatin1String("flags")));
    }
    if (attributes.hasAttribute(QLatin1String("width"))) {
        spec.borderWidth = xfdfNumber(attributes.value(QLatin1String("width")));
    }
    if (attributes.value(QLatin1String("replyType")).compare(QLatin1String("group"), Qt::CaseInsensitive) == 0) {
        spec.replyType = QStringLiteral("Group");
    }
    record.pageRect = parseNumbers(attributes.value(QLatin1String("rect")));
    record.quadPoints = parseNumbers(attributes.value(QLatin1String("coords")));
    record.vertices = parseNumbers(attributes.value(QLatin1String("vertices")));
    if (record.vertices.isEmpty() && attributes.hasAttribute(QLatin1String("start"))) {
        record.vertices = parseNumbers(text("start") + QLatin1Char(',') + text("end"));
    }
    if (kind.subtype == FPDF_ANNOT_FREETEXT && attributes.hasAttribute(QLatin1String("callout"))) {
        record.vertices = parseNumbers(attributes.value(QLatin1String("callout")));
    }
    reading.charge(recordBytes(record));
    reading.records.append(record);
    reading.inRecord = true;
    reading.nesting = 0;
}

// An element inside the current record: skipped, read through, or its text
// gathered until its end tag.
void xfdfRecordChild(XfdfReading& reading, const QString& name)
{
    QXmlStreamReader& xml = reading.xml;
    const auto gather = [&](XfdfTarget target) {
        XfdfGathering gathering;
        gathering.target = target;
        if (target == XfdfTarget::Gesture || target == XfdfTarget::Vertices) {
            gathering.numbers = std::make_unique<XfdfNumbers>(2 * maxStrokePoints);
        } else if (target == XfdfTarget::Data) {
            gathering.bytes =
                std::make_unique<XfdfBytes>(xml.attributes().value(QLatin1String("encoding")) == QLatin1String("hex"));
        } else if (target == XfdfTarget::Appearance) {
            gathering.bytes = std::make_unique<XfdfBytes>(false);
        }
        reading.gathering.emplace(std::move(gathering));
    };
    if (name == QLatin1String("popup")) {
        xml.skipCurrentElement();
    } else if (name == QLatin1String("data")) {
        gather(XfdfTarget::Data);
    } else if (name == QLatin1String("appearance")) {
        if (xml.namespaceUri() == xfdfOwnNamespace) {
            gather(XfdfTarget::Appearance);
        } else {
            xml.skipCurrentElement();
        }
    } else if (name == QLatin1String("contents")) {
        gather(XfdfTarget::Contents);
    } else if (name == QLatin1String("defaultappearance")) {
        gather(XfdfTarget::DefaultAppearance);
    } else if (name == QLatin1String("contents-richtext")) {
        gather(XfdfTarget::RichText);
    } else if (name == QLatin1String("gesture")) {
        gather(XfdfTarget::Gesture);
    } else if (name == QLatin1String("vertices")) {
        gather(XfdfTarget::Vertices);
    } else {
        // "inklist" and anything unknown: its children count as the record's own.
        ++reading.nesting;
    }
}

// Puts the gathered text where it belongs in the current record.
void xfdfFinishGathering(XfdfReading& reading)
{
    XfdfGathering& gathering = *reading.gathering;
    ImportRecord& record = reading.records.last();
    switch (gathering.target) {
    case XfdfTarget::Contents:
        record.spec.contents = std::move(gathering.text);
        break;
    case XfdfTarget::DefaultAppearance:
        record.spec.defaultAppearance = std::move(gathering.text);
        break;
    case XfdfTarget::RichText:
        if (record.spec.contents.isEmpty()) {
            record.spec.contents = gathering.text.trimmed();
        }
        break;
    case XfdfTarget::Data:
        record.spec.fileData = gathering.bytes->finish();
        break;
    case XfdfTarget::Appearance:
        record.appearance = QString::fromLatin1(gathering.bytes->finish());
        reading.charge(2 * record.appearance.size());
        break;
    case XfdfTarget::Gesture:
    case XfdfTarget::Vertices:
        reading.charge(gathering.numbers->finish());
        if (gathering.numbers->isCut()) {
            // A stroke longer than the engine reads: the comment is left out.
            record.tooLong = true;
        } else if (gathering.target == XfdfTarget::Gesture) {
            record.inkList.append(gathering.numbers->numbers());
        } else {
            record.vertices = gathering.numbers->numbers();
        }
        break;
    }
    reading.gathering.reset();
}

// A token inside the element whose text is gathered.
void xfdfGatherToken(XfdfReading& reading, QXmlStreamReader::TokenType token)
{
    XfdfGathering& gathering = *reading.gathering;
    QXmlStreamReader& xml = reading.xml;
    const bool isText = gathering.target == XfdfTarget::Contents ||
                        gathering.target == XfdfTarget::DefaultAppearance || gathering.target == XfdfTarget::RichText;
    switch (token) {
    case QXmlStreamReader::Characters:
        if (isText) {
            gathering.text += xml.text();
            reading.charge(2 * xml.text().size());
        } else if (gathering.numbers) {
            reading.charge(gathering.numbers->add(xml.text()));
        } else {
            reading.charge(gathering.bytes->add(xml.text()));
        }
        break;
    case QXmlStreamReader::StartElement:
        // Only texts hold elements, whose text they take in.
        if (!isText) {
            xml.raiseError(QStringLiteral("Expected character data."));
        } else {
            ++gathering.depth;
        }
        break;
    case QXmlStreamReader::EndElement:
        if (gathering.depth > 0) {
            --gathering.depth;
        } else {
            xfdfFinishGathering(reading);
        }
        break;
    default:
        break;
    }
}

void xfdfStartElement(XfdfReading& reading)
{
    const QString name = reading.xml.name().toString().toLower();
    if (reading.inRecord) {
        xfdfRecordChild(reading, name);
    } else if (name == QLatin1String("annots")) {
        reading.annotsSeen = true;
    } else if (reading.annotsSeen) {
        if (const Kind* kind = kindByName(name, KindColumn::XfdfName)) {
            xfdfStartRecord(reading, *kind);
        } else {
            reading.xml.skipCurrentElement();
        }
    }
}

} // namespace

bool isXfdf(const QByteArray& data)
{
    // The start as text, past a byte-order mark: XFDF is XML, which may be
    // UTF-16 as well as UTF-8.
    QString start;
    if (data.startsWith("\xEF\xBB\xBF")) {
        start = QString::fromUtf8(data.mid(3, 1024));
    } else if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        const bool little = data.at(0) == '\xFF';
        const QByteArray head = data.mid(2, 1024);
        start.reserve(head.size() / 2);
        for (qsizetype i = 0; i + 1 < head.size(); i += 2) {
            const auto first = uchar(head.at(i));
            const auto second = uchar(head.at(i + 1));
            start += QChar(little ? ushort(first | second << 8) : ushort(first << 8 | second));
        }
    } else {
        start = QString::fromLatin1(data.left(1024));
    }
    start = start.trimmed();
    return start.startsWith(QLatin1String("<?xml")) || start.startsWith(QLatin1String("<xfdf")) ||
           start.contains(QLatin1String("<xfdf"));
}

QByteArray writeXfdf(const QList<ExportRecord>& records, const QString& pdfFileName, QStringList* leftOut)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(4);
    xml.writeStartDocument();
    xml.writeDefaultNamespace(xfdfNamespace);
    xml.writeNamespace(xfdfOwnNamespace, QStringLiteral("quorvale"));
    xml.writeStartElement(xfdfNamespace, QStringLiteral("xfdf"));
    xml.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
    xml.writeEmptyElement(xfdfNamespace, QStringLiteral("f"));
    xml.writeAttribute(QStringLiteral("href"), xfdfXmlText(pdfFileName));
    xml.writeStartElement(xfdfNamespace, QStringLiteral("annots"));
    for (const ExportRecord& record : records) {
        // A writer that failed once writes nothing more: a record is tried
        // on a writer of its own first, so that one the writer cannot take
        // leaves the others in the file.
        QByteArray scratch;
        QXmlStreamWriter probe(&scratch);
        xfdfWriteRecord(probe, record);
        if (probe.hasError()) {
            if (leftOut) {
                leftOut->append(QStringLiteral("%1 on page %2").arg(record.spec.name).arg(record.spec.page + 1));
            }
            AppData::appendLog(QStringLiteral("edit.log"),
                               QStringLiteral("XFDF export: %1 on page %2 left out")
                                   .arg(record.spec.name)
                                   .arg(record.spec.page + 1));
            continue;
        }
        xfdfWriteRecord(xml, record);
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    if (xml.hasError()) {
        // A writer that failed once writes nothing more: what it made is cut.
        AppData::appendLog(QStringLiteral("edit.log"), QStringLiteral("XFDF export: the XML writer failed"));
        return {};
    }
    return out;
}

QList<ImportRecord> readXfdf(const QByteArray& data, QString* error)
{
    // QXmlStreamReader never fetches external entities (it has no resolver
    // unless given one) and caps the expansion of internal ones. It is fed the
    // file a piece at a time, so that it never holds a decoded copy of all of
    // it; what the records take is charged to the file's budget.
    XfdfReading reading;
    reading.budget = readBudget(data.size());
    QXmlStreamReader& xml = reading.xml;
    constexpr qsizetype piece = 1 << 20;
    qsizetype fed = 0;
    bool spent = false;
    while (reading.records.size() < maxRecords && !spent) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::Invalid) {
            if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && fed < data.size()) {
                xml.addData(data.mid(fed, piece));
                fed += piece;
                continue;
            }
            break;
        }
        if (token == QXmlStreamReader::EndDocument) {
            break;
        }
        if (reading.gathering) {
            xfdfGatherToken(reading, token);
        } else if (token == QXmlStreamReader::StartElement) {
            xfdfStartElement(reading);
        } else if (token == QXmlStreamReader::EndElement && reading.inRecord) {
            if (reading.nesting > 0) {
                --reading.nesting;
            } else {
                reading.inRecord = false;
            }
        }
        spent = reading.budget < 0;
    }
    if (spent && reading.inRecord) {
        // Cut short: not the comment the file holds.
        reading.records.removeLast();
    }
    if (error && reading.records.isEmpty()) {
        if (xml.hasError()) {
            *error = xfdfUnreadable.arg(xml.errorString());
        } else if (!reading.annotsSeen) {
            *error = xfdfNotComments;
        }
    }
    return reading.records;
}

} // namespace CommentFiles
