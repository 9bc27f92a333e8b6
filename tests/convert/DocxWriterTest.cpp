/*
 * Checks the Word writer by building small pages in memory, writing them into a real .docx and
 * reading word/document.xml back out of the package. write() and writeOne() make that round trip
 * and leave the file's path in m_path, so a test that also looks at media entries or relationships
 * has to do so before it writes again. Expected strings are in the format's units: a point is 20
 * twips, 2 half-points or 12700 EMU. Tab stops and indents count from margins that follow the
 * content's bounds, so moving a block in a test can shift them too.
 */
#include "TestRegistry.h"

#include "ContentFixtures.h"
#include "DocxWriter.h"
#include "OfficeFixtures.h"
#include "OfficePackageReader.h"
#include "TestEngine.h"
#include "TestPdf.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace OfficeExport;

namespace {

// The rect is in page points with y growing downwards, like the blocks' bounds, so a picture at y
// 200 lies between blocks at 100 and 300. The data holds an encoded image file, and the suffix
// names its format without a dot.
PlacedPicture docxTestPicture(const QRectF& rect, const QByteArray& data, const QString& suffix)
{
    PlacedPicture picture;
    picture.data = data;
    picture.suffix = suffix;
    picture.rect = rect;
    return picture;
}

// A photograph-like picture and a drawing, as files.
QByteArray docxTestJpeg()
{
    // The 120 by 80 pixels don't decide how large the picture appears: the tests expect extents
    // worked out from the rect they give with it.
    return OfficeFixtures::encoded(OfficeFixtures::photo({120, 80}), "JPEG");
}

QByteArray docxTestPng()
{
    return OfficeFixtures::encoded(OfficeFixtures::drawing({60, 40}), "PNG");
}

// What lies between <w:body> and the last page's section properties.
QString docxBodyOf(const QString& document)
{
    // 8 is the length of "<w:body>", so the result starts right after the tag.
    const qsizetype start = document.indexOf(QStringLiteral("<w:body>")) + 8;
    // Searching from the end keeps the section properties of earlier pages in the result, because
    // those sit inside paragraphs. The document needs at least one page, or there is no w:sectPr
    // to stop at.
    return document.mid(start, document.lastIndexOf(QStringLiteral("<w:sectPr>")) - start);
}

// The cast gives QCOMPARE and QTEST an int to set against int values, as they need both sides to
// have the same type. Pieces are passed with their closing bracket so that "<w:p>" doesn't count
// "<w:pPr>" as well.
int docxCount(const QString& text, const QString& piece)
{
    return int(text.count(piece));
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table of rows its
// namesake is run with, once per row. QFETCH reads a column of the current row, and QTEST compares
// a value with one.
class DocxWriterTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Raised before each write, so the packages are out-1.docx, out-2.docx and so on, and a test's
    // row doesn't overwrite the file of the row before.
    int m_files = 0;
    QString m_path;

    // Writes the pages into a new package; the text of word/document.xml.
    QString write(DocxWriter& writer, const QList<Page>& pages)
    {
        m_path = m_dir.filePath(QStringLiteral("out-%1.docx").arg(++m_files));
        // The FileForWriting temporary lives until the end of this condition, so it is gone before
        // the first page is added.
        if (!writer.open(OfficeFixtures::FileForWriting(m_path).fd(), m_path, QStringLiteral("Test"))) {
            qWarning("could not open %s", qPrintable(m_path));
            return {};
        }
        for (const Page& page : pages) {
            writer.addPage(page);
        }
        // finish() has to succeed before the package is read back. On failure the warning carries
        // the zip's error, and the empty text makes the caller's checks for expected markup fail.
        if (!writer.finish()) {
            qWarning("could not finish: %s", qPrintable(writer.zip.error));
            return {};
        }
        return QString::fromUtf8(OfficePackageReader::part(OfficePackageReader::read(m_path),
                                                           QStringLiteral("word/document.xml")));
    }
    // Writes a single page. A caller that wants the totals afterwards (paragraphs, pictures,
    // pages) passes its own writer as counts; keepDrawings then has no effect, because that writer
    // was already built with its own setting.
    QString writeOne(const Page& page, bool keepDrawings = false, DocxWriter* counts = nullptr)
    {
        DocxWriter own(keepDrawings);
        DocxWriter& writer = counts ? *counts : own;
        return write(writer, {page});
    }

private slots:
    // Sizes are written in twips: 842 x 595 points become 16840 x 11900. The orient attribute is
    // expected where the width is greater than the height, so a square page goes without it.
    void pageSizeAndOrientation_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QString>("pgSz");
        QTest::newRow("landscape A4")
            << QSizeF(842, 595) << "<w:pgSz w:w=\"16840\" w:h=\"11900\" w:orient=\"landscape\"/>";
        QTest::newRow("portrait A4") << QSizeF(595, 842) << "<w:pgSz w:w=\"11900\" w:h=\"16840\"/>";
        QTest::newRow("square") << QSizeF(500, 500) << "<w:pgSz w:w=\"10000\" w:h=\"10000\"/>";
        // A negative size stands for none, and the page becomes 612 x 792 points, which is 12240 x
        // 15840 twips.
        QTest::newRow("no size from the document is a Letter page")
            << QSizeF(-1, -1) << "<w:pgSz w:w=\"12240\" w:h=\"15840\"/>";
    }
    void pageSizeAndOrientation()
    {
        QFETCH(QSizeF, size);
        QFETCH(QString, pgSz);
        const QString document =
            writeOne(OfficeFixtures::page(size, {OfficeFixtures::block("Text", {100, 100, 40, 12})}));
        QVERIFY2(document.contains(pgSz), qPrintable(document));
    }

