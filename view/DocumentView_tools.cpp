// DocumentView: pointer input by tool (press, move, release, double-click), hover cursors and the tools' keys.

#include "DocumentView.h"

#include "InPageEditor.h"
#include "RenderScheduler.h"
#include "ViewReads.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

// A box under this many points wide and high is a click, not a drag.
constexpr double toolsClickExtent = 3.0;
// Pencil and eraser points closer than this (points) to the last one add nothing.
constexpr double toolsMinPathStep = 0.8;
// The caret height of insertText where no character gives one (points).
constexpr double toolsDefaultLineHeight = 12.0;
// A marquee under this many pixels wide and high is a click that zooms a step.
constexpr int toolsMarqueeClick = 6;
constexpr double toolsMarqueeStep = 1.25;
// Dynamic zoom: each pixel of upward travel zooms in by 1 %.
constexpr double toolsDynamicBase = 1.01;
// Where a callout's line ends after a click: right of and above the click.
const QPointF toolsCalloutReach(60, -50);
// A Fill & Sign text box: its text starts this far inside its rectangle, and
// its font size is its height without the border over this factor.
constexpr double toolsFillTextInset = 1.0;
constexpr double toolsFillTextBorder = 2.0;
constexpr double toolsFillTextLineFactor = 1.33;
// Sizes this small or smaller leave the editor its default.
constexpr double toolsFillTextMinSize = 6.0;
// FreeText in the annotation subtype numbers.
constexpr int toolsFreeTextSubtype = 3;

// The box a click makes with a tool (points); invalid for tools that need a drag.
QSizeF toolsClickBox(DocumentView::Tool tool)
{
    switch (tool) {
    case DocumentView::textBox:
    case DocumentView::fieldSignature:
        return {180, 40};
    case DocumentView::signBox:
        return {200, 50};
    case DocumentView::fieldText:
        return {150, 20};
    case DocumentView::fieldCheck:
    case DocumentView::fieldRadio:
        return {14, 14};
    case DocumentView::fieldDropdown:
        return {120, 20};
    case DocumentView::fieldList:
        return {120, 60};
    case DocumentView::fieldButton:
        return {80, 22};
    case DocumentView::fieldDate:
        return {100, 20};
    case DocumentView::fieldImage:
        return {120, 90};
    case DocumentView::fieldBarcode:
        return {100, 100};
    default:
        return {};
    }
}

// Letters, digits, "_" and the apostrophe make up the words a double-click selects.
bool toolsIsWordChar(uint code)
{
    return QChar::isLetterOrNumber(char32_t(code)) || code == '_' || code == '\'';
}

} // namespace

QPoint DocumentView::roundedPos(QPointF pos)
{
    return QPoint(int(std::lround(pos.x())), int(std::lround(pos.y())));
}

void DocumentView::setEditor(EditorPlace place, InPageEditor* editor)
{
    m_editors.at(size_t(place)) = editor;
}

InPageEditor* DocumentView::editorAt(EditorPlace place) const
{
    return m_editors.at(size_t(place));
}

bool DocumentView::offerEditors(std::initializer_list<EditorPlace> places,
                                const std::function<bool(InPageEditor&)>& take) const
{
    for (EditorPlace place : places) {
        InPageEditor* editor = editorAt(place);
        if (editor && take(*editor)) {
            return true;
        }
    }
    return false;
}

bool DocumentView::prepareFormActive() const
{
    const InPageEditor* prepare = editorAt(EditorPlace::prepareForm);
    return prepare && prepare->isActive();
}

int DocumentView::pageUnder(QPoint pos) const
{
    return pageAt(QPointF(pos) - contentOrigin(), false);
}

