/*
 * Draws form widgets as labelled boxes over the pages and turns mouse and key input into selection
 * changes, moves and resizes; the results leave as signals of the view. A press picks the gesture
 * held in fieldDrag, pointer moves update dragDelta, liveRect or bandEnd, and the release emits
 * the outcome once. Painting reads the same members, so a gesture shows before any field has
 * changed. The selection is stored as page and widget key and turned back into indexes whenever it
 * is used, because indexes shift as a page's annotations change.
 */
#include "PrepareOverlay.h"

#include "FormOverlay.h"
#include "HandleGeometry.h"
#include "Theme.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

const QColor prepareAccent(Theme::accent);
// A percentage for QColor::darker: 130 divides the brightness by 1.3.
constexpr int prepareDarker = 130;
// Out of 255, so about 13% opaque: the page stays readable through the box.
constexpr int prepareFillAlpha = 34;
constexpr int prepareBandAlpha = 40;
// Hits reach this far (points) beyond a widget's rectangle.
constexpr double prepareHitMargin = 2;
// A press moves widgets once the pointer travelled this far (|dx| + |dy|, pixels).
constexpr int prepareMoveThreshold = 4;
// No resize makes a side shorter than this (points).
constexpr double prepareMinSide = 4;
// A rubber band this small (pixels, both ends counted) is a click.
constexpr int prepareBandClick = 4;
// The arrow keys move by this many points, with Shift by the larger.
constexpr double prepareStep = 1;
constexpr double prepareShiftStep = 10;
// Label font: 7 points at the zoom, within these pixel sizes.
constexpr double prepareLabelPoints = 7;
constexpr int prepareLabelMinPixels = 9;
constexpr int prepareLabelMaxPixels = 13;
constexpr double prepareHandleSide = 7;

// The label of a field without a name; a type not listed here reads as Text.
QString prepareTypeLabel(int type)
{
    switch (type) {
    case FormOverlay::pushButton:
        return QStringLiteral("Button");
    case FormOverlay::checkBox:
        return QStringLiteral("Check box");
    case FormOverlay::radioButton:
        return QStringLiteral("Radio");
    case FormOverlay::comboBox:
        return QStringLiteral("Dropdown");
    case FormOverlay::listBox:
        return QStringLiteral("List");
    case FormOverlay::signature:
        return QStringLiteral("Signature");
    default:
        return QStringLiteral("Text");
    }
}

} // namespace

PrepareOverlay::PrepareOverlay(DocumentView& view) : m_view(view) {}

bool PrepareOverlay::isActive() const
{
    return m_view.preparing;
}

// The rectangle as the cache holds it, without the gesture in progress; liveFieldRect adds that.
std::optional<QRectF> PrepareOverlay::cachedRect(int page, int index)
{
    if (const std::optional<FormField> field = m_view.formOverlay().cachedField(page, index)) {
        return field->rect;
    }
    return std::nullopt;
}

void PrepareOverlay::setSelection(QList<std::pair<int, int>> widgets)
{
    selectFields(std::move(widgets));
}

// Searches the fields from last to first, so that the later of two overlapping ones wins. page and
// index are written on a hit only, and index gets the field's widget number, not its position in
// the list.
bool PrepareOverlay::preparedFieldAt(QPoint viewportPos, int* page, int* index)
{
    const int at = m_view.pageAt(QPointF(viewportPos) - m_view.contentOrigin(), false);
    if (at < 0) {
        return false;
    }
    const QPointF point = m_view.viewportToPage(at, viewportPos);
    const QList<FormField>& fields = m_view.fieldsOn(at);
    for (auto it = fields.crbegin(); it != fields.crend(); ++it) {
        // The margin is in page points, so its reach on screen grows with the zoom: at 2 pixels
        // per point it is 4 pixels.
        if (it->rect.adjusted(-prepareHitMargin, -prepareHitMargin, prepareHitMargin, prepareHitMargin)
                .contains(point)) {
            *page = at;
            *index = it->widget;
            return true;
        }
    }
    return false;
}

// Works only with exactly one selected widget. Distances are compared in content pixels, so the
// reach is the same at any zoom; where the handles of a small widget crowd together, the lowest
// number wins.
int PrepareOverlay::fieldHandleAt(QPoint viewportPos)
{
    const QList<std::pair<int, int>> selection = selectedFields();
    if (selection.size() != 1) {
        return -1;
    }
    const auto [page, index] = selection.first();
    const std::optional<QRectF> rect = cachedRect(page, index);
    if (!rect) {
        return -1;
    }
    const QPointF at = QPointF(viewportPos) - m_view.contentOrigin();
    const auto points = HandleGeometry::positions(m_view.pageTransform(page), *rect);
    for (int handle = 0; handle < HandleGeometry::count; ++handle) {
        const QPointF d = points.at(size_t(handle)) - at;
        if (std::abs(d.x()) <= HandleGeometry::hitDistance && std::abs(d.y()) <= HandleGeometry::hitDistance) {
            return handle;
        }
    }
    return -1;
}

