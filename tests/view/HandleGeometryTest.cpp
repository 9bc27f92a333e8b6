/*
 * Checks HandleGeometry with plain rectangles and numbers, without a window or a document. Apart
 * from the first test, the slots come in pairs: Qt Test runs the _data slot to fill a table, then
 * calls its partner once per row, and QFETCH finds a column by its name, so names and types must
 * agree in both. Handle numbers mean the same throughout: 0 is the top left, and they run
 * clockwise to 7, the left centre. The shared page size is the limit for resizing, moving and
 * proportional corners.
 */
#include "TestRegistry.h"

#include "HandleGeometry.h"

#include <QTest>

#include <array>

// The eight handles of a page rectangle: where they sit and show, which one
// the pointer hits, their cursors, and what resizing and moving by them gives.
class HandleGeometryTest : public QObject
{
    Q_OBJECT

    static constexpr QSizeF page{612, 792};

private slots:
    void handlesGoClockwiseFromTheTopLeft()
    {
        const std::array<QPointF, 8> at =
            HandleGeometry::positions(QTransform::fromTranslate(5, 7), QRectF(10, 20, 100, 50));
        const std::array<QPointF, 8> expected{QPointF(15, 27),  QPointF(65, 27),  QPointF(115, 27),
                                              QPointF(115, 52), QPointF(115, 77), QPointF(65, 77),
                                              QPointF(15, 77),  QPointF(15, 52)};
        QCOMPARE(at, expected);
    }

    // A side counts as short below 16 pixels. A short width leaves only handles 1 and 5, a short
    // height only 3 and 7; corners need both sides long enough.
    void shortSidesHideHandles_data()
    {
        QTest::addColumn<QSizeF>("size"); // on screen
        QTest::addColumn<QList<int>>("shown");
        QTest::newRow("a 10 x 40 rectangle: top and bottom centre") << QSizeF(10, 40) << QList<int>{1, 5};
        QTest::newRow("a 40 x 10 rectangle: the side centres") << QSizeF(40, 10) << QList<int>{3, 7};
        QTest::newRow("both sides short: none") << QSizeF(15.9, 10) << QList<int>{};
        QTest::newRow("16 x 16: all eight") << QSizeF(16, 16) << QList<int>{0, 1, 2, 3, 4, 5, 6, 7};
    }
    void shortSidesHideHandles()
    {
        QFETCH(QSizeF, size);
        QFETCH(QList<int>, shown);
        // Half a point is a pixel here: the size on screen decides, not the size in points.
        const QTransform scale = QTransform::fromScale(2, 2);
        const QRectF rect(QPointF(50, 50), size / 2);
        QList<int> found;
        // Runs from -1 to 8 so that the numbers just outside 0 to 7 are asked for too; they must
        // count as not shown.
        for (int i = -1; i <= 8; ++i) {
            if (HandleGeometry::isShown(scale, rect, i)) {
                found.append(i);
            }
        }
        QCOMPARE(found, shown);
    }