void DocumentView::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = roundedPos(event->position());
    notePointer(event, pos);
    // A click acts on the lists of the page it lands on: one not held yet
    // is read with the window answering meanwhile.
    const ViewReads::Beside beside;
    if (event->button() == Qt::RightButton) {
        // The object editor's context menu, else the scroll area's.
        if (!offerEditors({EditorPlace::objects}, [&](InPageEditor& e) { return e.mousePress(event, pos); })) {
            QAbstractScrollArea::mousePressEvent(event);
        }
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // An open field editor whose entry is refused stays open, and the press
    // goes no further.
    if (InPageEditor* fields = editorAt(EditorPlace::formFields); fields && !fields->yieldPress()) {
        return;
    }
    setFocus(Qt::MouseFocusReason);
    viewport()->update();

    const auto press = [&](InPageEditor& e) { return e.mousePress(event, pos); };
    if (offerEditors({EditorPlace::prepareForm}, press)) {
        return;
    }
    if (!prepareFormActive() && (tool == select || tool == hand) &&
        offerEditors({EditorPlace::formFields}, press)) {
        return;
    }
    if (offerEditors({EditorPlace::textBlocks, EditorPlace::objects, EditorPlace::crop, EditorPlace::links},
                     press)) {
        return;
    }

    switch (tool) {
    case select:
        selectPress(event, pos);
        break;
    case hand:
        startPan(pos);
        break;
    case marquee:
        m_marqueeActive = true;
        m_marqueePress = pos;
        m_marqueePos = pos;
        viewport()->update();
        break;
    case dynamic:
        m_dynamicActive = true;
        m_dynamicPress = pos;
        m_dynamicZoom = zoom;
        break;
    case loupe:
        loupePress(pos);
        break;
    default:
        toolPress(pos);
        break;
    }
}

void DocumentView::selectPress(QMouseEvent* event, QPoint pos)
{
    if (annotPress(pos)) {
        return;
    }
    if (selectedAnnotPage >= 0 || !selectedAnnotName.isEmpty()) {
        selectedAnnotPage = -1;
        selectedAnnotName.clear();
        viewport()->update();
    }
    bool nearText = false;
    const TextPos at = charAt(pos, &nearText, true);
    const bool extend = (event->modifiers() & Qt::ShiftModifier) && selAnchor.page >= 0 && at.page >= 0;
    if (extend) {
        selEnd = at;
        selecting = true;
        viewport()->update();
        return;
    }
    const bool had = hasTextSelection();
    if (at.page >= 0 && nearText) {
        selAnchor = at;
        selEnd = at;
        selecting = true;
    } else {
        // Dragging on empty page area scrolls instead.
        selAnchor = TextPos{};
        selEnd = TextPos{};
        startPan(pos);
    }
    viewport()->update();
    if (had) {
        emit selectionChanged(false);
    }
}

void DocumentView::toolPress(QPoint pos)
{
    switch (tool) {
    case note:
    case stamp:
    case attachFile:
        if (const int page = pageUnder(pos); page >= 0) {
            emit pointMarked(tool, page, viewportToPage(page, pos), 0);
        }
        return;
    case highlight:
    case underline:
    case strikeout:
    case replaceText:
        startTextDrag(pos);
        return;
    case insertText:
        insertTextPress(pos);
        return;
    case polygon:
    case cloud:
    case measurePerimeter:
    case measureArea:
        polygonPress(pos);
        return;
    case fillText:
        fillTextPress(pos);
        return;
    case redact: {
        bool nearText = false;
        const TextPos at = charAt(pos, &nearText, true);
        if (at.page >= 0 && nearText) {
            startTextDrag(pos);
        } else {
            strokePress(pos);
        }
        return;
    }
    default:
        break;
    }
    if (tool >= fillCheck && tool <= fillDate) {
        if (const int page = pageUnder(pos); page >= 0) {
            emit pointMarked(tool, page, viewportToPage(page, pos), 0);
        }
        return;
    }
    strokePress(pos);
}

void DocumentView::startTextDrag(QPoint pos)
{
    const bool had = hasTextSelection();
    const TextPos at = charAt(pos, nullptr, true);
    selAnchor = at;
    selEnd = at;
    selecting = at.page >= 0;
    viewport()->update();
    // The drag replaces a selection made before: listeners learn it went.
    if (had) {
        emit selectionChanged(false);
    }
}

void DocumentView::insertTextPress(QPoint pos)
{
    bool nearText = false;
    const TextPos at = charAt(pos, &nearText, true);
    if (at.page < 0) {
        return;
    }
    QPointF point = viewportToPage(at.page, pos);
    double lineHeight = toolsDefaultLineHeight;
    const PageTextPtr text = nearText ? pageTextData(at.page, true) : nullptr;
    if (text && !text->boxes.isEmpty()) {
        // The caret goes before the character at the position, else after
        // the one before it.
        const int count = int(text->boxes.size());
        const QRectF& here = text->boxes.at(std::clamp(at.charIndex, 0, count - 1));
        const QRectF& before = text->boxes.at(std::clamp(at.charIndex - 1, 0, count - 1));
        if (!here.isEmpty() && at.charIndex < count) {
            point = here.bottomLeft();
            lineHeight = here.height();
        } else if (!before.isEmpty()) {
            point = before.bottomRight();
            lineHeight = before.height();
        }
    }
    emit pointMarked(insertText, at.page, point, lineHeight);
}