// Tries a handle first, then a widget, then empty space, which starts a rubber band. Once mode and
// tool fit, the press is consumed whatever it hits.
bool PrepareOverlay::mousePress(QMouseEvent* event, QPoint pos)
{
    if (!m_view.preparing || (m_view.tool != DocumentView::select && m_view.tool != DocumentView::hand)) {
        return false;
    }
    pressPos = pos;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // Handles go first because their reach extends over the widget itself, where the press would
    // otherwise start a move.
    if (const int handle = fieldHandleAt(pos); handle >= 0) {
        const auto [page, index] = selectedFields().first();
        fieldDrag = resizing;
        fieldHandle = handle;
        // Painting shows liveRect from now on, so it must start as the present rectangle and not
        // as the one left by an earlier resize.
        liveRect = cachedRect(page, index).value_or(QRectF());
        dragOrigin = m_view.viewportToPage(page, pos);
        return true;
    }
    int page = -1;
    int index = -1;
    if (!preparedFieldAt(pos, &page, &index)) {
        // With Ctrl the selection stays, for bandRelease to add to.
        if (!ctrl && hasSelection()) {
            setSelection({});
        }
        fieldDrag = band;
        bandEnd = pos;
        return true;
    }
    const std::pair<int, int> hit{page, index};
    QList<std::pair<int, int>> selection = selectedFields();
    // Ctrl toggles the widget and starts no drag, so the release that follows finds the gesture
    // idle and is not consumed.
    if (ctrl) {
        if (selection.contains(hit)) {
            selection.removeAll(hit);
        } else {
            selection.append(hit);
        }
        selectFields(selection);
        fieldDrag = idle;
        return true;
    }
    // Pressing a widget that is already selected keeps the others selected, so a group can be
    // dragged by any of its members.
    if (!selection.contains(hit)) {
        selectFields({hit});
    }
    // A move carries only the widgets of the pressed page.
    const QList<std::pair<int, int>> selected = selectedFields();
    QList<std::pair<int, int>> onPage = selected;
    onPage.removeIf([page](const std::pair<int, int>& w) { return w.first != page; });
    if (onPage.size() != selected.size()) {
        setSelection(onPage);
    }
    // Not a move yet: mouseMove waits for the threshold, so a click with a slight shake only
    // selects.
    fieldDrag = pressed;
    dragOrigin = m_view.viewportToPage(page, pos);
    dragDelta = QPointF();
    return true;
}

bool PrepareOverlay::mouseMove(QMouseEvent* /*event*/, QPoint pos)
{
    if (!m_view.preparing) {
        return false;
    }
    switch (fieldDrag) {
    case idle: {
        if (m_view.tool != DocumentView::select && m_view.tool != DocumentView::hand) {
            return false;
        }
        int page = -1;
        int index = -1;
        Qt::CursorShape shape = Qt::ArrowCursor;
        if (const int handle = fieldHandleAt(pos); handle >= 0) {
            shape = HandleGeometry::cursor(handle, 0);
        } else if (preparedFieldAt(pos, &page, &index)) {
            shape = Qt::SizeAllCursor;
        }
        m_view.viewport()->setCursor(shape);
        return true;
    }
    case band:
        bandEnd = pos;
        m_view.viewport()->update();
        return true;
    // The remaining gestures act on selected widgets and go on below.
    default:
        break;
    }
    // The selection can empty during a gesture, through Escape or checkSelectedFields, and first()
    // needs an entry.
    if (!hasSelection()) {
        return true;
    }
    // The press left only widgets of its own page selected, so the first entry names the gesture's
    // page. The point has to be in that page's points, as dragOrigin is, for the two to be
    // subtracted.
    const QPointF point = m_view.viewportToPage(m_selection.first().first, pos);
    if (fieldDrag == pressed) {
        const QPoint travel = pos - pressPos;
        // Moving 2 across and 1 down makes 3 and is still a click; 2 and 2 make 4 and start the
        // move.
        if (std::abs(travel.x()) + std::abs(travel.y()) < prepareMoveThreshold) {
            return true;
        }
        fieldDrag = moving;
    }
    if (fieldDrag == moving) {
        // Counted from the press, so the travel spent on reaching the threshold is part of the
        // move.
        dragDelta = point - dragOrigin;
        m_view.viewport()->update();
    } else if (fieldDrag == resizing) {
        resizeTo(point);
    }
    return true;
}

