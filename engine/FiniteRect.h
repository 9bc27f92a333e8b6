#pragma once

#include <QRectF>

#include <cmath>

namespace FiniteRect {

// Whether every coordinate of rect is a finite number. Rectangles handed in
// by callers are checked with it before they reach a page or a file: a NaN
// passes every "less than" test, and an infinite side writes no number a
// reader takes.
inline bool isFiniteRect(const QRectF& rect)
{
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
           std::isfinite(rect.height());
}

} // namespace FiniteRect
