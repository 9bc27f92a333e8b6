/*
 * Checks the writing and reading of FDF comment files in three ways: exact bytes and fragments
 * from writeFdf, single fields that readFdf finds in hand-written files, and records sent through
 * both. Slots ending in _data fill a table, and QTest runs the slot of the same name once per row.
 * The helpers above the class build the expected strings and the small input files, so a row
 * states just the part it is about. The last two slots put limits on time, memory and the number
 * of records.
 */
#include "CpuClock.h"
#include "TestRegistry.h"

#include "CommentFileFields.h"
#include "PeakMemory.h"
#include "TestPdf.h"

#include "annotations/CommentFiles.h"
#include "annotations/FdfParser.h"
#include "pdfium/Pdfium.h"

#include <QTest>


using namespace CommentFiles;

namespace {

// The annotation dictionary written for the only record.
QByteArray fdfTestAnnotation(const ExportRecord& record)
{
    // Object 1 holds the /FDF dictionary and records are numbered from 2, so a lone record is
    // object 2.
    const QByteArray fdf = writeFdf({record}, {});
    const qsizetype start = fdf.indexOf("2 0 obj\n");
    const qsizetype end = fdf.indexOf("\nendobj\n", start);
    // The 8 is the length of "2 0 obj\n", so the slice starts at the dictionary's first byte. If
    // either marker is missing the whole file is returned, and the failed comparison then shows
    // what was written.
    return start >= 0 && end > start ? fdf.mid(start + 8, end - start - 8) : fdf;
}

// Builds the hexadecimal UTF-16 form in which the writer puts text strings: byte order mark FEFF,
// then four upper-case digits per character. "S" has code 53 in hexadecimal and gives <FEFF0053>.
// It knows no surrogate pairs or multi-byte input, so non-ASCII expectations are spelled out by
// hand in their rows.
QByteArray fdfTestText(const char* ascii)
{
    QByteArray out("<FEFF");
    for (const char* c = ascii; *c; ++c) {
        out += QByteArray::number(uchar(*c), 16).rightJustified(4, '0').toUpper();
    }
    return out + '>';
}

// An FDF file of the given objects after an object 1 whose /Annots lists
// annots.
QByteArray fdfTestFile(const QByteArray& annots, const QByteArray& objects)
{
    // There is no cross-reference table, so the reader has to find objects by their "n 0 obj"
    // marks. The list is joined straight to the key, therefore a caller passing a reference must
    // begin it with a space: "/Annots7 0 R" would make the 7 part of the name.
    return "%FDF-1.2\n1 0 obj\n<</FDF<</Annots" + annots + ">>>>\nendobj\n" + objects + "trailer\n<</Root 1 0 R>>\n";
}

// Makes the annotation object 2, the only entry in the list. Objects in more must use other
// numbers; the rows below use 9.
ImportRecord fdfTestReadOne(const QByteArray& annotation, const QByteArray& more = {})
{
    return commentFileReadOne(readFdf, fdfTestFile("[2 0 R]", "2 0 obj\n" + annotation + "\nendobj\n" + more));
}

} // namespace

// Lets ExportRecord be a test column, which QTest stores by its metatype. The macro specializes a
// Qt template, so it stands at global scope and before the first use of the type.
Q_DECLARE_METATYPE(CommentFiles::ExportRecord)

class CommentFilesFdfTest : public QObject
{
    Q_OBJECT

private slots:
    void fileWithoutRecordsHasAnEmptyAnnotsArray()
    {
        // Compares the complete file, including the header and trailer that other tests match in
        // part or not at all. The four bytes above 127 in the second line are the usual PDF
        // comment that marks a file as binary.
        QCOMPARE(writeFdf({}, QStringLiteral("a.pdf")),
                 QByteArray("%FDF-1.2\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<</FDF<</F" + fdfTestText("a.pdf") +
                            "/Annots[]>>>>\nendobj\ntrailer\n<</Root 1 0 R>>\n%%EOF\n"));
    }

