#pragma once

#include "annotations/AnnotSpec.h"

#include <QList>
#include <QPointF>
#include <QPolygonF>

#include <optional>

// The geometry of the pencil eraser: which ink the eraser's path reaches,
// and what is left of a pencil mark once it is cut out. Free functions over
// view points of one page; they call no PDFium and run on any thread.
namespace Eraser {

// How far the comment tool's eraser reaches from its path, in points.
inline constexpr double toolReach = 6.0;

// The path with points added between its points, about 1 point apart: n - 1
// evenly spaced points between two points L apart, n the whole part of L
// and at least 1. The points themselves are kept.
QPolygonF densified(const QPolygonF& path);

// The distance from point to the nearest of path's segments (to the one
// point of a one-point path); 1e18 for an empty path.
double distanceToPath(const QPointF& point, const QPolygonF& path);

// The parts of stroke farther than reach from path, as strokes. Every
// segment is tested at steps of about half a point (n - 1 inner points, n
// the whole part of twice its length, at least 1) and at its end; a part
// keeps the surviving test points and needs two of them to be kept.
QList<QPolygonF> cutStroke(const QPolygonF& stroke, const QPolygonF& path, double reach);

// What is left of an ink mark: a copy with the surviving parts of all its
// strokes as its strokes, no drawing paths, no appearance text and an empty
// rectangle (the engine makes them from the strokes); every other field, the
// name above all, stays. Nothing when no part is left.
std::optional<AnnotSpec> remainder(const AnnotSpec& mark, const QPolygonF& path, double reach);

// Whether a point of path lies within reach of stroke: of its segments, not
// only of its points, so that a long straight stroke is touched in its
// middle too. path is expected dense (see densified).
bool touches(const QPolygonF& stroke, const QPolygonF& path, double reach);

} // namespace Eraser
