#pragma once

#include <QPolygonF>
#include <QRectF>
#include <QSize>

// One selectable object of a page for the object editor, as the engine lists
// it: a picture, a drawing (a filled or stroked path) or a form group (a form
// XObject placed on the page). index is the object's position in the page's
// top-level object list when it was listed; it goes stale with the next edit
// that adds or removes an object, which is why every edit checks it again.
// Geometry is in view points (origin at the top left of the displayed page,
// y down, one unit one point).
struct PageObject
{
    // The kind numbers are part of the interface: the page view and the
    // object actions compare them.
    static constexpr int Picture = 1;
    static constexpr int Drawing = 2;
    static constexpr int FormGroup = 3;

    int page = 0;      // 0-based page index
    int index = -1;    // position in the page's top-level object list
    int kind = 0;      // Picture, Drawing or FormGroup
    QRectF bounds;     // axis-aligned bounding box
    QPolygonF corners; // the object's own (possibly turned) box, four points
    QSize pixelSize;   // pictures: width and height in pixels; invalid when unknown
    bool jpeg = false; // pictures: stored as JPEG data
};
