// The shared parts of the Office packages and the escaping of XML text.
#include "OfficePackage.h"

#include <QDateTime>

namespace OfficeExport {

namespace {

// The declaration and a Relationships root holding the given elements.
QString relationshipsXml(const QString& relationships)
{
    // The namespace is filled in before the elements are joined on, so a percent sign and digit in
    // a target can't be taken for a placeholder.
    return xmlDeclaration() +
           QStringLiteral("<Relationships xmlns=\"%1\">").arg(QLatin1String(Ns::packageRelationships)) +
           relationships + QStringLiteral("</Relationships>");
}

} // namespace

// Callers get text, not bytes, yet the declaration promises UTF-8. Whoever writes a part made from
// it must encode it that way, as relationshipsPart does.
QString xmlDeclaration()
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
}

QString xmlEscape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        // Valid pairs have to be passed on before the test below, which drops every surrogate it
        // sees. The extra step of i keeps the low half from being met again as a lone one.
        if (c.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            out.append(c);
            out.append(text.at(i + 1));
            ++i;
            continue;
        }
        const char16_t unit = c.unicode();
        // XML 1.0 allows none of these characters, not even as references, so a single one left in
        // would make the whole part unreadable. A vertical tab (0x0B) is dropped, for example,
        // while a TAB (0x09) stays.
        if (c.isSurrogate() || unit > 0xFFFD ||
            (unit < 0x20 && unit != 0x09 && unit != 0x0A && unit != 0x0D)) {
            continue;
        }
        // Each character is looked at once, so the ampersand that begins an entity written here is
        // never escaped a second time.
        switch (unit) {
        case u'&':
            out.append(QLatin1String("&amp;"));
            break;
        case u'<':
            out.append(QLatin1String("&lt;"));
            break;
        case u'>':
            out.append(QLatin1String("&gt;"));
            break;
        case u'"':
            out.append(QLatin1String("&quot;"));
            break;
        default:
            out.append(c);
        }
    }
    return out;
}

QString contentTypesXml(const QString& overrides)
{
    // The two properties parts are declared here and linked by rootRelsXml, so a package built
    // with both functions must contain both parts.
    return xmlDeclaration() + QStringLiteral("<Types xmlns=\"%1\">").arg(QLatin1String(Ns::contentTypes)) +
           QStringLiteral(
               "<Default Extension=\"rels\" "
               "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
               "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
               "<Default Extension=\"png\" ContentType=\"image/png\"/>"
               "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
               "<Override PartName=\"/docProps/core.xml\" "
               "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
               "<Override PartName=\"/docProps/app.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>") +
           overrides + QStringLiteral("</Types>");
}

QString numberedOverrides(const QString& partPattern, qsizetype count, const QString& contentType)
{
    QString overrides;
    // Parts are numbered from 1: a count of 3 gives the names ending in 1, 2 and 3, and a count of
    // 0 gives empty text. Pattern and content type go in unescaped.
    for (qsizetype i = 1; i <= count; ++i) {
        overrides += QStringLiteral("<Override PartName=\"") + partPattern.arg(i) +
                     QStringLiteral("\" ContentType=\"") + contentType + QStringLiteral("\"/>");
    }
    return overrides;
}

QString rootRelsXml(const QString& type, const QString& target)
{
    // The two-argument arg fills both places in one pass, so a placeholder-like sequence in type
    // is not replaced by target.
    return relationshipsXml(
        QStringLiteral("<Relationship Id=\"rId1\" Type=\"%1\" Target=\"%2\"/>").arg(type, target) +
        relationshipXml(QStringLiteral("rId2"), Ns::corePropertiesType, QStringLiteral("docProps/core.xml")) +
        relationshipXml(QStringLiteral("rId3"), Ns::extendedPropertiesType, QStringLiteral("docProps/app.xml")));
}

QString relationshipXml(const QString& id, const char* type, const QString& target)
{
    // Joined piece by piece rather than with arg, because a percent-encoded target such as "a%20b"
    // could be changed by a later replacement. The type is not escaped; the Ns constants hold
    // nothing that needs it.
    return QStringLiteral("<Relationship Id=\"") + xmlEscape(id) + QStringLiteral("\" Type=\"") +
           QLatin1String(type) + QStringLiteral("\" Target=\"") + xmlEscape(target) + QStringLiteral("\"/>");
}

QByteArray relationshipsPart(const QString& relationships)
{
    return relationshipsXml(relationships).toUtf8();
}

QString corePropsXml(const QString& title)
{
    // The quotes make the Z a literal letter, which is true only because the time is taken in UTC.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
    // Title and stamp are filled into separate literals, so a title containing "%1" keeps it
    // instead of receiving the time.
    return xmlDeclaration() +
           QStringLiteral(
               "<cp:coreProperties xmlns:cp=\"%1\" xmlns:dc=\"%2\" xmlns:dcterms=\"%3\" xmlns:xsi=\"%4\">")
               .arg(QLatin1String(Ns::coreProperties), QLatin1String(Ns::dublinCore),
                    QLatin1String(Ns::dcmiTerms), QLatin1String(Ns::schemaInstance)) +
           QStringLiteral("<dc:title>%1</dc:title>").arg(xmlEscape(title)) +
           QStringLiteral("<dcterms:created xsi:type=\"dcterms:W3CDTF\">%1</dcterms:created>"
                          "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">%1</dcterms:modified>")
               .arg(stamp) +
           QStringLiteral("</cp:coreProperties>");
}

QString appPropsXml()
{
    return xmlDeclaration() +
           QStringLiteral("<Properties xmlns=\"%1\"><Application>Quorvale</Application></Properties>")
               .arg(QLatin1String(Ns::extendedProperties));
}

} // namespace OfficeExport
