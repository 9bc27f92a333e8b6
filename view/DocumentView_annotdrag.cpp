// DocumentView: picking, moving, resizing and nudging the selected annotation with the select tool.

#include "DocumentView.h"

#include "HandleGeometry.h"
#include "annotations/AnnotInfo.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Links, text marks and form widgets stay where they are: they belong to what
// they mark or are moved by their own editors.
constexpr std::array<int, 6> annotDragFixed{AnnotSubtype::Link,      AnnotSubtype::Highlight,
                                            AnnotSubtype::Underline, AnnotSubtype::Squiggly,
                                            AnnotSubtype::StrikeOut, AnnotSubtype::Widget};
// Checked after canMoveAnnot, so a subtype in neither list can be moved but not resized.
constexpr std::array<int, 8> annotDragResizable{
    AnnotSubtype::FreeText, AnnotSubtype::Line,     AnnotSubtype::Square, AnnotSubtype::Circle,
    AnnotSubtype::Polygon,  AnnotSubtype::PolyLine, AnnotSubtype::Stamp,  AnnotSubtype::Ink};

// Travel (pixels, across plus down) before a press on an annotation moves it.
constexpr int annotDragMoveThreshold = 3;
// Changes of a side or corner below this (points) are no change.
constexpr double annotDragMinChange = 0.05;
// One arrow key moves this far (points), with Shift the larger step.
constexpr double annotDragNudge = 1.0;
constexpr double annotDragShiftNudge = 10.0;
// A nudge that shifts the rectangle by no more than this (points) on both axes asks for no change.
constexpr double annotDragMinNudge = 0.01;

// The comparison is strict and per value: a left side going from 100 to 100.04 is no change, to
// 100.06 it is. A moved right or bottom side shows up as a changed width or height.
bool annotDragDiffers(const QRectF& a, const QRectF& b)
{
    return std::abs(a.left() - b.left()) > annotDragMinChange || std::abs(a.top() - b.top()) > annotDragMinChange ||
           std::abs(a.width() - b.width()) > annotDragMinChange ||
           std::abs(a.height() - b.height()) > annotDragMinChange;
}

} // namespace

// A subtype missing from the fixed list counts as movable.
bool DocumentView::canMoveAnnot(const AnnotInfo& a) const
{
    return std::find(annotDragFixed.cbegin(), annotDragFixed.cend(), a.subtype) == annotDragFixed.cend();
}

bool DocumentView::canResizeAnnot(const AnnotInfo& a) const
{
    // Carets of inserted and replaced text and callouts keep the shape their
    // mark gave them.
    if (!canMoveAnnot(a) || a.subject == QLatin1String("Inserted Text") ||
        a.subject == QLatin1String("Replace Text") || a.subject == QLatin1String("Callout")) {
        return false;
    }
    return std::find(annotDragResizable.cbegin(), annotDragResizable.cend(), a.subtype) !=
           annotDragResizable.cend();
}

// Looks in annotCache without starting a read, so the page's list must have been fetched through
// annotsOn before. An empty name finds nothing, even if the page has unnamed annotations.
std::optional<AnnotInfo> DocumentView::cachedAnnot(int page, const QString& name) const
{
    const auto list = annotCache.constFind(page);
    if (name.isEmpty() || list == annotCache.cend()) {
        return std::nullopt;
    }
    const auto found = std::find_if(list->cbegin(), list->cend(),
                                    [&name](const AnnotInfo& annot) { return annot.name == name; });
    if (found == list->cend()) {
        return std::nullopt;
    }
    return *found;
}

std::optional<AnnotInfo> DocumentView::selectedAnnotInfo()
{
    if (selectedAnnotPage < 0 || selectedAnnotName.isEmpty()) {
        return std::nullopt;
    }
    // Called for its side effect: it fills annotCache for the lookup below. While the page's list
    // has not been read, the answer is empty although an annotation is selected.
    annotsOn(selectedAnnotPage);
    return cachedAnnot(selectedAnnotPage, selectedAnnotName);
}