void DocumentView::polygonPress(QPoint pos)
{
    if (!strokeActive) {
        const int page = pageUnder(pos);
        if (page < 0) {
            return;
        }
        strokeActive = true;
        strokePage = page;
        strokePoints.clear();
    }
    // Later vertices belong to the stroke's page wherever the pointer is.
    QPointF point = viewportToPage(strokePage, pos);
    if (tool == measurePerimeter || tool == measureArea) {
        point = snapped(strokePage, point);
    }
    strokePoints.append(point);
    strokeCurrent = point;
    viewport()->update();
}

void DocumentView::fillTextPress(QPoint pos)
{
    int page = -1;
    const QString name = annotAtPoint(pos, &page);
    if (!name.isEmpty()) {
        const std::optional<AnnotInfo> annot = cachedAnnot(page, name);
        if (annot && annot->subtype == toolsFreeTextSubtype && annot->subject == QLatin1String("Fill & Sign")) {
            const double size =
                std::round((annot->rect.height() - toolsFillTextBorder) / toolsFillTextLineFactor * 2) / 2;
            editFillText(page, annot->rect.topLeft() + QPointF(toolsFillTextInset, toolsFillTextInset),
                         size <= toolsFillTextMinSize ? 0 : size, annot->contents, annot->name);
            return;
        }
    }
    page = pageUnder(pos);
    if (page >= 0) {
        emit pointMarked(fillText, page, viewportToPage(page, pos), 0);
    }
}

void DocumentView::strokePress(QPoint pos)
{
    // A distance measured click, click: the second click ends the line that
    // followed the pointer from the first (strokePoints holds the start twice).
    if (tool == measureDistance && strokeActive && strokePoints.size() == 2) {
        const QSizeF size = pageSize(strokePage);
        const QPointF raw = viewportToPage(strokePage, pos);
        strokeCurrent = snapped(strokePage, QPointF(std::clamp(raw.x(), 0.0, size.width()),
                                                    std::clamp(raw.y(), 0.0, size.height())));
        strokeActive = false;
        strokePoints.clear();
        const QRectF box = QRectF(strokeStart, strokeCurrent).normalized();
        emitStroke(box, box.width() < toolsClickExtent && box.height() < toolsClickExtent);
        viewport()->update();
        return;
    }
    const int page = pageUnder(pos);
    if (page < 0) {
        return;
    }
    QPointF point = viewportToPage(page, pos);
    if (tool == measureDistance) {
        point = snapped(page, point);
    }
    strokeActive = true;
    strokePage = page;
    strokeStart = point;
    strokeCurrent = point;
    strokePoints = QPolygonF{point};
    viewport()->update();
}

QPointF DocumentView::loupePoint(int page, QPoint pos) const
{
    const QPointF topLeft = pageRect(page).topLeft();
    return (QPointF(pos) - contentOrigin() - topLeft) / pixelsPerPoint();
}

void DocumentView::loupePress(QPoint pos)
{
    const int page = pageUnder(pos);
    if (page < 0) {
        return;
    }
    const QPointF point = loupePoint(page, pos);
    m_loupeDragActive = true;
    // A press inside the loupe area grabs it where it was pressed.
    if (page == loupePage && loupeArea.contains(point)) {
        m_loupeGrab = point - loupeArea.center();
        return;
    }
    m_loupeGrab = QPointF();
    emit loupeAt(page, point);
}

