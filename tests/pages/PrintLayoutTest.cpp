/*
 * Checks how print options become sheets of paper, calling PrintDialog's static functions directly
 * with made-up page sizes in points. The stages are tested apart: text into an Options record, the
 * record into a list of zero-based page indexes, then pages and a printable area into sheets of
 * placed rectangles. Qt Test runs a slot once per row of the _data slot that shares its name, and
 * QTEST compares a result with the row's column of the given name. Rows give sizing and
 * orientation as bare numbers, so renumbering those values in PrintDialog breaks the tables here.
 */
#include "TestRegistry.h"

#include "PrintDialog.h"

#include <QTest>

namespace {

using Options = PrintDialog::Options;

QList<QSizeF> letterPages(int count)
{
    return QList<QSizeF>(count, QSizeF(612, 792));
}

// Page indexes count from 0, and a count of 0 gives an empty list. Position and index agree here,
// so tests built on this list can't tell whether sizes are looked up by one or the other.
QList<int> firstPages(int count)
{
    QList<int> pages;
    for (int page = 0; page < count; ++page) {
        pages.append(page);
    }
    return pages;
}

// Fields other than sizing keep their defaults. severalPagesFollowTheAreasShape depends on that:
// it never sets perSheet and expects two pages on one sheet.
Options sizedAs(int sizing)
{
    Options options;
    options.sizing = sizing;
    return options;
}

// The pages of each sheet, "page page | page page", -1 for a blank slot.
QString sheetPages(const QList<PrintDialog::Sheet>& sheets)
{
    QStringList out;
    for (const PrintDialog::Sheet& sheet : sheets) {
        QStringList pages;
        for (const PrintDialog::Placement& placement : sheet.placements) {
            pages.append(QString::number(placement.page));
        }
        // The sheet's label goes in front, so a booklet front with a blank slot and the first page
        // reads "Front 1:-1 0". Labels count from 1, pages from 0.
        out.append(sheet.label + QLatin1Char(':') + pages.join(QLatin1Char(' ')));
    }
    // An empty list of sheets gives an empty string, which is what the rows expecting no layout
    // compare with.
    return out.join(QLatin1String(" | "));
}

} // namespace

