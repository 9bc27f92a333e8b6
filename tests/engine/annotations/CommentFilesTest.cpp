/*
 * Checks what the two comment-file formats have in common: the table of kinds, the text form of
 * numbers, flags and colours, the test for XFDF data, and the conversion between annotations in
 * view points and file records in page space. Most tests hand a value straight to one function and
 * compare the result. Coordinates pass through a pair of helpers that flip y at 800, so expected
 * numbers can be worked out by hand. The last test joins the parts: it writes one record of each
 * kind in both formats, damages the bytes at random and sends them through both readers and
 * importSpec.
 */
#include "CpuClock.h"
#include "TestRegistry.h"

#include "annotations/CommentFiles.h"
#include "pdfium/Pdfium.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

using namespace CommentFiles;

namespace {

// A page 800 points high whose page space is the view flipped: (x, y) in view
// points is (x, 800 - y) in page space, and back.
QPointF filesTestToPage(const QPointF& view)
{
    return {view.x(), 800 - view.y()};
}

// The arithmetic equals filesTestToPage because the flip is its own inverse: 88 becomes 712 and
// 712 becomes 88. Export takes the view-to-page direction and import the page-to-view one.
QPointF filesTestToView(const QPointF& page)
{
    return {page.x(), 800 - page.y()};
}

// Callers pass qRgb colours, which have alpha 255, so the picture is opaque and its pixels keep
// exactly the red, green and blue given.
QImage filesTestPicture(int width, int height, QRgb colour)
{
    QImage picture(width, height, QImage::Format_ARGB32);
    picture.fill(colour);
    return picture;
}

// A little of every kind of record, with texts, geometry, an appearance and a
// file, as the writers see them.
QList<ExportRecord> filesTestRecords()
{
    QList<ExportRecord> records;
    // Going through the table itself gives one record for each kind, so a kind added there is
    // written, read back and damaged as well.
    for (const Kind& kind : kinds) {
        ExportRecord record;
        AnnotSpec& spec = record.spec;
        spec.subtype = kind.subtype;
        spec.page = int(records.size() % 3);
        spec.name = QStringLiteral("n%1").arg(records.size());
        // The first record has nothing to answer, and first() needs a list that is not empty. The
        // later ones all reply to n0.
        spec.inReplyTo = records.isEmpty() ? QString() : records.first().spec.name;
        spec.replyType = QStringLiteral("Group");
        // Brackets and the backslash have a meaning in PDF strings, the angle brackets and
        // ampersand in XML, and é lies outside ASCII, so both writers have to escape or encode
        // this text.
        spec.contents = QString::fromUtf8("Text (with) <marks> & é \\ %1").arg(kind.pdfName);
        spec.author = QStringLiteral("Ann");
        spec.color = QColor(10, 20, 30);
        // In a PDF name a blank ends the name and # starts a hexadecimal code, so neither can be
        // written as it stands.
        spec.iconName = QStringLiteral("Comment #1");
        spec.fileName = QStringLiteral("f.bin");
        // The explicit length keeps the zero byte, at which a plain C string would end. The words
        // after it look like PDF syntax inside the file data, so a reader that ends a stream at
        // the first such keyword would cut the data short.
        spec.fileData = QByteArray("\x00\x01", 2) + "endstream 3 0 obj\n";
        record.pageRect = {10, 20, 110.5, 70};
        record.quadPoints = {10, 70, 110, 70, 10, 20, 110, 20};
        // The second stroke is a single point, the shortest one that still has a position.
        record.inkList = {{10, 20, 30, 40}, {50, 60}};
        record.vertices = {10, 20, 30, 40, 50, 60};
        record.appearance = QStringLiteral("q 1 0 0 RG 10 20 m 30 40 l S Q");
        records.append(record);
    }
    return records;
}

// data with one random change: bytes flipped, bytes of PDF or XML syntax put
// in, a piece cut out or doubled, or the end cut off.
QByteArray filesTestMutate(QByteArray data, QRandomGenerator& random)
{
    static const QByteArray syntax("()<>[]{}/%#\\ \n\r0123456789.-+Robjstreamendxfdf<annots=\"'&;");
    // Gives an index from 0 to size - 1, and 0 for size 0. In empty data that 0 is no valid index,
    // which is why the byte-changing case below checks for emptiness itself.
    const auto at = [&](qsizetype size) { return size > 0 ? qsizetype(random.bounded(int(size))) : 0; };
    // Drawn before the choice of case, although the first two cases do not use it. Moving it would
    // change the sequence of random numbers and with it the damage that a given seed produces.
    const qsizetype position = at(data.size());
    switch (random.bounded(6)) {
    case 0:
        // The upper bound of bounded is exclusive, so one to seven bytes are overwritten. A new
        // byte may happen to equal the old one.
        for (int i = random.bounded(1, 8); i > 0 && !data.isEmpty(); --i) {
            data[at(data.size())] = char(random.bounded(256));
        }
        break;
    case 1:
        for (int i = random.bounded(1, 8); i > 0; --i) {
            // The size plus one lets the byte also land behind the last one.
            data.insert(at(data.size() + 1), syntax.at(at(syntax.size())));
        }
        break;
    case 2:
        data.remove(position, random.bounded(1, 64));
        break;
    case 3:
        // The piece is up to 255 bytes long and shorter where the data ends first. It may come
        // from before or after the place it is put, so whole objects or elements can appear twice
        // or out of order.
        data.insert(position, data.mid(at(data.size()), random.bounded(1, 256)));
        break;
    case 4:
        // Position is at most size - 1, so data that is not empty loses at least its last byte.
        data.truncate(position);
        break;
    default:
        // One byte gives way to a run of one to three equal syntax bytes, for instance a digit to
        // "<<<".
        data.replace(position, 1, QByteArray(random.bounded(1, 4), syntax.at(at(syntax.size()))));
        break;
    }
    return data;
}

} // namespace