    // Blank text counts as no content, so there are no bounds to take margins from and all four
    // are 72 points, 1440 twips. The body still gets one paragraph.
    void anEmptyPageHasInchMarginsAndOneEmptyParagraph()
    {
        DocxWriter writer(true);
        Page page = OfficeFixtures::page({612, 792}, {OfficeFixtures::block("   ", {10, 10, 50, 12})});
        // One pixel cut from the drawing's corner makes a page picture with nothing on it. The
        // writer is told to keep drawings, yet no picture is expected, so a blank background is
        // dropped.
        page.background = OfficeFixtures::drawing({10, 10}).copy(0, 0, 1, 1); // white
        const QString document = writeOne(page, true, &writer);
        // Comparing from <w:body> to the end of the document shows that nothing else was written,
        // neither a run nor a drawing.
        QVERIFY2(document.endsWith(QStringLiteral(
                     "<w:body><w:p><w:pPr></w:pPr></w:p><w:sectPr><w:type w:val=\"nextPage\"/>"
                     "<w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
                     "w:bottom=\"1440\" w:left=\"1440\" w:header=\"0\" w:footer=\"0\" w:gutter=\"0\"/>"
                     "</w:sectPr></w:body></w:document>")),
                 qPrintable(document));
        QCOMPARE(writer.paragraphs, 0);
        QCOMPARE(writer.pictures, 0);
        QCOMPARE(writer.pages, 1);
    }

    void marginsFollowTheContent_data()
    {
        QTest::addColumn<QRectF>("bounds");
        QTest::addColumn<QString>("margins");
        // The content leaves 10 points on every side (612 - 602 and 792 - 782 at the far edges).
        // The margins stop at their lower limits: 18 points, 360 twips, at the top and sides and
        // 12 points, 240 twips, at the bottom.
        QTest::newRow("10 points in: the smallest margins")
            << QRectF(10, 10, 592, 772) << "w:top=\"360\" w:right=\"360\" w:bottom=\"240\" w:left=\"360\"";
        // A small block in the middle leaves 300 points on every side. The upper limits apply: 144
        // points, 2880 twips, at the top and sides and 72 points, 1440 twips, at the bottom.
        QTest::newRow("300 points in: the largest margins")
            << QRectF(300, 300, 12, 12)
            << "w:top=\"2880\" w:right=\"2880\" w:bottom=\"1440\" w:left=\"2880\"";
        // Left is 73 - 1 = 72 points, and right is 612 - 539 - 1 = 72, both 1440 twips. Top is 92
        // - 2 = 90 points, 1800 twips. The gap below is 792 - 692 = 100 points, and half of it
        // gives 1000 twips.
        QTest::newRow("in between: one point off the sides, two off the top, half the bottom gap")
            << QRectF(73, 92, 466, 600)
            << "w:top=\"1800\" w:right=\"1440\" w:bottom=\"1000\" w:left=\"1440\"";
    }
    void marginsFollowTheContent()
    {
        QFETCH(QRectF, bounds);
        QFETCH(QString, margins);
        const QString document =
            writeOne(OfficeFixtures::page({612, 792}, {OfficeFixtures::block("x", bounds, 10, 1)}));
        QVERIFY2(document.contains(QStringLiteral("<w:pgMar ") + margins), qPrintable(document));
    }

    void blocksSideBySideShareOneParagraphWithTabStops_data()
    {
        QTest::addColumn<bool>("longerLineBelow");
        QTest::addColumn<QString>("tabs");
        // Tab positions count from the left margin, which is 72 - 1 = 71 points. The "3" starts at
        // 300, so its stop is (300 - 71) x 20 = 4580. The price ends at 530, the content's right
        // edge, and gets a right-aligned stop there: (530 - 71) x 20 = 9180.
        QTest::newRow("the last ends at the content's right edge")
            << false
            << "<w:tabs><w:tab w:val=\"left\" w:pos=\"4580\"/><w:tab w:val=\"right\" "
               "w:pos=\"9180\"/></w:tabs>";
        // The line below reaches 560, so the price no longer ends at the content's edge. Its stop
        // is a left one at its start instead: (500 - 71) x 20 = 8580.
        QTest::newRow("the content reaches further right")
            << true
            << "<w:tabs><w:tab w:val=\"left\" w:pos=\"4580\"/><w:tab w:val=\"left\" "
               "w:pos=\"8580\"/></w:tabs>";
    }
    void blocksSideBySideShareOneParagraphWithTabStops()
    {
        QFETCH(bool, longerLineBelow);
        // The "3" is a point lower and a point less high than its neighbours. A row is expected
        // all the same, so the blocks' tops needn't be equal.
        QList<TextBlock> blocks = {OfficeFixtures::block("Widget", {72, 100, 38, 12}),
                                   OfficeFixtures::block("3", {300, 101, 6, 11}),
                                   OfficeFixtures::block("$4.00", {500, 100, 30, 12})};
        if (longerLineBelow) {
            blocks.append(OfficeFixtures::block("A longer line below the row", {72, 130, 488, 12}));
        }
        DocxWriter writer(false);
        const QString body = docxBodyOf(writeOne(OfficeFixtures::page({612, 792}, blocks), false, &writer));
        QFETCH(QString, tabs);
        QVERIFY2(body.contains(tabs), qPrintable(body));
        QCOMPARE(docxCount(body, "<w:p>"), longerLineBelow ? 2 : 1);
        QCOMPARE(docxCount(body, "<w:tab/>"), 2);
        // The brackets around the 3 keep the search from finding a digit inside an attribute
        // value.
        QVERIFY(body.indexOf("Widget") < body.indexOf(">3<") && body.indexOf(">3<") < body.indexOf("$4.00"));
        // The counter goes by blocks here, not by w:p elements: the three blocks of the row count
        // as three although they share one paragraph.
        QCOMPARE(writer.paragraphs, longerLineBelow ? 4 : 3);
    }

