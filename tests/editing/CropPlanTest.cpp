/*
 * Checks the arithmetic behind cropping without opening a window: options become one rectangle per
 * page, a drawn box becomes starting margins, and a scripted answer becomes options. Rectangles
 * are in points from the page's top left corner and keyed by 0-based page, while the lists of
 * refused pages and the pages text count from 1. In the plan rows each requested page ends up in
 * exactly one of boxes, tooSmall and blank.
 */
#include "TestRegistry.h"

#include "CropPlan.h"

#include <QTest>

using Boxes = QMap<int, QRectF>;

// Lets the options travel through a test data column, which stores its values as QVariant.
Q_DECLARE_METATYPE(CropDialog::Options)

namespace {

const QSizeF cropLetter(612, 792);

// Takes points in the order left, top, right, bottom, the order scripted answers use too; pages,
// parity and the two modes keep their defaults.
CropDialog::Options cropMargins(double left, double top, double right, double bottom)
{
    CropDialog::Options o;
    o.left = left;
    o.top = top;
    o.right = right;
    o.bottom = bottom;
    return o;
}

} // namespace

class CropPlanTest : public QObject
{
    Q_OBJECT

private slots:
    void settingsBecomeOneRectanglePerPage_data()
    {
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<CropDialog::Options>("options");
        QTest::addColumn<Boxes>("boxes");
        QTest::addColumn<QList<int>>("tooSmall");
        QTest::addColumn<QList<int>>("blank");
        // Margins of 300 would leave 12 × 192 points of the first page and nothing of the 300
        // point high second one, so a mode that still used them would give other boxes.
        CropDialog::Options reset = cropMargins(300, 300, 300, 300);
        reset.reset = true;
        CropDialog::Options white = cropMargins(300, 300, 300, 300);
        white.white = true;
        // 612 - 144 = 468 wide on both pages; the heights are 792 - 144 = 648 and 300 - 144 = 156.
        QTest::newRow("an inch off each side")
            << QList<int>{0, 1} << cropMargins(72, 72, 72, 72)
            << Boxes{{0, {72, 72, 468, 648}}, {1, {72, 72, 468, 156}}} << QList<int>{} << QList<int>{};
        // 792 - 295 = 497 points remain on the first page but only 5 on the second, which is
        // reported as page 2.
        QTest::newRow("the smaller second page is left with too little")
            << QList<int>{0, 1} << cropMargins(0, 0, 0, 295) << Boxes{{0, {0, 0, 612, 497}}} << QList<int>{2}
            << QList<int>{};
        QTest::newRow("4.2 in from left and right leave 7.2 points")
            << QList<int>{0, 1} << cropMargins(302.4, 0, 302.4, 0) << Boxes{} << QList<int>{1, 2}
            << QList<int>{};
        // 612 - 602 = 10, so the smallest allowed width is itself allowed.
        QTest::newRow("exactly 10 points are enough")
            << QList<int>{0} << cropMargins(301, 0, 301, 0) << Boxes{{0, {301, 0, 10, 792}}} << QList<int>{}
            << QList<int>{};
        // A null rectangle in the map asks for the whole page; a page that can't be cropped has no
        // entry at all.
        QTest::newRow("reset shows whole pages, whatever the margins")
            << QList<int>{0, 1} << reset << Boxes{{0, QRectF()}, {1, QRectF()}} << QList<int>{}
            << QList<int>{};
        // Page 0 has a mark near its top left corner, page 1 a mark in its
        // middle, page 2 nothing.
        QTest::newRow("white: the marks with 2 points round them, on the page")
            << QList<int>{0, 1, 2} << white << Boxes{{0, {0, 0, 13, 22}}, {1, {298, 138, 16, 16}}}
            << QList<int>{} << QList<int>{3};
        // Page 3 draws only outside its own box.
        QTest::newRow("white: marks wholly off the page are nothing drawn")
            << QList<int>{3} << white << Boxes{} << QList<int>{} << QList<int>{4};
    }
    void settingsBecomeOneRectanglePerPage()
    {
        QFETCH(QList<int>, pages);
        QFETCH(CropDialog::Options, options);
        // Looked up by page index. The second page is shorter, so that one set of margins can suit
        // one page and not the other.
        const QList<QSizeF> sizes{cropLetter, QSizeF(612, 300), cropLetter, cropLetter};
        QList<int> asked;
        const auto drawn = [&asked](int page) {
            asked.append(page);
            // Page 0's mark grows by 2 points to run from -1,-1 to 13,22 and is cut at the page
            // edge to 0,0,13,22. Page 1's mark of 12 × 12 at 300,140 becomes 16 × 16 at 298,138.
            return page == 0   ? QRectF(1, 1, 10, 19)
                   : page == 1 ? QRectF(300, 140, 12, 12)
                   : page == 3 ? QRectF(700, 900, 10, 10)
                               : QRectF();
        };
        const CropPlan::Plan plan = CropPlan::build(pages, sizes, options, drawn);
        QTEST(plan.boxes, "boxes");
        QTEST(plan.tooSmall, "tooSmall");
        QTEST(plan.blank, "blank");
        // What is drawn is looked at only when it counts.
        QCOMPARE(asked, options.white && !options.reset ? pages : QList<int>{});
    }

