/*
 * Draws the page view in layers with one painter: pages, find hits and text selection, the loupe
 * frame, annotation frames and tool previews, and the marquee. paintPages has to run first, as it
 * fills the background and shifts the painter to content pixels, which the other layers build on.
 * paintMarquee drops that shift, so it belongs at the end. What to draw is read from the view at
 * each call, and page pictures come from its render scheduler. Pens and brushes stay set between
 * layers, so each one sets its own.
 */
#include "PagePainter.h"

#include "HandleGeometry.h"
#include "RenderScheduler.h"
#include "Theme.h"
#include "annotations/Measure.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Selections, outlines and previews.
const QColor painterAccent(Theme::accent);
const QColor painterMeasureColor(43, 95, 168);

// Works on a copy, so the shared colour constants keep their own alpha.
QColor painterWithAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}

} // namespace

// Both are held by reference and must outlive this object.
PagePainter::PagePainter(const DocumentView& view, QPainter& painter) : m_view(view), m_painter(painter) {}

// True means that a visible page has no picture yet or one made for another scale. A page that
// failed doesn't count, so it isn't reported as pending at every paint.
bool PagePainter::paintPages()
{
    m_painter.fillRect(m_view.viewport()->rect(), Theme::canvasColor());
    // Left in place on return, on purpose: the later layers rely on it.
    m_painter.translate(m_view.contentOrigin());
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform);

    const double scale = m_view.renderScale();
    const RenderScheduler& scheduler = m_view.scheduler();
    bool missing = false;
    const auto [first, last] = m_view.visibleRows(0);
    for (int row = first; row <= last; ++row) {
        const DocumentView::Row& r = m_view.rows.at(row);
        for (int page = r.firstPage; page < r.firstPage + r.count; ++page) {
            const QRectF rect = m_view.pageRect(page);
            // A shadow 2 pixels right and 3 down; the white page then covers all but its right and
            // lower rim.
            m_painter.fillRect(rect.translated(2, 3), QColor(0, 0, 0, 70));
            m_painter.fillRect(rect, Qt::white);
            const RenderScheduler::CachedPage* cached = scheduler.cachedPage(page);
            if (!cached) {
                const QString failure = scheduler.failureOf(page);
                // Without a picture, an empty reason means that the page is still to come, not
                // that it failed.
                if (failure.isEmpty()) {
                    missing = true;
                } else {
                    paintFailure(rect, failure);
                }
                continue;
            }
            // A picture of another scale is stretched to the page's present size, so after a zoom
            // the page stays visible until a fitting one is there.
            m_painter.drawImage(rect, cached->image);
            if (cached->scale != scale) {
                missing = true;
            }
        }
    }
    return missing;
}

void PagePainter::paintFailure(const QRectF& rect, const QString& reason)
{
    m_painter.save();
    m_painter.setPen(QColor(120, 120, 120));
    m_painter.drawLine(rect.topLeft(), rect.bottomRight());
    m_painter.drawLine(rect.topRight(), rect.bottomLeft());
    // A white band 60 pixels high across the middle covers the crossing lines, so that the reason
    // stays readable.
    const QRectF band(rect.left(), rect.center().y() - 30, rect.width(), 60);
    m_painter.fillRect(band, Qt::white);
    m_painter.setPen(QColor(60, 60, 60));
    m_painter.drawText(band.adjusted(8, 0, -8, 0), Qt::AlignCenter | Qt::TextWordWrap, reason);
    m_painter.restore();
}

