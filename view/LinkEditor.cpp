// LinkEditor: following, moving, resizing, nudging and deleting links in the page.

#include "LinkEditor.h"

#include "DocumentView.h"
#include "HandleGeometry.h"
#include "Theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace {

// Pixels of travel before a press on a link starts to move it.
constexpr int linkMoveStart = 3;
// A release this near (pixels, x plus y) to its press still follows the link.
constexpr int linkFollowReach = 6;
// Smaller changes (points) are rounding, not a move.
constexpr double linkMinChange = 0.05;
// Alpha runs from 0 to 255, so links are filled at about 11 percent and the selected one at about
// 24 percent, which leaves the page readable underneath.
constexpr int linkFillAlpha = 28;
constexpr int linkSelectedAlpha = 60;
// A percentage for QColor::darker: 130 divides the colour's brightness by 1.3.
constexpr int linkDarker = 130;
const QColor linkAccent(Theme::accent);

// Across plus down rather than the straight distance: 2 pixels across and 1 down make 3, enough to
// start a move.
int linkTravel(QPoint a, QPoint b)
{
    return std::abs(a.x() - b.x()) + std::abs(a.y() - b.y());
}

bool linkDiffers(const QRectF& a, const QRectF& b)
{
    return std::abs(a.left() - b.left()) > linkMinChange || std::abs(a.top() - b.top()) > linkMinChange ||
           std::abs(a.width() - b.width()) > linkMinChange || std::abs(a.height() - b.height()) > linkMinChange;
}

} // namespace

LinkEditor::LinkEditor(DocumentView& view) : m_view(view) {}

QString LinkEditor::tooltipFor(const LinkInfo& link)
{
    switch (link.action) {
    case 1:
        // targetPage counts from zero, while the user sees pages counted from one.
        return QStringLiteral("Go to page %1").arg(link.targetPage + 1);
    case 2:
        return link.uri;
    case 3:
        return QStringLiteral("Open %1").arg(link.file);
    default:
        return QStringLiteral("A link Quorvale doesn't follow");
    }
}

// link may be null when the caller just wants to know whether there is one; it is left untouched
// when the answer is false. pageAt takes a content position, hence the origin subtracted, while
// viewportToPage takes the viewport position as it is.
bool LinkEditor::linkAt(QPoint pos, LinkInfo* link) const
{
    const int page = m_view.pageAt(QPointF(pos) - m_view.contentOrigin(), false);
    if (page < 0) {
        return false;
    }
    const QPointF point = m_view.viewportToPage(page, pos);
    const QList<LinkInfo> links = m_view.linksOn(page);
    // Searched from the end because paint draws the links from first to last: where two overlap,
    // the one drawn on top is the one hit.
    for (auto it = links.crbegin(); it != links.crend(); ++it) {
        if (it->rect.contains(point)) {
            if (link) {
                *link = *it;
            }
            return true;
        }
    }
    return false;
}

// The remaining drag and follow fields keep old values, which does no harm because they are read
// only while m_mode or m_followPending is set. The release that comes after a reset is passed on
// as not ours.
void LinkEditor::reset()
{
    m_mode = none;
    m_followPending = false;
}

bool LinkEditor::mousePress(QMouseEvent* event, QPoint pos)
{
    if (event->button() != Qt::LeftButton || m_view.prepareFormActive()) {
        return false;
    }
    if (m_view.tool == DocumentView::linkEdit) {
        return editPress(pos);
    }
    if (m_view.tool != DocumentView::select && m_view.tool != DocumentView::hand) {
        return false;
    }
    LinkInfo link;
    if (!linkAt(pos, &link)) {
        return false;
    }
    // The link is not followed yet. mouseRelease decides that, by comparing what lies under the
    // pointer then with this copy.
    m_follow = link;
    m_followPos = pos;
    m_followPending = true;
    return true;
}

bool LinkEditor::editPress(QPoint pos)
{
    const std::optional<LinkInfo> selected = m_view.selectedLinkInfo();
    // Handles come before links, since their hit area reaches 6 pixels beyond the rectangle, where
    // linkAt finds nothing or finds a neighbouring link.
    if (selected) {
        const QTransform transform = m_view.pageTransform(selected->page);
        const int handle =
            HandleGeometry::handleAt(transform, selected->rect, QPointF(pos) - m_view.contentOrigin());
        if (handle >= 0) {
            m_mode = resizing;
            m_handle = handle;
            // Starting with both rectangles equal means that a release without any movement finds
            // no difference and sends no signal.
            m_from = m_to = selected->rect;
            m_pressPos = pos;
            m_pressPoint = m_view.viewportToPage(selected->page, pos);
            return true;
        }
    }
    LinkInfo link;
    if (linkAt(pos, &link)) {
        // The press selects at once, and mouseMove and mouseRelease then take the page from the
        // view's selection. The link moves only after enough travel, so a plain click just
        // selects.
        m_view.selectLink(link.page, link.annotIndex);
        m_mode = pending;
        m_from = m_to = link.rect;
        m_pressPos = pos;
        m_pressPoint = m_view.viewportToPage(link.page, pos);
        return true;
    }
    // A press beside the links clears the selection but is still passed on, so others can act on
    // it.
    if (m_view.selectedLinkPage >= 0) {
        m_view.selectLink(-1, -1);
    }
    return false;
}

