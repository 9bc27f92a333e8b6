#pragma once

#include <QList>
#include <QPolygonF>
#include <QRectF>
#include <QSize>

// One selectable item of the object editor: a picture (kind 1), drawing
// (2), form group (3) or paragraph (4), named by (kind, first part).
struct ObjectItem
{
    int kind = 0;
    QList<int> parts;  // page-object indexes; a paragraph's text objects
    QRectF bounds;     // page points
    QPolygonF corners; // four, turned with the object; clockwise from the top left
    QSize pixelSize;   // pictures; invalid otherwise
    bool jpeg = false;
};
