// HandleGeometry: where the eight resize handles of a page rectangle sit, which show, and what dragging them does.

#include "HandleGeometry.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace HandleGeometry {

namespace {

// Corners are the even indices because the numbering runs clockwise from the top left and
// alternates corner and edge centre. Anything out of range, such as -1, counts as no corner.
bool handleIsCorner(int handle)
{
    return handle == 0 || handle == 2 || handle == 4 || handle == 6;
}

} // namespace

std::array<QPointF, count> positions(const QTransform& pageTransform, const QRectF& rect)
{
    const double l = rect.left();
    const double r = rect.right();
    const double t = rect.top();
    const double b = rect.bottom();
    const double cx = (l + r) / 2;
    const double cy = (t + b) / 2;
    // The order of this list is the handle numbering itself. isShown, cursor, resized and
    // proportional all test for literal indices, so reordering the points means changing those
    // too.
    const std::array<QPointF, count> points{QPointF(l, t), QPointF(cx, t), QPointF(r, t), QPointF(r, cy),
                                            QPointF(r, b), QPointF(cx, b), QPointF(l, b), QPointF(l, cy)};
    std::array<QPointF, count> shown{};
    std::transform(points.cbegin(), points.cend(), shown.begin(),
                   [&pageTransform](const QPointF& p) { return pageTransform.map(p); });
    return shown;
}

bool isShown(const QTransform& pageTransform, const QRectF& rect, int handle)
{
    if (handle < 0 || handle >= count) {
        return false;
    }
    // The size test uses the mapped rectangle, so zooming in can bring handles back. A rectangle
    // 10 pixels wide and 40 high on screen keeps just handles 1 and 5; a side of exactly 16 pixels
    // already counts as long enough.
    const QRectF onScreen = pageTransform.mapRect(rect);
    const bool narrow = onScreen.width() < minShownSide;
    const bool low = onScreen.height() < minShownSide;
    if (narrow && low) {
        return false;
    }
    if (narrow) {
        return handle == 1 || handle == 5;
    }
    if (low) {
        return handle == 3 || handle == 7;
    }
    return true;
}

int handleAt(const QTransform& pageTransform, const QRectF& rect, QPointF contentPos)
{
    const std::array<QPointF, count> points = positions(pageTransform, rect);
    for (int i = 0; i < count; ++i) {
        // Hit squares reach 6 pixels each way, so on a short side they overlap, and then the lower
        // index wins rather than the nearer handle. With handles 0 and 1 at x 0 and 8 on the same
        // edge, a pointer at x 5 gets handle 0.
        if (isShown(pageTransform, rect, i) && std::abs(points.at(i).x() - contentPos.x()) <= hitDistance &&
            std::abs(points.at(i).y() - contentPos.y()) <= hitDistance) {
            return i;
        }
    }
    return -1;
}

Qt::CursorShape cursor(int handle, int rotation)
{
    // Comparing with zero also works for negative turns, since -1 % 2 is -1 in C++.
    const bool turned = rotation % 2 != 0;
    switch (handle) {
    case 0:
    case 4:
        return turned ? Qt::SizeBDiagCursor : Qt::SizeFDiagCursor;
    case 2:
    case 6:
        return turned ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    case 1:
    case 5:
        return turned ? Qt::SizeHorCursor : Qt::SizeVerCursor;
    default:
        return turned ? Qt::SizeVerCursor : Qt::SizeHorCursor;
    }
}

QRectF resized(const QRectF& from, int handle, QPointF p, QSizeF page)
{
    // p is a copy, so clamping it leaves the caller's point alone. std::clamp needs a page size
    // that is not negative.
    p.setX(std::clamp(p.x(), 0.0, page.width()));
    p.setY(std::clamp(p.y(), 0.0, page.height()));
    double l = from.left();
    double t = from.top();
    double r = from.right();
    double b = from.bottom();
    switch (handle) {
    case 0:
        l = p.x();
        t = p.y();
        break;
    case 1:
        t = p.y();
        break;
    case 2:
        r = p.x();
        t = p.y();
        break;
    case 3:
        r = p.x();
        break;
    case 4:
        r = p.x();
        b = p.y();
        break;
    case 5:
        b = p.y();
        break;
    case 6:
        l = p.x();
        b = p.y();
        break;
    case 7:
        l = p.x();
        break;
    default:
        break;
    }
    // The side being dragged gives way; the opposite one stays.
    if (r - l < minSide) {
        if (handle == 0 || handle == 6 || handle == 7) {
            l = r - minSide;
        } else {
            r = l + minSide;
        }
    }
    if (b - t < minSide) {
        if (handle == 0 || handle == 1 || handle == 2) {
            t = b - minSide;
        } else {
            b = t + minSide;
        }
    }
    return QRectF(QPointF(l, t), QPointF(r, b));
}

QRectF moved(const QRectF& from, QPointF offset, QSizeF page)
{
    // The offset may run from -left to page width minus right: with sides at 500 and 580 on a page
    // 600 wide, 50 becomes 20. The inner max keeps the upper bound from falling below the lower
    // one, which std::clamp requires; a rectangle wider than the page therefore ends with its left
    // side at 0.
    const double dx = std::clamp(offset.x(), -from.left(), std::max(-from.left(), page.width() - from.right()));
    const double dy = std::clamp(offset.y(), -from.top(), std::max(-from.top(), page.height() - from.bottom()));
    return from.translated(dx, dy);
}

QRectF proportional(const QRectF& from, int handle, const QRectF& resizedRect, QSizeF page)
{
    // The test for an empty from also protects the divisions by its width and height below.
    if (!handleIsCorner(handle) || from.width() <= 0 || from.height() <= 0) {
        return resizedRect;
    }
    const bool leftward = handle == 0 || handle == 6;
    const bool upward = handle == 0 || handle == 2;
    const QPointF anchor(leftward ? from.right() : from.left(), upward ? from.bottom() : from.top());
    const double roomX = leftward ? anchor.x() : page.width() - anchor.x();
    const double roomY = upward ? anchor.y() : page.height() - anchor.y();
    // Scaling 100 by 50 to a resizedRect of 150 by 60 gives ratios 1.5 and 1.2, so the result is
    // 150 by 75. If the anchor leaves just 120 points of room across, the next line lowers the
    // scale to 1.2 and the result is 120 by 60.
    double s = std::max(resizedRect.height() / from.height(), resizedRect.width() / from.width());
    s = std::min({s, roomX / from.width(), roomY / from.height()});
    const QPointF far(anchor.x() + (leftward ? -1 : 1) * from.width() * s,
                      anchor.y() + (upward ? -1 : 1) * from.height() * s);
    // For handles 0, 2 and 6 the far point lies left of or above the anchor, so the raw rectangle
    // has a negative side until it is normalized.
    return QRectF(anchor, far).normalized();
}

void paint(QPainter& painter, const QTransform& pageTransform, const QRectF& rect)
{
    const std::array<QPointF, count> points = positions(pageTransform, rect);
    const QSizeF size(drawnSize, drawnSize);
    for (int i = 0; i < count; ++i) {
        if (isShown(pageTransform, rect, i)) {
            painter.drawRect(QRectF(points.at(i) - QPointF(drawnSize / 2, drawnSize / 2), size));
        }
    }
}

} // namespace HandleGeometry