bool LinkEditor::mouseMove(QMouseEvent* event, QPoint pos)
{
    if (m_mode != none) {
        if (m_mode == pending) {
            // Small travel is swallowed here so that a shaky click does not shift the link. Once
            // the mode is moving, coming back near the press point does not return it to pending.
            if (linkTravel(pos, m_pressPos) < linkMoveStart) {
                return true;
            }
            m_mode = moving;
        }
        // The page stays that of the selected link even when the pointer is over another one;
        // moved and resized then hold the result to this page.
        const int page = m_view.selectedLinkPage;
        const QSizeF size = m_view.pageSize(page);
        const QPointF p = m_view.viewportToPage(page, pos);
        // Each step starts again from m_from, not from the last m_to, so nothing accumulates and a
        // link held at the page edge follows again as soon as the pointer comes back. A move uses
        // the distance from the press point, a resize the pointer's own position.
        m_to = m_mode == moving ? HandleGeometry::moved(m_from, p - m_pressPoint, size)
                                : HandleGeometry::resized(m_from, m_handle, p, size);
        m_view.viewport()->update();
        return true;
    }
    if (m_view.tool != DocumentView::linkEdit || (event->buttons() & Qt::LeftButton)) {
        return false;
    }
    return pointerCursor(pos);
}

// Looks for a handle first and a link second, the same order as editPress, so the cursor announces
// what a press there would do. Keep the two in step.
bool LinkEditor::pointerCursor(QPoint pos)
{
    QWidget* viewport = m_view.viewport();
    if (const std::optional<LinkInfo> selected = m_view.selectedLinkInfo()) {
        const int handle = HandleGeometry::handleAt(m_view.pageTransform(selected->page), selected->rect,
                                                    QPointF(pos) - m_view.contentOrigin());
        if (handle >= 0) {
            viewport->setCursor(HandleGeometry::cursor(handle, m_view.rotation));
            return true;
        }
    }
    LinkInfo link;
    if (linkAt(pos, &link)) {
        const bool isSelected = link.page == m_view.selectedLinkPage && link.key == m_view.selectedLinkKey;
        viewport->setCursor(isSelected ? Qt::SizeAllCursor : Qt::PointingHandCursor);
        return true;
    }
    return false;
}

bool LinkEditor::mouseRelease(QMouseEvent* /*event*/, QPoint pos)
{
    if (m_mode == none) {
        if (!m_followPending) {
            return false;
        }
        m_followPending = false;
        LinkInfo over;
        // Both conditions must hold: a release 4 pixels across and 2 down from the press still
        // counts, but not if it falls on a neighbouring link.
        if (linkTravel(pos, m_followPos) <= linkFollowReach && linkAt(pos, &over) && over.page == m_follow.page &&
            over.annotIndex == m_follow.annotIndex) {
            emit m_view.linkActivated(m_follow);
        }
        // The press was taken, so its release is taken as well, whether or not the link was
        // followed.
        return true;
    }
    const Mode was = m_mode;
    // The drag ends before the signal goes out, so a slot that calls back into the editor or
    // repaints finds no drag in progress.
    m_mode = none;
    m_view.viewport()->update();
    if ((was == moving || was == resizing) && linkDiffers(m_from, m_to)) {
        // The index is looked up at release instead of being remembered from the press; a negative
        // page means there is no selected link to move.
        if (const auto [page, index] = m_view.selectedLink(); page >= 0) {
            emit m_view.linkMoveRequested(page, index, m_to);
        }
    }
    return true;
}

// Qt delivers the second press of a double click here instead of to mousePress, so no drag begins
// with it. With the linkEdit tool the event is taken even where there is no link.
bool LinkEditor::mouseDoubleClick(QMouseEvent* /*event*/, QPoint pos)
{
    if (m_view.tool != DocumentView::linkEdit) {
        return false;
    }
    LinkInfo link;
    if (linkAt(pos, &link)) {
        m_view.selectLink(link.page, link.annotIndex);
        emit m_view.linkPropertiesRequested(link.page, link.annotIndex);
    }
    return true;
}