    // Block A runs from 72 to 200 points on its line.
    void blocksThatDoNotFormARow_data()
    {
        QTest::addColumn<TextBlock>("second");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("paragraphs");
        // B starts at 190, 10 points before A ends, so it can't follow A on the line and gets a
        // paragraph of its own.
        QTest::newRow("overlapping") << OfficeFixtures::block("B", {190, 100, 100, 12}) << 0 << 2;
        // A block that starts where the line's text before it ends continues
        // it: one paragraph, no tab.
        QTest::newRow("within one point") << OfficeFixtures::block("B", {200.5, 100, 100, 12}) << 0 << 1;
        // A gap of 3 points is still the space between two words, so B joins A's text without a
        // tab stop.
        QTest::newRow("a word's gap apart") << OfficeFixtures::block("B", {203, 100, 100, 12}) << 0 << 1;
        // B starts 9.5 points after A's end at 200. That is too wide for a space between words, so
        // the two become cells of a row, still in one paragraph but parted by a tab.
        QTest::newRow("over three quarters of the size apart")
            << OfficeFixtures::block("B", {209.5, 100, 100, 12}) << 1 << 1;
        // A block of two lines can't stand in a tabbed line, even with its first line level with
        // A.
        QTest::newRow("a two-line block") << OfficeFixtures::block("B\nC", {300, 100, 100, 24}, 10, 2) << 0 << 2;
        // A's centre is at 106 and B's at 110.9. With the next row, at 110.7, this puts the limit
        // for sharing a line between 4.7 and 4.9 points for blocks 12 points high.
        QTest::newRow("centres too far apart") << OfficeFixtures::block("B", {300, 104.9, 100, 12}) << 0 << 2;
        QTest::newRow("centres close enough") << OfficeFixtures::block("B", {300, 104.7, 100, 12}) << 1 << 1;
    }
    void blocksThatDoNotFormARow()
    {
        QFETCH(TextBlock, second);
        const QString body = docxBodyOf(writeOne(
            OfficeFixtures::page({612, 792}, {OfficeFixtures::block("A", {72, 100, 128, 12}), second})));
        QTEST(docxCount(body, "<w:tabs>"), "rows");
        QTEST(docxCount(body, "<w:p>"), "paragraphs");
    }

    // Rows of blocks at 72, 200 and 330 points, 10 points high, each given by
    // its top and how many lines its first cell holds (size 10).
    void rowsUnderEachOtherBecomeTables_data()
    {
        QTest::addColumn<QList<double>>("tops");
        QTest::addColumn<QList<int>>("lines");
        QTest::addColumn<int>("tables");
        QTest::addColumn<int>("tableRows");
        // Each row's first cell ends 10 points above the next row (100 + 12 = 112, then 122), near
        // enough for one table.
        QTest::newRow("single lines") << QList<double>{100, 122, 144} << QList<int>{1, 1, 1} << 1 << 3;
        // The second row's first cell is 24 points high and ends at 146, so the third row at 156
        // keeps the same 10-point gap. The gap is measured from the tallest cell, not from top to
        // top.
        QTest::newRow("a first cell over two lines")
            << QList<double>{100, 122, 156} << QList<int>{1, 2, 1} << 1 << 3;
        // This row and the next fix the limit on a wrapped cell: six lines still make a table row,
        // seven don't. Without the second row the first one stands alone, and a single row makes
        // no table either.
        QTest::newRow("a first cell over six lines") << QList<double>{100, 122} << QList<int>{1, 6} << 1 << 2;
        QTest::newRow("a cell of seven lines is a paragraph")
            << QList<double>{100, 122} << QList<int>{1, 7} << 0 << 0;
        QTest::newRow("a wrapped row alone") << QList<double>{100} << QList<int>{2} << 0 << 0;
        // The second row ends at 134 and the third starts at 175, 41 points lower. The rows split
        // into two tables of two rows each.
        QTest::newRow("a wide gap starts another table")
            << QList<double>{100, 122, 175, 197} << QList<int>{1, 1, 1, 1} << 2 << 4;
        // The first row ends at 112 and the next starts at 143. The gap of 31 points is just over
        // three times the text size of 10, so neither row finds a partner.
        QTest::newRow("over three sizes apart") << QList<double>{100, 143} << QList<int>{1, 1} << 0 << 0;
    }
    void rowsUnderEachOtherBecomeTables()
    {
        QFETCH(QList<double>, tops);
        QFETCH(QList<int>, lines);
        QList<TextBlock> blocks;
        for (qsizetype r = 0; r < tops.size(); ++r) {
            const int n = lines.at(r);
            QStringList text;
            for (int l = 0; l < n; ++l) {
                text.append(QStringLiteral("Cell %1 line %2").arg(r).arg(l));
            }
            // Only the first cell wraps. Its height grows by 12 points a line, while the other two
            // cells stay one line high at the row's top.
            blocks.append(OfficeFixtures::block(text.join(QLatin1Char('\n')), {72, tops.at(r), 90, 12.0 * n}, 10, n));
            blocks.append(OfficeFixtures::block(QStringLiteral("Owner %1").arg(r), {200, tops.at(r), 40, 10}));
            blocks.append(OfficeFixtures::block(QStringLiteral("Due %1").arg(r), {330, tops.at(r), 30, 10}));
        }
        const QString body = docxBodyOf(writeOne(OfficeFixtures::page({612, 792}, blocks)));
        QTEST(docxCount(body, "<w:tbl>"), "tables");
        QTEST(docxCount(body, "<w:tr>"), "tableRows");
        // Every cell's text is written once, a wrapped cell's lines in order.
        for (const TextBlock& block : std::as_const(blocks)) {
            // With the brackets on both sides a line matches as the whole text of an element. A
            // count of 1 shows that it was neither lost nor written both in the table and as a
            // paragraph.
            for (const QString& line : block.text.split(QLatin1Char('\n'))) {
                QCOMPARE(docxCount(body, QLatin1Char('>') + line + QLatin1Char('<')), 1);
            }
        }
    }

