// ObjectEditor: selecting, moving, resizing and turning page objects in the page.

#include "ObjectEditor.h"

#include "DocumentView.h"
#include "HandleGeometry.h"
#include "RenderScheduler.h"
#include "Theme.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Hit tolerance around an item, in pixels.
constexpr double objectsHitPixels = 3.0;
// Pixels of travel (x plus y) before a press on a selected item moves it.
constexpr int objectsMoveStart = 4;
// A selection box this many pixels wide or high, or less, selects nothing.
constexpr int objectsBoxMin = 4;
// No resize makes the selection narrower or lower than this (points).
constexpr double objectsMinSide = 2.0;
// Degrees. With Shift the turn made by the drag is rounded to the nearest step, counted from the
// press: 37 degrees become 30, 38 become 45.
constexpr double objectsTurnStep = 15.0;
// The turning handle stands this far (pixels) above the top centre.
constexpr double objectsRotationReach = 22.0;
constexpr double objectsRotationRadius = 4.5;
constexpr double objectsHandleSize = 7.0;
// Reach to either side of a handle's centre, so the target is 12 pixels wide around a square drawn
// 7 wide.
constexpr double objectsHandleHit = 6.0;
constexpr int objectsDarker = 130;
const QColor objectsAccent(Theme::accent);

// Paths get special treatment: a selection box must enclose them wholly, Ctrl+A leaves them out,
// and their outline shows only under the pointer or when selected.
bool objectsIsPath(const DocumentView::ObjectItem& item)
{
    return item.kind == 2;
}

QPen objectsPen(const QColor& color, double width, Qt::PenStyle style)
{
    return QPen(color, width, style, Qt::SquareCap, Qt::BevelJoin);
}

// The proportional resize of a selection: R scaled from B by s, anchored at
// the opposite corner, or at the opposite edge and centred along it.
QRectF objectsProportional(const QRectF& b, const QRectF& r, int handle)
{
    // An edge handle changes one side only, so that side gives the scale. A corner takes the
    // larger ratio: B 100 x 50 dragged to R 150 x 60 gives max(1.5, 1.2) = 1.5 and a result of 150
    // x 75. Both sides of B must be above zero; dragTransform checks that before calling.
    double s = 1;
    if (handle == 1 || handle == 5) {
        s = r.height() / b.height();
    } else if (handle == 3 || handle == 7) {
        s = r.width() / b.width();
    } else {
        s = std::max(r.width() / b.width(), r.height() / b.height());
    }
    const QSizeF size(b.width() * s, b.height() * s);
    QRectF out(QPointF(), size);
    // The size is settled; each case now puts back the point that must not move. Handle 0, the top
    // left, keeps the bottom right corner where it was, and so on round the box.
    switch (handle) {
    case 0:
        out.moveBottomRight(b.bottomRight());
        break;
    case 2:
        out.moveBottomLeft(b.bottomLeft());
        break;
    case 4:
        out.moveTopLeft(b.topLeft());
        break;
    case 6:
        out.moveTopRight(b.topRight());
        break;
    // An edge handle also changes the other side, which grows evenly about its centre: left 10 and
    // width 100 scaled by 1.5 give left 60 - 75 = -15 and right 135, 25 more on each side.
    case 1:
        out.moveBottom(b.bottom());
        out.moveLeft(b.center().x() - size.width() / 2);
        break;
    case 5:
        out.moveTop(b.top());
        out.moveLeft(b.center().x() - size.width() / 2);
        break;
    case 3:
        out.moveLeft(b.left());
        out.moveTop(b.center().y() - size.height() / 2);
        break;
    default:
        out.moveRight(b.right());
        out.moveTop(b.center().y() - size.height() / 2);
        break;
    }
    return out;
}

} // namespace

// The view is held by reference and must outlive the editor.
ObjectEditor::ObjectEditor(DocumentView& view) : m_view(view) {}