void PagePainter::paintFindAndSelection()
{
    const DocumentView::FindState& find = m_view.findState;
    const bool selection = m_view.hasTextSelection();
    const auto [from, to] = m_view.normalisedSelection();
    m_painter.setPen(Qt::NoPen);
    const auto [first, last] = m_view.visibleRows(0);
    for (int row = first; row <= last; ++row) {
        const DocumentView::Row& r = m_view.rows.at(row);
        for (int page = r.firstPage; page < r.firstPage + r.count; ++page) {
            const QTransform transform = m_view.pageTransform(page);
            // Text can run beyond the page's edges; its marks stay on the page.
            const QRectF pageRect = m_view.pageRect(page);
            // An empty intersection is dropped, so a box wholly outside the page leaves no mark.
            const auto fillOnPage = [this, &pageRect](const QRectF& box, const QColor& fill) {
                const QRectF clipped = box.intersected(pageRect);
                if (!clipped.isEmpty()) {
                    m_painter.fillRect(clipped, fill);
                }
            };
            // The matches are listed by page and the list can be shorter than the document, hence
            // the size check.
            if (m_view.highlightAll && page < find.matches.size()) {
                const QList<FindMatch>& matches = find.matches.at(page);
                for (int i = 0; i < matches.size(); ++i) {
                    const bool current = page == find.currentPage && i == find.currentIndex;
                    // The current match shows through the selection a find step made.
                    if (current && selection) {
                        continue;
                    }
                    const QColor fill = current ? QColor(255, 140, 0, 130) : QColor(255, 214, 0, 90);
                    for (const QRectF& box : matches.at(i).boxes) {
                        // The margin of one pixel is added after mapping, so it stays the same at
                        // any zoom.
                        fillOnPage(transform.mapRect(box).adjusted(-1, -1, 1, 1), fill);
                    }
                }
            }
            if (!selection || page < from.page || page > to.page) {
                continue;
            }
            const auto text = m_view.pageTexts.constFind(page);
            // A page whose text isn't at hand, or is null, shows no selection marks.
            if (text == m_view.pageTexts.cend() || !*text) {
                continue;
            }
            // The first and last page are marked in part, those between in full. From page 2,
            // character 40, to page 4, character 10: page 2 runs from 40 to its end, page 3 is
            // whole, page 4 runs from 0 to 10. INT_MAX stands for the end of the text.
            const int start = page == from.page ? from.charIndex : 0;
            const int end = page == to.page ? to.charIndex : INT_MAX;
            for (const QRectF& line : DocumentView::lineBoxes(**text, start, end)) {
                fillOnPage(transform.mapRect(line), painterWithAlpha(painterAccent, 90));
            }
        }
    }
}