// The handle's place in viewport pixels, or (-1, -1) without a selected annotation or for a handle
// number out of range.
QPoint DocumentView::selectedHandlePos(int handle)
{
    const std::optional<AnnotInfo> annot = selectedAnnotInfo();
    if (!annot || handle < 0 || handle >= HandleGeometry::count) {
        return QPoint(-1, -1);
    }
    const QPointF at = HandleGeometry::positions(pageTransform(selectedAnnotPage), annot->rect).at(handle);
    return roundedPos(at + contentOrigin());
}

// Returns true when the press is used up here. Handles of the selected annotation are tried before
// the annotations under the pointer, so a handle lying over another annotation still resizes.
bool DocumentView::annotPress(QPoint pos)
{
    const QPointF content = QPointF(pos) - contentOrigin();
    if (const std::optional<AnnotInfo> selected = selectedAnnotInfo(); selected && canResizeAnnot(*selected)) {
        const int handle = HandleGeometry::handleAt(pageTransform(selectedAnnotPage), selected->rect, content);
        if (handle >= 0) {
            const QPointF at = viewportToPage(selectedAnnotPage, pos);
            // The start and target rectangles begin equal, so a press released without movement
            // requests nothing.
            m_annotDrag = AnnotDrag{AnnotDrag::resizing, handle, at, pos, selected->rect, selected->rect};
            return true;
        }
    }
    int page = -1;
    const QString name = annotAtPoint(pos, &page);
    if (name.isEmpty()) {
        return false;
    }
    if (hasTextSelection()) {
        clearSelection();
    }
    // annotAtPoint has just gone through annotsOn for this page, so the cache holds the list the
    // name came from.
    const std::optional<AnnotInfo> hit = cachedAnnot(page, name);
    // An annotation that must stay where it is gets selected and reported as clicked below, but
    // starts no drag.
    if (hit && canMoveAnnot(*hit)) {
        m_annotDrag = AnnotDrag{AnnotDrag::pressed, -1, viewportToPage(page, pos), pos, hit->rect, hit->rect};
    }
    // The drag keeps no page of its own: annotMove and annotRelease work on the selected
    // annotation, so the pressed one has to become the selection.
    selectAnnot(page, name);
    emit annotClicked(page, name);
    return true;
}

bool DocumentView::annotMove(QMouseEvent* event, QPoint pos)
{
    if (m_annotDrag.mode == AnnotDrag::none) {
        return false;
    }
    if (selectedAnnotPage < 0) {
        // The annotation went while it was being dragged.
        m_annotDrag = AnnotDrag{};
        return false;
    }
    if (m_annotDrag.mode == AnnotDrag::pressed) {
        // Travel of (1, 1) sums to 2 and is still a click; (2, 1) sums to 3 and starts the move.
        // Once moving, this test is not reached again, so the annotation can be dragged back close
        // to its start.
        if ((pos - m_annotDrag.pressPos).manhattanLength() < annotDragMoveThreshold) {
            return true;
        }
        m_annotDrag.mode = AnnotDrag::moving;
    }
    const QPointF point = viewportToPage(selectedAnnotPage, pos);
    const QSizeF page = pageSize(selectedAnnotPage);
    if (m_annotDrag.mode == AnnotDrag::moving) {
        // Worked out from the starting rectangle and the whole travel since the press, not from
        // the last target, so rounding does not add up over many mouse events.
        m_annotDrag.to = HandleGeometry::moved(m_annotDrag.from, point - m_annotDrag.pressPoint, page);
    } else {
        QRectF to = HandleGeometry::resized(m_annotDrag.from, m_annotDrag.handle, point, page);
        const std::optional<AnnotInfo> selected = selectedAnnotInfo();
        // Stamps are pictures: their corners always keep the proportions.
        if ((selected && selected->subtype == AnnotSubtype::Stamp) ||
            (event->modifiers() & Qt::ShiftModifier)) {
            to = HandleGeometry::proportional(m_annotDrag.from, m_annotDrag.handle, to, page);
        }
        m_annotDrag.to = to;
    }
    viewport()->update();
    return true;
}