// The other drag fields keep their old values; mousePress writes those a new drag needs before
// they are read. With the mode at none, a later mouseRelease returns false and emits nothing.
void ObjectEditor::reset()
{
    m_mode = none;
    m_live = QTransform();
}

// The page is written only on a hit, so a caller's starting value survives a miss; the pointer may
// be null.
int ObjectEditor::itemAt(QPoint pos, int* page) const
{
    // pageAt works in content pixels, so the origin comes off first; viewportToPage takes the
    // viewport position as it is.
    const int hit = m_view.pageAt(QPointF(pos) - m_view.contentOrigin(), false);
    if (hit < 0) {
        return -1;
    }
    const QPointF point = m_view.viewportToPage(hit, pos);
    // Dividing by the scale keeps the tolerance the same on screen at any zoom: at 1.5 pixels per
    // point, 3 pixels are 2 points.
    const double e = objectsHitPixels / m_view.pixelsPerPoint();
    const QList<DocumentView::ObjectItem>& items = m_view.objectsOn(hit);
    // Backwards, because later items lie on top of earlier ones.
    for (int i = int(items.size()) - 1; i >= 0; --i) {
        const DocumentView::ObjectItem& item = items.at(i);
        if (!item.bounds.adjusted(-e, -e, e, e).contains(point)) {
            continue;
        }
        // The bounds of a turned item include empty corners, so the outline itself decides. An
        // item no thicker than twice the tolerance skips this test, as its outline would be hard
        // to hit: with e = 2, one 3 points high is judged by its widened bounds alone.
        const bool polygonTest =
            item.corners.size() == 4 && item.bounds.width() > 2 * e && item.bounds.height() > 2 * e;
        if (polygonTest && !item.corners.containsPoint(point, Qt::OddEvenFill)) {
            continue;
        }
        if (page) {
            *page = hit;
        }
        return i;
    }
    return -1;
}

// The result is in viewport pixels, ready to compare with the mouse; the paint methods take the
// content origin off again, as their painter is already shifted by it.
QPointF ObjectEditor::handlePos(int handle) const
{
    const int page = m_view.objectSelectionPage;
    const QRectF bounds = m_view.objectSelectionBounds();
    const QTransform transform = m_view.pageTransform(page);
    const QPointF origin = m_view.contentOrigin();
    if (handle == 8) {
        return transform.map(bounds.center()) + origin;
    }
    const auto points = HandleGeometry::positions(transform, bounds);
    // The reach is added after mapping to pixels, so the knob keeps its distance at any zoom and
    // goes straight up on the screen.
    if (handle == rotationHandle) {
        return points.at(1) + origin - QPointF(0, objectsRotationReach);
    }
    return points.at(size_t(std::clamp(handle, 0, HandleGeometry::count - 1))) + origin;
}

bool ObjectEditor::selectionBoxContains(QPoint pos) const
{
    const int page = m_view.objectSelectionPage;
    if (page < 0 || m_view.objectSelection.isEmpty()) {
        return false;
    }
    // Mapped as a polygon, not as a rectangle, so the test follows the box even where the page
    // transform turns it.
    const QPolygonF box = m_view.pageTransform(page).map(QPolygonF(m_view.objectSelectionBounds()));
    return box.translated(m_view.contentOrigin()).containsPoint(QPointF(pos), Qt::OddEvenFill);
}

int ObjectEditor::handleAt(QPoint pos) const
{
    if (m_view.objectSelectionPage < 0 || m_view.objectSelection.isEmpty()) {
        return -1;
    }
    // The first match wins, so this order settles overlaps on a small selection. The turning
    // handle comes first; on a box 8 pixels wide, a pointer midway along the top is within reach
    // of 0, 1 and 2, and gets 0.
    for (const int handle : {rotationHandle, 0, 1, 2, 3, 4, 5, 6, 7}) {
        const QPointF at = handlePos(handle);
        if (std::abs(pos.x() - at.x()) <= objectsHandleHit && std::abs(pos.y() - at.y()) <= objectsHandleHit) {
            return handle;
        }
    }
    return -1;
}

