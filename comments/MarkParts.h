#pragma once

#include "MarkStyle.h"
#include "annotations/AnnotSpec.h"

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QString>

// Pieces the Marks builders share; not for other callers.
namespace MarkParts {

// The default annotation record with subtype, page, the style's colour, width and author,
// and subject filled in.
AnnotSpec head(int subtype, int page, const MarkStyle& style, const QString& subject);

// The closed arrow head whose tip is at tip, pointing away from from: sides
// style width × 2.5 + 9 long, 0.42 radians either side of the shaft.
QPainterPath arrowHead(const QPointF& from, const QPointF& tip, double styleWidth);

// "/Helv %1 Tf 0 0 0 rg" with the size in its shortest form: "12", "10.5".
QString helveticaAppearance(double fontSize);

// An opaque black, as text outlines and Fill & Sign marks are drawn.
inline QColor black()
{
    return QColor(0, 0, 0);
}

} // namespace MarkParts
