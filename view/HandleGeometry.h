#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <array>

class QPainter;

// The eight resize handles of a rectangle on a page, shared by the page view's
// annotation and link editors.
//
// Handle i sits, in page points, at: 0 top left, 1 top centre, 2 top right,
// 3 right centre, 4 bottom right, 5 bottom centre, 6 bottom left, 7 left
// centre: clockwise from the top left. On screen they are those points mapped
// by the page's transform to content pixels, so they turn with the view.
namespace HandleGeometry {

inline constexpr int count = 8;
// Below this many pixels a side of the rectangle on screen shows no handles
// along it.
inline constexpr double minShownSide = 16;
// How near (pixels, across and down each) the pointer must be to a handle.
inline constexpr double hitDistance = 6;
// The side of a drawn handle in pixels.
inline constexpr double drawnSize = 8;
// No resize makes a side shorter than this (points).
inline constexpr double minSide = 6;

// The handles' positions in content pixels.
std::array<QPointF, count> positions(const QTransform& pageTransform, const QRectF& rect);
// Whether handle i shows for the rectangle's size on screen: none when both
// sides are short, only the top and bottom centre when only the width is,
// only the side centres when only the height is, else all.
bool isShown(const QTransform& pageTransform, const QRectF& rect, int handle);
// The first shown handle, in index order, within hitDistance of contentPos
// both across and down; -1 for none.
int handleAt(const QTransform& pageTransform, const QRectF& rect, QPointF contentPos);
// The resize cursor of handle i; an odd number of quarter turns of the view
// swaps vertical with horizontal and the two diagonals.
Qt::CursorShape cursor(int handle, int rotation);
// from resized by dragging handle i to the page point p, which is first kept
// on the page; sides never shorter than minSide, the opposite side staying.
QRectF resized(const QRectF& from, int handle, QPointF p, QSizeF page);
// from moved by offset, the offset shortened so that the rectangle stays on
// the page.
QRectF moved(const QRectF& from, QPointF offset, QSizeF page);
// A corner handle's resize (resizedRect) made proportional: from scaled by the
// larger of the two side ratios, held at from's opposite corner, and no
// larger than the page leaves room for. resizedRect itself for an edge
// handle or an empty from.
QRectF proportional(const QRectF& from, int handle, const QRectF& resizedRect, QSizeF page);
// Draws the shown handles as squares of drawnSize pixels around their
// positions, with the painter's pen and brush, in content pixels.
void paint(QPainter& painter, const QTransform& pageTransform, const QRectF& rect);

} // namespace HandleGeometry
