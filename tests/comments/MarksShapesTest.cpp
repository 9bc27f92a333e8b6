/*
 * Checks the drawn marks: lines and arrows, rectangles and ovals, pencil strokes, polygons and
 * clouds. Each test passes points and a MarkStyle to Marks and inspects the returned AnnotSpec.
 * What it looks at depends on the kind: a framed shape is described by its rectangle and colours
 * alone, a pencil mark by its stroke alone, and lines and polygons by a stroke together with a
 * drawing in paths. Clouds are judged by the curves in that drawing, since their stroke is just
 * the closed outline. Coordinates follow the page, with y growing downwards.
 */
#include "Marks.h"
#include "MarksTestTools.h"
#include "TestRegistry.h"

#include <QLineF>
#include <QTest>

#include <cmath>

namespace {

// Leaves the line colour at its default, which is why the tests compare with style.color and not
// with a fixed colour. An invalid QColor, the default here, means no fill.
MarkStyle shapesStyle(double width, QColor fill = QColor())
{
    MarkStyle style;
    style.width = width;
    style.fill = fill;
    return style;
}

// The control points of the cubic curves of the path, in order.
QList<QPointF> shapesControls(const QPainterPath& path)
{
    QList<QPointF> controls;
    for (int i = 0; i < path.elementCount(); ++i) {
        // QPainterPath stores a cubic curve as three elements: the first control point, the second
        // and the end point. Only the first answers true to isCurveTo, so each curve is met once,
        // i + 1 is in range and the end point is left out.
        if (path.elementAt(i).isCurveTo()) {
            controls.append(path.elementAt(i));
            controls.append(path.elementAt(i + 1));
        }
    }
    return controls;
}

} // namespace

class MarksShapesTest : public QObject
{
    Q_OBJECT

private slots:
    void lineIsAnInkStrokeWithItsDrawing()
    {
        const MarkStyle style = shapesStyle(3);
        const AnnotSpec spec = Marks::line(0, {10, 20}, {110, 70}, false, style);
        // The stroke and the drawing must hold the same two points, or the line would differ by
        // which of them is shown.
        QCOMPARE(spec.inkStrokes, QList<QPolygonF>{QPolygonF({{10, 20}, {110, 70}})});
        QCOMPARE(spec.paths.size(), 1);
        QCOMPARE(marksElementPoints(spec.paths.at(0).path), (QList<QPointF>{{10, 20}, {110, 70}}));
        QVERIFY(!spec.paths.at(0).fill.isValid());
        QCOMPARE(spec.paths.at(0).stroke, style.color);
        QCOMPARE(spec.paths.at(0).width, 3.0);
        // The rectangle is left unset for a line, unlike for framed shapes.
        QVERIFY(spec.rect.isNull());
    }

    void arrowHeadSitsOnTheEndPoint_data()
    {
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<double>("angle");
        QTest::newRow("pointing right") << QPointF(10, 50) << QPointF(110, 50) << 0.0;
        // From (50, 10) to (50, 90) the direction is (0, 80). With y growing downwards that is an
        // angle of +π/2, not -π/2.
        QTest::newRow("pointing down the page") << QPointF(50, 10) << QPointF(50, 90) << M_PI / 2;
        // Equal points have no direction, yet the head must still have a definite shape; an angle
        // of 0 gives the same head as pointing right.
        QTest::newRow("zero length points along positive x") << QPointF(50, 50) << QPointF(50, 50) << 0.0;
    }
    void arrowHeadSitsOnTheEndPoint()
    {
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        QFETCH(double, angle);
        const MarkStyle style = shapesStyle(2);
        const AnnotSpec spec = Marks::line(0, from, to, true, style);
        // The shaft comes first and the head second. They are separate paths because the shaft is
        // stroked and the head is only filled, in the line colour.
        QCOMPARE(spec.paths.size(), 2);
        const AnnotSpec::Path& head = spec.paths.at(1);
        QCOMPARE(head.fill, style.color);
        QVERIFY(!head.stroke.isValid());
        QCOMPARE(head.width, 0.0);
        const QList<QPointF> corners = marksElementPoints(head.path);
        QCOMPARE(corners.size(), 4); // three corners and the way back to the tip
        MARKS_NEAR(corners.at(0), to);
        MARKS_NEAR(corners.at(3), to);
        // Sides 2 × 2.5 + 9 = 14 long, 0.42 radians either side of the shaft.
        MARKS_NEAR(corners.at(1), to - 14 * QPointF(std::cos(angle - 0.42), std::sin(angle - 0.42)));
        // For the arrow to (110, 50), 14 × cos 0.42 is about 12.8 and 14 × sin 0.42 about 5.7, so
        // the corners lie near (97.2, 55.7) and (97.2, 44.3).
        MARKS_NEAR(corners.at(2), to - 14 * QPointF(std::cos(angle + 0.42), std::sin(angle + 0.42)));
    }