// With the tool on, each left or right press is taken (true), even where nothing is hit; other
// buttons are left to the caller. Handles are tried before items, so a handle lying over another
// item still works.
bool ObjectEditor::mousePress(QMouseEvent* event, QPoint pos)
{
    if (m_view.tool != DocumentView::editObjects) {
        return false;
    }
    const bool left = event->button() == Qt::LeftButton;
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) {
        return false;
    }
    // Left button only: a right press on a handle goes on to the item below it and its menu.
    if (left) {
        if (const int handle = handleAt(pos); handle >= 0) {
            m_mode = handle == rotationHandle ? rotating : resizing;
            m_handle = handle;
            startDrag(pos);
            return true;
        }
    }
    int page = -1;
    const int index = itemAt(pos, &page);
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (index < 0) {
        if (!left) {
            // Between the items of a selection, inside its dashed box: the
            // menu is the selection's, as on any of its items.
            if (selectionBoxContains(pos)) {
                emit m_view.objectMenuRequested(DocumentView::roundedPos(event->globalPosition()));
            }
            return true;
        }
        // With Ctrl the selection stays, so that boxRelease can add to it.
        if (!ctrl && m_view.objectSelectionPage >= 0) {
            m_view.setObjectSelection(-1, {});
        }
        m_mode = box;
        // The page is fixed at the press and the box selects from it alone, wherever the pointer
        // ends. A press off the pages stores a negative page, and boxRelease then selects nothing.
        m_boxPage = m_view.pageAt(QPointF(pos) - m_view.contentOrigin(), false);
        m_pressPos = pos;
        m_boxCorner = pos;
        return true;
    }
    const DocumentView::ObjectItem item = m_view.objectsOn(page).at(index);
    // An item is known by its kind and first part; an item without parts gets -1 instead of an
    // index out of range.
    const std::pair<int, int> key{item.kind, item.parts.value(0, -1)};
    // Ctrl+click toggles: removeOne returns false for a key that was absent, which is then added.
    // A selection belongs to one page, so a click on another page starts a new list. No drag
    // begins, as the mode is left alone.
    if (left && ctrl) {
        QList<std::pair<int, int>> selection =
            m_view.objectSelectionPage == page ? m_view.objectSelection : QList<std::pair<int, int>>{};
        if (!selection.removeOne(key)) {
            selection.append(key);
        }
        m_view.setObjectSelection(page, selection);
        return true;
    }
    // A press on an item already selected keeps the whole selection, so several items can be
    // dragged together or share the menu; a press on another item replaces it.
    if (m_view.objectSelectionPage != page || !m_view.objectSelection.contains(key)) {
        m_view.setObjectSelection(page, {key});
    }
    if (!left) {
        emit m_view.objectMenuRequested(DocumentView::roundedPos(event->globalPosition()));
        return true;
    }
    // Only after the selection is set, as startDrag reads its page and bounds.
    m_mode = pressed;
    startDrag(pos);
    return true;
}

// Freezes the start of a drag. Each later transform is worked out from these values and not from
// the previous one, so rounding doesn't add up and dragging back to the start undoes the change. A
// selection must exist.
void ObjectEditor::startDrag(QPoint pos)
{
    m_pressPos = pos;
    m_startBounds = m_view.objectSelectionBounds();
    m_pressPoint = m_view.viewportToPage(m_view.objectSelectionPage, pos);
    m_live = QTransform();
}