void DocumentView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = roundedPos(event->position());
    notePointer(event, pos);
    // A move never waits on the engine: what the view doesn't hold is asked
    // for, and the move is made again when it comes (listAnswered).
    const ViewReads::HeldOnly heldOnly;
    if (offerEditors({EditorPlace::prepareForm, EditorPlace::links, EditorPlace::objects, EditorPlace::crop},
                     [&](InPageEditor& e) { return e.mouseMove(event, pos); })) {
        return;
    }
    if (tool == editText) {
        // An I-beam over a text block, else the arrow, and nothing more.
        InPageEditor* blocks = editorAt(EditorPlace::textBlocks);
        if (!blocks || !blocks->hoverCursor(pos)) {
            viewport()->setCursor(Qt::ArrowCursor);
        }
        // The outline of the block under the pointer follows it.
        viewport()->update();
        return;
    }
    if (tool >= note && !selecting) {
        if (!strokeMove(event, pos)) {
            updateHoverCursor(pos);
        }
        return;
    }
    if (annotMove(event, pos)) {
        return;
    }
    if (selecting) {
        textDragMove(pos);
        return;
    }
    if (panning) {
        horizontalScrollBar()->setValue(panStartScroll.first - (pos.x() - panStart.x()));
        verticalScrollBar()->setValue(panStartScroll.second - (pos.y() - panStart.y()));
        return;
    }
    if (m_marqueeActive) {
        m_marqueePos = pos;
        viewport()->update();
        return;
    }
    if (m_dynamicActive) {
        fit = none;
        zoomAt(m_dynamicPress, m_dynamicZoom * std::pow(toolsDynamicBase, m_dynamicPress.y() - pos.y()));
        return;
    }
    if (m_loupeDragActive && loupePage >= 0) {
        emit loupeAt(loupePage, loupePoint(loupePage, pos) - m_loupeGrab);
        return;
    }
    updateHoverCursor(pos);
}

bool DocumentView::strokeMove(QMouseEvent* event, QPoint pos)
{
    if (!strokeActive) {
        return false;
    }
    const QSizeF size = pageSize(strokePage);
    const QPointF raw = viewportToPage(strokePage, pos);
    QPointF point(std::clamp(raw.x(), 0.0, size.width()), std::clamp(raw.y(), 0.0, size.height()));
    if (tool >= measureDistance) {
        point = snapped(strokePage, point);
    }
    strokeCurrent = point;
    if ((tool == pencil || tool == eraser) && (event->buttons() & Qt::LeftButton) &&
        (strokePoints.isEmpty() || QLineF(strokePoints.last(), point).length() >= toolsMinPathStep)) {
        strokePoints.append(point);
    }
    viewport()->update();
    return true;
}

void DocumentView::textDragMove(QPoint pos)
{
    // Beyond the top or bottom edge the page scrolls by the overshoot.
    QScrollBar* bar = verticalScrollBar();
    const int height = viewport()->height();
    if (pos.y() < 0) {
        bar->setValue(bar->value() + pos.y());
    } else if (pos.y() >= height) {
        bar->setValue(bar->value() + pos.y() - height + 1);
    }
    // The end follows the text the view holds; a page's text not here yet is
    // asked for, and the end follows when it comes (onTextReady).
    selectionEndAt(pos, false);
    viewport()->update();
}

void DocumentView::selectionEndAt(QPoint pos, bool fetch)
{
    const int page = pageAt(QPointF(pos) - contentOrigin(), true);
    if (page < 0) {
        return;
    }
    if (!fetch && !pageTextData(page, false)) {
        m_scheduler->requestPageText(page, 0);
        return;
    }
    const TextPos at = charAt(pos, nullptr, fetch);
    if (at.page >= 0 && (at.page != selEnd.page || at.charIndex != selEnd.charIndex)) {
        selEnd = at;
    }
}