// Applies the whole offset since the press to the cached rectangle, never to the previous
// liveRect, so steps and limits do not add up from one pointer move to the next.
void PrepareOverlay::resizeTo(QPointF point)
{
    const QList<std::pair<int, int>> selection = selectedFields();
    if (selection.isEmpty()) {
        return;
    }
    const auto [page, index] = selection.first();
    const std::optional<QRectF> from = cachedRect(page, index);
    if (!from) {
        return;
    }
    const QPointF d = point - dragOrigin;
    QRectF r = *from;
    const int h = fieldHandle;
    // Handles run clockwise from the top left, so 0, 6 and 7 lie on the left side. A corner
    // matches two of these tests and moves two sides, a middle handle just one.
    if (h == 0 || h == 6 || h == 7) {
        // The dragged side stops short of the opposite one instead of crossing it: with left 100,
        // right 130 and an offset of 40, left becomes 126, not 140.
        r.setLeft(std::min(r.right() - prepareMinSide, r.left() + d.x()));
    }
    if (h == 2 || h == 3 || h == 4) {
        r.setRight(std::max(r.left() + prepareMinSide, r.right() + d.x()));
    }
    if (h == 0 || h == 1 || h == 2) {
        r.setTop(std::min(r.bottom() - prepareMinSide, r.top() + d.y()));
    }
    if (h == 4 || h == 5 || h == 6) {
        r.setBottom(std::max(r.top() + prepareMinSide, r.bottom() + d.y()));
    }
    liveRect = r;
    m_view.viewport()->update();
}

QList<DocumentView::FieldPlace> PrepareOverlay::movedSelection(QPointF offset)
{
    QList<DocumentView::FieldPlace> places;
    for (const auto& [page, index] : selectedFields()) {
        if (const std::optional<QRectF> rect = cachedRect(page, index)) {
            places.append(DocumentView::FieldPlace{page, index, rect->translated(offset)});
        }
    }
    return places;
}

bool PrepareOverlay::mouseRelease(QMouseEvent* event, QPoint pos)
{
    if (!m_view.preparing || fieldDrag == idle) {
        return false;
    }
    const Drag ended = fieldDrag;
    // Cleared before any signal goes out, so that whatever a slot reads or paints shows the stored
    // rectangles; ended remembers what the gesture was.
    fieldDrag = idle;
    if (ended == band) {
        bandRelease(event, pos);
        return true;
    }
    QList<DocumentView::FieldPlace> places;
    // A press that never reached the threshold ends as pressed and places nothing, and neither
    // does a move brought back to its start.
    if (ended == moving && !dragDelta.isNull()) {
        places = movedSelection(dragDelta);
    } else if (const QList<std::pair<int, int>> selection = selectedFields();
               ended == resizing && selection.size() == 1) {
        const auto [page, index] = selection.first();
        places.append(DocumentView::FieldPlace{page, index, liveRect});
    }
    m_view.viewport()->update();
    if (!places.isEmpty()) {
        emit m_view.fieldsPlaced(places);
    }
    return true;
}

void PrepareOverlay::bandRelease(QMouseEvent* event, QPoint pos)
{
    // QRect counts both corner pixels: a drag from x 10 to 14 is 5 wide and selects, one from 10
    // to 13 is 4 wide and may still be a click. One side over the limit is enough, so a thin band
    // counts.
    const QRect area = QRect(pressPos, pos).normalized();
    if (area.width() > prepareBandClick || area.height() > prepareBandClick) {
        QList<std::pair<int, int>> chosen;
        // Ctrl adds to the widgets already selected; without it the band's widgets replace them.
        if (event->modifiers() & Qt::ControlModifier) {
            chosen = selectedFields();
        }
        const QPointF origin = m_view.contentOrigin();
        const auto [first, last] = m_view.visibleRows(0);
        for (int row = first; row <= last; ++row) {
            const DocumentView::Row& r = m_view.rows.at(row);
            for (int page = r.firstPage; page < r.firstPage + r.count && page < m_view.pageCount(); ++page) {
                const QTransform transform = m_view.pageTransform(page);
                for (const FormField& field : m_view.fieldsOn(page)) {
                    const std::pair<int, int> widget{page, field.widget};
                    // Touching the band is enough, a widget need not lie inside it. The band is in
                    // viewport pixels, hence the shift by the content origin.
                    const QRect shown = transform.mapRect(field.rect).translated(origin).toAlignedRect();
                    if (shown.intersects(area) && !chosen.contains(widget)) {
                        chosen.append(widget);
                    }
                }
            }
        }
        setSelection(chosen);
    }
    // Also wipes the band off the screen when it was too small to select.
    m_view.viewport()->update();
}