// Uses only its arguments, so the preview in mouseMove and the final transform in mouseRelease
// agree for the same pointer position and Shift state.
QTransform ObjectEditor::dragTransform(Mode mode, int handle, const QRectF& bounds, QPointF pressPoint, QPointF p,
                                       bool shift)
{
    QTransform t;
    switch (mode) {
    case moving: {
        const QPointF d = p - pressPoint;
        return QTransform::fromTranslate(d.x(), d.y());
    }
    case rotating: {
        const QPointF c = bounds.center();
        // The turn is the pointer's angle now less its angle at the press, so the selection
        // doesn't jump when grabbed. With the centre at (100, 100), a press at (100, 50) is -90
        // degrees and a pointer at (150, 100) is 0: a turn of 90. Crossing the half circle may
        // give 340 instead of -20, which is the same turn.
        double angle = (std::atan2(p.y() - c.y(), p.x() - c.x()) -
                        std::atan2(pressPoint.y() - c.y(), pressPoint.x() - c.x())) *
                       180.0 / std::numbers::pi;
        if (shift) {
            angle = std::round(angle / objectsTurnStep) * objectsTurnStep;
        }
        // QTransform applies the last call to a point first: the centre goes to the origin, the
        // turn follows, then the centre goes back.
        t.translate(c.x(), c.y());
        t.rotate(angle);
        t.translate(-c.x(), -c.y());
        return t;
    }
    case resizing: {
        const QPointF d = p - pressPoint;
        const QRectF& b = bounds;
        QRectF r = b;
        // Each handle moves the edges it touches, a corner two of them. An edge stops
        // objectsMinSide short of the opposite one, so the box can't flip: left 10, right 110 and
        // a drag of 150 give min(108, 160) = 108.
        if (handle == 0 || handle == 6 || handle == 7) {
            r.setLeft(std::min(b.right() - objectsMinSide, b.left() + d.x()));
        }
        if (handle == 2 || handle == 3 || handle == 4) {
            r.setRight(std::max(b.left() + objectsMinSide, b.right() + d.x()));
        }
        if (handle == 0 || handle == 1 || handle == 2) {
            r.setTop(std::min(b.bottom() - objectsMinSide, b.top() + d.y()));
        }
        if (handle == 4 || handle == 5 || handle == 6) {
            r.setBottom(std::max(b.top() + objectsMinSide, b.bottom() + d.y()));
        }
        // A selection without width or height has no proportions and would divide by zero, so it
        // is resized freely even with Shift.
        if (shift && b.width() > 0 && b.height() > 0) {
            r = objectsProportional(b, r, handle);
        }
        // A side of zero length can't be scaled; it keeps the factor 1.
        const double sx = b.width() > 0 ? r.width() / b.width() : 1.0;
        const double sy = b.height() > 0 ? r.height() / b.height() : 1.0;
        // Read from the last call up: the old top left goes to the origin, is scaled, and lands on
        // the new top left. With left 10 and width 100 made 150, x = 60 becomes (60 - 10) * 1.5 +
        // 10 = 85.
        t.translate(r.left(), r.top());
        t.scale(sx, sy);
        t.translate(-b.left(), -b.top());
        return t;
    }
    default:
        return t;
    }
}

bool ObjectEditor::mouseMove(QMouseEvent* event, QPoint pos)
{
    if (m_view.tool != DocumentView::editObjects) {
        return false;
    }
    switch (m_mode) {
    case none:
        hover(pos);
        break;
    case box:
        m_boxCorner = pos;
        break;
    case pressed:
        // A travel of (2, 1) is 3 and still a click; (2, 2) is 4 and starts the move. The preview
        // follows with the next mouse event, measured from the press, so these first pixels aren't
        // lost.
        if (std::abs(pos.x() - m_pressPos.x()) + std::abs(pos.y() - m_pressPos.y()) >= objectsMoveStart) {
            m_mode = moving;
        }
        break;
    default:
        m_live = dragTransform(m_mode, m_handle, m_startBounds, m_pressPoint,
                               m_view.viewportToPage(m_view.objectSelectionPage, pos),
                               event->modifiers() & Qt::ShiftModifier);
        break;
    }
    // Also needed without a drag: paintItems looks up the hovered item itself, so its outline
    // changes only with a repaint.
    m_view.viewport()->update();
    return true;
}