    // Annotations take the first numbers after object 1 and the streams follow them all. Two
    // records are 2 and 3, so the first appearance is 4, the second 5 and the attached file 6. An
    // annotation thus refers forward to a stream written later, and the numbers must be settled
    // before any dictionary is written.
    void recordsAndTheirStreamsAreNumberedInOrder()
    {
        ExportRecord first = commentFileRecord(FPDF_ANNOT_INK, 0, QStringLiteral("a"));
        first.appearance = QStringLiteral("0 g");
        ExportRecord second = commentFileRecord(FPDF_ANNOT_FILEATTACHMENT, 0, QStringLiteral("b"));
        second.appearance = QStringLiteral("1 g");
        second.spec.fileName = QStringLiteral("x.txt");
        second.spec.fileData = QByteArray("hi\n");
        const QByteArray fdf = writeFdf({first, second}, {});
        QVERIFY(fdf.contains("/Annots[2 0 R 3 0 R ]>>>>\nendobj\n2 0 obj\n"));
        QVERIFY(fdf.contains("/AP<</N 4 0 R>>>>\nendobj\n3 0 obj\n"));
        QVERIFY(fdf.contains("/AP<</N 5 0 R>>/FS<</Type/Filespec/F" + fdfTestText("x.txt") + "/UF" +
                             fdfTestText("x.txt") + "/EF<</F 6 0 R>>>>>>\nendobj\n"));
        // /Length counts the three bytes of "0 g" and leaves out the line break before endstream.
        // The box equals the record's rectangle, which the reader requires before it accepts an
        // appearance.
        QVERIFY(fdf.contains("4 0 obj\n<</Type/XObject/Subtype/Form/BBox[72 700.5 144 712] /Length 3>>\nstream\n"
                             "0 g\nendstream\nendobj\n5 0 obj\n"));
        // The file data ends in a line break of its own, counted in /Length 3. The writer adds
        // another before endstream, hence the two in a row.
        QVERIFY(fdf.endsWith("6 0 obj\n<</Type/EmbeddedFile /Length 3>>\nstream\nhi\n\nendstream\nendobj\n"
                             "trailer\n<</Root 1 0 R>>\n%%EOF\n"));
    }