    // "This has a bold word in it": the model cut the line at the bold word
    // into three blocks, the last running on to a second line. Together they
    // are one paragraph, in their order, each in its own style.
    void blocksContinuingALineAreOneParagraph_data()
    {
        QTest::addColumn<bool>("withRuns"); // the page's runs tell where the lines start and end
        QTest::addColumn<QString>("text");  // the runs' texts, bold ones between stars
        // The gaps between the blocks, 132 to 135 and 161 to 164, become spaces. Each space goes
        // to the end of the piece before it, which is why it stands inside the stars after "bold".
        QTest::newRow("single lines, by their bounds")
            << false << "This has a *bold *word in it.";
        QTest::newRow("a piece running on, by its runs")
            << true << "This has a *bold *word in it and goes on to the next line too.";
    }
    void blocksContinuingALineAreOneParagraph()
    {
        QFETCH(bool, withRuns);
        TextBlock before = OfficeFixtures::block("This has a", {72, 100, 60, 12});
        before.objects = {0};
        TextBlock bold = OfficeFixtures::block("bold", {135, 100, 26, 12});
        bold.fontName = QStringLiteral("Helvetica-Bold");
        bold.objects = {1};
        TextBlock after = OfficeFixtures::block("word in it.", {164, 100, 60, 12});
        after.objects = {2};
        Page page = OfficeFixtures::page({612, 792}, {before, bold, after});
        if (withRuns) {
            // Over two lines the block's bounds start at 72, the left edge of its second line, so
            // they no longer show that it continues after "bold". The runs do: object 2 starts at
            // 161, where the bold run ends.
            after = OfficeFixtures::block("word in it and goes\non to the next line too.", {72, 100, 300, 26}, 12, 2);
            after.objects = {2, 3};
            page.blocks = {before, bold, after};
            const auto run = [](int object, const QString& text, const QRectF& bounds) {
                TextRun made;
                // The object index ties a run to the block that lists the same number in its
                // objects.
                made.objectIndex = object;
                made.text = text;
                made.bounds = bounds;
                return made;
            };
            page.runs = {run(0, "This has a ", {72, 100, 63, 12}), run(1, "bold", {135, 100, 26, 12}),
                         run(2, " word in it and goes", {161, 100, 211, 12}),
                         run(3, "on to the next line too.", {72, 114, 290, 12})};
        }
        DocxWriter writer(false);
        const QString body = docxBodyOf(writeOne(page, false, &writer));
        QCOMPARE(docxCount(body, "<w:p>"), 1);
        QCOMPARE(docxCount(body, "<w:tab/>"), 0);
        // The line end inside the last block is only where the text wrapped, so it turns into a
        // space ("goes on") rather than a break.
        QCOMPARE(docxCount(body, "<w:br/>"), 0);
        // Joined pieces count as a single paragraph, unlike the cells of a tabbed row.
        QCOMPARE(writer.paragraphs, 1);
        QString text;
        // Captures a run's properties and its text separately, so that the style can be checked
        // per piece. Runs without text, such as a tab or a break, don't match.
        static const QRegularExpression runs(QStringLiteral("<w:r>(<w:rPr>.*?</w:rPr>)<w:t xml:space=\"preserve\">(.*?)</w:t></w:r>"));
        for (const QRegularExpressionMatch& match : runs.globalMatch(body)) {
            const bool isBold = match.captured(1).contains("<w:b/>");
            text += isBold ? "*" + match.captured(2) + "*" : match.captured(2);
        }
        QTEST(text, "text");
    }

    // The gap from 62 to 2262 is 2200 points, or 44000 twips, and the spacing is cut to 31680,
    // which is 1584 points. Cutting it must not send the page to the layout with frames, as the
    // last check shows.
    void spaceBeforeStopsAt31680Twips()
    {
        const QString body = docxBodyOf(writeOne(
            OfficeFixtures::page({612, 2600}, {OfficeFixtures::block("Top", {72, 50, 40, 12}),
                                               OfficeFixtures::block("Bottom", {72, 2262, 40, 12})})));
        QVERIFY2(body.contains("<w:spacing w:before=\"31680\""), qPrintable(body));
        QVERIFY(!body.contains("<w:framePr"));
    }

    void runProperties_data()
    {
        QTest::addColumn<TextBlock>("block");
        QTest::addColumn<QString>("properties");
        // A size of 0 and an invalid colour stand for a block whose style is unknown. They fall
        // back to 11 points, written as 22 half-points, and to black.
        TextBlock zero = OfficeFixtures::block("x", {72, 72, 10, 10}, 0);
        zero.color = QColor();
        // 2000 points would be 4000 half-points; the size is cut to 3276, which is 1638 points.
        // The six letters and plus sign that mark an embedded subset must not reach the font name,
        // and the bold and italic in the name become properties of their own.
        TextBlock huge = OfficeFixtures::block("x", {72, 72, 10, 10}, 2000);
        huge.fontName = QStringLiteral("ABCDEF+Arial-BoldItalicMT");
        huge.color = QColor(255, 0, 0);
        huge.rtl = true;
        QTest::newRow("size 0 and no colour")
            << zero
            << "<w:rPr><w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:cs=\"Arial\" w:eastAsia=\"Arial\"/>"
               "<w:color w:val=\"000000\"/><w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/></w:rPr>";
        QTest::newRow("huge, bold italic, red, right to left")
            << huge
            << "<w:rPr><w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:cs=\"Arial\" w:eastAsia=\"Arial\"/>"
               "<w:b/><w:bCs/><w:i/><w:iCs/><w:color w:val=\"FF0000\"/><w:sz w:val=\"3276\"/>"
               "<w:szCs w:val=\"3276\"/><w:rtl/></w:rPr>";
    }
    void runProperties()
    {
        QFETCH(TextBlock, block);
        // runProperties() needs no open package, so the test calls it directly. It also hands back
        // the size it wrote, in half-points, through its second argument.
        DocxWriter writer(false);
        int half = 0;
        QTEST(writer.runProperties(block, &half), "properties");
        QCOMPARE(half, block.fontSize > 0 ? 3276 : 22);
    }