// Asks in the same order as mousePress, handles before items, so the cursor shows what a left
// press would do.
void ObjectEditor::hover(QPoint pos)
{
    QWidget* viewport = m_view.viewport();
    const int handle = handleAt(pos);
    if (handle == rotationHandle) {
        viewport->setCursor(Qt::CrossCursor);
    } else if (handle >= 0) {
        // The handles keep their cursors whatever the view's turn.
        viewport->setCursor(HandleGeometry::cursor(handle, 0));
    } else {
        viewport->setCursor(itemAt(pos, nullptr) >= 0 ? Qt::SizeAllCursor : Qt::ArrowCursor);
    }
}

// Goes by the mode and not by the tool: false means no drag was under way.
bool ObjectEditor::mouseRelease(QMouseEvent* event, QPoint pos)
{
    if (m_mode == none) {
        return false;
    }
    if (m_mode == box) {
        return boxRelease(event, pos);
    }
    // Worked out again from the release position, which may differ from that of the last move. A
    // press that never became a move gives the identity, so a plain click emits nothing.
    const QTransform xf = m_mode == pressed
                              ? QTransform()
                              : dragTransform(m_mode, m_handle, m_startBounds, m_pressPoint,
                                              m_view.viewportToPage(m_view.objectSelectionPage, pos),
                                              event->modifiers() & Qt::ShiftModifier);
    // Before the signal, so that whatever it sets off finds the editor idle and without a preview.
    reset();
    m_view.viewport()->update();
    if (!xf.isIdentity() && m_view.objectSelectionPage >= 0 && !m_view.objectSelection.isEmpty()) {
        emit m_view.objectsTransformRequested(m_view.objectSelectionPage, m_view.selectedObjectParts(), xf);
    }
    return true;
}

bool ObjectEditor::boxRelease(QMouseEvent* event, QPoint pos)
{
    m_mode = none;
    // Both end pixels count: a press at 10 and a release at 13 are 4 wide, at 14 they are 5. One
    // side above the limit is enough, so a long flat box still selects.
    const int width = std::abs(pos.x() - m_pressPos.x()) + 1;
    const int height = std::abs(pos.y() - m_pressPos.y()) + 1;
    if ((width > objectsBoxMin || height > objectsBoxMin) && m_boxPage >= 0) {
        const bool ctrl = event->modifiers() & Qt::ControlModifier;
        QList<std::pair<int, int>> selection = ctrl && m_view.objectSelectionPage == m_boxPage
                                                   ? m_view.objectSelection
                                                   : QList<std::pair<int, int>>{};
        const QPointF origin = m_view.contentOrigin();
        // The box may be drawn in any direction, hence normalized; taking the origin off brings it
        // to the content pixels that pageTransform gives.
        const QRectF area = QRectF(QRect(m_pressPos, pos).normalized()).translated(-origin);
        const QTransform transform = m_view.pageTransform(m_boxPage);
        for (const DocumentView::ObjectItem& item : m_view.objectsOn(m_boxPage)) {
            const QRectF onScreen = transform.mapRect(item.bounds);
            // A path must lie wholly inside, so a box drawn within a large drawing doesn't pick
            // that drawing up; other items need only be touched.
            const bool taken = objectsIsPath(item) ? area.contains(onScreen) : area.intersects(onScreen);
            const std::pair<int, int> key{item.kind, item.parts.value(0, -1)};
            // With Ctrl the list starts with the old selection; the check keeps an item from
            // entering twice.
            if (taken && !selection.contains(key)) {
                selection.append(key);
            }
        }
        m_view.setObjectSelection(m_boxPage, selection);
    }
    m_view.viewport()->update();
    return true;
}

