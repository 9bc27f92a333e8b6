/*
 * Checks the XFDF writer against exact text and the XFDF reader against well-formed, loose and
 * broken input. For writing, an ExportRecord goes through writeXfdf and its element is cut out of
 * the document and compared as a string. For reading, a fragment is wrapped in a document, passed
 * to readXfdf, and one field of the record is looked up by name. A round trip ties the two
 * together, and the last tests settle when an error is reported and where reading stops. Base
 * records and field lookup come from the commentFile helpers shared through CommentFileFields.h.
 */
#include "TestRegistry.h"

#include "CommentFileFields.h"

#include "annotations/CommentFiles.h"
#include "pdfium/Pdfium.h"

#include <QRegularExpression>
#include <QTest>

using namespace CommentFiles;

namespace {

// The written element of the only record, from its start tag to its end.
QString xfdfTestElement(const ExportRecord& record)
{
    const QString xml = QString::fromUtf8(writeXfdf({record}, QStringLiteral("doc.pdf")));
    const qsizetype start = xml.indexOf(QStringLiteral("<annots>"));
    const qsizetype end = xml.indexOf(QStringLiteral("</annots>"));
    // The 8 is the length of "<annots>". Trimming removes the indent before the element but not
    // the indents inside it, which is why expected texts have deep blanks on inner lines. If the
    // tags are missing the whole document is returned, so a failed comparison shows what was
    // written.
    return start >= 0 && end > start ? xml.mid(start + 8, end - start - 8).trimmed() : xml;
}

// An XFDF document around the annotation elements given.
QByteArray xfdfTestDocument(const QString& annots)
{
    // The fragment goes in unescaped, as markup. The root declares the quorvale prefix, without
    // which a fragment using it would not be well-formed XML, and elements without a prefix fall
    // into the XFDF namespace.
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" "
                           "xmlns:quorvale=\"urn:tollervane:quorvale\"><annots>") +
            annots + QStringLiteral("</annots></xfdf>"))
        .toUtf8();
}

// The reader is handed over as a function, so the shared helper does not depend on the format. The
// fragments used here hold one annotation each.
ImportRecord xfdfTestReadOne(const QString& annots)
{
    return commentFileReadOne(readXfdf, xfdfTestDocument(annots));
}

} // namespace

// Lets ExportRecord be a column type for addColumn and QFETCH. The macro has to stand outside any
// namespace, hence the full name.
Q_DECLARE_METATYPE(CommentFiles::ExportRecord)