    void alignmentAndDirection_data()
    {
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<QString>("jc");
        QTest::newRow("left") << false << 0 << "left";
        QTest::newRow("centred") << false << 1 << "center";
        QTest::newRow("right") << false << 2 << "right";
        // In a right-to-left paragraph Word takes left and right the other way round, so text at
        // the page's left is written as "right". Centring is the same in both directions.
        QTest::newRow("right to left, left-aligned") << true << 0 << "right";
        QTest::newRow("right to left, centred") << true << 1 << "center";
        QTest::newRow("right to left, right-aligned") << true << 2 << "left";
    }
    void alignmentAndDirection()
    {
        QFETCH(bool, rtl);
        QFETCH(int, alignment);
        QFETCH(QString, jc);
        TextBlock block = OfficeFixtures::block("abc", {300, 100, 100, 12}, 12);
        block.rtl = rtl;
        block.alignment = alignment;
        const QString body = docxBodyOf(writeOne(OfficeFixtures::page({612, 792}, {block})));
        QVERIFY2(body.contains(QStringLiteral("<w:jc w:val=\"%1\"/>").arg(jc)), qPrintable(body));
        // Margins 144 on both sides: 324 points of room, the block 156 in,
        // and 100 + 0.6 x 12 points wide.
        QVERIFY2(body.contains(rtl ? "<w:ind w:left=\"1216\" w:right=\"3120\"/>"
                                   : "<w:ind w:left=\"3120\" w:right=\"1216\"/>"),
                 qPrintable(body));
        QCOMPARE(body.contains("<w:bidi/>"), rtl);
        QCOMPARE(body.contains("<w:rtl/>"), rtl);
    }

    void linesBecomeBreaksInOneParagraph()
    {
        // Covers three things in one block: characters that XML needs escaped, a line end that
        // becomes w:br within the paragraph, and a no-break space that comes out as a plain one.
        TextBlock block = OfficeFixtures::block(QString("First & <line>\nSecond") + QChar(0xA0) + "line",
                                                {72, 100, 200, 26}, 10, 2);
        // 14 points between lines are written as 280 twips, as a minimum, so larger text can still
        // make a line higher.
        block.lineSpacing = 14;
        const QString body = docxBodyOf(writeOne(OfficeFixtures::page({612, 792}, {block})));
        QVERIFY2(body.contains(QRegularExpression(
                     "<w:t xml:space=\"preserve\">First &amp; "
                     "&lt;line&gt;</w:t></w:r><w:r><w:rPr>.*</w:rPr><w:br/>"
                     "</w:r><w:r><w:rPr>.*</w:rPr><w:t xml:space=\"preserve\">Second line</w:t>")),
                 qPrintable(body));
        QVERIFY(body.contains("w:line=\"280\" w:lineRule=\"atLeast\""));
    }

    // In a Word document each section but the last keeps its properties in its final paragraph,
    // and the last section's close the body. Two pages of different sizes show both places, and
    // that each page keeps its own size and margins.
    void twoPagesChainTheirSections()
    {
        DocxWriter writer(false);
        const QString document = write(
            writer, {OfficeFixtures::page({612, 792}, {OfficeFixtures::block("One", {72, 72, 30, 12}),
                                                       OfficeFixtures::block("Two", {72, 100, 30, 12})}),
                     OfficeFixtures::page({842, 595}, {OfficeFixtures::block("Three", {72, 72, 30, 12})})});
        QCOMPARE(writer.pages, 2);
        QCOMPARE(docxCount(document, "<w:sectPr>"), 2);
        // The first page's properties close the w:pPr of its last paragraph.
        static const QRegularExpression first(
            "<w:jc w:val=\"left\"/><w:sectPr><w:type w:val=\"nextPage\"/><w:pgSz w:w=\"12240\" "
            "w:h=\"15840\"/>"
            "<w:pgMar [^>]*/></w:sectPr></w:pPr><w:r><w:rPr>.*?</w:rPr><w:t "
            "xml:space=\"preserve\">Two</w:t>");
        QVERIFY2(document.contains(first), qPrintable(document));
        // The second page is 842 x 595 with content from 72 to 102 and from 72 to 84. Left is 71
        // and top 70 points; the gaps at the right and below, 740 and 511 points, run into the
        // limits of 144 and 72.
        QVERIFY(document.endsWith(
            QStringLiteral("w:orient=\"landscape\"/><w:pgMar w:top=\"1400\" w:right=\"2880\" "
                           "w:bottom=\"1440\" w:left=\"1420\" w:header=\"0\" w:footer=\"0\" "
                           "w:gutter=\"0\"/></w:sectPr></w:body></w:document>")));
    }

    // With no page added there are no section properties either, and the package must still finish
    // with well-formed XML.
    void aDocumentWithoutPagesHasAnEmptyBody()
    {
        DocxWriter writer(false);
        const QString document = write(writer, {});
        QVERIFY(document.endsWith(QStringLiteral("<w:body></w:body></w:document>")));
        QCOMPARE(OfficePackageReader::xmlError(document.toUtf8()), QString());
    }