// Returning false leaves the key to the caller. Ctrl+A works without a selection; the keys after
// it need one.
bool ObjectEditor::keyPress(QKeyEvent* event)
{
    if (m_view.tool != DocumentView::editObjects) {
        return false;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        // The page being viewed, which need not be the one holding the present selection.
        const int page = m_view.currentPage;
        QList<std::pair<int, int>> all;
        for (const DocumentView::ObjectItem& item : m_view.objectsOn(page)) {
            if (!objectsIsPath(item)) {
                all.append({item.kind, item.parts.value(0, -1)});
            }
        }
        m_view.setObjectSelection(page, all);
        return true;
    }
    const int page = m_view.objectSelectionPage;
    if (page < 0 || m_view.objectSelection.isEmpty()) {
        return false;
    }
    // Page points, not pixels: a nudge moves the selection equally far on the page at any zoom.
    const double step = (event->modifiers() & Qt::ShiftModifier) ? 10.0 : 1.0;
    switch (event->key()) {
    case Qt::Key_Escape:
        m_view.setObjectSelection(-1, {});
        return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        emit m_view.objectsDeleteRequested(page, m_view.selectedObjectParts());
        return true;
    // The arrows use the same signal as a finished drag, once for each key event.
    case Qt::Key_Left:
        emit m_view.objectsTransformRequested(page, m_view.selectedObjectParts(), QTransform::fromTranslate(-step, 0));
        return true;
    case Qt::Key_Right:
        emit m_view.objectsTransformRequested(page, m_view.selectedObjectParts(), QTransform::fromTranslate(step, 0));
        return true;
    case Qt::Key_Up:
        emit m_view.objectsTransformRequested(page, m_view.selectedObjectParts(), QTransform::fromTranslate(0, -step));
        return true;
    case Qt::Key_Down:
        emit m_view.objectsTransformRequested(page, m_view.selectedObjectParts(), QTransform::fromTranslate(0, step));
        return true;
    default:
        return false;
    }
}

// The painter must already be shifted by the content origin. Items come first, so that the
// selection and its handles lie over their outlines.
void ObjectEditor::paint(QPainter& painter) const
{
    if (m_view.tool != DocumentView::editObjects) {
        return;
    }
    paintItems(painter);
    if (m_view.objectSelectionPage < 0 || m_view.objectSelection.isEmpty()) {
        return;
    }
    // The live transform differs from the identity only during a drag that has moved, so a mere
    // press still shows the handles.
    if (!m_live.isIdentity()) {
        paintDrag(painter);
    } else {
        paintSelection(painter);
    }
}

void ObjectEditor::paintItems(QPainter& painter) const
{
    int hoveredPage = -1;
    // Looked up only while idle, so no other item lights up under a drag or a selection box. On a
    // miss hoveredPage stays -1 and matches no page below.
    const int hovered =
        m_mode == none ? itemAt(m_view.viewport()->mapFromGlobal(QCursor::pos()), &hoveredPage) : -1;
    QColor strong = objectsAccent;
    strong.setAlpha(220);
    QColor faint = objectsAccent;
    faint.setAlpha(80);
    painter.setBrush(Qt::NoBrush);
    const auto [first, last] = m_view.visibleRows(0);
    for (int row = first; row <= last; ++row) {
        const DocumentView::Row& r = m_view.rows.at(row);
        for (int page = r.firstPage; page < r.firstPage + r.count; ++page) {
            const QTransform transform = m_view.pageTransform(page);
            const QList<DocumentView::ObjectItem>& items = m_view.objectsOn(page);
            for (int i = 0; i < items.size(); ++i) {
                const DocumentView::ObjectItem& item = items.at(i);
                const bool isHovered = page == hoveredPage && i == hovered;
                // Selected items are outlined by paintDrag or paintSelection instead.
                if (m_view.isObjectSelected(page, item) || (objectsIsPath(item) && !isHovered)) {
                    continue;
                }
                painter.setPen(isHovered ? objectsPen(strong, 1.5, Qt::SolidLine) : objectsPen(faint, 1, Qt::DotLine));
                painter.drawPolygon(transform.map(item.corners));
            }
        }
    }
}

