#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QTransform>

// The geometry of the object commands: where aligning and distributing move
// items, the transforms that flip and turn a selection as one block, and where
// a new picture goes on a page. Everything is in view points of one page
// (origin at the top left of the page as shown, y downwards). Pure functions.
namespace ObjectGeometry {

// One item to move: its position in the list handed in, and by how much.
struct Shift
{
    int item = 0;
    QPointF by;
};

// Lines items up for key "left", "hcenter", "right", "top", "vcenter" or
// "bottom": against the union of all bounds, or against the page (origin
// and pageSize) when there is only one item. Items that would not move are
// left out, so an empty answer means they are aligned already; so does an
// unknown key.
QList<Shift> alignShifts(const QList<QRectF>& bounds, const QString& key, const QSizeF& pageSize);

// Spaces the centres of three or more items evenly along x (horizontal) or
// y between the two outermost centres; the outer two stay and every inner
// item is listed, even one that is in place already. Empty for fewer than
// three items.
QList<Shift> distributeShifts(const QList<QRectF>& bounds, bool horizontal);

// Mirrors left to right (horizontal) or top to bottom about the centre of
// bounds.
QTransform flipTransform(const QRectF& bounds, bool horizontal);

// Turns by degrees about the centre of bounds; with y downwards, positive
// degrees turn clockwise on screen.
QTransform turnTransform(const QRectF& bounds, double degrees);

// Where a picture of pixels goes on a page of pageSize: shown at 96 pixels
// an inch, shrunk to at most 0.6 of the page's width and height (never
// enlarged), centred. Empty when pixels or pageSize is empty.
QRectF picturePlacement(const QSize& pixels, const QSizeF& pageSize);

} // namespace ObjectGeometry