    void picturesStandBeforeTheTextBelowThem()
    {
        DocxWriter writer(false);
        Page page = OfficeFixtures::page({612, 792}, {OfficeFixtures::block("Above", {72, 100, 40, 12}),
                                                      OfficeFixtures::block("Below", {72, 300, 40, 12})});
        // Listed out of order on purpose. By their tops the wide picture at 600 comes last, and
        // the small one at 299.5 stands just before "Below" at 300.
        page.pictures = {docxTestPicture({72, 200, 100, 50}, docxTestJpeg(), "jpg"),
                         docxTestPicture({72, 600, 1000, 100}, docxTestPng(), "png"),
                         docxTestPicture({300, 299.5, 20, 20}, docxTestPng(), "png")};
        // The writer doesn't keep drawings, so this page picture must be neither counted nor
        // anchored.
        page.background = OfficeFixtures::drawing({612, 792});
        const QString body = docxBodyOf(writeOne(page, false, &writer));
        QCOMPARE(writer.pictures, 3);
        QCOMPARE(writer.paragraphs, 2);
        // Pictures are numbered in the order they are laid out.
        const QList<qsizetype> order = {body.indexOf("Above"), body.indexOf("name=\"Picture 1\""),
                                        body.indexOf("name=\"Picture 2\""), body.indexOf("Below"),
                                        body.indexOf("name=\"Picture 3\"")};
        QVERIFY2(order.first() >= 0 && std::is_sorted(order.cbegin(), order.cend()), qPrintable(body));
        QVERIFY(!body.contains("<wp:anchor"));
        // 100 x 50 points at 12700 EMU each.
        QVERIFY(body.contains("<wp:extent cx=\"1270000\" cy=\"635000\"/>"));
        // The wide picture shrinks to the text width (content 72..1072 gives
        // margins 71 and 18: 523 points, 522 after its indent), keeping its
        // proportions.
        QVERIFY2(body.contains("<wp:extent cx=\"6629400\" cy=\"662940\"/>"), qPrintable(body));
        QVERIFY(body.contains("<a:blip r:embed=\"rIdImg1\"/>"));
    }

    // With drawings kept, the page picture is anchored behind the text and already shows the
    // page's own picture. That one is therefore not written inline as well, and the count stays at
    // 1.
    void keptDrawingsLieBehindTheText()
    {
        DocxWriter writer(true);
        Page page = OfficeFixtures::page({612, 792}, {OfficeFixtures::block("Text", {72, 100, 40, 12})});
        page.pictures = {docxTestPicture({72, 200, 100, 50}, docxTestJpeg(), "jpg")};
        page.background = OfficeFixtures::drawing({612, 792});
        const QString body = docxBodyOf(writeOne(page, true, &writer));
        // The anchor needs a paragraph to hang on. Its line is exactly 20 twips, one point, so it
        // takes almost no room from the text that follows.
        QVERIFY(body.startsWith("<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"20\" "
                                "w:lineRule=\"exact\"/></w:pPr><w:r><w:drawing><wp:anchor "));
        QVERIFY(body.contains("behindDoc=\"1\""));
        QVERIFY(body.contains("<wp:docPr id=\"1\" name=\"Page 1\"/>"));
        // The picture covers the whole page: 612 x 12700 = 7772400 and 792 x 12700 = 10058400.
        QVERIFY(body.contains("<wp:extent cx=\"7772400\" cy=\"10058400\"/>"));
        QVERIFY(!body.contains("<wp:inline"));
        QCOMPARE(writer.pictures, 1);
        const QList<OfficePackageReader::Entry> entries = OfficePackageReader::read(m_path);
        QCOMPARE(OfficePackageReader::names(entries).first(), QStringLiteral("word/media/image1.png"));
    }

    void scannedPagesLeaveOutTheScanAndThePagePicture()
    {
        DocxWriter writer(true);
        TextBlock scanned = OfficeFixtures::block("Recognised words", {72, 100, 200, 12});
        // Text render mode 3 is PDF's invisible text, which is how recognised words lie over a
        // scan.
        scanned.renderMode = 3;
        Page page = OfficeFixtures::page({612, 792}, {scanned});
        // The first picture fills the page and is the scan itself. Written out, it would repeat
        // the words that are now real text, so it is left out along with the page picture. The
        // smaller one stays and takes number 1.
        page.pictures = {docxTestPicture({0, 0, 612, 792}, docxTestJpeg(), "jpg"),
                         docxTestPicture({100, 300, 50, 50}, docxTestPng(), "png")};
        page.background = OfficeFixtures::drawing({612, 792});
        const QString body = docxBodyOf(writeOne(page, true, &writer));
        QVERIFY(!body.contains("<wp:anchor"));
        QCOMPARE(docxCount(body, "<wp:inline"), 1);
        QCOMPARE(writer.pictures, 1);
        QVERIFY(body.contains("Recognised words"));
        QCOMPARE(OfficePackageReader::names(OfficePackageReader::read(m_path)).first(),
                 QStringLiteral("word/media/image1.png"));
    }

    // Text that doesn't fit its page in normal flow is written in frames at fixed positions, and
    // the page counts as exact. The page picture then goes behind it even though this writer
    // doesn't keep drawings. The next page flows normally again.
    void anOverfullPageFallsBackToFrames()
    {
        DocxWriter writer(false);
        QString lines;
        for (int i = 0; i < 30; ++i) {
            lines += QStringLiteral("Line %1\n").arg(i);
        }
        // The blank third block gets no frame and isn't counted, which leaves two paragraphs here
        // and one on the next page.
        Page page = OfficeFixtures::page({300, 200},
                                         {OfficeFixtures::block("Small", {50, 20, 100, 12}, 10),
                                          OfficeFixtures::block(lines.trimmed(), {50, 40, 200, 150}, 4, 30),
                                          OfficeFixtures::block("  ", {10, 10, 10, 10})});
        page.pictures = {docxTestPicture({200, 10, 20, 20}, docxTestPng(), "png")};
        page.background = OfficeFixtures::drawing({300, 200});
        Page next = OfficeFixtures::page({300, 200}, {OfficeFixtures::block("Next", {50, 20, 100, 12})});
        next.pictures = {docxTestPicture({200, 10, 20, 20}, docxTestPng(), "png")};
        const QString document = write(writer, {page, next});
        QCOMPARE(writer.exactPages, 1);
        QCOMPARE(writer.paragraphs, 3);
        // The framed page shows its picture as part of the page picture.
        QCOMPARE(writer.pictures, 2);
        // The frame of "Small" in twips: x is 50 x 20 = 1000, the height 12 x 20 = 240, and the
        // width (100 + 0.6 x 10) x 20 = 2120, with the same allowance of 0.6 of the size as for
        // indents. Its y is 3 twips below the block's top at 400.
        QVERIFY2(
            document.contains(
                "<w:p><w:pPr><w:framePr w:w=\"2120\" w:h=\"240\" w:hRule=\"atLeast\" w:wrap=\"around\" "
                "w:hAnchor=\"page\" w:vAnchor=\"page\" w:x=\"1000\" w:y=\"403\"/><w:spacing w:before=\"0\" "
                "w:after=\"0\" w:line=\"234\" w:lineRule=\"atLeast\"/><w:jc w:val=\"left\"/></w:pPr>"),
            qPrintable(document));
        // The page picture has number 2 because the page's own picture had already taken number 1
        // before the page was turned into frames. The next page's picture carries on with 3.
        QVERIFY(document.contains("<wp:docPr id=\"2\" name=\"Page 2\"/>"));
        // The frames are followed by a paragraph one point high that holds the page's section
        // properties.
        QVERIFY(document.contains("<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"20\" "
                                  "w:lineRule=\"exact\"/><w:sectPr>"));
        QVERIFY(document.contains("name=\"Picture 3\""));
        // All three media entries are in the package, although writer.pictures counts only the two
        // that the document shows.
        QCOMPARE(OfficePackageReader::names(OfficePackageReader::read(m_path)).mid(0, 3),
                 QStringList({"word/media/image1.png", "word/media/image2.png", "word/media/image3.png"}));
    }