// Makes the widget under the pointer the only selection, then asks for its properties. A double
// click beside the widgets is consumed as well.
bool PrepareOverlay::mouseDoubleClick(QMouseEvent* /*event*/, QPoint pos)
{
    if (!m_view.preparing) {
        return false;
    }
    int page = -1;
    int index = -1;
    if (preparedFieldAt(pos, &page, &index)) {
        setSelection({{page, index}});
        emit m_view.fieldPropertiesRequested(page, index);
    }
    return true;
}

bool PrepareOverlay::keyPress(QKeyEvent* event)
{
    if (!m_view.preparing) {
        return false;
    }
    const int key = event->key();
    // With nothing selected Escape is not consumed here.
    if (key == Qt::Key_Escape && hasSelection()) {
        setSelection({});
        return true;
    }
    // Takes the widgets of the current page only, even when other pages are visible.
    if (event->matches(QKeySequence::SelectAll)) {
        QList<std::pair<int, int>> all;
        for (const FormField& field : m_view.fieldsOn(m_view.currentPage)) {
            all.append({m_view.currentPage, field.widget});
        }
        setSelection(all);
        return true;
    }
    // Widgets that went since they were selected are not among these.
    const QList<std::pair<int, int>> selection = selectedFields();
    if (selection.isEmpty()) {
        return false;
    }
    // Each arrow press places the widgets anew from their cached rectangles: with Shift, one at x
    // 100 goes left to 90. Repeated steps add up only once the cache holds the previous result.
    const double step = (event->modifiers() & Qt::ShiftModifier) ? prepareShiftStep : prepareStep;
    switch (key) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        emit m_view.fieldsDeleteRequested(selection);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit m_view.fieldPropertiesRequested(selection.first().first, selection.first().second);
        return true;
    case Qt::Key_Left:
        emit m_view.fieldsPlaced(movedSelection({-step, 0}));
        return true;
    case Qt::Key_Up:
        emit m_view.fieldsPlaced(movedSelection({0, -step}));
        return true;
    case Qt::Key_Right:
        emit m_view.fieldsPlaced(movedSelection({step, 0}));
        return true;
    case Qt::Key_Down:
        emit m_view.fieldsPlaced(movedSelection({0, step}));
        return true;
    default:
        return false;
    }
}

// Does not check that the widget takes part in the gesture: during a move or resize, ask only for
// selected ones, as painting does.
QRectF PrepareOverlay::liveFieldRect(int page, int index)
{
    const std::optional<QRectF> rect = cachedRect(page, index);
    if (!rect) {
        return {};
    }
    if (fieldDrag == moving) {
        return rect->translated(dragDelta);
    }
    if (fieldDrag == resizing) {
        return liveRect;
    }
    return *rect;
}

