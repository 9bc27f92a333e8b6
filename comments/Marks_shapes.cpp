// Marks: lines, arrows, rectangles, ovals, pencil strokes, polygons and clouds.
#include "Marks.h"

#include "MarkParts.h"
#include "annotations/AnnotInfo.h"

#include <algorithm>
#include <cmath>

namespace {

// The drawn rectangle normalised and grown by half a line, so that the
// border's outer edge lies half a line outside it.
AnnotSpec shapeFramed(int subtype, int page, const QRectF& rect, const MarkStyle& style,
                      const QString& subject)
{
    AnnotSpec spec = MarkParts::head(subtype, page, style, subject);
    const double half = style.width / 2;
    spec.rect = rect.normalized().adjusted(-half, -half, half, half);
    spec.interiorColor = style.fill;
    return spec;
}

// The outline with its first point appended when it does not end there
// already (compared as Qt compares points, fuzzily).
QPolygonF shapeClosed(QPolygonF outline)
{
    if (!outline.isEmpty() && outline.last() != outline.first()) {
        outline.append(outline.first());
    }
    return outline;
}

// The closed outline drawn as arcs, each edge cut into arcs about twice the
// step long and every arc bowing towards the inside, whichever way round the
// outline runs.
QPainterPath shapeCloud(const QPolygonF& closed, double styleWidth)
{
    double twiceArea = 0;
    for (qsizetype i = 0; i + 1 < closed.size(); ++i) {
        twiceArea += closed.at(i).x() * closed.at(i + 1).y() - closed.at(i).y() * closed.at(i + 1).x();
    }
    const double side = twiceArea > 0 ? -1.0 : 1.0;
    const double step = std::max(4 * styleWidth, 8.0);

    QPainterPath cloud(closed.first());
    for (qsizetype j = 0; j + 1 < closed.size(); ++j) {
        const QPointF start = closed.at(j);
        const QPointF d = closed.at(j + 1) - start;
        const double h = std::hypot(d.x(), d.y());
        // std::round takes halves away from zero.
        const int n = std::max(1, int(std::round(h / step)));
        const double bulge = h / n * 0.55;
        const double len = std::max(h, 0.000001);
        const QPointF offset = side * bulge * QPointF(d.y() / len, -d.x() / len);
        for (int k = 0; k < n; ++k) {
            const QPointF s = start + (double(k) / n) * d;
            const QPointF e = start + (double(k + 1) / n) * d;
            cloud.cubicTo(s + offset, e + offset, e);
        }
    }
    cloud.closeSubpath();
    return cloud;
}

} // namespace

AnnotSpec Marks::line(int page, const QPointF& from, const QPointF& to, bool arrow, const MarkStyle& style)
{
    AnnotSpec spec = MarkParts::head(AnnotSubtype::Ink, page, style,
                                     arrow ? QStringLiteral("Arrow") : QStringLiteral("Line"));
    spec.ownType = QStringLiteral("Line");
    spec.inkStrokes = {QPolygonF({from, to})};
    QPainterPath shaft(from);
    shaft.lineTo(to);
    spec.paths = {{shaft, QColor(), style.color, style.width}};
    if (arrow) {
        spec.paths.append({MarkParts::arrowHead(from, to, style.width), style.color, QColor(), 0});
    }
    return spec;
}

AnnotSpec Marks::rectangle(int page, const QRectF& rect, const MarkStyle& style)
{
    return shapeFramed(AnnotSubtype::Square, page, rect, style, QStringLiteral("Rectangle"));
}

AnnotSpec Marks::oval(int page, const QRectF& rect, const MarkStyle& style)
{
    return shapeFramed(AnnotSubtype::Circle, page, rect, style, QStringLiteral("Oval"));
}

AnnotSpec Marks::pencil(int page, const QPolygonF& stroke, const MarkStyle& style)
{
    AnnotSpec spec = MarkParts::head(AnnotSubtype::Ink, page, style, QStringLiteral("Pencil"));
    spec.inkStrokes = {stroke};
    return spec;
}

AnnotSpec Marks::polygon(int page, const QPolygonF& outline, bool cloud, const MarkStyle& style)
{
    AnnotSpec spec = MarkParts::head(AnnotSubtype::Ink, page, style,
                                     cloud ? QStringLiteral("Cloud") : QStringLiteral("Polygon"));
    spec.ownType = QStringLiteral("Polygon");
    const QPolygonF closed = shapeClosed(outline);
    spec.inkStrokes = {closed};
    // Callers always pass points; an empty outline draws nothing.
    QPainterPath path;
    if (cloud && !closed.isEmpty()) {
        path = shapeCloud(closed, style.width);
    } else {
        path.addPolygon(closed);
        path.closeSubpath();
    }
    spec.paths = {{path, style.fill, style.color, style.width}};
    return spec;
}