void PagePainter::paintLoupe()
{
    const int page = m_view.loupePage;
    const auto [first, last] = m_view.visibleRows(0);
    const int row = m_view.rowOf(page, -1);
    // A negative row means that the loupe's page has no place in the layout; a row out of sight
    // needs no frame.
    if (row < 0 || row < first || row > last) {
        return;
    }
    const double px = m_view.pixelsPerPoint();
    const QRectF area = m_view.loupeArea;
    // The area is in points from the page's top left corner. At 2 pixels per point, an area at
    // (10, 20) of 50 x 30 is framed 20 right and 40 down, 100 x 60 in size.
    const QPointF topLeft = m_view.pageRect(page).topLeft() + area.topLeft() * px;
    m_painter.setPen(QPen(painterAccent, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    m_painter.setBrush(Qt::NoBrush);
    m_painter.drawRect(QRectF(topLeft, area.size() * px));
}

void PagePainter::paintAnnotOverlay()
{
    const int page = m_view.selectedAnnotPage;
    const std::optional<AnnotInfo> annot = m_view.cachedAnnot(page, m_view.selectedAnnotName);
    // Nothing is framed if the page isn't laid out or the annotation isn't in the cache.
    if (!m_view.placed(page) || !annot) {
        return;
    }
    const QTransform t = m_view.pageTransform(page);
    const QPen frame(painterAccent, 1.5, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin);
    // The frame keeps clear of the annotation's own border.
    constexpr double outside = 3;
    const DocumentView::AnnotDrag& drag = m_view.annotDrag();
    if (drag.reshaping()) {
        // The annotation as the page picture shows it, at its new place.
        const QRectF target = t.mapRect(drag.to);
        if (const RenderScheduler::CachedPage* cached = m_view.scheduler().cachedPage(page)) {
            const QRectF pageRect = m_view.pageRect(page);
            const QRectF source = t.mapRect(drag.from).translated(-pageRect.topLeft());
            // Taken from the real sizes, so the right piece is cut out even when the picture was
            // made for another scale: a page 600 pixels wide with a picture of 1200 gives 2. The
            // lower limit of 1 prevents a division by zero.
            const double sx = cached->image.width() / std::max(pageRect.width(), 1.0);
            const double sy = cached->image.height() / std::max(pageRect.height(), 1.0);
            m_painter.save();
            m_painter.setOpacity(0.85);
            m_painter.drawImage(target, cached->image,
                                QRectF(source.x() * sx, source.y() * sy, source.width() * sx, source.height() * sy));
            m_painter.restore();
        }
        m_painter.setPen(frame);
        m_painter.setBrush(Qt::NoBrush);
        m_painter.drawRect(target.adjusted(-outside, -outside, outside, outside));
        // No handles while the annotation is being reshaped.
        return;
    }
    m_painter.setPen(frame);
    m_painter.setBrush(Qt::NoBrush);
    m_painter.drawRect(t.mapRect(annot->rect).adjusted(-outside, -outside, outside, outside));
    // An annotation that can't be resized gets the frame alone.
    if (m_view.canResizeAnnot(*annot)) {
        m_painter.setPen(QPen(painterAccent, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        m_painter.setBrush(Qt::white);
        HandleGeometry::paint(m_painter, t, annot->rect);
    }
}

void PagePainter::paintToolPreview()
{
    // Before the stroke check, because a selected annotation keeps its frame when nothing is being
    // drawn.
    paintAnnotOverlay();
    if (!m_view.strokeActive || m_view.strokePage < 0) {
        return;
    }
    using Tool = DocumentView::Tool;
    const Tool tool = m_view.tool;
    const QTransform t = m_view.pageTransform(m_view.strokePage);
    const double px = m_view.pixelsPerPoint();
    if (tool == Tool::eraser) {
        // The width is 16 page points and grows with the zoom.
        m_painter.setPen(
            QPen(QColor(120, 120, 120, 160), px * 16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    } else {
        // Two points wide, but at least 1.5 pixels: at 0.5 pixels per point the line would be 1
        // pixel and is drawn at 1.5.
        m_painter.setPen(
            QPen(m_view.markColor, std::max(px * 2, 1.5), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    m_painter.setBrush(Qt::NoBrush);
    // Normalized, as the drag may run up or to the left of its start.
    const QRectF r = t.mapRect(QRectF(m_view.strokeStart, m_view.strokeCurrent).normalized());

    // These areas are shown in the accent colour, not the mark colour, and so return before the
    // switch.
    if (DocumentView::isFieldTool(tool) || tool == Tool::signBox || tool == Tool::linkEdit) {
        m_painter.setPen(QPen(painterAccent, 1.5, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
        m_painter.drawRect(r);
        return;
    }
    switch (tool) {
    case Tool::callout:
    case Tool::line:
    case Tool::arrow:
        m_painter.drawLine(t.map(m_view.strokeStart), t.map(m_view.strokeCurrent));
        break;
    case Tool::oval:
        m_painter.drawEllipse(r);
        break;
    case Tool::textBox:
    case Tool::rectangle:
        m_painter.drawRect(r);
        break;
    case Tool::redact:
        m_painter.setPen(QPen(QColor(220, 30, 30), 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        m_painter.setBrush(QColor(220, 30, 30, 40));
        m_painter.drawRect(r);
        break;
    case Tool::polygon:
    case Tool::cloud:
        // The pointer is added as a loose last point, so the next side follows the mouse; the
        // outline stays open until it is finished.
        m_painter.drawPolyline(t.map(m_view.strokePoints + QPolygonF{m_view.strokeCurrent}));
        break;
    case Tool::pencil:
    case Tool::eraser:
        m_painter.drawPolyline(t.map(m_view.strokePoints));
        break;
    case Tool::measureDistance:
    case Tool::measurePerimeter:
    case Tool::measureArea:
        paintMeasurePreview(t);
        break;
    default:
        break;
    }
}

void PagePainter::paintMeasurePreview(const QTransform& transform)
{
    const DocumentView::Tool tool = m_view.tool;
    // A distance has just its two ends; the others take the points set so far and the pointer as
    // the last one.
    const QPolygonF points = tool == DocumentView::measureDistance
                                 ? QPolygonF{m_view.strokeStart, m_view.strokeCurrent}
                                 : m_view.strokePoints + QPolygonF{m_view.strokeCurrent};
    // Only for drawing: the label is worked out from the page points, so its number doesn't depend
    // on the zoom.
    const QPolygonF shown = transform.map(points);
    m_painter.setPen(QPen(painterMeasureColor, 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // An area is closed and filled to show what is counted; the other two stay open lines.
    if (tool == DocumentView::measureArea) {
        m_painter.setBrush(painterWithAlpha(painterMeasureColor, 40));
        m_painter.drawPolygon(shown, Qt::OddEvenFill);
    } else {
        m_painter.setBrush(Qt::NoBrush);
        m_painter.drawPolyline(shown);
    }

    const QString label =
        measureLabel(tool, points, m_view.measureRealPerPoint, m_view.measureUnit, m_view.measurePrecision);
    const QFontMetricsF metrics(m_view.viewport()->font());
    // The same font as the metrics above, or the text wouldn't fit its box.
    m_painter.setFont(m_view.viewport()->font());
    const QPointF tip = transform.map(m_view.strokeCurrent);
    // The box stands right of the pointer and above it. With a font 16 pixels high its top is 10 +
    // 16 = 26 pixels above and its height 20, so it ends 6 above and leaves the point in view.
    QRectF box(tip + QPointF(12, -10), QSizeF(metrics.horizontalAdvance(label) + 10, metrics.height() + 4));
    box.translate(0, -metrics.height());
    m_painter.setPen(Qt::NoPen);
    m_painter.setBrush(QColor(255, 255, 255, 230));
    m_painter.drawRoundedRect(box, 3, 3);
    // The box was drawn without a pen, and text needs one.
    m_painter.setPen(painterMeasureColor);
    m_painter.drawText(box, Qt::AlignCenter, label);
    m_painter.setPen(Qt::NoPen);
    m_painter.setBrush(painterMeasureColor);
    m_painter.drawEllipse(tip, 3, 3);
}

QString PagePainter::measureLabel(DocumentView::Tool tool, const QPolygonF& points, double realPerPoint,
                                  const QString& unit, int precision)
{
    // The same sums as the measurement the engine then writes.
    if (tool == DocumentView::measureArea) {
        // Both directions are scaled, hence the factor twice: 200 square points at 0.5 per point
        // are 50, shown as "50.0 sq m" with one decimal and the unit m. A length takes it once:
        // 120 points give 60.
        const double area = Measure::area(points) * realPerPoint * realPerPoint;
        // Both values go into one arg call, so a percent sign in the unit isn't taken for a
        // placeholder.
        return QStringLiteral("%1 sq %2").arg(QString::number(area, 'f', precision), unit);
    }
    return QStringLiteral("%1 %2").arg(QString::number(Measure::length(points) * realPerPoint, 'f', precision),
                                       unit);
}

void PagePainter::paintMarquee()
{
    if (!m_view.m_marqueeActive) {
        return;
    }
    // The marquee's two corners are viewport pixels; with the content shift still on, the frame
    // would be displaced.
    m_painter.resetTransform();
    m_painter.setPen(QPen(painterAccent, 1, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
    m_painter.setBrush(painterWithAlpha(painterAccent, 40));
    m_painter.drawRect(QRect(m_view.m_marqueePress, m_view.m_marqueePos).normalized());
}
