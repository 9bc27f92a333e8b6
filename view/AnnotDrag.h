#pragma once

#include <QPoint>
#include <QPointF>
#include <QRectF>

// A move or resize of the selected annotation by the pointer.
struct AnnotDrag
{
    // pressed: on the annotation, and not yet moved far enough to move it.
    enum Mode { none, pressed, moving, resizing };
    Mode mode = none;
    int handle = -1;
    QPointF pressPoint; // page points of the annotation's page
    QPoint pressPos;    // viewport pixels
    QRectF from;        // the rectangle when the gesture began
    QRectF to;          // the rectangle it has reached

    // Moving or resizing: the annotation shows at its new rectangle.
    bool reshaping() const { return mode == moving || mode == resizing; }
};