// Shows the selection at its dragged place with pieces of the cached page picture, or with
// outlines alone if there is none. On an unturned page at 2 pixels per point, a move of 10 points
// makes layout a shift of 20 pixels.
void ObjectEditor::paintDrag(QPainter& painter) const
{
    const int page = m_view.objectSelectionPage;
    const QTransform transform = m_view.pageTransform(page);
    // Content pixels back to page points, the drag, and page points to pixels again.
    const QTransform layout = transform.inverted() * m_live * transform;
    const QList<DocumentView::ObjectItem> selected = m_view.selectedObjects();
    const auto& images = m_view.scheduler().pageImages;
    if (const RenderScheduler::CachedPage* cached = images.object(page); cached && m_view.placed(page)) {
        const QRectF pageRect = m_view.pageRect(page);
        const QImage& image = cached->image;
        const double ratio = image.devicePixelRatio();
        for (const DocumentView::ObjectItem& item : selected) {
            const QRectF onScreen = transform.mapRect(item.bounds);
            // Outside the page the picture has nothing to show; the outline is still drawn below.
            if (!onScreen.intersects(pageRect)) {
                continue;
            }
            painter.setPen(Qt::NoPen);
            // Fades the item at its old place, under the moved copy.
            painter.setBrush(QColor(255, 255, 255, 170));
            painter.drawPolygon(transform.map(item.corners));
            // Counted from the page's corner, where the picture begins. drawImage wants the source
            // in the image's own pixels, hence the ratio: 50 pixels in at a ratio of 2 is 100.
            const QRectF source = onScreen.translated(-pageRect.topLeft());
            painter.save();
            // Added to the painter's present shift, not put in its place. The item is drawn at its
            // old rectangle and layout carries it along; save and restore keep this and the
            // opacity from the next item.
            painter.setTransform(layout, true);
            painter.setOpacity(0.85);
            painter.drawImage(onScreen, image,
                              QRectF(source.topLeft() * ratio, source.size() * ratio));
            painter.restore();
        }
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(objectsPen(objectsAccent.darker(objectsDarker), 1, Qt::DashLine));
    // A second loop, so that no picture covers an outline.
    for (const DocumentView::ObjectItem& item : selected) {
        painter.drawPolygon(layout.map(transform.map(item.corners)));
    }
}

void ObjectEditor::paintSelection(QPainter& painter) const
{
    const int page = m_view.objectSelectionPage;
    const QTransform transform = m_view.pageTransform(page);
    const QColor dark = objectsAccent.darker(objectsDarker);
    const QList<DocumentView::ObjectItem> selected = m_view.selectedObjects();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(objectsPen(dark, 1.5, Qt::SolidLine));
    for (const DocumentView::ObjectItem& item : selected) {
        painter.drawPolygon(transform.map(item.corners));
    }
    const QRectF bounds = m_view.objectSelectionBounds();
    // For a single item the outline above is enough; several get a common box, the one the handles
    // belong to.
    if (selected.size() > 1) {
        painter.setPen(objectsPen(dark, 1, Qt::DashLine));
        painter.drawPolygon(transform.map(QPolygonF(bounds)));
    }
    painter.setPen(objectsPen(dark, 1, Qt::SolidLine));
    painter.setBrush(Qt::white);
    const QPointF origin = m_view.contentOrigin();
    for (int handle = 0; handle < HandleGeometry::count; ++handle) {
        const QPointF at = handlePos(handle) - origin;
        painter.drawRect(QRectF(at.x() - objectsHandleSize / 2, at.y() - objectsHandleSize / 2, objectsHandleSize,
                                objectsHandleSize));
    }
    const QPointF top = handlePos(1) - origin;
    const QPointF knob = handlePos(rotationHandle) - origin;
    // The line stops at the knob's lower edge, 22 - 4.5 = 17.5 pixels above the top handle.
    painter.drawLine(top, knob + QPointF(0, objectsRotationRadius));
    painter.drawEllipse(knob, objectsRotationRadius, objectsRotationRadius);
    // The white fill would otherwise cover whatever is next outlined with this painter.
    painter.setBrush(Qt::NoBrush);
}