    void aFailedMediaEntryKeepsItsNumber()
    {
        DocxWriter writer(false);
        Page first = OfficeFixtures::page({612, 792}, {OfficeFixtures::block("Text", {72, 72, 40, 12})});
        // A picture without data can't be stored, yet it uses up number 1. The two that follow
        // keep 2 and 3, so entry names, relationship ids and references in the text still agree,
        // and the document must not refer to the missing one.
        first.pictures = {docxTestPicture({72, 200, 50, 50}, QByteArray(), "png"),
                          docxTestPicture({72, 300, 50, 50}, docxTestJpeg(), "jpg")};
        Page second = OfficeFixtures::page({612, 792}, {OfficeFixtures::block("More", {72, 72, 40, 12})});
        second.pictures = {docxTestPicture({72, 200, 50, 50}, docxTestPng(), "png")};
        const QString document = write(writer, {first, second});
        QCOMPARE(writer.pictures, 2);
        QVERIFY(!document.contains("rIdImg1"));
        QVERIFY(document.contains("<a:blip r:embed=\"rIdImg2\"/>"));
        QVERIFY(document.contains("<a:blip r:embed=\"rIdImg3\"/>"));
        const QList<OfficePackageReader::Entry> entries = OfficePackageReader::read(m_path);
        const QString rels = QString::fromUtf8(
            OfficePackageReader::part(entries, QStringLiteral("word/_rels/document.xml.rels")));
        // The suffix "jpg" becomes ".jpeg" in the entry's name.
        QVERIFY(rels.contains("<Relationship Id=\"rIdImg2\" Type=\"http://schemas.openxmlformats.org/"
                              "officeDocument/2006/relationships/image\" Target=\"media/image2.jpeg\"/>"));
        QVERIFY(rels.contains("Target=\"media/image3.png\""));
        QVERIFY(!rels.contains("image1"));
    }

    // "FooBar-Bold" and "ABCDEF+FooBar" come down to the same family once the style and the subset
    // prefix are removed, so one line covers both. ArialMT is Arial itself and isn't reported.
    void replacedFontsAreListedOnce()
    {
        DocxWriter writer(false);
        TextBlock a = OfficeFixtures::block("a", {72, 72, 10, 12});
        a.fontName = QStringLiteral("FooBar-Bold");
        TextBlock b = OfficeFixtures::block("b", {72, 100, 10, 12});
        b.fontName = QStringLiteral("ABCDEF+FooBar");
        TextBlock c = OfficeFixtures::block("c", {72, 130, 10, 12});
        c.fontName = QStringLiteral("ArialMT");
        writeOne(OfficeFixtures::page({612, 792}, {a, b, c}), false, &writer);
        QCOMPARE(writer.replacedFonts, QStringList{"Foo Bar -> Arial"});
    }