void DocumentView::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint pos = roundedPos(event->position());
    notePointer(event, pos);
    const ViewReads::Beside beside;
    if (offerEditors({EditorPlace::prepareForm, EditorPlace::links, EditorPlace::objects, EditorPlace::crop},
                     [&](InPageEditor& e) { return e.mouseRelease(event, pos); })) {
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    if (selecting) {
        // A move uses only the text held; the release acts on what is there.
        selectionEndAt(pos, true);
    }
    if (tool >= note) {
        toolRelease();
    }
    if (annotRelease()) {
        return;
    }
    if (m_marqueeActive) {
        marqueeRelease(event);
        return;
    }
    m_dynamicActive = false;
    m_loupeDragActive = false;
    if (selecting) {
        selecting = false;
        const bool selected = hasTextSelection();
        emit selectionChanged(selected);
        if (selected && tool == select) {
            emit textSelectedAt(pos);
        }
    }
    panning = false;
    updateHoverCursor(pos);
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void DocumentView::toolRelease()
{
    if (selecting) {
        selecting = false;
        // The tool of the drag, whatever is chosen while a long selection's
        // text is read.
        const Tool marking = tool;
        withSelectionLines([this, marking](const QMap<int, QList<QRectF>>& lines) {
            clearSelection();
            if (!lines.isEmpty()) {
                emit textMarked(marking, lines);
            }
        });
        return;
    }
    // A polygon goes on over several clicks until it is finished.
    if (!strokeActive || isPolygonTool(tool)) {
        return;
    }
    if (tool >= measureDistance) {
        // A move snaps only to points held; the release acts on what is
        // there (snapping a snapped point again keeps it).
        strokeCurrent = snapped(strokePage, strokeCurrent);
    }
    const QRectF box = QRectF(strokeStart, strokeCurrent).normalized();
    const bool click = box.width() < toolsClickExtent && box.height() < toolsClickExtent;
    if (tool == measureDistance && click && strokePoints.size() == 1) {
        // The first click of click, click: the line follows the pointer
        // until the second.
        strokePoints.append(strokeStart);
        return;
    }
    strokeActive = false;
    emitStroke(box, click);
    strokePoints.clear();
    viewport()->update();
}

void DocumentView::emitStroke(const QRectF& box, bool click)
{
    switch (tool) {
    case callout:
        emit lineMarked(tool, strokePage, strokeStart, click ? strokeStart + toolsCalloutReach : strokeCurrent);
        return;
    case line:
    case arrow:
    case measureDistance:
        if (!click) {
            emit lineMarked(tool, strokePage, strokeStart, strokeCurrent);
        }
        return;
    case pencil:
        if (strokePoints.size() >= 2) {
            emit pointsMarked(tool, strokePage, strokePoints);
        }
        return;
    case eraser:
        emit pointsMarked(tool, strokePage, click ? QPolygonF{strokeStart} : strokePoints);
        return;
    case editText:
    case editObjects:
    case editCrop:
        return;
    default:
        break;
    }
    if (!click) {
        emit rectMarked(tool, strokePage, box);
    } else if (const QSizeF size = toolsClickBox(tool); size.isValid()) {
        emit rectMarked(tool, strokePage, QRectF(strokeStart, size));
    }
}

void DocumentView::marqueeRelease(QMouseEvent* event)
{
    m_marqueeActive = false;
    fit = none;
    // Both end pixels belong to the rectangle.
    const QRect rect = QRect(m_marqueePress, m_marqueePos).normalized();
    const int width = std::abs(m_marqueePos.x() - m_marqueePress.x()) + 1;
    const int height = std::abs(m_marqueePos.y() - m_marqueePress.y()) + 1;
    if (width < toolsMarqueeClick && height < toolsMarqueeClick) {
        const bool out = event->modifiers() & Qt::ControlModifier;
        zoomAt(m_marqueePress, out ? zoom / toolsMarqueeStep : zoom * toolsMarqueeStep);
    } else {
        const double factor = std::min(viewport()->width() / double(width), viewport()->height() / double(height));
        const QPoint centre = rect.center();
        zoomAt(centre, zoom * factor);
        // The rectangle's centre comes to the middle of the viewport.
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() +
                                        int(std::floor(centre.x() - viewport()->width() / 2.0)));
        verticalScrollBar()->setValue(verticalScrollBar()->value() +
                                      int(std::floor(centre.y() - viewport()->height() / 2.0)));
    }
    viewport()->update();
}

void DocumentView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint pos = roundedPos(event->position());
    const ViewReads::Beside beside;
    if (offerEditors({EditorPlace::prepareForm, EditorPlace::links},
                     [&](InPageEditor& e) { return e.mouseDoubleClick(event, pos); })) {
        return;
    }
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (isPolygonTool(tool)) {
        finishPolygon();
        return;
    }
    if (tool != select) {
        return;
    }
    int page = -1;
    const QString name = annotAtPoint(pos, &page);
    if (!name.isEmpty()) {
        emit annotActivated(page, name);
        return;
    }
    selectWordAt(pos);
}

void DocumentView::selectWordAt(QPoint pos)
{
    bool nearText = false;
    const TextPos at = charAt(pos, &nearText, true);
    const PageTextPtr text = at.page >= 0 && nearText ? pageTextData(at.page, true) : nullptr;
    if (!text || text->codes.isEmpty()) {
        return;
    }
    const QList<uint>& codes = text->codes;
    const int count = int(codes.size());
    const auto word = [&codes](int i) { return toolsIsWordChar(codes.at(i)); };
    int i = std::clamp(at.charIndex, 0, count - 1);
    // Just after a word (on the blank behind it) the word before counts.
    if (!word(i) && i > 0 && word(i - 1)) {
        --i;
    }
    int first = i;
    int last = i;
    if (word(i)) {
        while (first > 0 && word(first - 1)) {
            --first;
        }
        while (last + 1 < count && word(last + 1)) {
            ++last;
        }
    }
    selAnchor = TextPos{at.page, first};
    selEnd = TextPos{at.page, last + 1};
    selecting = false;
    viewport()->update();
    emit selectionChanged(true);
}

