/*
 * Checks the eraser from its smallest helper upwards: the distance from a point to the eraser's
 * path, the filling in of a path with extra points, the cut of one stroke and last the cut of a
 * whole mark. Where a method has a twin ending in _data, Qt Test runs the twin first and then the
 * method once for each of its rows. The tests share no state, so each can run alone.
 */
#include "annotations/Eraser.h"
#include "TestRegistry.h"

#include <QTest>

// The eraser's geometry: distances to its path, the cut of a stroke and what
// is left of a pencil mark.
class EraserTest : public QObject
{
    Q_OBJECT

private slots:
    void distanceIsToTheNearestSegment_data()
    {
        // Values are streamed in column order, and their types must match those named in QFETCH.
        QTest::addColumn<QPolygonF>("path");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<double>("distance");
        const QPolygonF corner{{0, 0}, {10, 0}, {10, 10}};
        // With nothing to measure to, the result is a huge number, so a caller can compare it with
        // a reach as usual.
        QTest::newRow("no path is infinitely far") << QPolygonF() << QPointF(0, 0) << 1e18;
        QTest::newRow("one point") << QPolygonF{{3, 4}} << QPointF(0, 0) << 5.0;
        QTest::newRow("above a segment") << corner << QPointF(5, -2) << 2.0;
        // The nearest point is the end (10, 0), 3 across and 4 down, hence 5. The endless line
        // through the segment would be only 4 away.
        QTest::newRow("past a segment's end") << QPolygonF{{0, 0}, {10, 0}} << QPointF(13, 4) << 5.0;
        // The second segment is 2 away; the first comes no nearer than its end (10, 0), about 5.4
        // away.
        QTest::newRow("nearest of two segments") << corner << QPointF(12, 5) << 2.0;
        // Equal ends give no direction to project onto, so this is the distance to a point: 3
        // across, 4 down.
        QTest::newRow("a segment of no length") << QPolygonF{{1, 1}, {1, 1}} << QPointF(4, 5) << 5.0;
    }
    void distanceIsToTheNearestSegment()
    {
        QFETCH(QPolygonF, path);
        QFETCH(QPointF, point);
        QFETCH(double, distance);
        QCOMPARE(Eraser::distanceToPath(point, path), distance);
    }

    void densifiedPathsAreAboutOnePointApart()
    {
        const QPolygonF dense = Eraser::densified({{0, 0}, {3.5, 0}, {3.5, 0.4}});
        // 3 steps over 3.5 points, one over 0.4; the given points stay.
        const QPolygonF expected{{0, 0}, {3.5 / 3, 0}, {7.0 / 3, 0}, {3.5, 0}, {3.5, 0.4}};
        // A failed QCOMPARE leaves the method, so the loop cannot index past the end of either
        // polygon.
        QCOMPARE(dense.size(), expected.size());
        for (int i = 0; i < dense.size(); ++i) {
            QVERIFY2(QLineF(dense.at(i), expected.at(i)).length() < 1e-9, qPrintable(QString::number(i)));
        }
        QCOMPARE(Eraser::densified({{7, 7}}), QPolygonF({{7, 7}}));
    }

    void cutStrokeKeepsThePartsOutOfReach_data()
    {
        QTest::addColumn<QPolygonF>("stroke");
        QTest::addColumn<QPolygonF>("path");
        QTest::addColumn<double>("reach");
        QTest::addColumn<QList<QPolygonF>>("pieces");
        // A 10-point segment is tested at its 19 inner points (every half
        // point) and its end.
        QPolygonF inner;
        for (int k = 0; k <= 20; ++k) {
            inner.append(QPointF(k * 0.5, 0));
        }
        QTest::newRow("out of reach: every test point kept")
            << QPolygonF{{0, 0}, {10, 0}} << QPolygonF{{0, 50}} << 6.0 << QList<QPolygonF>{inner};
        // The points from x = 4 to x = 6 go. Those exactly at the reach of 1 count as erased,
        // while 3.5 and 6.5 are 1.5 away and stay.
        QTest::newRow("a cut across the middle leaves two pieces")
            << QPolygonF{{0, 0}, {10, 0}} << QPolygonF{{5, -10}, {5, 10}} << 1.0
            << QList<QPolygonF>{QPolygonF{{0, 0}, {0.5, 0}, {1, 0}, {1.5, 0}, {2, 0}, {2.5, 0}, {3, 0}, {3.5, 0}},
                                QPolygonF{{6.5, 0}, {7, 0}, {7.5, 0}, {8, 0}, {8.5, 0}, {9, 0}, {9.5, 0}, {10, 0}}};
        QTest::newRow("a covered stroke leaves nothing")
            << QPolygonF{{0, 0}, {4, 0}} << QPolygonF{{2, 0}} << 6.0 << QList<QPolygonF>{};
        // Only the start survives: a piece of one point is dropped.
        QTest::newRow("a one-point piece is dropped")
            << QPolygonF{{0, 0}, {0.4, 0}} << QPolygonF{{0.4, 0}} << 0.2 << QList<QPolygonF>{};
        // The eraser is far off here; the point is left out only because it makes no line.
        QTest::newRow("a one-point stroke is no piece")
            << QPolygonF{{0, 0}} << QPolygonF{{50, 50}} << 6.0 << QList<QPolygonF>{};
    }
    void cutStrokeKeepsThePartsOutOfReach()
    {
        QFETCH(QPolygonF, stroke);
        QFETCH(QPolygonF, path);
        QFETCH(double, reach);
        QFETCH(QList<QPolygonF>, pieces);
        QCOMPARE(Eraser::cutStroke(stroke, path, reach), pieces);
    }

    void theRemainderKeepsTheMarkButNotItsDrawing()
    {
        AnnotSpec mark;
        mark.subtype = 15;
        mark.name = QStringLiteral("quorvale-pencil");
        mark.author = QStringLiteral("Ann");
        mark.subject = QStringLiteral("Pencil");
        mark.color = QColor(43, 95, 168);
        mark.borderWidth = 3;
        // The rectangle, appearance and path are filled in so that the checks for emptiness below
        // prove they were cleared.
        mark.rect = QRectF(0, 0, 100, 20);
        mark.appearance = QStringLiteral("0 0 m 10 0 l S");
        mark.paths.append(AnnotSpec::Path{});
        mark.inkStrokes = {QPolygonF{{0, 0}, {10, 0}}, QPolygonF{{0, 50}, {10, 50}}};

        // The second stroke lies within 5 of (5, 50) and goes whole; the first is 50 away, beyond
        // the reach of 20.
        const std::optional<AnnotSpec> rest = Eraser::remainder(mark, {{5, 50}}, 20.0);
        QVERIFY(rest);
        QCOMPARE(rest->name, mark.name);
        QCOMPARE(rest->author, mark.author);
        QCOMPARE(rest->subject, mark.subject);
        QCOMPARE(rest->color, mark.color);
        QCOMPARE(rest->borderWidth, 3.0);
        QCOMPARE(rest->inkStrokes.size(), 1);
        QCOMPARE(rest->inkStrokes.first().first(), QPointF(0, 0));
        // The old drawing and rectangle belong to the mark before the cut and would still include
        // the erased stroke.
        QVERIFY(rest->paths.isEmpty());
        QVERIFY(rest->appearance.isEmpty());
        QVERIFY(rest->rect.isNull());

        // The path now crosses both strokes. With no piece left there is no value at all, not a
        // mark without strokes.
        QVERIFY(!Eraser::remainder(mark, {{5, 0}, {5, 50}}, 20.0));
    }
};

QUORVALE_TEST(EraserTest)
#include "EraserTest.moc"