    void thePackageHoldsItsPartsInOrder()
    {
        DocxWriter writer(false);
        Page page = OfficeFixtures::page({612, 792}, {OfficeFixtures::block("Text", {72, 72, 40, 12})});
        page.pictures = {docxTestPicture({72, 200, 50, 50}, docxTestJpeg(), "jpg"),
                         docxTestPicture({72, 300, 50, 50}, docxTestPng(), "png")};
        write(writer, {page});

        bool available = false;
        const QStringList listed = OfficePackageReader::zipinfoListing(m_path, &available);
        if (!available) {
            QSKIP("zipinfo is not installed");
        }
        // Media entries come first because they are written while pages are added; the XML parts
        // follow in finish(). The JPEG is stored as it is, since its data is already compressed,
        // and everything else is deflated.
        QCOMPARE(listed,
                 QStringList({"stor word/media/image1.jpeg", "defN word/media/image2.png",
                              "defN [Content_Types].xml", "defN _rels/.rels", "defN docProps/core.xml",
                              "defN docProps/app.xml", "defN word/document.xml", "defN word/styles.xml",
                              "defN word/_rels/document.xml.rels"}));

        const QList<OfficePackageReader::Entry> entries = OfficePackageReader::read(m_path);
        for (const OfficePackageReader::Entry& entry : entries) {
            if (entry.name.endsWith(".xml") || entry.name.endsWith(".rels")) {
                QVERIFY(entry.data.startsWith(
                    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<"));
                QVERIFY2(OfficePackageReader::xmlError(entry.data).isEmpty(), qPrintable(entry.name));
            }
        }
        QVERIFY(QString::fromUtf8(OfficePackageReader::part(entries, "[Content_Types].xml"))
                    .endsWith("<Override PartName=\"/word/styles.xml\" ContentType=\"application/"
                              "vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/></Types>"));
        QVERIFY(OfficePackageReader::part(entries, "_rels/.rels")
                    .contains("Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                              "relationships/officeDocument\" Target=\"word/document.xml\""));
        QVERIFY(OfficePackageReader::part(entries, "word/styles.xml")
                    .endsWith("<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
                              "<w:name w:val=\"Normal\"/><w:qFormat/></w:style></w:styles>"));
        QVERIFY(
            OfficePackageReader::part(entries, "docProps/core.xml").contains("<dc:title>Test</dc:title>"));
    }

    void libreOfficeReadsAGeneratedDocument()
    {
        if (!OfficePackageReader::hasLibreOffice()) {
            QSKIP("LibreOffice or pdftotext is not installed (scripts/setup.sh installs both)");
        }
        // Page 1: a heading, a two-column row and a paragraph; page 2: right-to-
        // left text (codes A, B, C read as Hebrew alef, bet, gimel) and English;
        // page 3: a few lines.
        TestPdf::Page first;
        first.content = OfficeFixtures::text(72, 720, "Quarterly report", 1, 18) +
                        OfficeFixtures::text(72, 680, "Widgets") + OfficeFixtures::text(400, 680, "Amount") +
                        OfficeFixtures::text(72, 640, "Sales grew in every region.") +
                        OfficeFixtures::text(72, 626, "Costs stayed level.");
        TestPdf::Page second;
        second.content = OfficeFixtures::text(400, 700, "ABC CBA", 3, 14) +
                         OfficeFixtures::text(72, 650, "English after Hebrew");
        TestPdf::Page third;
        third.lines = {QStringLiteral("Closing remarks"), QStringLiteral("Thank you for reading")};
        // Gives the codes A, B and C Hebrew meanings, so the text in font 3 on page 2 is read as
        // right-to-left while the pages stay plain to write.
        const QByteArray pdf = ContentFixtures::withMappedFont(TestPdf::build({first, second, third}),
                                                               {{'A', QStringLiteral("\u05D0")},
                                                                {'B', QStringLiteral("\u05D1")},
                                                                {'C', QStringLiteral("\u05D2")}});
        TestEngine engine;
        const int docId = engine.openFixture(m_dir, pdf);
        QVERIFY(docId);
        const QList<QSizeF> sizes = engine.info(docId).pageSizes;

        QList<Page> pages;
        QStringList words;
        bool sawRow = false;
        bool sawRtl = false;
        for (int p = 0; p < 3; ++p) {
            // The blocks come from the engine's own reading of the PDF, not from hand-made bounds,
            // so this covers the path from page text to Word document.
            Page page = OfficeFixtures::page(sizes.at(p), engine.textBlocks(docId, p));
            page.number = p + 1;
            for (const TextBlock& block : page.blocks) {
                sawRtl = sawRtl || block.rtl;
                // Only left-to-right words are collected for the later search. Hebrew has its own
                // check, since its letters may come back in either order.
                if (!block.rtl) {
                    words += block.text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
                }
            }
            pages.append(page);
        }
        // Without a block recognised as right-to-left, the checks for w:bidi and Hebrew would say
        // nothing about direction.
        QVERIFY(sawRtl);
        pages[0].pictures = {docxTestPicture({72, 300, 120, 80}, docxTestJpeg(), "jpg")};
        pages[1].pictures = {docxTestPicture({72, 300, 60, 40}, docxTestPng(), "png")};

        DocxWriter writer(false);
        write(writer, pages);
        QCOMPARE(writer.pictures, 2);
        QCOMPARE(writer.exactPages, 0);
        const QString document = QString::fromUtf8(OfficePackageReader::part(
            OfficePackageReader::read(m_path), QStringLiteral("word/document.xml")));
        sawRow = document.contains("<w:tabs>");
        QVERIFY(sawRow);
        QVERIFY(document.contains("<w:bidi/>"));

        QByteArray output;
        const QString converted =
            OfficePackageReader::convertWithLibreOffice(m_path, "pdf", m_dir.path(), &output);
        QVERIFY2(!converted.isEmpty(), output.constData());
        QVERIFY(!output.contains("Error"));
        const QString read = OfficePackageReader::pdfText(converted);
        for (const QString& word : words) {
            QVERIFY2(read.contains(word), qPrintable(word + " missing from:\n" + read));
        }
        // The page's two words, ABC and CBA, mirror each other. Both must be found, and that holds
        // whether the text comes back in reading order or as drawn from left to right.
        const QString hebrew = QStringLiteral("\u05D0\u05D1\u05D2");
        const QString reversed = QStringLiteral("\u05D2\u05D1\u05D0");
        QVERIFY2(read.contains(hebrew) && read.contains(reversed), qPrintable(read));
        // pdftotext ends each page with a form feed, so three of them mean that no page ran over
        // onto another.
        QCOMPARE(read.count(QChar('\f')), 3);
    }

    // /dev/full opens like any file but refuses what is written to it with "no space left". A page
    // without pictures adds no media entry, so opening and adding still succeed and the failure
    // has to come out of finish().
    void aPackageThatCannotBeWrittenFails()
    {
        if (!QFileInfo::exists(QStringLiteral("/dev/full"))) {
            QSKIP("this system has no /dev/full");
        }
        DocxWriter writer(false);
        QVERIFY(writer.open(OfficeFixtures::FileForWriting(QStringLiteral("/dev/full")).fd(), QStringLiteral("/dev/full"), QStringLiteral("Full")));
        QVERIFY(writer.addPage(
            OfficeFixtures::page({612, 792}, {OfficeFixtures::block("Text", {72, 72, 40, 12})})));
        QVERIFY(!writer.finish());
        // The error may show up while an entry is written or only when the file is closed off, so
        // either message will do, as long as it gives the system's reason.
        static const QRegularExpression failure(
            "^(Writing [^ ]+ into the file failed|The file couldn't be finished) \\(No space left on device\\)\\.$");
        QVERIFY2(failure.match(writer.zip.error).hasMatch(), qPrintable(writer.zip.error));
    }
};

QUORVALE_TEST(DocxWriterTest)
#include "DocxWriterTest.moc"