Q_DECLARE_METATYPE(AnnotSpec)

class CommentFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void kindsAreTheFifteenCarriedKindsInOrder()
    {
        QList<int> subtypes;
        for (const Kind& kind : kinds) {
            subtypes.append(kind.subtype);
        }
        // These are PDFium's subtype numbers. Between 1 and 17 the table leaves out 2, the link,
        // and 16, the pop-up. Order matters as well as content, since the checks below go by
        // index: kinds[6] is the seventh entry, subtype 8.
        QCOMPARE(subtypes, QList<int>({1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17}));
        QCOMPARE(QString(kinds[6].pdfName), QStringLiteral("PolyLine"));
        QCOMPARE(QString(kinds[6].xfdfName), QStringLiteral("polyline"));
        QCOMPARE(QString(kinds[14].pdfName), QStringLiteral("FileAttachment"));
    }

    void kindsAreFoundByEitherNameIgnoringCase_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("xfdfColumn");
        QTest::addColumn<int>("subtype");
        QTest::newRow("PDF name in lower case") << "highlight" << false << 9;
        QTest::newRow("PDF name as spelt") << "StrikeOut" << false << 12;
        QTest::newRow("XFDF name in capitals") << "FILEATTACHMENT" << true << 17;
        QTest::newRow("pop-ups are not carried") << "Popup" << false << 0;
        QTest::newRow("widgets are not carried") << "Widget" << false << 0;
        QTest::newRow("links are not carried") << "link" << true << 0;
        QTest::newRow("empty") << "" << true << 0;
    }
    void kindsAreFoundByEitherNameIgnoringCase()
    {
        QFETCH(QString, name);
        QFETCH(bool, xfdfColumn);
        QFETCH(int, subtype);
        const Kind* kind = kindByName(name, xfdfColumn ? KindColumn::XfdfName : KindColumn::PdfName);
        // A name that is not found gives a null pointer, which is turned into 0 here so that one
        // column can hold both outcomes. No carried kind has subtype 0.
        QCOMPARE(kind ? kind->subtype : 0, subtype);
        QCOMPARE(kindBySubtype(16), nullptr);
        QCOMPARE(kindBySubtype(2), nullptr);
    }

    void numberListUsesTheCommentFileNumberFormat()
    {
        // Numbers are rounded to two decimals and lose trailing zeros, so 1234.567 becomes 1234.57
        // and 3.0 becomes 3. A small negative that rounds to zero is written without its minus
        // sign.
        QCOMPARE(numberList({12.5, 3.0, 1234.567, -0.004}, QLatin1Char(',')), QStringLiteral("12.5,3,1234.57,0"));
        QCOMPARE(numberList({72, 700.5}, QLatin1Char(' ')), QStringLiteral("72 700.5"));
        QCOMPARE(numberList({}, QLatin1Char(' ')), QString());
    }

    void parseNumbersSplitsAtAnyRunOfSeparators_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<double>>("numbers");
        const QList<double> oneToFour = {1, 2, 3, 4};
        QTest::newRow("commas") << "1,2,3,4" << oneToFour;
        QTest::newRow("semicolons") << "1;2;3;4" << oneToFour;
        QTest::newRow("blanks and line breaks") << "1 2\n3\r\n\t4" << oneToFour;
        QTest::newRow("mixed runs, leading and trailing") << " ;1, ;2,,3 ; 4; " << oneToFour;
        // A part that is no number keeps its place as 0 instead of being dropped. Otherwise the
        // numbers after it would move up by one, and x and y would change places in a coordinate
        // list.
        QTest::newRow("not a number reads 0") << "1,x,3" << QList<double>({1, 0, 3});
        // 1e999 is too large for a double, so it counts as infinite and reads 0 like the two words
        // before it.
        QTest::newRow("infinite and NaN read 0") << "inf nan 1e999 -2.5" << QList<double>({0, 0, 0, -2.5});
        QTest::newRow("empty") << "" << QList<double>();
        QTest::newRow("separators only") << ",;  ," << QList<double>();
    }
    void parseNumbersSplitsAtAnyRunOfSeparators()
    {
        QFETCH(QString, text);
        QTEST(parseNumbers(text), "numbers");
    }

    void xfdfFlagsNameBitsZeroToEight_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("names");
        QTest::newRow("print only") << 4 << "print";
        QTest::newRow("none") << 0 << "";
        QTest::newRow("hidden and print") << 6 << "hidden,print";
        // 511 is the sum of the nine bits from 1 to 256, and the names come in bit order from the
        // lowest up.
        QTest::newRow("all nine") << 511 << "invisible,hidden,print,nozoom,norotate,noview,readonly,locked,togglenoview";
        QTest::newRow("higher bits are not written") << (512 | 1024 | 4) << "print";
        QTest::newRow("only higher bits") << 512 << "";
    }
    void xfdfFlagsNameBitsZeroToEight()
    {
        QFETCH(int, flags);
        QFETCH(QString, names);
        QCOMPARE(xfdfFlags(flags), names);
        // The way back can restore just the nine named bits, hence the mask: 512 | 1024 | 4 is
        // written as "print" and read as 4.
        QCOMPARE(xfdfFlagsValue(names), flags & 511);
    }

    void xfdfFlagsValueReadsNamesLeniently_data()
    {
        QTest::addColumn<QString>("names");
        QTest::addColumn<int>("flags");
        QTest::newRow("capitals and blanks") << "Print, NoView" << (4 | 32);
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("unknown names ignored") << "print,sparkly" << 4;
        QTest::newRow("empty parts dropped") << ",,locked,," << 128;
    }
    void xfdfFlagsValueReadsNamesLeniently()
    {
        QFETCH(QString, names);
        QTEST(xfdfFlagsValue(names), "flags");
    }

    void xfdfColorIsSixUpperCaseDigits()
    {
        QCOMPARE(xfdfColor(QColor(255, 10, 171)), QStringLiteral("#FF0AAB"));
        // Transparency has no place in the six digits, so alpha 20 leaves no trace. An invalid
        // colour gives an empty text rather than black.
        QCOMPARE(xfdfColor(QColor(0, 0, 0, 20)), QStringLiteral("#000000"));
        QCOMPARE(xfdfColor(QColor()), QString());
    }

    void commentFilesAreRecognisedByTheirStart_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("xfdf");
        QTest::newRow("XML declaration") << QByteArray("<?xml version=\"1.0\"?><xfdf/>") << true;
        QTest::newRow("white space and xfdf") << QByteArray("\n\t  <xfdf xmlns=\"x\">") << true;
        QTest::newRow("byte-order mark and xfdf early")
            << QByteArray("\xEF\xBB\xBF<xfdf><annots/></xfdf>") << true;
        // The mark, the comment's opening, 1100 letters and its end put the element 1110 bytes in,
        // which is beyond the stretch searched when there is no XML declaration at the start.
        QTest::newRow("byte-order mark and xfdf too late")
            << QByteArray("\xEF\xBB\xBF<!--" + QByteArray(1100, 'x') + "--><xfdf/>") << false;
        const QString declaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<xfdf/>");
        QByteArray little("\xFF\xFE");
        QByteArray big("\xFE\xFF");
        // Each UTF-16 unit is split by hand into its two bytes, low byte first for little-endian
        // and high byte first for big-endian, matching the marks FF FE and FE FF already in place.
        for (const QChar c : declaration) {
            little += char(c.unicode() & 0xFF);
            little += char(c.unicode() >> 8);
            big += char(c.unicode() >> 8);
            big += char(c.unicode() & 0xFF);
        }
        QTest::newRow("UTF-16 little-endian with its mark") << little << true;
        QTest::newRow("UTF-16 big-endian with its mark") << big << true;
        // The declaration still says UTF-16 while the bytes are UTF-8, so recognition must not
        // depend on the encoding named.
        QTest::newRow("UTF-8 mark and a declaration") << "\xEF\xBB\xBF" + declaration.toUtf8() << true;
        QTest::newRow("FDF") << QByteArray("%FDF-1.2\n1 0 obj") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void commentFilesAreRecognisedByTheirStart()
    {
        QFETCH(QByteArray, data);
        QTEST(isXfdf(data), "xfdf");
    }

    void exportRecordsCarryGeometryInPageSpace()
    {
        AnnotSpec spec;
        spec.subtype = FPDF_ANNOT_HIGHLIGHT;
        spec.rect = QRectF(72, 87.5, 72, 12);
        spec.quads = {QRectF(72, 88, 72, 11)};
        spec.inkStrokes = {QPolygonF({{10, 20}, {30, 40}})};
        spec.points = {{1, 2}, {3, 4}};
        const ExportRecord record = makeExportRecord(filesTestToPage, spec);
        // The order is left, bottom, right, top. The view rectangle runs from y 87.5 to 99.5, and
        // the flip gives 800 - 99.5 = 700.5 as bottom and 800 - 87.5 = 712.5 as top.
        QCOMPARE(record.pageRect, (std::array<double, 4>{72, 700.5, 144, 712.5}));
        // Corners top-left, top-right, bottom-left, bottom-right as seen.
        QCOMPARE(record.quadPoints, QList<double>({72, 712, 144, 712, 72, 701, 144, 701}));
        QCOMPARE(record.inkList, QList<QList<double>>({{10, 780, 30, 760}}));
        QCOMPARE(record.vertices, QList<double>({1, 798, 3, 796}));
        QVERIFY(record.appearance.isEmpty());
    }

    void exportRecordsCarryOnlyAppearancesThatStandAlone_data()
    {
        QTest::addColumn<int>("subtype");
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<bool>("carried");
        // Names such as /GS0, /CS0 or /Im1 are looked up in a resource dictionary beside the
        // stream, so operators that use them cannot be drawn from their text alone. This text uses
        // path and colour operators without names.
        const QString plain = QStringLiteral("1 0 0 RG 2 w 10 10 m 50 50 l S\n");
        QTest::newRow("ink with plain path operators") << FPDF_ANNOT_INK << plain << true;
        QTest::newRow("ink calling a graphics state")
            << FPDF_ANNOT_INK << QStringLiteral("/GS0 gs\n") + plain << false;
        QTest::newRow("text box setting a colour space") << FPDF_ANNOT_FREETEXT << "/CS0 cs 0.5 sc 0 0 9 9 re f" << false;
        QTest::newRow("stamp drawing an XObject") << FPDF_ANNOT_STAMP << "q /Im1 Do Q" << false;
        QTest::newRow("stamp with its own drawing") << FPDF_ANNOT_STAMP << plain << true;
        // For these kinds the drawing is dropped even though the same text is carried for ink and
        // stamps, so the subtype decides before the operators do.
        QTest::newRow("highlight never") << FPDF_ANNOT_HIGHLIGHT << plain << false;
        QTest::newRow("sticky note never") << FPDF_ANNOT_TEXT << plain << false;
        QTest::newRow("rectangle never") << FPDF_ANNOT_SQUARE << plain << false;
        QTest::newRow("strike-out never") << FPDF_ANNOT_STRIKEOUT << plain << false;
    }
    void exportRecordsCarryOnlyAppearancesThatStandAlone()
    {
        QFETCH(int, subtype);
        QFETCH(QString, appearance);
        QFETCH(bool, carried);
        AnnotSpec spec;
        spec.subtype = subtype;
        spec.rect = QRectF(0, 0, 100, 100);
        spec.appearance = appearance;
        QCOMPARE(makeExportRecord(filesTestToPage, spec).appearance, carried ? appearance : QString());
    }

    void pictureStampsTravelAsInlinePicturesAtMost400Wide()
    {
        AnnotSpec stamp;
        stamp.subtype = FPDF_ANNOT_STAMP;
        stamp.rect = QRectF(100, 100, 200, 100);
        // This appearance names an XObject and would be dropped by itself. With a picture in the
        // spec, the picture is written into the appearance instead.
        stamp.appearance = QStringLiteral("q /Im0 Do Q");
        stamp.image = filesTestPicture(1000, 500, qRgb(255, 0, 16));
        const QString appearance = makeExportRecord(filesTestToPage, stamp).appearance;
        // The matrix scales the unit square to the stamp's 200 by 100 points and moves it to its
        // lower left corner, whose page y is 800 - 200 = 600. The pixel data is hexadecimal, one
        // row to a line, and ends with ">".
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^q 200 0 0 100 100 600 cm\nBI /W (\\d+) /H (\\d+) /CS /RGB /BPC 8 /F "
                                              "/AHx ID\n((?:[0-9a-f]+\n)+)>\nEI Q\n$"))
                .match(appearance);
        QVERIFY2(match.hasMatch(), qPrintable(appearance.left(200)));
        // 1000 pixels are reduced to the limit of 400, and the height follows in proportion from
        // 500 to 200. Each pixel takes six digits.
        QCOMPARE(match.captured(1), QStringLiteral("400"));
        QCOMPARE(match.captured(2), QStringLiteral("200"));
        const QStringList rows = match.captured(3).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 200);
        QCOMPARE(rows.first().size(), 400 * 6);
        QVERIFY(rows.first().startsWith(QStringLiteral("ff0010ff0010")));
    }

    void smallPicturesKeepTheirSize()
    {
        const QString appearance = pictureAppearance(filesTestPicture(2, 1, qRgb(1, 2, 3)), {0, 0, 10, 5});
        QCOMPARE(appearance, QStringLiteral("q 10 0 0 5 0 0 cm\nBI /W 2 /H 1 /CS /RGB /BPC 8 /F /AHx ID\n"
                                            "010203010203\n>\nEI Q\n"));
        QCOMPARE(pictureAppearance(QImage(), {0, 0, 10, 5}), QString());
    }

    void importRecordsComeBackInViewPoints()
    {
        ImportRecord record;
        record.spec.subtype = FPDF_ANNOT_HIGHLIGHT;
        record.spec.ownType = QStringLiteral("Highlight");
        record.pageRect = {72, 700, 144, 712};
        // One whole quadrilateral and an incomplete one, which is ignored.
        record.quadPoints = {72, 712, 144, 712, 72, 701, 144, 701, 1, 2, 3};
        // The odd 99 has no partner and is dropped. The strokes {5} and {} hold no whole point and
        // vanish altogether, so one stroke of two points remains.
        record.inkList = {{10, 780, 30, 760, 99}, {5}, {}};
        record.vertices = {1, 798, 3};
        record.appearance = QStringLiteral("0 g");
        const AnnotSpec spec = importSpec(filesTestToView, record);
        QCOMPARE(spec.rect, QRectF(72, 88, 72, 12));
        QCOMPARE(spec.quads, QList<QRectF>({QRectF(72, 88, 72, 11)}));
        QCOMPARE(spec.inkStrokes, QList<QPolygonF>({QPolygonF({{10, 20}, {30, 40}})}));
        QCOMPARE(spec.points, QList<QPointF>({{1, 2}}));
        QCOMPARE(spec.appearance, QStringLiteral("0 g"));
        QCOMPARE(spec.subtype, FPDF_ANNOT_HIGHLIGHT);
        // A highlight comes in as its own subtype, so the name of its kind is no longer needed.
        // The next test shows the kinds that keep it because their subtype changes.
        QVERIFY(spec.ownType.isEmpty());
    }

    void importedLinesPolygonsAndCaretsBecomeInkPlaceholders_data()
    {
        QTest::addColumn<int>("subtype");
        QTest::addColumn<QString>("ownType");
        QTest::addColumn<int>("imported");
        QTest::newRow("line") << FPDF_ANNOT_LINE << "Line" << FPDF_ANNOT_INK;
        QTest::newRow("polygon") << FPDF_ANNOT_POLYGON << "Polygon" << FPDF_ANNOT_INK;
        QTest::newRow("polyline") << FPDF_ANNOT_POLYLINE << "PolyLine" << FPDF_ANNOT_INK;
        // A caret turns into a text note, not into ink as the three line kinds do.
        QTest::newRow("caret, as the caret tool makes it") << FPDF_ANNOT_CARET << "Caret" << FPDF_ANNOT_TEXT;
        QTest::newRow("ink stays ink without own type") << FPDF_ANNOT_INK << "" << FPDF_ANNOT_INK;
        QTest::newRow("stamp") << FPDF_ANNOT_STAMP << "" << FPDF_ANNOT_STAMP;
    }
    void importedLinesPolygonsAndCaretsBecomeInkPlaceholders()
    {
        QFETCH(int, subtype);
        QFETCH(QString, ownType);
        QFETCH(int, imported);
        ImportRecord record;
        record.spec.subtype = subtype;
        // The pointer is used unchecked, so each subtype in the rows above has to be in the table
        // of kinds.
        record.spec.ownType = QString(kindBySubtype(subtype)->pdfName);
        record.pageRect = {0, 0, 10, 10};
        const AnnotSpec spec = importSpec(filesTestToView, record);
        QCOMPARE(spec.subtype, imported);
        QCOMPARE(spec.ownType, ownType);
    }

    void damagedWrittenFilesPassBothReaders()
    {
        const QList<ExportRecord> records = filesTestRecords();
        const QByteArray written[] = {writeXfdf(records, QStringLiteral("a.pdf")), writeFdf(records, QStringLiteral("a.pdf"))};
        // Undamaged files must give back one record for each one written. Without this the rounds
        // below could pass on readers that return nothing.
        QCOMPARE(readXfdf(written[0], nullptr).size(), records.size());
        QCOMPARE(readFdf(written[1], nullptr).size(), records.size());
        // The fixed seed repeats the same damage on each run, so a failing round can be
        // reproduced.
        QRandomGenerator random(20240521);
        CpuClock timer;
        timer.start();
        for (int round = 0; round < 3000; ++round) {
            // Even rounds start from the XFDF file and odd ones from the FDF file. One to three
            // changes are then laid on top of each other.
            QByteArray damaged = written[round % 2];
            for (int changes = random.bounded(1, 4); changes > 0; --changes) {
                damaged = filesTestMutate(damaged, random);
            }
            // Both readers get the damaged bytes whatever their format, so each also meets files
            // of the other kind. The null pointer means that no error text is wanted.
            for (const QList<ImportRecord>& read : {readXfdf(damaged, nullptr), readFdf(damaged, nullptr)}) {
                QVERIFY(read.size() <= maxRecords);
                for (const ImportRecord& record : read) {
                    // The result is dropped on purpose: the call runs the conversion on whatever
                    // numbers survived, such as odd counts or missing rectangles.
                    importSpec(filesTestToView, record);
                }
            }
        }
        // One bound covers all 3000 rounds, so damage that makes reading very slow fails the test
        // even if the results are right.
        QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
    }
};

QUORVALE_TEST(CommentFilesTest)
#include "CommentFilesTest.moc"
