// CommentFiles: the XFDF writer and reader.
#include "annotations/CommentFiles.h"

#include "AppData.h"
#include "annotations/AnnotFormat.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>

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
        text += annotNumber(numbers.at(i)) + QLatin1Char(',') + annotNumber(numbers.at(i + 1));
    }
    return text;
}

// text with every surrogate that is not half of a pair replaced by U+FFFD: a
// text cut in the middle of a character is still a text, while XML's encoder
// stops at it and leaves the document broken.
QString xfdfWellFormed(QString text)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            text[i] = QChar::ReplacementCharacter;
        }
    }
    return text;
}

void xfdfOptional(QXmlStreamWriter& xml, const QString& name, const QString& value)
{
    if (!value.isEmpty()) {
        xml.writeAttribute(name, xfdfWellFormed(value));
    }
}

void xfdfTextElement(QXmlStreamWriter& xml, const QString& name, const QString& text)
{
    xml.writeTextElement(xfdfNamespace, name, xfdfWellFormed(text));
}

void xfdfWriteAttributes(QXmlStreamWriter& xml, const ExportRecord& record)
{
    const AnnotSpec& spec = record.spec;
    xml.writeAttribute(QStringLiteral("page"), QString::number(spec.page));
    xml.writeAttribute(QStringLiteral("rect"),
                       numberList(QList<double>(record.pageRect.begin(), record.pageRect.end()), QLatin1Char(',')));
    xfdfOptional(xml, QStringLiteral("color"), xfdfColor(spec.color));
    xfdfOptional(xml, QStringLiteral("interior-color"), xfdfColor(spec.interiorColor));
    xfdfOptional(xml, QStringLiteral("name"), spec.name);
    xfdfOptional(xml, QStringLiteral("title"), spec.author);
    xfdfOptional(xml, QStringLiteral("subject"), spec.subject);
    xfdfOptional(xml, QStringLiteral("date"), spec.modified);
    xfdfOptional(xml, QStringLiteral("creationdate"), spec.creationDate);
    xfdfOptional(xml, QStringLiteral("flags"), xfdfFlags(spec.flags));
    xml.writeAttribute(QStringLiteral("width"), annotNumber(spec.borderWidth));
    xfdfOptional(xml, QStringLiteral("icon"), spec.iconName);
    xfdfOptional(xml, QStringLiteral("inreplyto"), spec.inReplyTo);
    xfdfOptional(xml, QStringLiteral("state"), spec.state);
    xfdfOptional(xml, QStringLiteral("statemodel"), spec.stateModel);
    xfdfOptional(xml, QStringLiteral("coords"), numberList(record.quadPoints, QLatin1Char(',')));
    if (spec.subtype == FPDF_ANNOT_LINE && record.vertices.size() > 3) {
        const QList<double>& v = record.vertices;
        xml.writeAttribute(QStringLiteral("start"), annotNumber(v.at(0)) + QLatin1Char(',') + annotNumber(v.at(1)));
        xml.writeAttribute(QStringLiteral("end"), annotNumber(v.at(2)) + QLatin1Char(',') + annotNumber(v.at(3)));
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

// What readXfdf keeps while it walks the document.
struct XfdfReading
{
    QXmlStreamReader xml;
    QList<ImportRecord> records;
    bool inRecord = false;
    int nesting = 0;
    bool annotsSeen = false;
};

double xfdfWidth(QStringView text)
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
    if (attributes.hasAttribute(QLatin1String("flags"))) {
        spec.flags = xfdfFlagsValue(attributes.value(QLatin1String("flags")));
    }
    if (attributes.hasAttribute(QLatin1String("width"))) {
        spec.borderWidth = xfdfWidth(attributes.value(QLatin1String("width")));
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
    reading.records.append(record);
    reading.inRecord = true;
    reading.nesting = 0;
}

// An element inside the current record; its end tag is consumed unless the
// reader goes into it.
void xfdfRecordChild(XfdfReading& reading, const QString& name)
{
    QXmlStreamReader& xml = reading.xml;
    ImportRecord& record = reading.records.last();
    if (name == QLatin1String("popup")) {
        xml.skipCurrentElement();
    } else if (name == QLatin1String("data")) {
        const bool hex = xml.attributes().value(QLatin1String("encoding")) == QLatin1String("hex");
        const QByteArray text = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement).toLatin1();
        record.spec.fileData = hex ? QByteArray::fromHex(text) : QByteArray::fromBase64(text);
    } else if (name == QLatin1String("appearance")) {
        if (xml.namespaceUri() == xfdfOwnNamespace) {
            const QByteArray text = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement).toLatin1();
            record.appearance = QString::fromLatin1(QByteArray::fromBase64(text));
        } else {
            xml.skipCurrentElement();
        }
    } else if (name == QLatin1String("contents")) {
        record.spec.contents = xml.readElementText(QXmlStreamReader::IncludeChildElements);
    } else if (name == QLatin1String("defaultappearance")) {
        record.spec.defaultAppearance = xml.readElementText(QXmlStreamReader::IncludeChildElements);
    } else if (name == QLatin1String("contents-richtext")) {
        const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        if (record.spec.contents.isEmpty()) {
            record.spec.contents = text;
        }
    } else if (name == QLatin1String("gesture")) {
        record.inkList.append(parseNumbers(xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement)));
    } else if (name == QLatin1String("vertices")) {
        record.vertices = parseNumbers(xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement));
    } else {
        // "inklist" and anything unknown: its children count as the record's own.
        ++reading.nesting;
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

QByteArray writeXfdf(const QList<ExportRecord>& records, const QString& pdfFileName)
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
    xml.writeAttribute(QStringLiteral("href"), xfdfWellFormed(pdfFileName));
    xml.writeStartElement(xfdfNamespace, QStringLiteral("annots"));
    for (const ExportRecord& record : records) {
        const Kind* kind = kindBySubtype(record.spec.subtype);
        xml.writeStartElement(xfdfNamespace, kind ? QString(kind->xfdfName) : QStringLiteral("text"));
        xfdfWriteAttributes(xml, record);
        xfdfWriteChildren(xml, record);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    // Characters that XML cannot hold (control characters other than tab and
    // line ends) are left out by the writer; the file stays well formed.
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
    // unless given one) and caps the expansion of internal ones.
    XfdfReading reading;
    reading.xml.addData(data);
    QXmlStreamReader& xml = reading.xml;
    while (reading.records.size() < maxRecords && !xml.atEnd() && !xml.hasError()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            xfdfStartElement(reading);
        } else if (token == QXmlStreamReader::EndElement && reading.inRecord) {
            if (reading.nesting > 0) {
                --reading.nesting;
            } else {
                reading.inRecord = false;
            }
        }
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
