/*
 * Checks the XML that Office packages have in common: escaped text, content types, root
 * relationships and the two property parts. Qt Test calls a method ending in _data first and then
 * runs the method of the same name once for each row it added. The builders return strings, which
 * are mostly compared literally, so element order and spacing count as well as content.
 * Well-formedness is left to OfficePackageReader::xmlError, and the tests share no state, so they
 * can run in any order.
 */
#include "TestRegistry.h"

#include "OfficePackage.h"
#include "OfficePackageReader.h"

#include <QRegularExpression>
#include <QTest>

using namespace OfficeExport;

// Qt Test finds the tests as private slots through the moc file included at the end; a method
// moved out of that section would silently stop running.
class OfficePackageTest : public QObject
{
    Q_OBJECT

private slots:
    void xmlEscape_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("markup characters") << "a&b<c>d\"e" << "a&amp;b&lt;c&gt;d&quot;e";
        // Catches replacing in the wrong order: with "<" done first, "&<" would become "&&lt;" and
        // then "&amp;&amp;lt;".
        QTest::newRow("ampersand and less-than") << "&<" << "&amp;&lt;";
        QTest::newRow("apostrophe stays") << "it's" << "it's";
        QTest::newRow("tab, line feed and carriage return stay") << "a\tb\nc\rd" << "a\tb\nc\rd";
        // XML 1.0 allows only tab, line feed and carriage return below U+0020. The zero is added
        // as a QChar because inside the literal it would end the string.
        QTest::newRow("other controls dropped") << QString("a\vb\fc") + QChar(0) + QChar(0x1F) << "abc";
        QTest::newRow("U+FFFE and U+FFFF dropped")
            << QString("a") + QChar(0xFFFE) + QChar(0xFFFF) + "b" << "ab";
        QTest::newRow("U+FFFD kept") << QString(QChar(0xFFFD)) << QString(QChar(0xFFFD));
        // U+1F600 is the pair D83D DE00 in UTF-16, so a filter that judged each half alone would
        // lose it.
        QTest::newRow("a pair outside the basic plane kept")
            << QString::fromUtf8("x\U0001F600y") << QString::fromUtf8("x\U0001F600y");
        QTest::newRow("a lone low surrogate dropped") << QString("a") + QChar(0xDC00) + "b" << "ab";
        // Only the lone half may go. Skipping two units after any high surrogate would lose the
        // "b" too.
        QTest::newRow("a high surrogate before a letter dropped")
            << QString("a") + QChar(0xD83D) + "b" << "ab";
        QTest::newRow("a high surrogate at the end dropped") << QString("a") + QChar(0xD83D) << "a";
        // Both halves are present but in the wrong order, so they form no character and neither
        // may stay.
        QTest::newRow("reversed halves dropped") << QString(QChar(0xDE00)) + QChar(0xD83D) << "";
    }
    void xmlEscape()
    {
        QFETCH(QString, text);
        QTEST(OfficeExport::xmlEscape(text), "escaped");
    }

    void partsAreDeclaredWellFormedXmlWithoutWhiteSpaceBetweenElements_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("root");
        QTest::newRow("content types") << contentTypesXml(QString()) << "Types";
        QTest::newRow("package relationships")
            << rootRelsXml(QLatin1String(Ns::officeDocumentType), QStringLiteral("word/document.xml"))
            << "Relationships";
        QTest::newRow("core properties")
            << corePropsXml(QStringLiteral("Report & <draft>")) << "cp:coreProperties";
        QTest::newRow("application properties") << appPropsXml() << "Properties";
    }
    void partsAreDeclaredWellFormedXmlWithoutWhiteSpaceBetweenElements()
    {
        QFETCH(QString, xml);
        QFETCH(QString, root);
        // The line feed closing the declaration is the only one allowed; the checks below
        // therefore look at the text after it.
        const QString declaration =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
        QVERIFY(xml.startsWith(declaration + QLatin1Char('<') + root));
        QVERIFY(!xml.mid(declaration.size()).contains(QRegularExpression(QStringLiteral(">\\s+<"))));
        QVERIFY(!xml.mid(declaration.size()).contains(QLatin1Char('\n')));
        QCOMPARE(OfficePackageReader::xmlError(xml.toUtf8()), QString());
    }

    void contentTypesListTheDefaultsThenTheWritersOverrides()
    {
        // The content type "x" is a dummy: the override text has to come out exactly as it was
        // passed in.
        const QString overrides =
            QStringLiteral("<Override PartName=\"/word/document.xml\" ContentType=\"x\"/>");
        const QString xml = contentTypesXml(overrides);
        const QStringList order = {
            "Extension=\"rels\"", "Extension=\"xml\"", "Extension=\"png\"", "Extension=\"jpeg\"",
            "/docProps/core.xml", "/docProps/app.xml", overrides,           "</Types>"};
        qsizetype at = 0;
        for (const QString& piece : order) {
            const qsizetype found = xml.indexOf(piece, at);
            // Each search starts at the previous hit, so the pieces must appear in this order. A
            // missing piece gives -1 and fails too, and the first one cannot be at 0 because the
            // declaration is there.
            QVERIFY2(found > at, qPrintable(piece));
            at = found;
        }
        QVERIFY(xml.endsWith(overrides + QStringLiteral("</Types>")));
    }

    void rootRelationshipsNameTheMainPartFirst()
    {
        const QString xml = rootRelsXml(QStringLiteral("TYPE"), QStringLiteral("word/document.xml"));
        // One unbroken string fixes the ids, the order and the absence of anything between the
        // three elements.
        QVERIFY(xml.contains(
            QStringLiteral("<Relationship Id=\"rId1\" Type=\"TYPE\" Target=\"word/document.xml\"/>"
                           "<Relationship Id=\"rId2\" Type=\"%1\" Target=\"docProps/core.xml\"/>"
                           "<Relationship Id=\"rId3\" Type=\"%2\" Target=\"docProps/app.xml\"/>")
                .arg(QLatin1String(Ns::corePropertiesType), QLatin1String(Ns::extendedPropertiesType))));
    }

    void coreTitleIsEscapedAndBothTimesAreOneUtcStamp_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("element");
        QTest::newRow("markup in the title") << "&<" << "<dc:title>&amp;&lt;</dc:title>";
        QTest::newRow("empty title") << "" << "<dc:title></dc:title>";
        // Fails if the title is put in before a later arg() call, which would take the title's own
        // %1 or %2 for a place to fill.
        QTest::newRow("a title like a place holder") << "%1 %2" << "<dc:title>%1 %2</dc:title>";
    }
    void coreTitleIsEscapedAndBothTimesAreOneUtcStamp()
    {
        QFETCH(QString, title);
        const QString xml = corePropsXml(title);
        // Cuts out the title element with both tags; 11 is the length of "</dc:title>".
        QTEST(xml.mid(xml.indexOf(QStringLiteral("<dc:title>")),
                      xml.indexOf(QStringLiteral("</dc:title>")) + 11 -
                          xml.indexOf(QStringLiteral("<dc:title>"))),
              "element");
        // The first group demands a full UTC time to the second. The second takes whatever stands
        // in the modified element, so the comparison below decides whether it is the same stamp.
        // The $ makes that element the last one in the part.
        static const QRegularExpression stamps(QStringLiteral(
            "<dcterms:created xsi:type=\"dcterms:W3CDTF\">(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ)"
            "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">([^<]*)"
            "</dcterms:modified></cp:coreProperties>$"));
        const QRegularExpressionMatch match = stamps.match(xml);
        QVERIFY2(match.hasMatch(), qPrintable(xml));
        QCOMPARE(match.captured(2), match.captured(1));
    }
};

QUORVALE_TEST(OfficePackageTest)
#include "OfficePackageTest.moc"
