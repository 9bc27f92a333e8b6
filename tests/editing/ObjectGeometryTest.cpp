/*
 * Checks the plain arithmetic behind the object commands, without a window or a PDF. Rows hand
 * boxes, a page size or a picture size to ObjectGeometry and compare the shifts, transforms or
 * rectangles it returns with values worked out by hand. Coordinates are in view points with y
 * growing downward, so a positive y shift moves an item down the page. The align and distribute
 * tests name items by their position in the input list.
 */
#include "TestRegistry.h"

#include "ObjectGeometry.h"

#include <QTest>

using Shifts = QList<std::pair<int, QPointF>>;

namespace {

// Turns the shifts into standard pairs, which QCOMPARE can compare as whole lists. The order of
// the shifts is therefore part of what is tested.
Shifts geometryPairs(const QList<ObjectGeometry::Shift>& shifts)
{
    Shifts pairs;
    for (const ObjectGeometry::Shift& s : shifts) {
        pairs.append({s.item, s.by});
    }
    return pairs;
}

const QSizeF geometryLetter(612, 792);

} // namespace

class ObjectGeometryTest : public QObject
{
    Q_OBJECT

private slots:
    void alignLinesItemsUpAgainstTheirUnionOrThePage_data()
    {
        QTest::addColumn<QList<QRectF>>("bounds");
        QTest::addColumn<QString>("key");
        QTest::addColumn<Shifts>("shifts");
        // The two boxes span 100 to 260 across and 10 to 110 down. For horizontal centres the
        // target is 180: a moves from 120 by 60, b from 230 by -50. Both are already centred at 60
        // down, hence the zero shifts in that row.
        const QRectF a(100, 50, 40, 20);
        const QRectF b(200, 10, 60, 100);
        QTest::newRow("left: the leftmost edge") << QList<QRectF>{a, b} << "left" << Shifts{{1, {-100, 0}}};
        QTest::newRow("right") << QList<QRectF>{a, b} << "right" << Shifts{{0, {120, 0}}};
        QTest::newRow("horizontal centres")
            << QList<QRectF>{a, b} << "hcenter" << Shifts{{0, {60, 0}}, {1, {-50, 0}}};
        QTest::newRow("top") << QList<QRectF>{a, b} << "top" << Shifts{{0, {0, -40}}};
        QTest::newRow("bottom") << QList<QRectF>{a, b} << "bottom" << Shifts{{0, {0, 40}}};
        QTest::newRow("vertical centres")
            << QList<QRectF>{a, b} << "vcenter" << Shifts{{0, {0, 0}}, {1, {0, 0}}};
        QTest::newRow("one item goes to the page's left edge")
            << QList<QRectF>{a} << "left" << Shifts{{0, {-100, 0}}};
        // A single item uses the page instead of a union: its bottom edge is at 70 and the page
        // ends at 792, which gives 722. Centred across, it goes from 120 to 306, a shift of 186.
        QTest::newRow("one item to the page's bottom")
            << QList<QRectF>{a} << "bottom" << Shifts{{0, {0, 722}}};
        QTest::newRow("one item centred on the page")
            << QList<QRectF>{a} << "hcenter" << Shifts{{0, {186, 0}}};
        QTest::newRow("already sharing the left edge")
            << QList<QRectF>{a, QRectF(100, 300, 5, 5)} << "left" << Shifts{};
        QTest::newRow("an unknown key moves nothing") << QList<QRectF>{a, b} << "middle" << Shifts{};
        QTest::newRow("no items") << QList<QRectF>{} << "left" << Shifts{};
    }
    void alignLinesItemsUpAgainstTheirUnionOrThePage()
    {
        QFETCH(QList<QRectF>, bounds);
        QFETCH(QString, key);
        QFETCH(Shifts, shifts);
        // Items already in place are left out.
        Shifts expected;
        // Rows may spell out a zero shift to show the sum for an item. These are taken out here
        // because alignShifts returns only items that move.
        for (const auto& s : shifts) {
            if (s.second != QPointF(0, 0)) {
                expected.append(s);
            }
        }
        QCOMPARE(geometryPairs(ObjectGeometry::alignShifts(bounds, key, geometryLetter)), expected);
    }

    void distributeSpacesInnerCentresEvenly_data()
    {
        QTest::addColumn<QList<QRectF>>("bounds");
        QTest::addColumn<bool>("horizontal");
        QTest::addColumn<Shifts>("shifts");
        // Centres 120, 420 and 170 across, 5, 25 and 95 down.
        const QList<QRectF> three{QRectF(100, 0, 40, 10), QRectF(400, 20, 40, 10), QRectF(150, 90, 40, 10)};
        // Neighbours are found by centre, not by list position. Across, the last box is the inner
        // one and goes from 170 to (120 + 420) / 2 = 270; down the page it is the second, from 25
        // to 50.
        QTest::newRow("three: the middle one to the midpoint") << three << true << Shifts{{2, {100, 0}}};
        QTest::newRow("three upright") << three << false << Shifts{{1, {0, 25}}};
        // The centres are 0, 100, 205 and 300, so the even places are 100 apart. The third item
        // moves from 205 to 200.
        QTest::newRow("four: both inner ones, one in place already")
            << QList<QRectF>{QRectF(-5, 0, 10, 10), QRectF(95, 0, 10, 10), QRectF(200, 0, 10, 10),
                             QRectF(295, 0, 10, 10)}
            << true << Shifts{{1, {0, 0}}, {2, {-5, 0}}};
        QTest::newRow("two items give nothing") << three.mid(0, 2) << true << Shifts{};
    }
    void distributeSpacesInnerCentresEvenly()
    {
        QFETCH(QList<QRectF>, bounds);
        QFETCH(bool, horizontal);
        QFETCH(Shifts, shifts);
        // No filtering here, unlike in the align test: distributeShifts also returns inner items
        // whose shift is zero, and the four-item row expects one.
        QCOMPARE(geometryPairs(ObjectGeometry::distributeShifts(bounds, horizontal)), shifts);
    }

