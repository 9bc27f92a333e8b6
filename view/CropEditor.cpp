// CropEditor: dragging a crop rectangle on a page.

#include "CropEditor.h"

#include "DocumentView.h"
#include "Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// A crop smaller than this (points) each way is no crop.
constexpr double cropMinSide = 4.0;

} // namespace

// Keeps the reference and nothing more: the view creates this editor while it is itself still
// being constructed.
CropEditor::CropEditor(DocumentView& view) : m_view(view) {}

// With the crop tool a left press is taken even off every page, but only one on a page starts a
// drag.
bool CropEditor::mousePress(QMouseEvent* event, QPoint pos)
{
    if (m_view.tool != DocumentView::editCrop || event->button() != Qt::LeftButton) {
        return false;
    }
    const int page = m_view.pageAt(QPointF(pos) - m_view.contentOrigin(), false);
    if (page >= 0) {
        m_page = page;
        m_start = m_current = m_view.viewportToPage(page, pos);
    }
    return true;
}

// Needs a drag under way, as it reads m_page. On a 612 x 792 page a pointer at (650, -10) gives
// the corner (612, 0).
void CropEditor::follow(QPoint pos)
{
    const QSizeF size = m_view.pageSize(m_page);
    const QPointF p = m_view.viewportToPage(m_page, pos);
    m_current = QPointF(std::clamp(p.x(), 0.0, size.width()), std::clamp(p.y(), 0.0, size.height()));
}

bool CropEditor::mouseMove(QMouseEvent* /*event*/, QPoint pos)
{
    if (m_view.tool != DocumentView::editCrop) {
        return false;
    }
    m_view.viewport()->setCursor(Qt::CrossCursor);
    if (m_page >= 0) {
        follow(pos);
        m_view.viewport()->update();
    }
    return true;
}

bool CropEditor::mouseRelease(QMouseEvent* /*event*/, QPoint pos)
{
    if (m_page < 0) {
        return false;
    }
    follow(pos);
    const int page = m_page;
    // The drag ends before the signal goes out, so whatever handles it finds isCropping() false.
    m_page = -1;
    // A drag may run in any direction: from (300, 400) to (100, 50) gives 200 x 350 at (100, 50).
    const QRectF rect = QRectF(m_start, m_current).normalized();
    // Both sides must reach the minimum; a 200 x 3 drag just vanishes with the repaint.
    if (rect.width() >= cropMinSide && rect.height() >= cropMinSide) {
        emit m_view.cropRequested(page, rect);
    }
    m_view.viewport()->update();
    return true;
}

void CropEditor::paint(QPainter& painter) const
{
    if (m_view.tool != DocumentView::editCrop || !m_view.placed(m_page)) {
        return;
    }
    const QTransform transform = m_view.pageTransform(m_page);
    const QRectF crop = transform.mapRect(QRectF(m_start, m_current).normalized());
    // Subtracting the crop from the page leaves the kept area undimmed.
    QPainterPath outside;
    outside.addRect(m_view.pageRect(m_page));
    QPainterPath inside;
    inside.addRect(crop);
    painter.fillPath(outside.subtracted(inside), QColor(0, 0, 0, 90));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(Theme::accent), 1.5, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawRect(crop);
}