class CommentFilesXfdfTest : public QObject
{
    Q_OBJECT

private slots:
    void documentHasTheStandardNamespaceOurPrefixAndAnEmptyAnnotsElement()
    {
        const QByteArray xml = writeXfdf({}, QStringLiteral("Report & notes.pdf"));
        // The comparison is byte for byte, so indents, line breaks and attribute order count. With
        // no records the annots element is still written, closed in itself, because the reader
        // needs it to accept the file.
        QCOMPARE(xml, QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" xmlns:quorvale=\"urn:tollervane:quorvale\" "
                                 "xml:space=\"preserve\">\n"
                                 "    <f href=\"Report &amp; notes.pdf\"/>\n"
                                 "    <annots/>\n"
                                 "</xfdf>\n"));
        // The preset text shows that the reader leaves the error alone when it succeeds. A file
        // with an annots element and no annotations is a valid empty one, not a failure.
        QString error = QStringLiteral("untouched");
        QVERIFY(readXfdf(xml, &error).isEmpty());
        QCOMPARE(error, QStringLiteral("untouched"));
    }

    void writerPutsAttributesAndChildrenInOrderUnderTheirConditions_data()
    {
        QTest::addColumn<ExportRecord>("record");
        QTest::addColumn<QString>("element");

        // The base record has page 0 unless another is given, the rectangle 72,700.5,144,712, the
        // print flag and width 1. Fields that stay unset leave no attribute, as the expected
        // elements show.
        ExportRecord highlight = commentFileRecord(FPDF_ANNOT_HIGHLIGHT);
        highlight.quadPoints = {72, 712, 144, 712, 72, 700.5, 144, 700.5};
        highlight.spec.color = QColor(255, 255, 0);
        highlight.spec.name = QStringLiteral("quorvale-p1-0");
        QTest::newRow("highlight with print flag")
            << highlight
            << "<highlight page=\"0\" rect=\"72,700.5,144,712\" color=\"#FFFF00\" name=\"quorvale-p1-0\" "
               "flags=\"print\" width=\"1\" coords=\"72,712,144,712,72,700.5,144,700.5\"/>";

        ExportRecord bare = commentFileRecord(FPDF_ANNOT_SQUARE, 3);
        bare.spec.flags = 0;
        // A width of 0 has to be written out, because the reader takes a missing width as 1.
        bare.spec.borderWidth = 0;
        QTest::newRow("no flags and width 0") << bare << "<square page=\"3\" rect=\"72,700.5,144,712\" width=\"0\"/>";

        ExportRecord reply = commentFileRecord(FPDF_ANNOT_TEXT);
        reply.spec.author = QStringLiteral("Ann <QA>");
        reply.spec.subject = QStringLiteral("Note");
        reply.spec.modified = QStringLiteral("D:20240102030405Z");
        reply.spec.creationDate = QStringLiteral("D:20240101000000Z");
        reply.spec.iconName = QStringLiteral("Comment");
        reply.spec.inReplyTo = QStringLiteral("target");
        // The PDF spelling "Group" becomes lower case in the file, and the reader turns it back.
        reply.spec.replyType = QStringLiteral("Group");
        reply.spec.interiorColor = QColor(1, 2, 3);
        // The line break is written as it is and just the ampersand is escaped, so the text is not
        // indented along with the elements around it.
        reply.spec.contents = QStringLiteral("Two\nlines & more");
        QTest::newRow("group reply")
            << reply
            << "<text page=\"0\" rect=\"72,700.5,144,712\" interior-color=\"#010203\" title=\"Ann &lt;QA&gt;\" "
               "subject=\"Note\" date=\"D:20240102030405Z\" creationdate=\"D:20240101000000Z\" flags=\"print\" "
               "width=\"1\" icon=\"Comment\" inreplyto=\"target\" replyType=\"group\">\n"
               "            <contents>Two\nlines &amp; more</contents>\n"
               "        </text>";

        ExportRecord review = commentFileRecord(FPDF_ANNOT_TEXT);
        review.spec.inReplyTo = QStringLiteral("target");
        // "R" is the plain reply, and the expected element carries inreplyto without any
        // replyType. The state and its model are attributes of their own.
        review.spec.replyType = QStringLiteral("R");
        review.spec.state = QStringLiteral("Accepted");
        review.spec.stateModel = QStringLiteral("Review");
        QTest::newRow("review state reply")
            << review
            << "<text page=\"0\" rect=\"72,700.5,144,712\" flags=\"print\" width=\"1\" inreplyto=\"target\" "
               "state=\"Accepted\" statemodel=\"Review\"/>";

        ExportRecord line = commentFileRecord(FPDF_ANNOT_LINE);
        // A line's two points go into the start and end attributes, while the polygon below puts
        // its points into a child element.
        line.vertices = {10, 450, 290.25, 450};
        line.spec.defaultAppearance = QStringLiteral("0 g");
        QTest::newRow("line")
            << line
            << "<line page=\"0\" rect=\"72,700.5,144,712\" flags=\"print\" width=\"1\" start=\"10,450\" "
               "end=\"290.25,450\">\n"
               "            <defaultappearance>0 g</defaultappearance>\n"
               "        </line>";

        ExportRecord polygon = commentFileRecord(FPDF_ANNOT_POLYGON);
        // The seventh number has no partner and is left out, so three points are written: a comma
        // inside each pair, a semicolon between pairs.
        polygon.vertices = {1, 2, 3, 4, 5, 6, 7};
        QTest::newRow("polygon")
            << polygon
            << "<polygon page=\"0\" rect=\"72,700.5,144,712\" flags=\"print\" width=\"1\">\n"
               "            <vertices>1,2;3,4;5,6</vertices>\n"
               "        </polygon>";

        ExportRecord ink = commentFileRecord(FPDF_ANNOT_INK);
        ink.inkList = {{10, 20, 30, 40}, {5, 6}};
        // The last character is é, code E9. The expected Base64 is made from Latin-1 bytes, so it
        // stands for one byte; UTF-8 would give two and a different text.
        ink.appearance = QStringLiteral("1 0 0 RG 10 20 m 30 40 l S\xe9");
        QTest::newRow("ink with appearance")
            << ink
            << "<ink page=\"0\" rect=\"72,700.5,144,712\" flags=\"print\" width=\"1\">\n"
               "            <inklist>\n"
               "                <gesture>10,20;30,40</gesture>\n"
               "                <gesture>5,6</gesture>\n"
               "            </inklist>\n"
               "            <quorvale:appearance>" +
                   QString::fromLatin1(QByteArray("1 0 0 RG 10 20 m 30 40 l S\xe9").toBase64()) +
                   "</quorvale:appearance>\n"
                   "        </ink>";

        ExportRecord file = commentFileRecord(FPDF_ANNOT_FILEATTACHMENT);
        file.spec.fileName = QStringLiteral("a b.txt");
        // The length attribute counts the bytes of the file, here 3, not the six hexadecimal
        // digits that stand for them. The digits are in lower case.
        file.spec.fileData = QByteArray("AB\n");
        QTest::newRow("file attachment")
            << file
            << "<fileattachment page=\"0\" rect=\"72,700.5,144,712\" flags=\"print\" width=\"1\" file=\"a b.txt\">\n"
               "            <data MODE=\"raw\" encoding=\"hex\" length=\"3\">41420a</data>\n"
               "        </fileattachment>";
    }
    void writerPutsAttributesAndChildrenInOrderUnderTheirConditions()
    {
        QFETCH(ExportRecord, record);
        QTEST(xfdfTestElement(record), "element");
    }

    void writtenRecordsReadBackTheSame()
    {
        ExportRecord ink = commentFileRecord(FPDF_ANNOT_INK, 2);
        AnnotSpec& spec = ink.spec;
        spec.name = QStringLiteral("ink-1");
        spec.author = QStringLiteral("Zoë");
        spec.subject = QStringLiteral("Pencil");
        // The indent on the second line and the angle brackets must come back as plain text, so
        // neither white space nor markup may be interpreted on the way.
        spec.contents = QStringLiteral("line one\n  indented <b>not markup</b>");
        spec.modified = QStringLiteral("D:20240102030405+01'00'");
        spec.creationDate = QStringLiteral("D:20240101000000Z");
        spec.color = QColor(16, 32, 48);
        spec.interiorColor = QColor(200, 100, 0);
        // Print, readonly and locked: three separate names that have to add up to 196 again.
        spec.flags = 4 | 64 | 128;
        spec.borderWidth = 2.5;
        spec.inReplyTo = QStringLiteral("parent");
        spec.replyType = QStringLiteral("Group");
        spec.state = QStringLiteral("Marked");
        spec.stateModel = QStringLiteral("Marked");
        spec.iconName = QStringLiteral("Help");
        spec.defaultAppearance = QStringLiteral("/Helv 12 Tf");
        // More decimals than the format keeps, so this is the part that does not come back the
        // same: 10.123 returns as 10.12 and 40.999 as 41, and in the stroke below 30.126 returns
        // as 30.13.
        ink.pageRect = {10.123, 20, 30.5, 40.999};
        ink.quadPoints = {1, 2, 3, 4, 5, 6, 7, 8};
        ink.inkList = {{10, 20, 30.126, 40}};
        ink.appearance = QStringLiteral("0 0 1 RG\n10 20 m 30 40 l S\n");

        ExportRecord line = commentFileRecord(FPDF_ANNOT_LINE);
        line.vertices = {1, 2, 3, 4};
        ExportRecord polyline = commentFileRecord(FPDF_ANNOT_POLYLINE);
        polyline.vertices = {1, 2, 3, 4, 5, 6};
        ExportRecord file = commentFileRecord(FPDF_ANNOT_FILEATTACHMENT);
        file.spec.fileName = QStringLiteral("data.bin");
        // The length is given because the first byte is zero. A byte of FF is not valid UTF-8
        // either, so the data survives only in an encoded form.
        file.spec.fileData = QByteArray("\x00\xff\x10", 3);

        const QList<ImportRecord> read =
            readXfdf(writeXfdf({ink, line, polyline, file}, QStringLiteral("doc.pdf")), nullptr);
        QCOMPARE(read.size(), 4);
        // A record as read still names its kind in ownType, even for ink. It is importSpec that
        // later clears the name where the subtype stays the same.
        QCOMPARE(read.at(0).spec.ownType, QStringLiteral("Ink"));
        // The helper describes the difference, so an empty text means that the specs agree.
        QCOMPARE(commentFileDifference(spec, read.at(0).spec), QString());
        QCOMPARE(read.at(0).pageRect, QList<double>({10.12, 20, 30.5, 41}));
        QCOMPARE(read.at(0).quadPoints, ink.quadPoints);
        QCOMPARE(read.at(0).inkList, QList<QList<double>>({{10, 20, 30.13, 40}}));
        QCOMPARE(read.at(0).appearance, ink.appearance);
        QCOMPARE(read.at(1).vertices, line.vertices);
        QCOMPARE(read.at(2).vertices, polyline.vertices);
        QCOMPARE(read.at(3).spec.fileName, file.spec.fileName);
        QCOMPARE(read.at(3).spec.fileData, file.spec.fileData);
    }

    void readerFollowsTheFileLeniently_data()
    {
        QTest::addColumn<QString>("annots");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("flags listed with capitals and a blank")
            << "<text rect='0,0,1,1' flags='Print, NoView'/>" << "flags" << QVariant(4 | 32);
        QTest::newRow("empty flags") << "<text rect='0,0,1,1' flags=''/>" << "flags" << QVariant(0);
        // An attribute with no known name in it means no flags at all. That differs from a missing
        // attribute in the next row, which gives 4, the print flag.
        QTest::newRow("unknown flags") << "<text rect='0,0,1,1' flags='shiny'/>" << "flags" << QVariant(0);
        QTest::newRow("no flags") << "<text rect='0,0,1,1'/>" << "flags" << QVariant(4);
        QTest::newRow("no width") << "<square/>" << "width" << QVariant(1.0);
        // Missing and unreadable are different cases for the width too: without the attribute it
        // is 1, with a text that is no number it is 0.
        QTest::newRow("width not a number") << "<square width='wide'/>" << "width" << QVariant(0.0);
        QTest::newRow("page not a number") << "<square page='two'/>" << "page" << QVariant(0);
        QTest::newRow("element in capitals") << "<Highlight page='1'/>" << "subtype" << QVariant(9);
        QTest::newRow("colour keyword") << "<square color='red'/>" << "color" << QVariant(QColor(Qt::red));
        QTest::newRow("short colour") << "<square color='#0f0'/>" << "color" << QVariant(QColor(Qt::green));
        QTest::newRow("colour that is no colour") << "<square color='#12'/>" << "color" << QVariant(QColor());
        QTest::newRow("replyType in capitals") << "<text replyType='GROUP'/>" << "replyType" << QVariant("Group");
        // Apart from "group" in any case, the value is not kept: "R" reads as an empty text, which
        // fits the writer leaving it out.
        QTest::newRow("other replyType") << "<text replyType='R'/>" << "replyType" << QVariant("");
        QTest::newRow("two gestures")
            << "<ink><inklist><gesture>10 20 30 40</gesture><gesture>1,2;3,4</gesture></inklist></ink>"
            << "inkList" << QVariant::fromValue(QList<QList<double>>({{10, 20, 30, 40}, {1, 2, 3, 4}}));
        QTest::newRow("line from start and end")
            << "<line start='1,2' end='3,4'/>" << "vertices" << QVariant::fromValue(QList<double>({1, 2, 3, 4}));
        // The sources of points have an order of rank: start and end are used when there is no
        // vertices attribute, and a vertices element, in the next row, replaces the attribute
        // instead of adding to it.
        QTest::newRow("vertices attribute wins over start and end")
            << "<line start='1,2' end='3,4' vertices='5,6,7,8'/>" << "vertices"
            << QVariant::fromValue(QList<double>({5, 6, 7, 8}));
        QTest::newRow("vertices element replaces")
            << "<polygon vertices='1,2'><vertices>3,4;5,6</vertices></polygon>" << "vertices"
            << QVariant::fromValue(QList<double>({3, 4, 5, 6}));
        // For a text box the callout line takes the place of the vertices and also wins over start
        // and end.
        QTest::newRow("callout of a text box")
            << "<freetext start='1,1' end='2,2' callout='1,2,3,4,5,6'/>" << "vertices"
            << QVariant::fromValue(QList<double>({1, 2, 3, 4, 5, 6}));
        // Without a prefix the element belongs to the XFDF namespace. The name alone is not
        // enough, so its content is not even decoded.
        QTest::newRow("appearance in another namespace ignored")
            << "<ink><appearance>MCBn</appearance></ink>" << "appearance" << QVariant("");
        // The decoded bytes are read as Latin-1, the counterpart of what the writer does, so the
        // single byte E9 becomes é.
        QTest::newRow("appearance in our namespace")
            << "<ink><quorvale:appearance>MCBnIOk=</quorvale:appearance></ink>" << "appearance"
            << QVariant(QString::fromLatin1("0 g \xe9"));
        // The pop-up has a contents element of its own. Unless the whole pop-up is passed over,
        // its text could be taken for that of the note.
        QTest::newRow("pop-up content skipped")
            << "<text><popup><contents>not this</contents></popup><contents>this</contents></text>"
            << "contents" << QVariant("this");
        // The text of nested elements is joined without their tags and trimmed at both ends, while
        // the blank between the words stays.
        QTest::newRow("rich text when there are no contents")
            << "<text><contents-richtext><body><p> Bold <b>move</b> </p></body></contents-richtext></text>"
            << "contents" << QVariant("Bold move");
        QTest::newRow("contents win over rich text")
            << "<text><contents>plain</contents><contents-richtext><p>rich</p></contents-richtext></text>"
            << "contents" << QVariant("plain");
        QTest::newRow("data in Base64")
            << "<fileattachment><data encoding='base64'>QUIK</data></fileattachment>" << "fileData"
            << QVariant(QByteArray("AB\n"));
    }
    void readerFollowsTheFileLeniently()
    {
        QFETCH(QString, annots);
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        // The field name picks what to compare, and the value is a QVariant so that one table can
        // hold numbers, colours, texts and lists. Its type has to match the field's, hence the
        // number lists built with fromValue.
        QCOMPARE(commentFileField(xfdfTestReadOne(annots), field), value);
    }

    void readerReportsOnlyWhenNoRecordStarted_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("error");
        // The text ends at the colon because the parser's own message follows, and the test
        // compares just the beginning.
        QTest::newRow("not XML") << QByteArray("%FDF-1.2 <xfdf") << 0 << "This XFDF file could not be read: ";
        QTest::newRow("XML without annots") << QByteArray("<?xml version='1.0'?><xfdf><f href='a'/></xfdf>") << 0
                                            << "This is not an XFDF comment file.";
        QTest::newRow("annotation before annots is not one")
            << QByteArray("<xfdf><highlight/></xfdf>") << 0 << "This is not an XFDF comment file.";
        // Finding annots is enough for the file to count as XFDF. Kinds that are not carried are
        // passed over without an error.
        QTest::newRow("annots without known kinds") << QByteArray("<xfdf><annots><widget/><link/></annots></xfdf>") << 0
                                                    << "";
        // Neither the name of the root nor the depth matters: the annots element is found wherever
        // it lies.
        QTest::newRow("other root holding annots")
            << QByteArray("<doc><wrap><annots><square/></annots></wrap></doc>") << 1 << "";
        // A record counts from its start tag, so the circle that is never closed is kept along
        // with the square. Since records exist, the broken XML after them is not reported.
        QTest::newRow("broken after a record") << QByteArray("<xfdf><annots><square/><circle></xfdf>") << 2 << "";
        // A gesture may hold text alone. The element inside it ends the reading, so the first ink,
        // already begun, is kept and the second is never reached.
        QTest::newRow("element inside a gesture")
            << QByteArray("<xfdf><annots><ink><gesture>1 2<b/></gesture></ink><ink/></annots></xfdf>") << 1 << "";
        QTest::newRow("external entity is not fetched")
            << QByteArray("<?xml version='1.0'?><!DOCTYPE x [<!ENTITY e SYSTEM 'file:///etc/passwd'>]>"
                          "<xfdf><annots><text><contents>&e;</contents></text></annots></xfdf>")
            << 1 << "";
    }
    void readerReportsOnlyWhenNoRecordStarted()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, records);
        QFETCH(QString, error);
        QString message;
        const QList<ImportRecord> read = readXfdf(data, &message);
        QCOMPARE(read.size(), records);
        // An empty expectation is a check of its own: the message must then be empty too, not
        // merely unchecked.
        QVERIFY2(error.isEmpty() ? message.isEmpty() : message.startsWith(error), qPrintable(message));
        for (const ImportRecord& record : read) {
            // Account files of this sort usually begin with "root:", so finding it in the contents
            // would mean that the entity had been replaced by the file's text.
            QVERIFY(!record.spec.contents.contains(QLatin1String("root:")));
        }
    }

    void readerStopsAtFiftyThousandRecords()
    {
        QByteArray data = "<xfdf><annots>";
        // Ten more than the limit, each with its index as page number, so the page of the last
        // record tells where reading stopped.
        for (int i = 0; i < 50010; ++i) {
            data += "<text page='" + QByteArray::number(i) + "'><contents>c</contents></text>";
        }
        data += "</annots></xfdf>";
        const QList<ImportRecord> read = readXfdf(data, nullptr);
        QCOMPARE(read.size(), 50000);
        QCOMPARE(read.last().spec.page, 49999);
        // The last record keeps its attributes; its children are not read.
        QCOMPARE(read.last().spec.contents, QString());
        // Index 49998 is the last record read in full, which shows that the children are lost for
        // the final record and not for the one before it.
        QCOMPARE(read.at(49998).spec.contents, QStringLiteral("c"));
    }
};

QUORVALE_TEST(CommentFilesXfdfTest)
#include "CommentFilesXfdfTest.moc"