// The print options' text form, the page list and the sheet layout: plain
// computation, no engine and no printer.
class PrintLayoutTest : public QObject
{
    Q_OBJECT

private slots:
    void optionTextSetsTheRecord_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QString>("ranges");
        QTest::addColumn<int>("sizing");
        QTest::addColumn<int>("perSheet");
        QTest::addColumn<int>("tileScale");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("comments"); // 0 markups, 1 document, 2 stamps, 3 fields
        QTest::newRow("empty text: the defaults") << "" << 0 << "" << 0 << 2 << 100 << 0 << 0;
        QTest::newRow("only separators") << "&&&" << 0 << "" << 0 << 2 << 100 << 0 << 0;
        // Since & separates the parts, a list can use semicolons inside its value; the record
        // holds them as commas, so "1-3;6" becomes "1-3,6". A typed list also sets pages to 2.
        QTest::newRow("a full line") << "sizing=multiple&per=4&pages=1-3;6&orient=landscape" << 2 << "1-3,6"
                                     << 3 << 4 << 100 << 2 << 0;
        QTest::newRow("values are case-sensitive") << "sizing=Booklet" << 0 << "" << 0 << 2 << 100 << 0 << 0;
        // pages=all is not a reset: after pages=current the record stays at 1. comments=all
        // differs, as the last row shows, and does undo an earlier comments=0.
        QTest::newRow("pages=all keeps what came before")
            << "pages=current&pages=all" << 1 << "" << 0 << 2 << 100 << 0 << 0;
        // An unreadable number is stored as 0 and does not fall back to the default 2.
        // layoutSheets then treats 0 as sixteen per sheet, see "per 0 lays out sixteen".
        QTest::newRow("a per that is no number") << "per=x" << 0 << "" << 0 << 0 << 100 << 0 << 0;
        QTest::newRow("poster scale; later parts win")
            << "sizing=fit&sizing=poster&poster=350" << 0 << "" << 5 << 2 << 350 << 0 << 0;
        // Only the first = splits key from value. The list is stored unchecked; whether it names
        // real pages is decided later, in pagesToPrint.
        QTest::newRow("further = stay in the value") << "pages=a=b" << 2 << "a=b" << 0 << 2 << 100 << 0 << 0;
        QTest::newRow("unknown keys and bare words")
            << "colour=red&booklet&orient=portrait" << 0 << "" << 0 << 2 << 100 << 1 << 0;
        QTest::newRow("comments 0") << "comments=0" << 0 << "" << 0 << 2 << 100 << 0 << 1;
        QTest::newRow("comments stamps") << "comments=stamps" << 0 << "" << 0 << 2 << 100 << 0 << 2;
        QTest::newRow("comments fields") << "comments=fields" << 0 << "" << 0 << 2 << 100 << 0 << 3;
        QTest::newRow("comments anything else")
            << "comments=0&comments=all" << 0 << "" << 0 << 2 << 100 << 0 << 0;
    }
    void optionTextSetsTheRecord()
    {
        QFETCH(QString, text);
        const Options o = PrintDialog::parseOptions(text);
        QTEST(o.pages, "pages");
        QTEST(o.ranges, "ranges");
        QTEST(o.sizing, "sizing");
        QTEST(o.perSheet, "perSheet");
        QTEST(o.tileScale, "tileScale");
        QTEST(o.orientation, "orientation");
        // Folds three flags into the column's one number. fieldsOnly has to be tested first: it
        // comes with markups off, so testing markups first would report fields as 1.
        const int comments = o.fieldsOnly ? 3 : !o.markups ? 1 : o.stampsOnly ? 2 : 0;
        QTEST(comments, "comments");
        QCOMPARE(o.markups && o.fieldsOnly, false);
        // No row's text sets copies or the overlap, so both must still hold their defaults after
        // each parse.
        QCOMPARE(o.copies, 1);
        QCOMPARE(o.overlapMm, 10.0);
    }

    void pageListsFollowTheTypedText_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<QString>("ranges");
        QTest::addColumn<int>("pageCount");
        QTest::addColumn<int>("currentPage");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QList<int>>("expected");
        const QStringList none;
        const QStringList roman = {"i", "ii", "iii", "1", "2"};
        QTest::newRow("all") << 0 << "" << 3 << 0 << none << QList<int>{0, 1, 2};
        QTest::newRow("current page") << 1 << "" << 3 << 1 << none << QList<int>{1};
        // The current page is clamped into the document: -1 becomes page 0, and 7 of 3 pages
        // becomes index 2.
        QTest::newRow("current page not laid out yet") << 1 << "" << 3 << -1 << none << QList<int>{0};
        QTest::newRow("current page beyond the last") << 1 << "" << 3 << 7 << none << QList<int>{2};
        QTest::newRow("no pages at all") << 0 << "" << 0 << 0 << none << QList<int>{};
        QTest::newRow("another pages value is the list") << 7 << "2" << 3 << 0 << none << QList<int>{1};
        // Typed numbers count from 1 and results from 0, so "1-3, 6" gives 0, 1, 2 and 5.
        QTest::newRow("ranges and pages") << 2 << "1-3, 6" << 10 << 0 << none << QList<int>{0, 1, 2, 5};
        QTest::newRow("semicolons") << 2 << "1-3;6" << 10 << 0 << none << QList<int>{0, 1, 2, 5};
        QTest::newRow("typed order kept") << 2 << "6, 1-3" << 10 << 0 << none << QList<int>{5, 0, 1, 2};
        QTest::newRow("open end") << 2 << "8-" << 10 << 0 << none << QList<int>{7, 8, 9};
        QTest::newRow("descending") << 2 << "5-3" << 10 << 0 << none << QList<int>{4, 3, 2};
        QTest::newRow("one-page range") << 2 << "3-3" << 10 << 0 << none << QList<int>{2};
        QTest::newRow("blanks around the dash") << 2 << "5 - 7" << 10 << 0 << none << QList<int>{4, 5, 6};
        QTest::newRow("repeats kept") << 2 << "2,2" << 10 << 0 << none << QList<int>{1, 1};
        // Only the end of a range may be left open. "8-" runs to the last page, but "-3" is
        // invalid and gives an empty list.
        QTest::newRow("leading dash") << 2 << "-3" << 10 << 0 << none << QList<int>{};
        // An invalid part empties the whole result; the good parts are not printed on their own.
        // Here 99 lies beyond the 10 pages, so 1 and 2 are dropped too.
        QTest::newRow("one bad part spoils all") << 2 << "1, 2, 99" << 10 << 0 << none << QList<int>{};
        QTest::newRow("page 0") << 2 << "0" << 10 << 0 << none << QList<int>{};
        QTest::newRow("not a number") << 2 << "2x" << 10 << 0 << none << QList<int>{};
        QTest::newRow("nothing typed") << 2 << " , ; " << 10 << 0 << none << QList<int>{};
        QTest::newRow("a blank part without labels") << 2 << "1, ,3" << 10 << 0 << none << QList<int>{};
        QTest::newRow("labels ignore case") << 2 << "II" << 5 << 0 << roman << QList<int>{1};
        QTest::newRow("a range of labels") << 2 << "iii-2" << 5 << 0 << roman << QList<int>{2, 3, 4};
        // A label wins over a page number: "1" is the label of the fourth page, index 3, and not
        // the first page.
        QTest::newRow("labels before numbers") << 2 << "1" << 5 << 0 << roman << QList<int>{3};
        QTest::newRow("an unknown label") << 2 << "iv" << 5 << 0 << roman << QList<int>{};
        // "1" matches no label and so counts as a page number, index 0. The blank part matches the
        // first empty label, index 1, and "A-1" is the label at index 0.
        QTest::newRow("a blank part takes the first unlabelled page")
            << 2 << "1, ,A-1" << 4 << 0 << QStringList{"A-1", "", "x", ""} << QList<int>{0, 1, 0};
        // The whole part is compared with the labels before it is split at a dash; otherwise "A-2"
        // would be read as a range from "A" to 2.
        QTest::newRow("a label holding a dash is one page")
            << 2 << "A-2" << 3 << 0 << QStringList{"A-1", "A-2", "A-3"} << QList<int>{1};
    }
    void pageListsFollowTheTypedText()
    {
        QFETCH(int, pages);
        QFETCH(QString, ranges);
        QFETCH(int, pageCount);
        QFETCH(int, currentPage);
        QFETCH(QStringList, labels);
        Options options;
        options.pages = pages;
        options.ranges = ranges;
        QTEST(PrintDialog::pagesToPrint(options, pageCount, currentPage, labels), "expected");
    }

    void pagesArePlacedIntoTheirCells_data()
    {
        QTest::addColumn<QSizeF>("page");
        QTest::addColumn<bool>("enlarge");
        QTest::addColumn<bool>("shrink");
        QTest::addColumn<QRectF>("expected");
        QTest::newRow("fit enlarges") << QSizeF(288, 378) << true << true << QRectF(0, 0, 576, 756);
        // With neither flag set the page keeps its size and stays centred: 612 - 576 leaves 36
        // points over, 18 on each side, hence the negative corner.
        QTest::newRow("actual size reaches beyond evenly")
            << QSizeF(612, 792) << false << false << QRectF(-18, -18, 612, 792);
        QTest::newRow("shrink keeps a small page")
            << QSizeF(100, 200) << false << true << QRectF(238, 278, 100, 200);
        // The tighter side sets the scale: 576 / 1152 is 0.5 while the height would fit at 1. The
        // page becomes 576 x 378, with (756 - 378) / 2 = 189 points above it.
        QTest::newRow("shrink fits a large page")
            << QSizeF(1152, 756) << false << true << QRectF(0, 189, 576, 378);
    }
    void pagesArePlacedIntoTheirCells()
    {
        QFETCH(QSizeF, page);
        QFETCH(bool, enlarge);
        QFETCH(bool, shrink);
        QTEST(PrintDialog::placePage(page, QRectF(0, 0, 576, 756), enlarge, shrink), "expected");
    }

    void sheetsFollowTheSizingMode_data()
    {
        QTest::addColumn<int>("sizing");
        QTest::addColumn<int>("perSheet");
        QTest::addColumn<int>("pageCount");
        QTest::addColumn<QSizeF>("area");
        QTest::addColumn<QString>("expected");
        const QSizeF portrait(576, 756);
        QTest::newRow("fit: a sheet a page") << 0 << 2 << 2 << portrait << "Sheet 1:0 | Sheet 2:1";
        // The last sheet holds only the page that is left; unused cells get no placement. Booklets
        // differ and fill theirs with -1.
        QTest::newRow("nine pages at four")
            << 3 << 4 << 9 << portrait << "Sheet 1:0 1 2 3 | Sheet 2:4 5 6 7 | Sheet 3:8";
        QTest::newRow("per 0 lays out sixteen")
            << 3 << 0 << 17 << portrait << "Sheet 1:0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 | Sheet 2:16";
        QTest::newRow("per 5 lays out sixteen") << 3 << 5 << 6 << portrait << "Sheet 1:0 1 2 3 4 5";
        QTest::newRow("booklet of 1") << 4 << 2 << 1 << portrait << "Front 1:-1 0 | Back 1:-1 -1";
        QTest::newRow("booklet of 4") << 4 << 2 << 4 << portrait << "Front 1:3 0 | Back 1:1 2";
        // Five pages are padded to eight slots, two sheets of four. Fronts pair the last slot with
        // the first, 7 and 0, backs 1 and 6, then 5 and 2, 3 and 4; slots 5 to 7 have no page and
        // show -1.
        QTest::newRow("booklet of 5")
            << 4 << 2 << 5 << portrait << "Front 1:-1 0 | Back 1:1 -1 | Front 2:-1 2 | Back 2:3 4";
        // An unknown sizing lays out nothing rather than falling back to fit.
        QTest::newRow("sizing beyond the modes") << 6 << 2 << 3 << portrait << "";
        QTest::newRow("no pages") << 3 << 2 << 0 << portrait << "";
    }
    void sheetsFollowTheSizingMode()
    {
        QFETCH(int, sizing);
        QFETCH(int, perSheet);
        QFETCH(int, pageCount);
        QFETCH(QSizeF, area);
        Options options = sizedAs(sizing);
        options.perSheet = perSheet;
        QTEST(sheetPages(
                  PrintDialog::layoutSheets(options, firstPages(pageCount), letterPages(pageCount), area)),
              "expected");
    }

    void severalPagesFollowTheAreasShape_data()
    {
        QTest::addColumn<QSizeF>("area");
        QTest::addColumn<QRectF>("second");
        // Two cells with a 6-point gap; the page fitted into the second.
        QTest::newRow("landscape: side by side") << QSizeF(756, 576) << QRectF(381, 0, 375, 576);
        QTest::newRow("portrait: stacked") << QSizeF(576, 756) << QRectF(0, 381, 576, 375);
    }
    void severalPagesFollowTheAreasShape()
    {
        QFETCH(QSizeF, area);
        QFETCH(QRectF, second);
        Options options = sizedAs(3);
        const auto sheets =
            PrintDialog::layoutSheets(options, {0, 1}, {QSizeF(100, 100), QSizeF(100, 100)}, area);
        // A failed QCOMPARE leaves the function, so first() below is not reached on an empty list.
        QCOMPARE(sheets.size(), 1);
        const QRectF rect = sheets.first().placements.at(1).rect;
        // A square page is centred in its cell at the cell's short side.
        const double side = std::min(second.width(), second.height());
        // For the landscape area the side is 375, centred at (568.5, 288), which puts the page at
        // (381, 100.5).
        QRectF expected(QPointF(), QSizeF(side, side));
        expected.moveCenter(second.center());
        QCOMPARE(rect, expected);
    }

    void bookletPagesSitInsetInTheirHalves()
    {
        const auto sheets =
            PrintDialog::layoutSheets(sizedAs(4), {0, 1, 2, 3}, letterPages(4), QSizeF(756, 576));
        // Front 1: page 4 on the left, page 1 on the right, 8 points apart.
        const QRectF left = sheets.first().placements.at(0).rect;
        const QRectF right = sheets.first().placements.at(1).rect;
        // Each half is 378 points wide and loses 4 at either side. The width limits a letter page
        // here: at 370 wide it is about 479 high, well within 576.
        QCOMPARE(left.width(), 370.0);
        QCOMPARE(right.width(), 370.0);
        QCOMPARE(left.center(), QPointF(189, 288));
        QCOMPARE(right.center(), QPointF(567, 288));
        // A blank slot covers its whole half.
        const auto one = PrintDialog::layoutSheets(sizedAs(4), {0}, letterPages(1), QSizeF(756, 576));
        QCOMPARE(one.first().placements.first().rect, QRectF(0, 0, 378, 576));
    }

    void postersCutPagesIntoTiles_data()
    {
        QTest::addColumn<int>("scale");
        QTest::addColumn<double>("overlapMm");
        QTest::addColumn<QSizeF>("area");
        QTest::addColumn<int>("tiles");
        QTest::addColumn<QString>("lastLabel");
        // Neighbouring tiles share the overlap, so each further one adds the area less 28.35
        // points (10 mm). 612 points need 576 + 547.65 and 792 need 756 + 727.65: two columns by
        // two rows.
        QTest::newRow("100 % on portrait") << 100 << 10.0 << QSizeF(576, 756) << 4 << "Page 1, tile 4 of 4";
        QTest::newRow("200 % on portrait") << 200 << 10.0 << QSizeF(576, 756) << 9 << "Page 1, tile 9 of 9";
        QTest::newRow("200 % on landscape: 2 x 3")
            << 200 << 10.0 << QSizeF(756, 576) << 6 << "Page 1, tile 6 of 6";
        QTest::newRow("10 % of a small page") << 10 << 10.0 << QSizeF(576, 756) << 1 << "Page 1, tile 1 of 1";
        QTest::newRow("scale 5 counts as 10") << 5 << 10.0 << QSizeF(576, 756) << 1 << "Page 1, tile 1 of 1";
        // 1224 x 1584 is exactly twice the area each way; rounding up must not add an empty third
        // row or column.
        QTest::newRow("no overlap, an exact multiple")
            << 200 << 0.0 << QSizeF(612, 792) << 4 << "Page 1, tile 4 of 4";
    }
    void postersCutPagesIntoTiles()
    {
        QFETCH(int, scale);
        QFETCH(double, overlapMm);
        QFETCH(QSizeF, area);
        Options options = sizedAs(5);
        options.tileScale = scale;
        options.overlapMm = overlapMm;
        const auto sheets = PrintDialog::layoutSheets(options, {0}, letterPages(1), area);
        QTEST(int(sheets.size()), "tiles");
        QTEST(sheets.last().label, "lastLabel");
        // The count is worked out separately from the layout, and the two have to agree.
        QCOMPARE(PrintDialog::posterSheetCount(options, {0}, letterPages(1), area), sheets.size());
    }

    void posterTilesShiftThePage()
    {
        Options options = sizedAs(5);
        options.tileScale = 200;
        options.overlapMm = 80; // counts as 50: 141.73 points
        const auto sheets = PrintDialog::layoutSheets(options, {0}, letterPages(1), QSizeF(576, 756));
        const double overlap = 50 / 25.4 * 72;
        // Row 1, column 1 of 3 x 3.
        const QRectF rect = sheets.at(4).placements.first().rect;
        // A tile's rectangle is the whole enlarged page, 1224 x 1584, moved left and up by one
        // step so that the area shows this tile's part. The steps are 576 - 141.73 = 434.27 and
        // 756 - 141.73 = 614.27.
        QCOMPARE(rect, QRectF(-(576 - overlap), -(756 - overlap), 1224, 1584));
        QCOMPARE(sheets.at(4).label, QStringLiteral("Page 1, tile 5 of 9"));
    }

    // At the largest scale a 14,400-point page takes far more sheets than
    // anyone prints; nothing is laid out.
    void hugePostersAreRefused()
    {
        Options options = sizedAs(5);
        options.tileScale = 2000;
        const QList<QSizeF> sizes = {QSizeF(14400, 14400)};
        // The page grows to 288,000 points a side, about 526 columns by 396 rows with a 10 mm
        // overlap, or some 208,000 sheets. The count still answers when the layout is refused.
        const qint64 count = PrintDialog::posterSheetCount(options, {0}, sizes, QSizeF(576, 756));
        QVERIFY(count > PrintDialog::maxPosterSheets);
        QVERIFY(PrintDialog::layoutSheets(options, {0}, sizes, QSizeF(576, 756)).isEmpty());
        // Just under the limit still lays out.
        options.tileScale = 300;
        // At 300 % it is about 79 by 60, or 4,740 sheets, so lowering maxPosterSheets below that
        // makes this check fail.
        QVERIFY(!PrintDialog::layoutSheets(options, {0}, sizes, QSizeF(576, 756)).isEmpty());
    }

    void sheetsTurnByTheOrientationRule_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("sizing");
        QTest::addColumn<int>("perSheet");
        QTest::addColumn<QSizeF>("firstPage");
        QTest::addColumn<bool>("landscape");
        const QSizeF tall(612, 792);
        const QSizeF wide(792, 612);
        // An explicit choice beats everything else: both the booklet and the wide page would turn
        // the sheet if orientation were 0.
        QTest::newRow("portrait chosen") << 1 << 4 << 2 << wide << false;
        QTest::newRow("landscape chosen") << 2 << 0 << 2 << tall << true;
        QTest::newRow("two per sheet") << 0 << 3 << 2 << tall << true;
        // Several pages per sheet go by their number and not by the page's shape: two and six turn
        // the sheet, four keeps it upright even for a wide page.
        QTest::newRow("four per sheet") << 0 << 3 << 4 << wide << false;
        QTest::newRow("six per sheet") << 0 << 3 << 6 << tall << true;
        QTest::newRow("booklet") << 0 << 4 << 2 << tall << true;
        QTest::newRow("fit, a wide first page") << 0 << 0 << 2 << wide << true;
        // Fit and poster follow the first page, which must be wider than it is high; a square one
        // stays portrait.
        QTest::newRow("poster, a square first page") << 0 << 5 << 2 << QSizeF(500, 500) << false;
    }
    void sheetsTurnByTheOrientationRule()
    {
        QFETCH(int, orientation);
        QFETCH(int, sizing);
        QFETCH(int, perSheet);
        QFETCH(QSizeF, firstPage);
        Options options = sizedAs(sizing);
        options.orientation = orientation;
        options.perSheet = perSheet;
        QTEST(PrintDialog::landscapeSheets(options, {0}, {firstPage}), "landscape");
    }
};

// The moc include has to come after the class: a Q_OBJECT class declared in a .cpp file gets its
// meta-object code, through which Qt Test finds the slots, from there.
QUORVALE_TEST(PrintLayoutTest)
#include "PrintLayoutTest.moc"