    void flipAndTurnWorkAboutTheCentreOfTheBlock_data()
    {
        QTest::addColumn<QTransform>("transform");
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        // Two items side by side, 100-140 and 300-340: their joint centre is 220, 120.
        const QRectF block(100, 100, 240, 40);
        // Mirroring across maps x to 440 - x, twice the centre at 220, and leaves y alone: 100
        // becomes 340 and 300 becomes 140.
        QTest::newRow("flip: the left item's left edge to the right edge")
            << ObjectGeometry::flipTransform(block, true) << QPointF(100, 110) << QPointF(340, 110);
        QTest::newRow("flip: the right item to the left")
            << ObjectGeometry::flipTransform(block, true) << QPointF(300, 130) << QPointF(140, 130);
        QTest::newRow("flip upside down")
            << ObjectGeometry::flipTransform(block, false) << QPointF(100, 100) << QPointF(100, 140);
        // The point lies 120 to the right of the centre. With y growing downward a turn by 90
        // takes it 120 below, to 220,240, and a turn by -90 takes it 120 above, to 220,0.
        QTest::newRow("a quarter turn is clockwise on screen")
            << ObjectGeometry::turnTransform(block, 90) << QPointF(340, 120) << QPointF(220, 240);
        QTest::newRow("a quarter turn back")
            << ObjectGeometry::turnTransform(block, -90) << QPointF(340, 120) << QPointF(220, 0);
        QTest::newRow("the centre stays")
            << ObjectGeometry::turnTransform(block, 33) << QPointF(220, 120) << QPointF(220, 120);
    }
    void flipAndTurnWorkAboutTheCentreOfTheBlock()
    {
        QFETCH(QTransform, transform);
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        const QPointF mapped = transform.map(from);
        // Sines and cosines leave tiny rounding errors, so the coordinates are compared within a
        // tolerance; the message shows where the point really went.
        QVERIFY2(qAbs(mapped.x() - to.x()) < 1e-9 && qAbs(mapped.y() - to.y()) < 1e-9,
                 qPrintable(QStringLiteral("%1,%2").arg(mapped.x()).arg(mapped.y())));
    }

    // A pixel counts as 0.75 points, so 96 pixels give 72. The natural size is then reduced,
    // keeping its proportions, until it fits within 0.6 of the page both ways. The 1600 by 1200
    // picture would be 1200 wide, is limited to 0.6 * 612 = 367.2, and starts at (612 - 367.2) / 2
    // = 122.4.
    void picturesArePlacedCentredAndNeverEnlarged_data()
    {
        QTest::addColumn<QSize>("pixels");
        QTest::addColumn<QSizeF>("page");
        QTest::addColumn<QRectF>("placed");
        QTest::newRow("1600 x 1200 on letter shrinks to 0.6 of the width")
            << QSize(1600, 1200) << geometryLetter << QRectF(122.4, 258.3, 367.2, 275.4);
        QTest::newRow("96 x 96 at its natural size")
            << QSize(96, 96) << geometryLetter << QRectF(270, 360, 72, 72);
        QTest::newRow("a letter page turned on its side")
            << QSize(96, 96) << QSizeF(792, 612) << QRectF(360, 270, 72, 72);
        // At 75 by 1500 points the width would fit, but the height is limited to 0.6 * 792 =
        // 475.2, and the width shrinks with it to 23.76.
        QTest::newRow("a tall strip is held by the height")
            << QSize(100, 2000) << geometryLetter << QRectF(294.12, 158.4, 23.76, 475.2);
        // Without pixels or without a page there is nothing to scale, and the result is an empty
        // rectangle at the origin.
        QTest::newRow("no pixels") << QSize() << geometryLetter << QRectF();
        QTest::newRow("no page") << QSize(96, 96) << QSizeF() << QRectF();
    }
    void picturesArePlacedCentredAndNeverEnlarged()
    {
        QFETCH(QSize, pixels);
        QFETCH(QSizeF, page);
        QFETCH(QRectF, placed);
        const QRectF rect = ObjectGeometry::picturePlacement(pixels, page);
        QVERIFY2(qAbs(rect.x() - placed.x()) < 1e-9 && qAbs(rect.y() - placed.y()) < 1e-9 &&
                     qAbs(rect.width() - placed.width()) < 1e-9 &&
                     qAbs(rect.height() - placed.height()) < 1e-9,
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(rect.x())
                                .arg(rect.y())
                                .arg(rect.width())
                                .arg(rect.height())));
    }
};

QUORVALE_TEST(ObjectGeometryTest)
#include "ObjectGeometryTest.moc"
