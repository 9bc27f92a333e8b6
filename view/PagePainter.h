#pragma once

#include "DocumentView.h"

#include <QPolygonF>
#include <QString>

class QPainter;

// Paints one frame of a DocumentView onto its viewport, one layer per call,
// each later layer on top: pages, find matches and the selection, the loupe
// area, the preview of the tool stroke being drawn, the marquee.
//
// Made for one paint event and dropped after it; it reads the view and
// changes nothing but the recency of the cached pictures it draws.
class PagePainter
{
public:
    PagePainter(const DocumentView& view, QPainter& painter);

    // The canvas, then every page of the visible rows: shadow, white sheet and
    // its picture, stretched when it was made at another scale. Leaves the
    // painter in content pixels. True when a page had no picture at the
    // current scale.
    bool paintPages();
    // A page the engine could not draw: crossed out, with the reason.
    void paintFailure(const QRectF& rect, const QString& reason);
    void paintFindAndSelection();
    void paintLoupe();
    // The selected annotation's frame and handles (or, while it is dragged,
    // its picture at the new place), then the stroke being drawn.
    void paintToolPreview();
    // In viewport pixels; the painter stays there.
    void paintMarquee();

    // The label of a measurement preview through points (page points):
    // "%1 %2" with the length for distance and perimeter, "%1 sq %2" with the
    // enclosed area for area.
    static QString measureLabel(DocumentView::Tool tool, const QPolygonF& points, double realPerPoint,
                                const QString& unit, int precision);

private:
    void paintAnnotOverlay();
    void paintMeasurePreview(const QTransform& transform);

    const DocumentView& m_view;
    QPainter& m_painter;
};