    // Dictionaries are compared byte for byte, so the order of keys is part of the expectation. A
    // key added to the writer changes the rows whose records meet its condition.
    void annotationDictionariesFollowTheirConditions_data()
    {
        QTest::addColumn<ExportRecord>("record");
        QTest::addColumn<QByteArray>("dictionary");

        // A border width of 0 must still be written: the reader takes a missing border as width 1,
        // as its "no border" row shows. Empty texts and unset colours leave no key at all.
        ExportRecord bare = commentFileRecord(FPDF_ANNOT_SQUARE);
        bare.spec.page = 4;
        bare.spec.borderWidth = 0;
        QTest::newRow("nothing optional")
            << bare << QByteArray("<</Type/Annot/Subtype/Square/Page 4/Rect[72 700.5 144 712]/BS<</W 0>>/F 4>>");

        // Colour channels are scaled from 0..255 to 0..1, so 255 becomes 1. In the icon name the
        // space becomes #20 and the # itself #23, since a bare # would start an escape. No record
        // here is named "elsewhere", so there is no /IRT, yet the reply type is still written.
        ExportRecord full = commentFileRecord(FPDF_ANNOT_TEXT, 0, QStringLiteral("n"));
        full.spec.color = QColor(255, 0, 0);
        full.spec.interiorColor = QColor(0, 0, 255);
        full.spec.flags = 6;
        full.spec.author = QStringLiteral("A");
        full.spec.subject = QStringLiteral("S");
        full.spec.contents = QStringLiteral("C");
        full.spec.modified = QStringLiteral("M");
        full.spec.creationDate = QStringLiteral("D");
        full.spec.defaultAppearance = QStringLiteral("G");
        full.spec.state = QStringLiteral("Accepted");
        full.spec.stateModel = QStringLiteral("Review");
        full.spec.iconName = QStringLiteral("a b#c");
        full.spec.replyType = QStringLiteral("Group");
        full.spec.inReplyTo = QStringLiteral("elsewhere");
        QTest::newRow("every text, a name to escape, a reply outside the file")
            << full
            << "<</Type/Annot/Subtype/Text/Page 0/Rect[72 700.5 144 712]/C[1 0 0]/IC[0 0 1]/BS<</W 1>>/F 6/NM" +
                   fdfTestText("n") + "/T" + fdfTestText("A") + "/Subj" + fdfTestText("S") + "/Contents" +
                   fdfTestText("C") + "/M" + fdfTestText("M") + "/CreationDate" + fdfTestText("D") + "/DA" +
                   fdfTestText("G") + "/State" + fdfTestText("Accepted") + "/StateModel" + fdfTestText("Review") +
                   "/Name/a#20b#23c/RT/Group>>";

        // The third character lies beyond U+FFFF and needs the surrogate pair D834 DD1E. The icon
        // name goes out as its UTF-8 bytes C3 and A9, escaped with lower-case digits, unlike the
        // upper-case digits of text strings.
        ExportRecord unicode = commentFileRecord(FPDF_ANNOT_FREETEXT);
        unicode.spec.contents = QString::fromUtf8("é€𝄞");
        unicode.spec.iconName = QString::fromUtf8("é");
        QTest::newRow("texts as UTF-16, names as escaped UTF-8")
            << unicode
            << QByteArray("<</Type/Annot/Subtype/FreeText/Page 0/Rect[72 700.5 144 712]/BS<</W 1>>/F 4"
                          "/Contents<FEFF00E920ACD834DD1E>/Name/#c3#a9>>");

        // A line has two end points, so /L takes the first four numbers and the fifth is dropped.
        // The quad points are copied as they are, even though two numbers make no full
        // quadrilateral.
        ExportRecord line = commentFileRecord(FPDF_ANNOT_LINE);
        line.vertices = {1, 2, 3, 4, 5};
        line.quadPoints = {1, 2};
        QTest::newRow("line")
            << line
            << QByteArray("<</Type/Annot/Subtype/Line/Page 0/Rect[72 700.5 144 712]/BS<</W 1>>/F 4/QuadPoints[1 2]"
                          "/L[1 2 3 4]>>");

        // Numbers keep at most two decimals, so 2.125 becomes 2.13 and whole numbers have no
        // point. /InkList depends on the record having strokes, not on its kind, and each stroke
        // keeps its own array.
        ExportRecord polygon = commentFileRecord(FPDF_ANNOT_POLYGON);
        polygon.vertices = {1, 2.125, 3, 4};
        polygon.inkList = {{1, 2}, {3, 4, 5, 6}};
        QTest::newRow("polygon with ink")
            << polygon
            << QByteArray("<</Type/Annot/Subtype/Polygon/Page 0/Rect[72 700.5 144 712]/BS<</W 1>>/F 4"
                          "/Vertices[1 2.13 3 4]/InkList[[1 2][3 4 5 6]]>>");

        ExportRecord unknown = commentFileRecord(99);
        QTest::newRow("kind without a row is Text")
            << unknown << QByteArray("<</Type/Annot/Subtype/Text/Page 0/Rect[72 700.5 144 712]/BS<</W 1>>/F 4>>");
    }
    void annotationDictionariesFollowTheirConditions()
    {
        QFETCH(ExportRecord, record);
        QTEST(fdfTestAnnotation(record), "dictionary");
    }

    // Two records share the name "t" and become objects 2 and 3. The reply points at 3, so the
    // later duplicate wins. The second check makes sure that the reader's private reply key is not
    // written when /IRT already names the target.
    void repliesPointAtTheirTargetInTheFile()
    {
        ExportRecord target = commentFileRecord(FPDF_ANNOT_TEXT, 0, QStringLiteral("t"));
        ExportRecord again = commentFileRecord(FPDF_ANNOT_TEXT, 0, QStringLiteral("t"));
        ExportRecord reply = commentFileRecord(FPDF_ANNOT_TEXT, 0, QStringLiteral("r"));
        reply.spec.inReplyTo = QStringLiteral("t");
        const QByteArray fdf = writeFdf({target, again, reply}, {});
        QVERIFY(fdf.contains("/IRT 3 0 R>>"));
        QVERIFY(!fdf.contains("Quorvale"));
    }

