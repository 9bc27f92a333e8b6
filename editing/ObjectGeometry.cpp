// The geometry of aligning, distributing, flipping, turning and placing page objects.
#include "ObjectGeometry.h"

#include <algorithm>
#include <numeric>

namespace ObjectGeometry {

namespace {

// The shift that lines inner up with reference along the key's edge or
// centre; (0, 0) for an unknown key.
QPointF alignShiftOf(const QRectF& reference, const QRectF& inner, const QString& key)
{
    if (key == QLatin1String("left")) {
        return {reference.left() - inner.left(), 0};
    }
    if (key == QLatin1String("right")) {
        return {reference.right() - inner.right(), 0};
    }
    if (key == QLatin1String("hcenter")) {
        return {reference.center().x() - inner.center().x(), 0};
    }
    if (key == QLatin1String("top")) {
        return {0, reference.top() - inner.top()};
    }
    if (key == QLatin1String("bottom")) {
        return {0, reference.bottom() - inner.bottom()};
    }
    if (key == QLatin1String("vcenter")) {
        return {0, reference.center().y() - inner.center().y()};
    }
    return {};
}

// Moving the centre of bounds to the origin, t, and back.
QTransform aboutCentre(const QRectF& bounds, const QTransform& t)
{
    const QPointF c = bounds.center();
    // QTransform products apply from left to right, so the centre goes to the origin first and
    // back last. Flipping bounds from x 10 to 30 takes x = 10 to -10, then 10, then 30.
    return QTransform::fromTranslate(-c.x(), -c.y()) * t * QTransform::fromTranslate(c.x(), c.y());
}

} // namespace

QList<Shift> alignShifts(const QList<QRectF>& bounds, const QString& key, const QSizeF& pageSize)
{
    // Must come before first(), which needs a non-empty list.
    if (bounds.isEmpty()) {
        return {};
    }
    QRectF reference = bounds.first();
    // A lone item measured against itself would never move, so the page takes the place of the
    // union.
    if (bounds.size() == 1) {
        reference = QRectF(QPointF(0, 0), pageSize);
    } else {
        for (const QRectF& b : bounds) {
            reference = reference.united(b);
        }
    }
    QList<Shift> shifts;
    for (int i = 0; i < bounds.size(); ++i) {
        const QPointF by = alignShiftOf(reference, bounds.at(i), key);
        // QPointF compares approximately, so a tiny rounding remainder counts as no move. For
        // "left" with left edges 10 and 30, item 0 is dropped and item 1 gets -20.
        if (by != QPointF(0, 0)) {
            shifts.append({i, by});
        }
    }
    return shifts;
}

QList<Shift> distributeShifts(const QList<QRectF>& bounds, bool horizontal)
{
    const int n = int(bounds.size());
    // Also keeps n - 1 from being zero below and first() from meeting an empty list.
    if (n < 3) {
        return {};
    }
    const auto centreOf = [&bounds, horizontal](int i) {
        const QPointF c = bounds.at(i).center();
        return horizontal ? c.x() : c.y();
    };
    QList<int> order(n);
    // Positions are sorted, not rectangles, so that each Shift still refers to the caller's list.
    // Items with equal centres may come out in either order.
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&centreOf](int a, int b) { return centreOf(a) < centreOf(b); });
    const double first = centreOf(order.first());
    const double last = centreOf(order.last());
    QList<Shift> shifts;
    for (int i = 1; i < n - 1; ++i) {
        // The even place minus the present one. With centres 0, 10 and 100 the middle item gets 1
        // * 100 / 2 + 0 - 10 = 40.
        const double along = i * (last - first) / (n - 1) + first - centreOf(order.at(i));
        shifts.append({order.at(i), horizontal ? QPointF(along, 0) : QPointF(0, along)});
    }
    return shifts;
}

QTransform flipTransform(const QRectF& bounds, bool horizontal)
{
    return aboutCentre(bounds, horizontal ? QTransform::fromScale(-1, 1) : QTransform::fromScale(1, -1));
}

QTransform turnTransform(const QRectF& bounds, double degrees)
{
    return aboutCentre(bounds, QTransform().rotate(degrees));
}

QRectF picturePlacement(const QSize& pixels, const QSizeF& pageSize)
{
    // Keeps zero sizes out of the divisions below.
    if (!pixels.isValid() || pixels.isEmpty() || pageSize.isEmpty()) {
        return {};
    }
    // Shown at 96 pixels an inch, as on a common screen.
    const QSizeF natural(pixels.width() * 72.0 / 96.0, pixels.height() * 72.0 / 96.0);
    constexpr double pageShare = 0.6;
    // The tighter side decides and 1.0 stops enlarging. 1920 x 960 pixels are 1440 x 720 points;
    // on a 600 x 800 page the factor is min(1, 0.25, 0.67) = 0.25, giving 360 x 180 at (120, 310).
    const double factor = std::min({1.0, pageShare * pageSize.width() / natural.width(),
                                    pageShare * pageSize.height() / natural.height()});
    const QSizeF placed = natural * factor;
    return {QPointF((pageSize.width() - placed.width()) * 0.5, (pageSize.height() - placed.height()) * 0.5),
            placed};
}

} // namespace ObjectGeometry
