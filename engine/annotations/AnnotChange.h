#pragma once

#include "annotations/AnnotSpec.h"

#include <QRectF>
#include <QString>

// A change made to one annotation where it stands, in its own dictionary
// (PdfEngine::changeAnnotInPlace). A plain value.
struct AnnotChange
{
    // Every coordinate of the annotation (/Rect, /QuadPoints, /InkList,
    // /Vertices, /L, /CL) is mapped from from onto to, both in view
    // points; nothing moves when from is null. The appearance follows, as
    // readers fit it to /Rect.
    QRectF from;
    QRectF to;
    bool setsContents = false;
    QString contents;
    // /M: a PDF date, the current time when empty (a redo passes the one
    // the change first wrote, so that it makes the same dictionary).
    QString modified;
    // When its paths are not empty: the normal appearance drawn anew from
    // them (its resources and opacity kept), and /Rect the box addAnnot
    // would give this description.
    AnnotSpec redrawn;
};
