/*
 * Checks how text taken from a PDF is made ready for Office files: cleaned characters, list marks
 * joined to their items, colours and units, font names, and line heights and counts. Most tests
 * are tables of input and expected output, with a _data method feeding the method of the same
 * name. The list test instead builds text runs and blocks by hand and passes them through
 * joinLineBlocks and then cleanText. Some resolveFont rows depend on installed fonts and are
 * skipped without them.
 */
#include "TestRegistry.h"

#include "OfficeLines.h"
#include "OfficeText.h"

#include <QFontDatabase>
#include <QTest>

using namespace OfficeExport;

namespace {

// Ignores case, so that a font listed in another spelling does not skip a row.
bool officeTestInstalled(const QString& family)
{
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

} // namespace

class OfficeTextTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("no-break space") << QString("a") + QChar(0xA0) + "b" << "a b";
        // U+FFFE is the byte-order mark with its bytes swapped; it has to vanish like U+FEFF.
        QTest::newRow("direction marks and byte-order marks")
            << QString(QChar(0x200F)) + "ab" + QChar(0x200E) + QChar(0xFEFF) + QChar(0xFFFE) << "ab";
        QTest::newRow("everything else unchanged") << "a\tb\nc &" << "a\tb\nc &";
        // Symbol fonts put their bullets in the private use area, where other fonts have no glyph.
        // U+F0B7 must become U+2022 and U+F0A7 must become U+25AA.
        QTest::newRow("the symbol fonts' bullets") << QString(QChar(0xF0B7)) + " a " + QChar(0xF0A7) + " b"
                                                   << QString(QChar(0x2022)) + " a " + QChar(0x25AA) + " b";
    }
    void cleanText()
    {
        QFETCH(QString, text);
        QTEST(OfficeExport::cleanText(text), "cleaned");
    }

    // A list's marks join the items beside them, even when the page's text
    // took the column of marks for one paragraph: one paragraph per item,
    // its mark first.
    void listMarksJoinTheirItems_data()
    {
        QTest::addColumn<bool>("oneColumn"); // the marks come as one block of three lines
        QTest::newRow("a block per mark") << false;
        QTest::newRow("the marks as one block") << true;
    }
    void listMarksJoinTheirItems()
    {
        QFETCH(bool, oneColumn);
        const QStringList items{"Budget review", "Hiring plan", "Office move"};
        QList<TextRun> runs;
        QList<TextBlock> blocks;
        TextBlock column;
        for (int i = 0; i < items.size(); ++i) {
            // The two vertical positions run in opposite directions: bounds count down the page,
            // the matrix counts up from its foot. For i = 1 the top is 116 while the matrix has y
            // = 684.
            const double top = 100 + 16 * i;
            TextRun mark;
            // Marks get even indexes and items odd ones, so i = 1 gives 2 and 3. Blocks refer to
            // their runs by these numbers, so they must stay unique.
            mark.objectIndex = 2 * i;
            mark.text = QString(QChar(0xF0B7));
            mark.fontSize = 11;
            mark.matrix = QTransform(1, 0, 0, 1, 72, 700 - 16 * i);
            mark.bounds = QRectF(72, top, 4, 11);
            // Copied from the mark, so both share the font size; only what differs is set again
            // below.
            TextRun item = mark;
            item.objectIndex = 2 * i + 1;
            item.text = items.at(i);
            item.matrix = QTransform(1, 0, 0, 1, 90, 700 - 16 * i);
            item.bounds = QRectF(90, top, 70, 11);
            runs << mark << item;
            TextBlock markBlock;
            markBlock.objects = {mark.objectIndex};
            markBlock.text = mark.text;
            markBlock.bounds = mark.bounds;
            markBlock.fontSize = 11;
            TextBlock itemBlock = markBlock;
            itemBlock.objects = {item.objectIndex};
            itemBlock.text = item.text;
            itemBlock.bounds = item.bounds;
            // The item goes in before its own mark, so a result with the mark first cannot come
            // from the input order alone.
            blocks.append(itemBlock);
            if (oneColumn) {
                column.objects.append(mark.objectIndex);
                // After three rounds the column holds three marks separated by line feeds, and its
                // bounds reach from 100 to 143.
                column.text += (i ? "\n" : "") + mark.text;
                column.bounds = column.bounds.isNull() ? mark.bounds : column.bounds.united(mark.bounds);
            } else {
                blocks.append(markBlock);
            }
        }
        if (oneColumn) {
            column.fontSize = 11;
            // Must match the loop above: three marks whose tops lie 16 apart.
            column.lines = 3;
            column.lineSpacing = 16;
            blocks.prepend(column);
        }
        QStringList joined;
        // The runs go in beside the blocks because a column block alone has only its united
        // bounds; the place of each mark is in its run.
        for (const OfficeExport::JoinedBlock& block : OfficeExport::joinLineBlocks(blocks, runs)) {
            joined.append(OfficeExport::cleanText(block.whole.text));
        }
        // Both lists are sorted, so the order of the joined blocks is left open. Their number is
        // not: a mark left over as a block of its own makes a fourth entry and fails.
        joined.sort();
        QStringList wanted;
        for (const QString& item : items) {
            wanted.append(QString(QChar(0x2022)) + ' ' + item);
        }
        wanted.sort();
        QCOMPARE(joined, wanted);
    }

    void colorHex_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("hex");
        QTest::newRow("red") << QColor(255, 0, 0) << "FF0000";
        QTest::newRow("black") << QColor(Qt::black) << "000000";
        // 1, 2 and 171 give 01, 02 and AB. Without padding the result would be too short to be a
        // colour.
        QTest::newRow("small values keep their zeros, alpha dropped") << QColor(1, 2, 171, 4) << "0102AB";
    }
    void colorHex()
    {
        QFETCH(QColor, color);
        QTEST(OfficeExport::colorHex(color), "hex");
    }

    void units_data()
    {
        QTest::addColumn<double>("points");
        QTest::addColumn<int>("twips");
        QTest::addColumn<int>("halfPoints");
        QTest::addColumn<qint64>("emu");
        // A point is 20 twips, 2 half-points and 12700 EMU, so 12 points give 240, 24 and 152400.
        QTest::newRow("whole points") << 12.0 << 240 << 24 << qint64(152400);
        // 0.025 points are 0.5 twips and 317.5 EMU, which round to 1 and 318. The half-point size
        // would be 0 and is raised to the minimum of 2.
        QTest::newRow("halves away from zero") << 0.025 << 1 << 2 << qint64(318);
        QTest::newRow("negative halves away from zero") << -0.025 << -1 << 2 << qint64(-318);
        QTest::newRow("size 0 is the smallest half-point size") << 0.0 << 0 << 2 << qint64(0);
        // Only the font size has an upper limit here: 4000 half-points are cut to 3276, while
        // twips and EMU keep their full values.
        QTest::newRow("size 2000 is the largest") << 2000.0 << 40000 << 3276 << qint64(25400000);
        // Converting a double that does not fit into an integer is undefined in C++, so the limits
        // have to apply before the conversion.
        QTest::newRow("a damaged huge number") << 1e300 << INT_MAX << 3276 << qint64(1e15);
    }
    void units()
    {
        QFETCH(double, points);
        QTEST(twips(points), "twips");
        QTEST(halfPoints(points), "halfPoints");
        QTEST(emu(points), "emu");
    }

    void fontFamily_data()
    {
        QTest::addColumn<QString>("pdfName");
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        // Three things come off one name: the six-capital tag with its plus sign, the MT ending
        // and the style, which is reported through bold.
        QTest::newRow("subset tag, style and MT") << "ABCDEF+Arial-BoldMT" << "Arial" << true << false;
        QTest::newRow("Helvetica oblique") << "Helvetica-Oblique" << "Arial" << false << true;
        QTest::newRow("Courier") << "Courier" << "Courier New" << false << false;
        QTest::newRow("Times roman") << "Times-Roman" << "Times New Roman" << false << false;
        // Light is neither bold nor italic, so it would be lost if it did not stay in the family
        // name.
        QTest::newRow("light style joins the family") << "Calibri-Light" << "Calibri Light" << false << false;
        // The split falls between a small letter and a capital, so "UI" stays whole. Semibold has
        // only the bold flag to go to.
        QTest::newRow("words split at case changes") << "SegoeUI-Semibold" << "Segoe UI" << true << false;
        QTest::newRow("style alone") << "-Bold" << "Calibri" << true << false;
        QTest::newRow("empty name") << "" << "Calibri" << false << false;
        QTest::newRow("PSMT cut, Roman kept") << "TimesNewRomanPSMT" << "Times New Roman" << false << false;
        QTest::newRow("PS cut before the style")
            << "TimesNewRomanPS-BoldItalicMT" << "Times New Roman" << true << true;
        QTest::newRow("comma before the style") << "Arial,BoldItalic" << "Arial" << true << true;
        QTest::newRow("style words inside the name removed")
            << "Garamond Bold" << "Garamond" << true << false;
        QTest::newRow("narrow joins, regular goes")
            << "ArialNarrow-Regular" << "Arial Narrow" << false << false;
        // Cutting MT here would leave just "X".
        QTest::newRow("short name keeps its ending") << "XMT" << "XMT" << false << false;
        // Only capitals make a subset tag, so nothing is removed, not even the plus sign.
        QTest::newRow("lower-case tag is part of the name") << "abcdef+Foo" << "abcdef+Foo" << false << false;
        QTest::newRow("black counts as bold") << "Arial-Black" << "Arial" << true << false;
    }
    void fontFamily()
    {
        QFETCH(QString, pdfName);
        // Both answers are written in every case.
        bool bold = true;
        bool italic = true;
        QTEST(OfficeExport::fontFamily(pdfName, &bold, &italic), "family");
        QTEST(bold, "bold");
        QTEST(italic, "italic");
    }

    void resolveFont_data()
    {
        QTest::addColumn<QString>("pdfName");
        // Names a font that must be installed for the row to mean anything; empty where the row
        // can run on any machine.
        QTest::addColumn<QString>("needs");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QStringList>("replaced");
        QTest::newRow("unknown family") << "Foo Bar" << "" << "Arial" << QStringList{"Foo Bar -> Arial"};
        QTest::newRow("Windows family through its stand-in")
            << "ArialMT" << "Liberation Sans" << "Arial" << QStringList{};
        QTest::newRow("another Windows family")
            << "Consolas-Bold" << "DejaVu Sans Mono" << "Consolas" << QStringList{};
        // The answer takes the installed spelling, not the one from the PDF.
        QTest::newRow("installed under another case")
            << "dejavu sans" << "DejaVu Sans" << "DejaVu Sans" << QStringList{};
        // Splitting at case changes gives "Deja Vu Serif", which is not a family; joining the
        // first two words finds "DejaVu Serif".
        QTest::newRow("installed once two words are joined") << "DejaVuSerif-Bold" << "DejaVu Serif"
                                                             << "DejaVu Serif" << QStringList{};
        QTest::newRow("monospaced by name")
            << "QuorvaleMono" << "" << "Courier New" << QStringList{"Quorvale Mono -> Courier New"};
        QTest::newRow("serif by name")
            << "QuorvaleSerif" << "" << "Times New Roman" << QStringList{"Quorvale Serif -> Times New Roman"};
        // The name contains "Serif" as well, so the sans serif rule has to win over the serif one.
        QTest::newRow("sans serif by name")
            << "QuorvaleSansSerif" << "" << "Arial" << QStringList{"Quorvale Sans Serif -> Arial"};
        // Nothing in this name says serif, so the old style itself has to be recognised.
        QTest::newRow("old style by name") << "QuorvaleGaramond" << "" << "Times New Roman"
                                           << QStringList{"Quorvale Garamond -> Times New Roman"};
    }
    void resolveFont()
    {
        QFETCH(QString, pdfName);
        QFETCH(QString, needs);
        if (!needs.isEmpty() && !officeTestInstalled(needs)) {
            // Skips only the current row; the other rows still run.
            QSKIP("the setup's fonts are not installed");
        }
        QStringList replaced;
        bool bold = false;
        bool italic = false;
        // A second block in the same font adds nothing to the list.
        QTEST(OfficeExport::resolveFont(pdfName, &bold, &italic, &replaced), "family");
        QTEST(OfficeExport::resolveFont(pdfName, &bold, &italic, &replaced), "family");
        QTEST(replaced, "replaced");
        // The list is optional: with nullptr the family is the same and nothing is recorded.
        QTEST(OfficeExport::resolveFont(pdfName, &bold, &italic, nullptr), "family");
    }

    void lineHeightIsAtLeast117PercentAndScalesWithTheSize()
    {
        const double ten = lineHeight(QStringLiteral("DejaVu Sans"), 10, false, false);
        // 117 % of size 10 is 11.7. The upper bound of 20 catches a height left in some larger
        // unit.
        QVERIFY(ten >= 11.7);
        QVERIFY(ten < 20);
        QCOMPARE(lineHeight(QStringLiteral("DejaVu Sans"), 20, false, false), 2 * ten);
        // QCOMPARE allows a relative error on doubles, which is none at all against 0.0, so the
        // result must be exactly zero.
        QCOMPARE(lineHeight(QStringLiteral("DejaVu Sans"), 0, false, false), 0.0);
    }

    void layoutFontIsTenTimesTheSizeInPixels_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<int>("pixels");
        QTest::newRow("regular") << 12.0 << false << false << 120;
        // 10.25 times 10 is 102.5, which rounds up to 103.
        QTest::newRow("bold italic, half rounded up") << 10.25 << true << true << 103;
        // 0.01 times 10 rounds to 0, but Qt accepts only pixel sizes above zero, so 1 is the
        // floor.
        QTest::newRow("tiny stays one pixel") << 0.01 << false << false << 1;
    }
    void layoutFontIsTenTimesTheSizeInPixels()
    {
        QFETCH(double, size);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        const QFont font = layoutFont(QStringLiteral("DejaVu Sans"), size, bold, italic);
        QTEST(font.pixelSize(), "pixels");
        QCOMPARE(font.weight(), bold ? QFont::Bold : QFont::Normal);
        QCOMPARE(font.italic(), italic);
        QCOMPARE(font.family(), QStringLiteral("DejaVu Sans"));
    }

    void countLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("least");
        QTest::addColumn<int>("most");
        QTest::newRow("empty text is one line") << "" << 100.0 << 1 << 1;
        // The empty part between the two line feeds takes a line of its own, so the count is 1 + 1
        // + 1.
        QTest::newRow("three parts, the middle one empty") << "one\n\nthree" << 400.0 << 3 << 3;
        QTest::newRow("short line on a wide page") << "A short line" << 400.0 << 1 << 1;
        // Where the lines break depends on the font metrics of the machine, so the row gives a
        // range instead of one number.
        QTest::newRow("long text in a narrow column")
            << "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor." << 60.0 << 4
            << 20;
        // With no width each word needs at least its own line, hence 2. The text has 9 characters,
        // so one line for each is the most there can be.
        QTest::newRow("no width still lays words out") << "two words" << 0.0 << 2 << 9;
    }
    void countLines()
    {
        QFETCH(QString, text);
        QFETCH(double, width);
        QFETCH(int, least);
        QFETCH(int, most);
        const int lines =
            OfficeExport::countLines(text, QStringLiteral("DejaVu Sans"), 10, false, false, width);
        QVERIFY2(lines >= least && lines <= most, qPrintable(QString::number(lines)));
    }
};

QUORVALE_TEST(OfficeTextTest)
#include "OfficeTextTest.moc"