    void aDrawnBoxGivesTheStartingMargins()
    {
        const CropDialog::Options o =
            CropPlan::startOptions(0, cropLetter, QRectF(QPointF(100, 100), QPointF(500, 700)));
        QCOMPARE(QList<double>({o.left, o.top, o.right, o.bottom}), QList<double>({100, 100, 112, 92}));
        QCOMPARE(o.pages, QStringLiteral("1"));
        // A null rectangle means no box was drawn: the margins stay 0 and only the page is filled
        // in, index 4 as "5".
        const CropDialog::Options none = CropPlan::startOptions(4, cropLetter, QRectF());
        QCOMPARE(QList<double>({none.left, none.top, none.right, none.bottom}), QList<double>({0, 0, 0, 0}));
        QCOMPARE(none.pages, QStringLiteral("5"));
        QVERIFY(!none.white && !none.reset);
        QCOMPARE(none.parity, 0);
    }

    void scriptedAnswersAreReadOverTheStart_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("pages");
        QTest::addColumn<int>("parity");
        QTest::addColumn<QList<double>>("margins");
        QTest::addColumn<bool>("white");
        QTest::addColumn<bool>("reset");
        const QList<double> start{1, 2, 3, 4};
        QTest::newRow("pages, parity, margins")
            << "1-2|0|36,36,36,36" << true << "1-2" << 0 << QList<double>{36, 36, 36, 36} << false << false;
        QTest::newRow("margins in the order left, top, right, bottom")
            << "|2|10,20,30,40" << true << "" << 2 << QList<double>{10, 20, 30, 40} << false << false;
        QTest::newRow("no margins keep the start's") << "1|0|" << true << "1" << 0 << start << false << false;
        QTest::newRow("three margins keep the start's")
            << "1|0|5,5,5" << true << "1" << 0 << start << false << false;
        QTest::newRow("white and reset as fields of their own")
            << "3|1|0,0,0,0|white|reset" << true << "3" << 1 << QList<double>{0, 0, 0, 0} << true << true;
        // The third field is no list of four numbers, so the margins stay, yet it still counts as
        // the word white. Reset with a capital is ignored.
        QTest::newRow("the words only count exactly")
            << "3|1|white|Reset" << true << "3" << 1 << start << true << false;
        // At least three fields are needed; with fewer, the options must come back untouched.
        QTest::newRow("two fields are no answer") << "1-2|0" << false << "7" << 1 << start << false << false;
        QTest::newRow("an empty answer") << "" << false << "7" << 1 << start << false << false;
    }
    void scriptedAnswersAreReadOverTheStart()
    {
        QFETCH(QString, answer);
        // The starting values differ from what the full answers set, so the rows show which fields
        // were replaced and which were kept.
        CropDialog::Options options = cropMargins(1, 2, 3, 4);
        options.pages = QStringLiteral("7");
        options.parity = 1;
        QTEST(CropPlan::readAnswer(answer, &options), "read");
        QTEST(options.pages, "pages");
        QTEST(options.parity, "parity");
        QTEST(QList<double>({options.left, options.top, options.right, options.bottom}), "margins");
        QTEST(options.white, "white");
        QTEST(options.reset, "reset");
    }
};

QUORVALE_TEST(CropPlanTest)
#include "CropPlanTest.moc"
