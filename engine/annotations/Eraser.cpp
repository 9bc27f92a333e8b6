/*
 * Decides which ink an eraser path reaches and rebuilds a mark from what survives. Cutting samples
 * each stroke, measures every sample against the path and collects the surviving runs of all
 * strokes into one mark. The touch test works the other way round, measuring the path's points
 * against the stroke's segments. Nothing is kept between calls; results depend on the arguments
 * alone.
 */
#include "annotations/Eraser.h"

#include <QLineF>

#include <algorithm>
#include <cmath>

namespace {

// Distance from p to the segment a-b: to the projection of p on the
// segment's line, kept between the two ends. A segment of no length is its
// first end.
double eraserSegmentDistance(const QPointF& p, const QPointF& a, const QPointF& b)
{
    const QPointF d = b - a;
    const double lengthSquared = QPointF::dotProduct(d, d);
    if (lengthSquared <= 0.0) {
        return QLineF(p, a).length();
    }
    // With a = (0,0), b = (10,0) and p = (13,4), t is 1.3 before clamping and 1 after, so the
    // distance is 5, measured to b.
    const double t = std::clamp(QPointF::dotProduct(p - a, d) / lengthSquared, 0.0, 1.0);
    return QLineF(p, a + d * t).length();
}

// The whole part of x, at least 1. Huge values (a corrupt stroke) stay within
// an int; such a segment is cut into as many steps as an int holds.
int eraserSteps(double x)
{
    // Written as a negation so that NaN also gives 1 and never reaches the conversion to int.
    if (!(x >= 1.0)) {
        return 1;
    }
    return int(std::min(std::floor(x), 1.0e6));
}

} // namespace

namespace Eraser {

QPolygonF densified(const QPolygonF& path)
{
    QPolygonF dense;
    for (int i = 0; i < path.size(); ++i) {
        const QPointF& point = path.at(i);
        if (i > 0) {
            const QPointF& previous = path.at(i - 1);
            // A length of 3.7 gives n = 3: two inner points, about 1.23 apart.
            const int n = eraserSteps(QLineF(previous, point).length());
            for (int k = 1; k < n; ++k) {
                dense.append(previous + (point - previous) * (double(k) / n));
            }
        }
        dense.append(point);
    }
    return dense;
}

double distanceToPath(const QPointF& point, const QPolygonF& path)
{
    if (path.isEmpty()) {
        return 1e18;
    }
    if (path.size() == 1) {
        return QLineF(point, path.first()).length();
    }
    double nearest = 1e18;
    for (int i = 1; i < path.size(); ++i) {
        nearest = std::min(nearest, eraserSegmentDistance(point, path.at(i - 1), path.at(i)));
    }
    return nearest;
}

QList<QPolygonF> cutStroke(const QPolygonF& stroke, const QPolygonF& path, double reach)
{
    QList<QPolygonF> pieces;
    QPolygonF piece;
    const auto test = [&](const QPointF& point) {
        // A point exactly at reach is erased, matching the <= in touches.
        if (distanceToPath(point, path) > reach) {
            piece.append(point);
            return;
        }
        if (piece.size() >= 2) {
            pieces.append(piece);
        }
        piece.clear();
    };
    for (int i = 0; i < stroke.size(); ++i) {
        const QPointF& point = stroke.at(i);
        if (i > 0) {
            const QPointF& previous = stroke.at(i - 1);
            // A length of 3 gives n = 6, so five inner points half a point apart.
            const int n = eraserSteps(2.0 * QLineF(previous, point).length());
            for (int k = 1; k < n; ++k) {
                test(previous + (point - previous) * (double(k) / n));
            }
        }
        test(point);
    }
    // The last run has no erased point after it to close it.
    if (piece.size() >= 2) {
        pieces.append(piece);
    }
    return pieces;
}

std::optional<AnnotSpec> remainder(const AnnotSpec& mark, const QPolygonF& path, double reach)
{
    QList<QPolygonF> pieces;
    for (const QPolygonF& stroke : mark.inkStrokes) {
        pieces += cutStroke(stroke, path, reach);
    }
    if (pieces.isEmpty()) {
        return std::nullopt;
    }
    AnnotSpec rest = mark;
    rest.inkStrokes = pieces;
    rest.paths.clear();
    rest.appearance.clear();
    rest.rect = QRectF();
    return rest;
}

bool touches(const QPolygonF& stroke, const QPolygonF& path, double reach)
{
    if (stroke.isEmpty()) {
        return false;
    }
    // Two path points 20 either side of a stroke miss it at reach 6, though the line between them
    // crosses it.
    for (const QPointF& point : path) {
        if (distanceToPath(point, stroke) <= reach) {
            return true;
        }
    }
    return false;
}

} // namespace Eraser