bool DocumentView::toolKeyPress(QKeyEvent* event)
{
    if (offerEditors({EditorPlace::prepareForm, EditorPlace::links, EditorPlace::objects, EditorPlace::formFields},
                     [&](InPageEditor& e) { return e.keyPress(event); })) {
        return true;
    }
    const int key = event->key();
    if (strokeActive && isPolygonTool(tool)) {
        if (key == Qt::Key_Enter || key == Qt::Key_Return) {
            finishPolygon();
            return true;
        }
        if (key == Qt::Key_Backspace && !strokePoints.isEmpty()) {
            strokePoints.removeLast();
            if (strokePoints.isEmpty()) {
                endStroke();
            }
            viewport()->update();
            return true;
        }
    }
    if (strokeActive && key == Qt::Key_Escape) {
        endStroke();
        viewport()->update();
        return true;
    }
    if ((key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) &&
        annotNudge(event)) {
        return true;
    }
    // Also when the page no longer shows it: the deletion is asked for by name.
    if (selectedAnnotPage >= 0 && !selectedAnnotName.isEmpty()) {
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            emit annotDeleteRequested(selectedAnnotPage, selectedAnnotName);
            return true;
        }
        if (key == Qt::Key_Escape) {
            selectAnnot(-1, QString());
            return true;
        }
    }
    return false;
}

void DocumentView::updateHoverCursor(QPoint pos)
{
    const ViewReads::HeldOnly heldOnly;
    const auto hover = [pos](InPageEditor& e) { return e.hoverCursor(pos); };
    switch (tool) {
    case select: {
        if (offerEditors({EditorPlace::formFields}, hover) || annotHoverCursor(pos) ||
            offerEditors({EditorPlace::links}, hover)) {
            return;
        }
        QToolTip::hideText();
        // Only text already known: hovering never waits for the engine.
        bool nearText = false;
        charAt(pos, &nearText, false);
        viewport()->setCursor(nearText ? Qt::IBeamCursor : Qt::OpenHandCursor);
        return;
    }
    case hand:
        if (offerEditors({EditorPlace::formFields, EditorPlace::links}, hover)) {
            return;
        }
        QToolTip::hideText();
        viewport()->setCursor(Qt::OpenHandCursor);
        return;
    case marquee:
    case loupe:
        viewport()->setCursor(Qt::CrossCursor);
        return;
    case dynamic:
        viewport()->setCursor(Qt::SizeVerCursor);
        return;
    default:
        viewport()->setCursor(tool >= highlight && tool <= replaceText ? Qt::IBeamCursor : Qt::CrossCursor);
        return;
    }
}

void DocumentView::updateHoverCursorHere()
{
    const QPoint pos = viewport()->mapFromGlobal(QCursor::pos());
    if (!m_pointer.in && viewport()->underMouse()) {
        // So that an answer asked for now sets the cursor here again.
        m_pointer = Pointer{true, pos, QGuiApplication::mouseButtons(), QGuiApplication::keyboardModifiers()};
    }
    // Some tools' hover (their editors', the text blocks') lives in the move
    // handler: the pointer's last move is made again for the new tool.
    if (m_pointer.in && m_pointer.buttons == Qt::NoButton) {
        listAnswered(pageUnder(m_pointer.pos));
        return;
    }
    updateHoverCursor(m_pointer.in ? m_pointer.pos : pos);
}

void DocumentView::notePointer(const QMouseEvent* event, QPoint pos)
{
    m_pointer = Pointer{true, pos, event->buttons(), event->modifiers()};
}

bool DocumentView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Leave) {
        m_pointer.in = false;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// Also for the pointer's page when the tool changes (pageUnder's -1 off the
// pages), and when a page's text comes (the select tool's I-beam).
void DocumentView::listAnswered(int page)
{
    viewport()->update();
    const bool stroke = strokeActive && strokePage == page;
    if (!m_pointer.in || (m_pointer.buttons != Qt::NoButton && !stroke) ||
        (!stroke && pageUnder(m_pointer.pos) != page)) {
        return;
    }
    QMouseEvent move(QEvent::MouseMove, QPointF(m_pointer.pos), viewport()->mapToGlobal(QPointF(m_pointer.pos)),
                     Qt::NoButton, m_pointer.buttons, m_pointer.modifiers, QPointingDevice::primaryPointingDevice());
    mouseMoveEvent(&move);
}
