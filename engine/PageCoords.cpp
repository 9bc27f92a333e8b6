// PageCoords: conversion between page space and view points.
#include "PageCoords.h"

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

QPointF PageCoords::pageToView(FPDF_PAGE page, double x, double y)
{
    int dx = 0;
    int dy = 0;
    FPDF_PageToDevice(page, 0, 0, coordsDeviceSide(FPDF_GetPageWidthF(page)),
                      coordsDeviceSide(FPDF_GetPageHeightF(page)), 0, x, y, &dx, &dy);
    return {dx / coordsDevicePerPoint, dy / coordsDevicePerPoint};
}

PageCoords::ViewMapping::ViewMapping(FPDF_PAGE page)
    : m_page(page),
      m_device(coordsDeviceSide(FPDF_GetPageWidthF(page)), coordsDeviceSide(FPDF_GetPageHeightF(page)))
{
    // The library maps device to page in floating point; three corners of the
    // device give the mapping, which turned round maps page to device.
    const int w = m_device.width();
    const int h = m_device.height();
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (w <= 0 || h <= 0 || !FPDF_DeviceToPage(page, 0, 0, w, h, 0, 0, 0, &x0, &y0) ||
        !FPDF_DeviceToPage(page, 0, 0, w, h, 0, w, 0, &x1, &y1) ||
        !FPDF_DeviceToPage(page, 0, 0, w, h, 0, 0, h, &x2, &y2)) {
        m_exactOnly = true;
        return;
    }
    const QTransform toPage((x1 - x0) / w, (y1 - y0) / w, (x2 - x0) / h, (y2 - y0) / h, x0, y0);
    bool invertible = false;
    m_toDevice = toPage.inverted(&invertible);
    m_exactOnly = !invertible;
}

QPointF PageCoords::ViewMapping::map(double x, double y) const
{
    // The library works in single precision, so a device coordinate within a
    // few of its steps of a half could round either way: those it rounds
    // itself. Elsewhere the nearest whole pixel is the library's too.
    if (!m_exactOnly) {
        const double px = double(float(x));
        const double py = double(float(y));
        const double vx = m_toDevice.m11() * px + m_toDevice.m21() * py + m_toDevice.dx();
        const double vy = m_toDevice.m12() * px + m_toDevice.m22() * py + m_toDevice.dy();
        const double rx = std::nearbyint(vx);
        const double ry = std::nearbyint(vy);
        auto sure = [](double v, double rounded) {
            return std::abs(v) < 1e9 && std::abs(v - rounded) < 0.49 - 1e-6 * std::abs(v);
        };
        if (sure(vx, rx) && sure(vy, ry)) {
            return {rx / coordsDevicePerPoint, ry / coordsDevicePerPoint};
        }
    }
    int dx = 0;
    int dy = 0;
    FPDF_PageToDevice(m_page, 0, 0, m_device.width(), m_device.height(), 0, x, y, &dx, &dy);
    return {dx / coordsDevicePerPoint, dy / coordsDevicePerPoint};
}

QPointF PageCoords::viewToPage(FPDF_PAGE page, const QPointF& point)
{
    double x = 0;
    double y = 0;
    FPDF_DeviceToPage(page, 0, 0, coordsDeviceSide(FPDF_GetPageWidthF(page)),
                      coordsDeviceSide(FPDF_GetPageHeightF(page)), 0, coordsDevicePixel(point.x()),
                      coordsDevicePixel(point.y()), &x, &y);
    return {x, y};
}

QRectF PageCoords::pageRectOf(FPDF_PAGE page, const QRectF& rect)
{
    const QPointF a = viewToPage(page, rect.topLeft());
    const QPointF b = viewToPage(page, rect.bottomRight());
    return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                  QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}
