// PdfEngine: conversion between page space and view points.
#include "PdfEngine.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Both conversions go through one virtual device of 16 pixels per point, the
// page as PDFium displays it (its own rotation applied), origin at its top
// left. That fixes view points to multiples of 1/16 point.
constexpr double coordsDevicePerPoint = 16.0;

// A device side: the page side in points times 16, truncated; kept within int
// for pages whose size is not a sane number.
int coordsDeviceSide(float points)
{
    const double side = std::trunc(double(points) * coordsDevicePerPoint);
    if (!(side >= 0.0)) {
        return 0;
    }
    return side > double(INT_MAX) ? INT_MAX : int(side);
}

// A view coordinate in device pixels, halves away from zero.
int coordsDevicePixel(double view)
{
    const double pixel = std::round(view * coordsDevicePerPoint);
    if (!(pixel > double(INT_MIN) && pixel < double(INT_MAX))) {
        return pixel > 0 ? INT_MAX : (pixel < 0 ? INT_MIN : 0);
    }
    return int(pixel);
}

} // namespace

QPointF PdfEngine::pageToView(FPDF_PAGE page, double x, double y)
{
    int dx = 0;
    int dy = 0;
    FPDF_PageToDevice(page, 0, 0, coordsDeviceSide(FPDF_GetPageWidthF(page)),
                      coordsDeviceSide(FPDF_GetPageHeightF(page)), 0, x, y, &dx, &dy);
    return {dx / coordsDevicePerPoint, dy / coordsDevicePerPoint};
}

QPointF PdfEngine::viewToPage(FPDF_PAGE page, const QPointF& point)
{
    double x = 0;
    double y = 0;
    FPDF_DeviceToPage(page, 0, 0, coordsDeviceSide(FPDF_GetPageWidthF(page)),
                      coordsDeviceSide(FPDF_GetPageHeightF(page)), 0, coordsDevicePixel(point.x()),
                      coordsDevicePixel(point.y()), &x, &y);
    return {x, y};
}

QRectF PdfEngine::pageRectOf(FPDF_PAGE page, const QRectF& rect)
{
    const QPointF a = viewToPage(page, rect.topLeft());
    const QPointF b = viewToPage(page, rect.bottomRight());
    return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                  QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}