bool LinkEditor::keyPress(QKeyEvent* event)
{
    if (m_view.tool != DocumentView::linkEdit || m_view.selectedLinkPage < 0) {
        return false;
    }
    // Read before the switch because deleting clears the selection first; the signal still needs
    // the page and index that the link had.
    const auto [page, index] = m_view.selectedLink();
    if (page < 0) {
        return false;
    }
    switch (event->key()) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        m_view.selectLink(-1, -1);
        emit m_view.linkDeleteRequested(page, index);
        return true;
    case Qt::Key_Enter:
    case Qt::Key_Return:
        emit m_view.linkPropertiesRequested(page, index);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return nudge(event);
    default:
        return false;
    }
}

bool LinkEditor::nudge(QKeyEvent* event)
{
    const std::optional<LinkInfo> selected = m_view.selectedLinkInfo();
    if (!selected) {
        return false;
    }
    QPointF screen;
    switch (event->key()) {
    case Qt::Key_Left:
        screen = {-1, 0};
        break;
    case Qt::Key_Right:
        screen = {1, 0};
        break;
    case Qt::Key_Up:
        screen = {0, -1};
        break;
    default:
        screen = {0, 1};
        break;
    }
    // The screen direction in page points, whatever the view's turn.
    const QTransform inverse = m_view.pageTransform(selected->page).inverted();
    // Subtracting the mapped origin removes the transform's translation and leaves a pure
    // direction. On a view given a quarter turn, the right arrow thus moves the link along the
    // page's vertical axis.
    QPointF step = inverse.map(screen) - inverse.map(QPointF(0, 0));
    const double length = std::hypot(step.x(), step.y());
    // Guards the division below.
    if (length <= 0) {
        return true;
    }
    // Dividing by the length makes the step independent of zoom: at double size one pixel maps to
    // 0.5 points, and 0.5 / 0.5 gives 1 point, or 10 with Shift.
    step *= ((event->modifiers() & Qt::ShiftModifier) ? 10.0 : 1.0) / length;
    const QRectF to = HandleGeometry::moved(selected->rect, step, m_view.pageSize(selected->page));
    // At the page edge moved shortens the step to nothing, and then no signal is sent, though the
    // key is still taken.
    if (to.topLeft() != selected->rect.topLeft() || to.size() != selected->rect.size()) {
        emit m_view.linkMoveRequested(selected->page, selected->annotIndex, to);
    }
    return true;
}

bool LinkEditor::hoverCursor(QPoint pos)
{
    // The same tools and the same form check as in mousePress, so the hand cursor appears where a
    // press would be accepted.
    if ((m_view.tool != DocumentView::select && m_view.tool != DocumentView::hand) || m_view.prepareFormActive()) {
        return false;
    }
    LinkInfo link;
    if (!linkAt(pos, &link)) {
        return false;
    }
    QWidget* viewport = m_view.viewport();
    const QString tip = tooltipFor(link);
    if (viewport->toolTip() != tip) {
        viewport->setToolTip(tip);
    }
    viewport->setCursor(Qt::PointingHandCursor);
    return true;
}

void LinkEditor::paint(QPainter& painter) const
{
    if (m_view.tool != DocumentView::linkEdit) {
        return;
    }
    const auto [first, last] = m_view.visibleRows(0);
    QPen dashed(linkAccent, 1, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin);
    QPen selectedPen(linkAccent.darker(linkDarker), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    QColor fill = linkAccent;
    fill.setAlpha(linkFillAlpha);
    QColor selectedFill = linkAccent;
    selectedFill.setAlpha(linkSelectedAlpha);
    for (int row = first; row <= last; ++row) {
        const DocumentView::Row& r = m_view.rows.at(row);
        for (int page = r.firstPage; page < r.firstPage + r.count; ++page) {
            const QTransform transform = m_view.pageTransform(page);
            for (const LinkInfo& link : m_view.linksOn(page)) {
                const bool isSelected = page == m_view.selectedLinkPage && link.key == m_view.selectedLinkKey;
                if (!isSelected) {
                    painter.setPen(dashed);
                    painter.setBrush(fill);
                    // Mapping the corners as a polygon keeps the outline right for any turn of the
                    // view.
                    painter.drawPolygon(transform.map(QPolygonF(link.rect)));
                    continue;
                }
                const bool dragging = m_mode == moving || m_mode == resizing;
                // The link keeps its old rectangle during a drag, so the preview comes from m_to.
                // The handles are left out until the release.
                const QRectF rect = dragging ? m_to : link.rect;
                painter.setPen(selectedPen);
                painter.setBrush(selectedFill);
                painter.drawPolygon(transform.map(QPolygonF(rect)));
                if (!dragging) {
                    painter.setPen(QPen(linkAccent, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
                    painter.setBrush(Qt::white);
                    HandleGeometry::paint(painter, transform, rect);
                }
            }
        }
    }
    // Stops whatever is drawn next with this painter from being filled; the pen stays as last set.
    painter.setBrush(Qt::NoBrush);
}