bool DocumentView::annotRelease()
{
    if (m_annotDrag.mode == AnnotDrag::none) {
        return false;
    }
    // Copied and reset before the signal goes out, so that a slot calling back into the view finds
    // no drag in progress.
    const AnnotDrag drag = m_annotDrag;
    m_annotDrag = AnnotDrag{};
    viewport()->update();
    // The selection may have been dropped during the drag by checkSelectedAnnot, which sets the
    // page to -1. The view changes nothing itself: it passes on the old and new rectangles.
    if (drag.reshaping() && selectedAnnotPage >= 0 && annotDragDiffers(drag.from, drag.to)) {
        emit annotTransformRequested(selectedAnnotPage, selectedAnnotName, drag.from, drag.to);
    }
    return true;
}

bool DocumentView::annotNudge(QKeyEvent* event)
{
    if (tool != select) {
        return false;
    }
    const std::optional<AnnotInfo> selected = selectedAnnotInfo();
    if (!selected || !canMoveAnnot(*selected)) {
        return false;
    }
    QPointF screen;
    // Any key other than Left, Right and Up counts as Down, so callers must pass arrow keys alone.
    switch (event->key()) {
    case Qt::Key_Left:
        screen = QPointF(-1, 0);
        break;
    case Qt::Key_Right:
        screen = QPointF(1, 0);
        break;
    case Qt::Key_Up:
        screen = QPointF(0, -1);
        break;
    default:
        screen = QPointF(0, 1);
        break;
    }
    // The screen direction in page points, so that it follows the view's rotation.
    const QTransform inverse = pageTransform(selectedAnnotPage).inverted();
    // Subtracting the mapped origin removes the transform's translation and leaves a pure
    // direction.
    QPointF direction = inverse.map(screen) - inverse.map(QPointF(0, 0));
    const double length = std::hypot(direction.x(), direction.y());
    if (length <= 0) {
        return true;
    }
    const double step = (event->modifiers() & Qt::ShiftModifier) ? annotDragShiftNudge : annotDragNudge;
    // Scaling to the step makes a nudge equally long at any zoom: at 2 pixels per point the
    // direction is 0.5 long, and multiplying by 1 / 0.5 gives 1 point.
    direction *= step / length;
    const QRectF from = selected->rect;
    const QRectF to = HandleGeometry::moved(from, direction, pageSize(selectedAnnotPage));
    // Without a real shift no request is sent, yet the key still counts as handled.
    if (std::abs(to.left() - from.left()) > annotDragMinNudge || std::abs(to.top() - from.top()) > annotDragMinNudge) {
        emit annotTransformRequested(selectedAnnotPage, selectedAnnotName, from, to);
    }
    return true;
}

// Tests in the same order as annotPress, handles first, so that the cursor announces what a press
// would do.
bool DocumentView::annotHoverCursor(QPoint pos)
{
    const std::optional<AnnotInfo> selected = selectedAnnotInfo();
    if (selected && canResizeAnnot(*selected)) {
        const int handle = HandleGeometry::handleAt(pageTransform(selectedAnnotPage), selected->rect,
                                                    QPointF(pos) - contentOrigin());
        if (handle >= 0) {
            viewport()->setCursor(HandleGeometry::cursor(handle, rotation));
            return true;
        }
    }
    int page = -1;
    const QString name = annotAtPoint(pos, &page);
    if (name.isEmpty()) {
        return false;
    }
    // The move cursor is kept for the annotation already selected; others show the hand, as a
    // press selects them first.
    const bool movesSelected =
        selected && page == selectedAnnotPage && name == selectedAnnotName && canMoveAnnot(*selected);
    viewport()->setCursor(movesSelected ? Qt::SizeAllCursor : Qt::PointingHandCursor);
    return true;
}