// Expects a painter in content pixels, as the boxes are placed by pageTransform without the
// content origin. Its state is saved and restored around the drawing.
void PrepareOverlay::paintPrepareOverlay(QPainter& painter)
{
    painter.save();
    const QColor dark = prepareAccent.darker(prepareDarker);
    QColor fill = prepareAccent;
    fill.setAlpha(prepareFillAlpha);
    QFont font = m_view.font();
    // Truncated, then limited: 1.5 pixels per point gives 10, while 1 is raised from 7 to 9 and 2
    // is held at 13 instead of 14.
    font.setPixelSize(std::clamp(int(m_view.pixelsPerPoint() * prepareLabelPoints), prepareLabelMinPixels,
                                 prepareLabelMaxPixels));
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const QList<std::pair<int, int>> selection = selectedFields();

    const auto [first, last] = m_view.visibleRows(0);
    for (int row = first; row <= last; ++row) {
        const DocumentView::Row& r = m_view.rows.at(row);
        for (int page = r.firstPage; page < r.firstPage + r.count && page < m_view.pageCount(); ++page) {
            const QTransform transform = m_view.pageTransform(page);
            for (const FormField& field : m_view.fieldsOn(page)) {
                const bool selected = selection.contains(std::pair{page, field.widget});
                const QRectF shown =
                    transform.mapRect(selected ? liveFieldRect(page, field.widget) : field.rect);
                painter.fillRect(shown, fill);
                // Hidden widgets are drawn too, with a dashed frame.
                const Qt::PenStyle style =
                    (field.annotFlags & FormOverlay::hiddenAnnotFlag) ? Qt::DashLine : Qt::SolidLine;
                painter.setPen(QPen(selected ? dark : prepareAccent, selected ? 2 : 1, style));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(shown);

                const QString label = field.name.isEmpty() ? prepareTypeLabel(field.type) : field.name;
                QRectF box(shown.topLeft(), QSizeF(metrics.horizontalAdvance(label) + 6, metrics.height() + 2));
                // A label that does not fit goes above the widget so as not to cover it: with text
                // 12 pixels high, that is any widget lower than 16.
                if (shown.height() < metrics.height() + 4 || shown.width() < box.width()) {
                    box.moveBottom(shown.top() - 1);
                }
                painter.fillRect(box, selected ? dark : prepareAccent);
                painter.setPen(Qt::white);
                painter.drawText(box.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, label);
            }
        }
    }

    // Handles stay away during a move; during a resize they follow liveRect.
    if (selection.size() == 1 && fieldDrag != moving) {
        const auto [page, index] = selection.first();
        // Without a cached rectangle liveFieldRect is empty, and all the handles would land on one
        // spot.
        if (cachedRect(page, index)) {
            painter.setPen(QPen(dark, 1));
            painter.setBrush(Qt::white);
            const auto points = HandleGeometry::positions(m_view.pageTransform(page), liveFieldRect(page, index));
            for (const QPointF& p : points) {
                painter.drawRect(QRectF(p.x() - prepareHandleSide / 2, p.y() - prepareHandleSide / 2,
                                        prepareHandleSide, prepareHandleSide));
            }
        }
    }

    if (fieldDrag == band) {
        // The band's corners are viewport pixels, so the painter's shift to content pixels must go
        // first. This has to stay the last thing drawn before restore().
        painter.resetTransform();
        QColor bandFill = prepareAccent;
        bandFill.setAlpha(prepareBandAlpha);
        painter.setPen(QPen(prepareAccent, 1, Qt::DashLine));
        painter.setBrush(bandFill);
        painter.drawRect(QRect(pressPos, bandEnd).normalized());
    }
    painter.restore();
}

// Turns indexes into keys. A place given twice is kept once, and a field with an empty key cannot
// be selected.
void PrepareOverlay::selectFields(QList<std::pair<int, int>> widgets)
{
    m_selection.clear();
    for (const auto& [page, index] : std::as_const(widgets)) {
        const QString key = fieldKeyAt(page, index);
        if (!key.isEmpty() && !m_selection.contains(std::pair{page, key})) {
            m_selection.append({page, key});
        }
    }
    m_view.viewport()->update();
    emit m_view.fieldSelectionChanged();
}

// Looks every key up again on each call, so the indexes hold only until the page's fields change;
// do not store them. The result can be empty while hasSelection() is still true.
QList<std::pair<int, int>> PrepareOverlay::selectedFields()
{
    QList<std::pair<int, int>> widgets;
    for (const auto& [page, key] : std::as_const(m_selection)) {
        if (const int index = fieldIndexOf(page, key); index >= 0) {
            widgets.append({page, index});
        }
    }
    return widgets;
}

QString PrepareOverlay::fieldKeyAt(int page, int index)
{
    for (const FormField& field : m_view.fieldsOn(page)) {
        if (field.widget == index) {
            return field.key;
        }
    }
    return {};
}

int PrepareOverlay::fieldIndexOf(int page, const QString& key)
{
    // An empty key would match the first field that has none.
    if (key.isEmpty()) {
        return -1;
    }
    for (const FormField& field : m_view.fieldsOn(page)) {
        if (field.key == key) {
            return field.widget;
        }
    }
    return -1;
}

void PrepareOverlay::checkSelectedFields(const QList<int>& pages)
{
    const qsizetype before = m_selection.size();
    // Entries on pages not listed stay, whether or not their widgets still exist.
    m_selection.removeIf([this, &pages](const std::pair<int, QString>& selected) {
        return pages.contains(selected.first) && fieldIndexOf(selected.first, selected.second) < 0;
    });
    if (m_selection.size() != before) {
        m_view.viewport()->update();
        emit m_view.fieldSelectionChanged();
    }
}

QPoint PrepareOverlay::fieldCenterAt(int page, int index)
{
    const std::optional<FormField> field = m_view.formOverlay().cachedField(page, index);
    if (!field) {
        return {-1, -1};
    }
    // Scrolling comes before the origin is read, as the centre must be where the widget stands
    // afterwards.
    m_view.ensureVisible(page, field->rect);
    const QRectF shown = m_view.pageTransform(page).mapRect(field->rect).translated(m_view.contentOrigin());
    return shown.toAlignedRect().center();
}