    void writtenRecordsReadBackTheSame()
    {
        ExportRecord ink = commentFileRecord(FPDF_ANNOT_INK, 0, QStringLiteral("ink-1"));
        // A reference into ink, so the assignments below change the record that is written, and
        // the same object serves as the expected value after reading.
        AnnotSpec& spec = ink.spec;
        spec.page = 3;
        spec.author = QString::fromUtf8("Zoë");
        spec.subject = QStringLiteral("Pencil");
        spec.contents = QStringLiteral("two\nlines");
        spec.modified = QStringLiteral("D:20240102030405Z");
        spec.creationDate = QStringLiteral("D:20240101000000Z");
        spec.defaultAppearance = QStringLiteral("/Helv 9 Tf");
        spec.state = QStringLiteral("Marked");
        spec.stateModel = QStringLiteral("Marked");
        spec.color = QColor(255, 0, 0);
        spec.interiorColor = QColor(0, 0, 255);
        spec.flags = 2 | 4;
        spec.borderWidth = 3.5;
        spec.iconName = QStringLiteral("Key");
        spec.replyType = QStringLiteral("Group");
        ink.quadPoints = {1, 2, 3, 4, 5, 6, 7, 8};
        ink.inkList = {{10, 20, 30, 40}, {1, 2}};
        // The last character is above 127 and must come back as one character, which fails if one
        // side treats the stream as Latin-1 and the other as UTF-8.
        ink.appearance = QString::fromLatin1("0 0 1 RG 10 20 m 30 40 l S\n\xe9");
        ExportRecord reply = commentFileRecord(FPDF_ANNOT_TEXT, 0, QStringLiteral("reply"));
        reply.spec.inReplyTo = QStringLiteral("ink-1");
        ExportRecord orphan = commentFileRecord(FPDF_ANNOT_TEXT);
        orphan.spec.inReplyTo = QStringLiteral("gone");
        ExportRecord file = commentFileRecord(FPDF_ANNOT_FILEATTACHMENT, 0, QStringLiteral("f"));
        file.spec.fileName = QStringLiteral("data.bin");
        // The size is given because the zero byte would otherwise end the literal after two bytes.
        // Line breaks at both ends would be lost by a reader that trimmed the stream instead of
        // following /Length.
        file.spec.fileData = QByteArray("\r\n\x00\xff\r\n", 6);
        ExportRecord line = commentFileRecord(FPDF_ANNOT_LINE);
        line.vertices = {1, 2, 3, 4};

        QString error;
        const QList<ImportRecord> read = readFdf(writeFdf({ink, reply, orphan, file, line}, {}), &error);
        QVERIFY(error.isEmpty());
        // Must come before the calls to at(), which need a valid index; a failed QCOMPARE leaves
        // the slot here.
        QCOMPARE(read.size(), 5);
        QCOMPARE(read.at(0).spec.ownType, QStringLiteral("Ink"));
        QCOMPARE(commentFileDifference(spec, read.at(0).spec), QString());
        QCOMPARE(read.at(0).pageRect, QList<double>({72, 700.5, 144, 712}));
        QCOMPARE(read.at(0).quadPoints, ink.quadPoints);
        QCOMPARE(read.at(0).inkList, ink.inkList);
        QCOMPARE(read.at(0).appearance, ink.appearance);
        QCOMPARE(read.at(1).spec.inReplyTo, QStringLiteral("ink-1"));
        // The orphan has no name and is the third record, object 4, so the reader makes up
        // "fdf-4".
        QCOMPARE(read.at(2).spec.name, QStringLiteral("fdf-4"));
        // A target outside the file is named by nothing.
        QCOMPARE(read.at(2).spec.inReplyTo, QString());
        QCOMPARE(read.at(3).spec.fileName, QStringLiteral("data.bin"));
        QCOMPARE(read.at(3).spec.fileData, file.spec.fileData);
        QCOMPARE(read.at(4).vertices, line.vertices);
    }