    void framedShapesAreNormalisedAndGrownByHalfALine_data()
    {
        QTest::addColumn<bool>("oval");
        QTest::addColumn<QRectF>("drawn");
        QTest::addColumn<QColor>("fill");
        const QColor fill(200, 230, 255);
        QTest::newRow("rectangle") << false << QRectF(10, 10, 100, 50) << fill;
        // A drag up and to the left gives negative sizes. Normalised, it covers the same area as
        // the first row, so one expected rectangle serves all rows.
        QTest::newRow("rectangle dragged backwards") << false << QRectF(110, 60, -100, -50) << QColor();
        QTest::newRow("rectangle dragged up and right") << false << QRectF(10, 60, 100, -50) << fill;
        QTest::newRow("oval") << true << QRectF(10, 10, 100, 50) << fill;
        QTest::newRow("oval dragged backwards") << true << QRectF(110, 60, -100, -50) << QColor();
    }
    void framedShapesAreNormalisedAndGrownByHalfALine()
    {
        QFETCH(bool, oval);
        QFETCH(QRectF, drawn);
        QFETCH(QColor, fill);
        const MarkStyle style = shapesStyle(2, fill);
        const AnnotSpec spec = oval ? Marks::oval(0, drawn, style) : Marks::rectangle(0, drawn, style);
        // A line of width 2 is centred on the outline and sticks out by 1, so (10, 10, 100, 50)
        // grows to (9, 9, 102, 52).
        QCOMPARE(spec.rect, QRectF(9, 9, 102, 52));
        // An invalid fill must stay invalid here, so that an unfilled shape does not gain a
        // colour.
        QCOMPARE(spec.interiorColor, fill);
        QCOMPARE(spec.borderWidth, 2.0);
        QVERIFY(spec.paths.isEmpty());
        QVERIFY(spec.inkStrokes.isEmpty());
    }

    void pencilKeepsTheStrokeAsDrawn()
    {
        // The repeated first point and the uneven coordinates would show if the stroke were
        // thinned out, smoothed or rounded.
        const QPolygonF stroke({{10, 10}, {10, 10}, {12.25, 13.5}, {40, 2}});
        const AnnotSpec spec = Marks::pencil(0, stroke, shapesStyle(1.5));
        QCOMPARE(spec.inkStrokes, QList<QPolygonF>{stroke});
        QVERIFY(spec.paths.isEmpty());
        QVERIFY(spec.ownType.isEmpty());
    }

    void polygonIsClosedOnce_data()
    {
        QTest::addColumn<QPolygonF>("outline");
        QTest::addColumn<QPolygonF>("closed");
        const QPolygonF triangle({{10, 10}, {60, 10}, {30, 50}});
        QTest::newRow("open triangle gets its first point appended")
            << triangle << QPolygonF({{10, 10}, {60, 10}, {30, 50}, {10, 10}});
        QTest::newRow("closed triangle is not closed again")
            << QPolygonF({{10, 10}, {60, 10}, {30, 50}, {10, 10}})
            << QPolygonF({{10, 10}, {60, 10}, {30, 50}, {10, 10}});
        // Adding the first point again here would give five points and a closing edge of almost no
        // length.
        QTest::newRow("last point a rounding error from the first counts as closed")
            << QPolygonF({{10, 10}, {60, 10}, {30, 50}, {10 + 1e-13, 10}})
            << QPolygonF({{10, 10}, {60, 10}, {30, 50}, {10 + 1e-13, 10}});
    }
    void polygonIsClosedOnce()
    {
        QFETCH(QPolygonF, outline);
        QFETCH(QPolygonF, closed);
        const MarkStyle style = shapesStyle(2, QColor(0, 255, 0));
        const AnnotSpec spec = Marks::polygon(0, outline, false, style);
        QCOMPARE(spec.inkStrokes.size(), 1);
        QCOMPARE(spec.inkStrokes.first().size(), closed.size());
        QCOMPARE(spec.inkStrokes.first(), closed);
        QCOMPARE(spec.paths.size(), 1);
        // The drawing may not gain a point of its own either: an open triangle gives four
        // elements, just as its stroke has four points.
        QCOMPARE(marksElementPoints(spec.paths.first().path), QList<QPointF>(closed.begin(), closed.end()));
        QCOMPARE(spec.paths.first().fill, style.fill);
        QCOMPARE(spec.paths.first().stroke, style.color);
        QCOMPARE(spec.paths.first().width, 2.0);
    }

