#pragma once

#include "pdfium/Pdfium.h"

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QTransform>

// The mapping between page space (PDF points, y up) and view points (the page
// as displayed with its own rotation, from its top left, y down), which every
// area that places something on a page goes through. PdfEngine derives from
// this class, so callers write PdfEngine::pageToView. Engine thread only:
// every member needs a loaded page.
class PageCoords
{
public:
    // Page space (PDF points, y up) to view points (the page as displayed with
    // its own rotation, from its top left, y down) and back. View points are
    // multiples of 1/16 point; the way back reads its input to the nearest
    // 1/16. Engine thread only (they need a loaded page).
    static QPointF pageToView(FPDF_PAGE page, double x, double y);
    static QPointF viewToPage(FPDF_PAGE page, const QPointF& point);
    // pageToView for many points of one loaded page: the same view points,
    // worked out from the page's mapping read once, and asked of the library
    // only for a point too near a rounding edge to be sure of. Engine thread
    // only; lives no longer than the page.
    class ViewMapping
    {
    public:
        explicit ViewMapping(FPDF_PAGE page);
        QPointF map(double x, double y) const;

    private:
        FPDF_PAGE m_page = nullptr;
        QSize m_device;
        QTransform m_toDevice;
        bool m_exactOnly = false;
    };
    // A view rectangle in page space: its two corners through viewToPage,
    // spanning from the smaller to the larger coordinates.
    static QRectF pageRectOf(FPDF_PAGE page, const QRectF& rect);

protected:
    PageCoords() = default;
    ~PageCoords() = default;
};