    // Each row gives an annotation, further objects it refers to, the field to look at and its
    // expected value. Many rows have no /Rect, so the reader must not reject an annotation for
    // lacking one.
    void readerMapsAnnotationKeys_data()
    {
        QTest::addColumn<QByteArray>("annotation");
        QTest::addColumn<QByteArray>("more");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        const QByteArray rect = "/Rect[10 20 110 70]";
        QTest::newRow("subtype in lower case")
            << "<</Subtype/highlight" + rect + ">>" << QByteArray() << "ownType" << QVariant("Highlight");
        QTest::newRow("name from the object number")
            << "<</Subtype/Text" + rect + ">>" << QByteArray() << "name" << QVariant("fdf-2");
        // Cut, not rounded: 2.7 gives page 2, and the flags 2.9 below give 2.
        QTest::newRow("page cut to a whole number")
            << QByteArray("<</Subtype/Text/Page 2.7>>") << QByteArray() << "page" << QVariant(2);
        QTest::newRow("no flags") << QByteArray("<</Subtype/Text>>") << QByteArray() << "flags" << QVariant(4);
        QTest::newRow("flags cut to a whole number")
            << QByteArray("<</Subtype/Text/F 2.9>>") << QByteArray() << "flags" << QVariant(2);
        QTest::newRow("flags not a number") << QByteArray("<</Subtype/Text/F/Print>>") << QByteArray() << "flags"
                                            << QVariant(4);
        // /BS wins over /Border even when its width is 0, so the reader has to tell a width of 0
        // from a missing one. Taking 0 as unset would give 3 here.
        QTest::newRow("border style width 0")
            << QByteArray("<</Subtype/Square/BS<</W 0>>/Border[0 0 3]>>") << QByteArray() << "width" << QVariant(0.0);
        QTest::newRow("border array without border style")
            << QByteArray("<</Subtype/Square/Border[0 0 3]>>") << QByteArray() << "width" << QVariant(3.0);
        QTest::newRow("border style by reference")
            << QByteArray("<</Subtype/Square/BS 9 0 R>>") << QByteArray("9 0 obj <</W 4>> endobj\n") << "width"
            << QVariant(4.0);
        QTest::newRow("no border") << QByteArray("<</Subtype/Square>>") << QByteArray() << "width" << QVariant(1.0);
        // One component means grey. The value 2 is limited to 1, which is white; in the next row
        // -1 is limited to 0.
        QTest::newRow("grey colour above 1")
            << QByteArray("<</Subtype/Text/C[2]>>") << QByteArray() << "color" << QVariant(QColor(Qt::white));
        QTest::newRow("colour components limited")
            << QByteArray("<</Subtype/Text/C[0.5 -1 0.5]>>") << QByteArray() << "color"
            << QVariant(QColor::fromRgbF(0.5f, 0, 0.5f));
        QTest::newRow("reply type Group") << QByteArray("<</Subtype/Text/RT/Group>>") << QByteArray() << "replyType"
                                          << QVariant("Group");
        // R is the ordinary kind of reply in PDF and reads as an empty type, the same as leaving
        // /RT out.
        QTest::newRow("reply type R") << QByteArray("<</Subtype/Text/RT/R>>") << QByteArray() << "replyType"
                                      << QVariant("");
        // Object 9 exists and has the name x, but it is not in /Annots, so no imported record
        // could match it. The name in the private key is used instead.
        QTest::newRow("reply to an object outside the list")
            << QByteArray("<</Subtype/Text/IRT 9 0 R/QuorvaleIRT(own)>>")
            << QByteArray("9 0 obj <</NM(x)>> endobj\n") << "inReplyTo" << QVariant("own");
        QTest::newRow("vertices else L")
            << QByteArray("<</Subtype/Line/L[1 2 3 4]>>") << QByteArray() << "vertices"
            << QVariant::fromValue(QList<double>({1, 2, 3, 4}));
        QTest::newRow("vertices win over L")
            << QByteArray("<</Subtype/PolyLine/Vertices[5 6 7 8]/L[1 2 3 4]>>") << QByteArray() << "vertices"
            << QVariant::fromValue(QList<double>({5, 6, 7, 8}));
        // A stroke may be a reference or an array written in place, and both may stand in one list
        // without a space between them.
        QTest::newRow("ink strokes by reference")
            << QByteArray("<</Subtype/Ink/InkList[9 0 R[3 4]]>>") << QByteArray("9 0 obj [1 2] endobj\n")
            << "inkList" << QVariant::fromValue(QList<QList<double>>({{1, 2}, {3, 4}}));
        // EFBBBF is the UTF-8 byte order mark, so the remaining bytes C3A9 are decoded as UTF-8
        // and give one character.
        QTest::newRow("contents in UTF-8 with its mark")
            << QByteArray("<</Subtype/Text/Contents<EFBBBFC3A9>>>") << QByteArray() << "contents"
            << QVariant(QString::fromUtf8("é"));

        // The stream is compressed once and shared by the rows below. The lambda adds the given
        // entries to its dictionary, and /Length is the compressed size, not that of the drawing
        // commands.
        const QByteArray packed = commentFileDeflate("0 0 1 RG 10 20 m 50 60 l S");
        const auto form = [&](const QByteArray& entries) {
            return "9 0 obj\n<</BBox[10 20 110 70]/Filter/FlateDecode/Length " + QByteArray::number(packed.size()) +
                   entries + ">>\nstream\n" + packed + "\nendstream\nendobj\n";
        };
        // An appearance is kept only if its commands can be used directly as page coordinates: the
        // box must match the rectangle, with no matrix and no resources to carry along. Otherwise
        // the field reads as empty.
        const QByteArray withAp = "<</Subtype/Ink" + rect + "/AP<</N 9 0 R>>>>";
        QTest::newRow("compressed appearance over the rectangle")
            << withAp << form({}) << "appearance" << QVariant("0 0 1 RG 10 20 m 50 60 l S");
        QTest::newRow("appearance with empty resources")
            << withAp << form("/Resources<<>>") << "appearance" << QVariant("0 0 1 RG 10 20 m 50 60 l S");
        // This matrix is the identity and would move nothing; its presence alone is enough for the
        // appearance to be left out.
        QTest::newRow("appearance with a matrix")
            << withAp << form("/Matrix[1 0 0 1 0 0]") << "appearance" << QVariant("");
        QTest::newRow("appearance with resources")
            << withAp << form("/Resources<</Font<</F1 8 0 R>>>>") << "appearance" << QVariant("");
        // The rectangle ends at 71 and the box at 70, so drawing the form would stretch it.
        QTest::newRow("appearance box a point off")
            << QByteArray("<</Subtype/Ink/Rect[10 20 110 71]/AP<</N 9 0 R>>>>") << form({}) << "appearance" << QVariant("");
        // A dictionary written in place cannot have a stream, so there are no commands to read.
        QTest::newRow("appearance written directly")
            << QByteArray("<</Subtype/Ink/Rect[10 20 110 70]/AP<</N<</BBox[10 20 110 70]>>>>>>") << QByteArray()
            << "appearance" << QVariant("");

        // /UF wins over /F when both are present; the rows below fall back to /F, then to the
        // fixed name "attachment".
        QTest::newRow("file name from UF")
            << QByteArray("<</Subtype/FileAttachment/FS<</F(f.txt)/UF<FEFF00E9>/EF<</F 9 0 R>>>>>>")
            << QByteArray("9 0 obj <</Length 2>>stream\nab\nendstream endobj\n") << "fileName"
            << QVariant(QString::fromUtf8("é"));
        QTest::newRow("file data")
            << QByteArray("<</Subtype/FileAttachment/FS<</F(f.txt)/EF<</F 9 0 R>>>>>>")
            << QByteArray("9 0 obj <</Length 2>>stream\nab\nendstream endobj\n") << "fileData"
            << QVariant(QByteArray("ab"));
        QTest::newRow("file name from F") << QByteArray("<</Subtype/FileAttachment/FS<</F(f.txt)>>>>") << QByteArray()
                                          << "fileName" << QVariant("f.txt");
        QTest::newRow("no file name") << QByteArray("<</Subtype/FileAttachment>>") << QByteArray() << "fileName"
                                      << QVariant("attachment");
    }
    // The field name picks the part of the one imported record that is compared, so a row says
    // nothing about the other fields.
    void readerMapsAnnotationKeys()
    {
        QFETCH(QByteArray, annotation);
        QFETCH(QByteArray, more);
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        QCOMPARE(commentFileField(fdfTestReadOne(annotation, more), field), value);
    }