    // The reach is a square, measured along each axis by itself. The bottom right is at (200,
    // 150): (206, 156) is about 8.5 pixels away in a straight line and still hits, while (194,
    // 143) fails on its 7 pixels of height alone.
    void thePointerHitsAHandleWithinSixPixels_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<int>("handle");
        const QRectF rect(100, 100, 100, 50);
        QTest::newRow("6 right and 6 below the bottom right") << rect << QPointF(206, 156) << 4;
        QTest::newRow("7 right and 7 below misses") << rect << QPointF(207, 157) << -1;
        QTest::newRow("6 across but 7 down misses") << rect << QPointF(194, 143) << -1;
        QTest::newRow("the middle hits nothing") << rect << QPointF(150, 125) << -1;
        QTest::newRow("between two, the first in index order") << QRectF(0, 0, 20, 20) << QPointF(5, 0) << 0;
        // The width of 10 hides corner 0 although the pointer is right on it, so the top centre, 5
        // pixels away, is hit instead.
        QTest::newRow("a hidden corner gives way to the shown centre")
            << QRectF(0, 0, 10, 40) << QPointF(0, 0) << 1;
    }
    void thePointerHitsAHandleWithinSixPixels()
    {
        QFETCH(QRectF, rect);
        QFETCH(QPointF, pointer);
        QFETCH(int, handle);
        QCOMPARE(HandleGeometry::handleAt(QTransform(), rect, pointer), handle);
    }

    // The rotation counts quarter turns, and one turn moves a handle two places clockwise on
    // screen. The right centre after three turns is 3 + 6 = 9, which wraps round to 1, the top
    // centre, hence the vertical cursor.
    void cursorsTurnWithTheView_data()
    {
        QTest::addColumn<int>("handle");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<int>("shape");
        QTest::newRow("top left") << 0 << 0 << int(Qt::SizeFDiagCursor);
        QTest::newRow("bottom right") << 4 << 0 << int(Qt::SizeFDiagCursor);
        QTest::newRow("top right") << 2 << 0 << int(Qt::SizeBDiagCursor);
        QTest::newRow("top centre") << 1 << 0 << int(Qt::SizeVerCursor);
        QTest::newRow("left centre") << 7 << 0 << int(Qt::SizeHorCursor);
        QTest::newRow("top centre, a quarter turn") << 1 << 1 << int(Qt::SizeHorCursor);
        QTest::newRow("right centre, three quarter turns") << 3 << 3 << int(Qt::SizeVerCursor);
        QTest::newRow("top left, a quarter turn") << 0 << 1 << int(Qt::SizeBDiagCursor);
        QTest::newRow("bottom left, a quarter turn") << 6 << 1 << int(Qt::SizeFDiagCursor);
        QTest::newRow("bottom centre, upside down") << 5 << 2 << int(Qt::SizeVerCursor);
    }
    void cursorsTurnWithTheView()
    {
        QFETCH(int, handle);
        QFETCH(int, rotation);
        QFETCH(int, shape);
        QCOMPARE(int(HandleGeometry::cursor(handle, rotation)), shape);
    }

    // The target is a position on the page, not an offset. A handle uses only the coordinates of
    // the sides it moves: handle 1 ignores x, so its rows can pass 0 there.
    void resizingMovesTheDraggedSides_data()
    {
        QTest::addColumn<int>("handle");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<QRectF>("expected");
        QTest::newRow("bottom right corner") << 4 << QPointF(250, 200) << QRectF(100, 100, 150, 100);
        QTest::newRow("top left corner") << 0 << QPointF(50, 60) << QRectF(50, 60, 150, 90);
        QTest::newRow("top edge moves the top only") << 1 << QPointF(0, 120) << QRectF(100, 120, 100, 30);
        // The rectangle doesn't flip; the opposite side stays put. Here the right side ends at 100
        // + 6 = 106, and in the next rows the left ends at 200 - 6 = 194 and the top at 150 - 6 =
        // 144.
        QTest::newRow("the right side pushed past the left stops 6 right of it")
            << 3 << QPointF(90, 0) << QRectF(100, 100, 6, 50);
        QTest::newRow("the left side pushed past the right stops 6 left of it")
            << 7 << QPointF(300, 0) << QRectF(194, 100, 6, 50);
        QTest::newRow("the top pushed past the bottom stops 6 above it")
            << 1 << QPointF(0, 170) << QRectF(100, 144, 100, 6);
        QTest::newRow("a corner beyond the page stays on it") << 4 << QPointF(700, 900) << QRectF(100, 100, 512, 692);
        QTest::newRow("a corner above the page stays on it") << 0 << QPointF(-20, -30) << QRectF(0, 0, 200, 150);
    }
    void resizingMovesTheDraggedSides()
    {
        QFETCH(int, handle);
        QFETCH(QPointF, to);
        QFETCH(QRectF, expected);
        QCOMPARE(HandleGeometry::resized(QRectF(100, 100, 100, 50), handle, to, page), expected);
    }

    void movingStopsAtThePageEdges_data()
    {
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<QRectF>("expected");
        QTest::newRow("inside the page") << QPointF(30, -20) << QRectF(130, 80, 100, 50);
        QTest::newRow("past the left edge") << QPointF(-150, 0) << QRectF(0, 100, 100, 50);
        QTest::newRow("past the bottom right corner") << QPointF(900, 900) << QRectF(512, 742, 100, 50);
    }
    void movingStopsAtThePageEdges()
    {
        QFETCH(QPointF, offset);
        QFETCH(QRectF, expected);
        QCOMPARE(HandleGeometry::moved(QRectF(100, 100, 100, 50), offset, page), expected);
    }

    // Takes the outcome of a plain resize and gives it the shape of the old rectangle again,
    // holding the corner opposite the handle. In the first row 150 / 100 = 1.5 beats 60 / 50 =
    // 1.2, so the height becomes 75.
    void proportionalCornersKeepTheShape_data()
    {
        QTest::addColumn<QRectF>("from");
        QTest::addColumn<int>("handle");
        QTest::addColumn<QRectF>("resized");
        QTest::addColumn<QRectF>("expected");
        const QRectF from(100, 100, 100, 50);
        QTest::newRow("the larger ratio wins") << from << 4 << QRectF(100, 100, 150, 60) << QRectF(100, 100, 150, 75);
        QTest::newRow("the top left grows up and left from the bottom right")
            << from << 0 << QRectF(80, 140, 120, 10) << QRectF(80, 90, 120, 60);
        // The height ratio of 3 would ask for a width of 300, but only 612 - 500 = 112 points are
        // left, so the factor drops to 1.12 and the height to 56.
        QTest::newRow("no larger than the page leaves room for")
            << QRectF(500, 100, 100, 50) << 4 << QRectF(500, 100, 112, 150) << QRectF(500, 100, 112, 56);
        QTest::newRow("an edge handle keeps its resize") << from << 3 << QRectF(100, 100, 150, 50)
                                                         << QRectF(100, 100, 150, 50);
        // A width of 0 gives no ratio to work with, so the resized rectangle comes back as it is.
        QTest::newRow("an empty rectangle keeps its resize")
            << QRectF(100, 100, 0, 50) << 4 << QRectF(100, 100, 6, 60) << QRectF(100, 100, 6, 60);
    }
    void proportionalCornersKeepTheShape()
    {
        QFETCH(QRectF, from);
        QFETCH(int, handle);
        QFETCH(QRectF, resized);
        QFETCH(QRectF, expected);
        QCOMPARE(HandleGeometry::proportional(from, handle, resized, page), expected);
    }
};

QUORVALE_TEST(HandleGeometryTest)
#include "HandleGeometryTest.moc"