    void cloudArcsFollowTheLineWidth_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("edge");
        QTest::addColumn<int>("arcsPerEdge");
        // The counts fit a step of four line widths, at least 8 points. Width 2 gives 100 / 8 =
        // 12.5 and so 13 arcs, width 5 gives 100 / 20 = 5.
        QTest::newRow("width 2: 12.5 arcs round up") << 2.0 << 100.0 << 13;
        QTest::newRow("width 5") << 5.0 << 100.0 << 5;
        // Four widths would be a step of 2 and 50 arcs; the lower limit of 8 brings it back to 13.
        QTest::newRow("thin lines keep an 8-point step") << 0.5 << 100.0 << 13;
        // 3 / 8 rounds to 0, and without at least one arc the edge would vanish from the drawing.
        QTest::newRow("an edge under half a step still gets one arc") << 2.0 << 3.0 << 1;
    }
    void cloudArcsFollowTheLineWidth()
    {
        QFETCH(double, width);
        QFETCH(double, edge);
        QFETCH(int, arcsPerEdge);
        // Two points: the closed outline runs there and back, two equal edges.
        const AnnotSpec spec = Marks::polygon(0, QPolygonF({{0, 0}, {edge, 0}}), true, shapesStyle(width));
        QCOMPARE(spec.subject, QStringLiteral("Cloud"));
        // The stroke stays the plain closed outline, with no points for the arcs.
        QCOMPARE(spec.inkStrokes.first().size(), 3);
        QCOMPARE(marksCurveCount(spec.paths.first().path), 2 * arcsPerEdge);
        QCOMPARE(spec.paths.first().width, width);
    }

    void cloudBowsInwardsEitherWayRound_data()
    {
        QTest::addColumn<QPolygonF>("outline");
        const QPolygonF square({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
        // Which side of an edge is inside depends on the direction of travel, so the same square
        // is given both ways round.
        QTest::newRow("clockwise on the page") << square;
        QTest::newRow("counter-clockwise on the page") << QPolygonF({{0, 0}, {0, 10}, {10, 10}, {10, 0}});
    }
    void cloudBowsInwardsEitherWayRound()
    {
        QFETCH(QPolygonF, outline);
        const AnnotSpec spec = Marks::polygon(0, outline, true, shapesStyle(2));
        const QList<QPointF> controls = shapesControls(spec.paths.first().path);
        // 10 / 8 rounds to 1, so four edges give four arcs with two control points each.
        QCOMPARE(controls.size(), 8); // one arc per edge
        // The arc of the top edge has its control points 0.55 × 10 = 5.5 below the corners, at (0,
        // 5.5) and (10, 5.5). Bowing outwards they would be at y = -5.5 and fail the range check
        // below.
        QVERIFY(controls.contains(QPointF(0, 5.5)));
        QVERIFY(controls.contains(QPointF(10, 5.5)));
        for (const QPointF& control : controls) {
            QVERIFY2(control.x() >= 0 && control.x() <= 10 && control.y() >= 0 && control.y() <= 10,
                     qPrintable(marksText(control)));
        }
    }

    void cloudOfAWideOutlineStaysInside_data()
    {
        QTest::addColumn<QPolygonF>("outline");
        QTest::newRow("clockwise") << QPolygonF({{0, 0}, {100, 0}, {100, 60}, {0, 60}});
        QTest::newRow("counter-clockwise") << QPolygonF({{0, 0}, {0, 60}, {100, 60}, {100, 0}});
    }
    void cloudOfAWideOutlineStaysInside()
    {
        QFETCH(QPolygonF, outline);
        // The path is copied out of the temporary spec; a reference into it would dangle after
        // this statement.
        const QPainterPath cloud = Marks::polygon(0, outline, true, shapesStyle(2)).paths.first().path;
        // 100-point edges take 13 arcs, 60-point edges 8.
        QCOMPARE(marksCurveCount(cloud), 2 * 13 + 2 * 8);
        // The drawing starts exactly at the first point of the outline, whichever way round it
        // runs.
        QCOMPARE(cloud.elementAt(0), QPointF(0, 0));
        for (const QPointF& control : shapesControls(cloud)) {
            // QRectF::contains counts the border as inside, which matters because control points
            // of arcs at the corners can lie on it.
            QVERIFY2(QRectF(0, 0, 100, 60).contains(control), qPrintable(marksText(control)));
        }
        // Arcs meet on the edges and corners, so bowing inwards must not make the cloud smaller
        // than its outline. The comparison allows for rounding in the added-up arc lengths.
        QVERIFY(marksNear(cloud.boundingRect(), QRectF(0, 0, 100, 60)));
    }
};

QUORVALE_TEST(MarksShapesTest)
#include "MarksShapesTest.moc"