    void readerTakesTheAnnotsItCanUse_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("error");
        // Objects 2 to 5 are a named text, a pop-up, a named widget and an unnamed square. Rows
        // choose among them through /Annots; an object that is not listed is not imported.
        const QByteArray three = "2 0 obj <</Subtype/Text/NM(a)>> endobj\n3 0 obj <</Subtype/Popup>> endobj\n"
                                 "4 0 obj <</Subtype/Widget/NM(w)>> endobj\n5 0 obj <</Subtype/Square>> endobj\n";
        QTest::newRow("pop-ups and widgets dropped")
            << fdfTestFile("[2 0 R 3 0 R 4 0 R 5 0 R]", three) << QStringList({"a", "fdf-5"}) << "";
        // Records come in the order of /Annots, not of the file: object 5 before object 2. With no
        // trailer to name the root, the FDF dictionary has to be found among the objects.
        QTest::newRow("objects out of order, no trailer")
            << QByteArray("5 0 obj <</Subtype/Square/NM(s)>> endobj\n1 0 obj <</FDF<</Annots[5 0 R 2 0 R]>>>> endobj\n"
                          "2 0 obj <</Subtype/Circle/NM(c)>> endobj\n")
            << QStringList({"s", "c"}) << "";
        // A dictionary inside the list has no object number to make a name from, so the second
        // record's name stays empty.
        QTest::newRow("dictionaries written into the list")
            << fdfTestFile("[<</Subtype/Text/NM(direct)>> <</Subtype/Text>>]", {}) << QStringList({"direct", ""})
            << "";
        QTest::newRow("list by reference") << fdfTestFile(" 7 0 R", "7 0 obj [2 0 R] endobj\n" + three)
                                           << QStringList({"a"}) << "";
        QTest::newRow("FDF dictionary by reference")
            << QByteArray("1 0 obj <</FDF 8 0 R>> endobj 8 0 obj <</Annots[2 0 R]>> endobj\n" + three)
            << QStringList({"a"}) << "";
        // An unusable list gives no records and no error, because the file still has an /FDF
        // entry. Only the two rows below, which have none, report an error.
        QTest::newRow("annots not an array") << fdfTestFile("(none)", three) << QStringList() << "";
        QTest::newRow("no FDF entry") << QByteArray("%PDF-1.7\n1 0 obj <</Type/Catalog>> endobj\n") << QStringList()
                                      << "This is not an FDF comment file.";
        QTest::newRow("empty") << QByteArray() << QStringList() << "This is not an FDF comment file.";
    }
    void readerTakesTheAnnotsItCanUse()
    {
        QFETCH(QByteArray, data);
        QFETCH(QStringList, names);
        // Starts empty and is handed to the reader by pointer, so rows expecting "" also prove
        // that a successful read leaves no message.
        QString error;
        QStringList read;
        for (const ImportRecord& record : readFdf(data, &error)) {
            read.append(record.spec.name);
        }
        QCOMPARE(read, names);
        QTEST(error, "error");
    }

    void aStreamInflatingToGibibytesReadsAsEmptyInLittleMemory()
    {
        // A control: 3 MiB of zeros fit under the 4 MiB given as the limit and come back whole.
        // The empty result further down is therefore due to size, not to a stream that cannot be
        // inflated.
        QCOMPARE(fdfInflate(TestPdf::zerosFlate(3), 4 << 20), QByteArray(3 << 20, '\0'));
        const QByteArray bomb = TestPdf::zerosFlate(2048);
        QVERIFY(bomb.size() < (8 << 20));
        // The box equals the rectangle and there is no matrix or resource entry, so this
        // appearance would be accepted but for its inflated size of 2 GiB.
        QByteArray data = fdfTestFile("[2 0 R]", "2 0 obj <</Subtype/Ink/Rect[0 0 10 10]/AP<</N 3 0 R>>>> endobj\n"
                                                 "3 0 obj <</BBox[0 0 10 10]/Filter/FlateDecode/Length " +
                                                     QByteArray::number(bomb.size()) + ">>stream\n" + bomb +
                                                     "\nendstream endobj\n");
        CpuClock timer;
        timer.start();
        const QList<ImportRecord> read = readFdf(data, nullptr);
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        // The annotation itself is still imported; just its appearance is given up.
        QCOMPARE(read.size(), 1);
        QCOMPARE(read.first().appearance, QString());
        // The bound is built from 512 MiB, a quarter of the inflated size, so inflating everything
        // first and checking the length afterwards would fail here.
        QVERIFY2(PeakMemory::peakKiB() < PeakMemory::boundKiB(512 * 1024),
                 qPrintable(QString::number(PeakMemory::peakKiB())));
    }

    // Writes 60000 records named by their index and expects the first 50000, so the last one read
    // is "49999". The time limit guards against work that grows with the square of the count, such
    // as searching the whole file again for each reference.
    void readerStopsAtFiftyThousandComments()
    {
        QList<ExportRecord> records;
        for (int i = 0; i < 60000; ++i) {
            ExportRecord record = commentFileRecord(FPDF_ANNOT_TEXT, 0, QString::number(i));
            records.append(record);
        }
        const QByteArray fdf = writeFdf(records, {});
        CpuClock timer;
        timer.start();
        const QList<ImportRecord> read = readFdf(fdf, nullptr);
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(read.size(), 50000);
        QCOMPARE(read.last().spec.name, QStringLiteral("49999"));
    }
};

// The moc file included below is needed because the Q_OBJECT class is defined in a source file and
// not in a header.
QUORVALE_TEST(CommentFilesFdfTest)
#include "CommentFilesFdfTest.moc"
