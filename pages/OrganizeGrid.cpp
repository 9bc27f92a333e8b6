#include "OrganizeGrid.h"

#include "OrganizeView.h"

#include <QDrag>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include <algorithm>

OrganizeGrid::OrganizeGrid(OrganizeView* view, QWidget* parent) : QListWidget(parent), m_view(view)
{
    setObjectName(QStringLiteral("OrganizeGrid"));
}

int OrganizeGrid::moveDelta(const QKeyEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        return 0;
    }
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        return -1;
    case Qt::Key_Right:
    case Qt::Key_Down:
        return 1;
    default:
        return 0;
    }
}

// The window's own shortcuts on Ctrl+Left and Ctrl+Right turn the page view,
// and its Select All selects the page view's text; in the grid those keys and
// Delete belong to the organiser (Select All selects every page).
bool OrganizeGrid::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (moveDelta(key) != 0 || key->key() == Qt::Key_Delete || key->matches(QKeySequence::SelectAll)) {
            event->accept();
            return true;
        }
    }
    return QListWidget::event(event);
}

void OrganizeGrid::keyPressEvent(QKeyEvent* event)
{
    if (const int delta = moveDelta(event)) {
        m_view->moveSelectionBy(delta);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Delete:
        if (const QList<int> pages = m_view->selectedPages(); !pages.isEmpty()) {
            emit m_view->deleteRequested(pages);
        }
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (currentRow() >= 0) {
            emit m_view->pageOpened(currentRow());
            return;
        }
        break;
    case Qt::Key_Escape:
        emit m_view->closeRequested();
        return;
    default:
        break;
    }
    QListWidget::keyPressEvent(event);
}

QList<int> OrganizeGrid::lineStarts() const
{
    // The grid flows left to right: a thumbnail that does not stand right of
    // the one before it begins a new line.
    QList<int> starts;
    int previousLeft = 0;
    for (int i = 0; i < count(); ++i) {
        const int left = visualItemRect(item(i)).left();
        if (i == 0 || left <= previousLeft) {
            starts.append(i);
        }
        previousLeft = left;
    }
    return starts;
}

std::pair<int, bool> OrganizeGrid::dropTarget(QPoint pos) const
{
    const QList<int> starts = lineStarts();
    if (starts.isEmpty()) {
        return {count() - 1, true};
    }
    const auto lineEnd = [&](qsizetype line) { return line + 1 < starts.size() ? starts.at(line + 1) : count(); };
    const auto lineBottom = [&](qsizetype line) {
        int bottom = 0;
        for (int i = starts.at(line); i < lineEnd(line); ++i) {
            bottom = std::max(bottom, visualItemRect(item(i)).bottom());
        }
        return bottom;
    };
    // The line at pos's height: two lines meet halfway between the bottom of
    // one and the top of the next.
    qsizetype line = 0;
    while (line + 1 < starts.size() &&
           pos.y() > (lineBottom(line) + visualItemRect(item(starts.at(line + 1))).top()) / 2) {
        ++line;
    }
    if (line + 1 == starts.size() && pos.y() > lineBottom(line)) {
        return {count() - 1, true}; // below the last line
    }
    for (int i = starts.at(line); i < lineEnd(line); ++i) {
        if (visualItemRect(item(i)).center().x() > pos.x()) {
            return {i, false};
        }
    }
    return {lineEnd(line) - 1, true};
}

void OrganizeGrid::showDropMarker(QPoint pos)
{
    const auto [row, after] = dropTarget(pos);
    QRect marker;
    if (row >= 0) {
        const QRect beside = visualItemRect(item(row));
        // In the middle of the gap, kept inside the viewport at the edges.
        const int gap = std::max(spacing(), 2);
        const int x = after ? beside.right() + gap / 2 : beside.left() - gap / 2;
        marker = QRect(std::clamp(x - 1, 0, std::max(viewport()->width() - 3, 0)), beside.top(), 3, beside.height());
    }
    if (marker != m_marker) {
        viewport()->update(m_marker);
        m_marker = marker;
        viewport()->update(m_marker);
    }
}

void OrganizeGrid::hideDropMarker()
{
    viewport()->update(m_marker);
    m_marker = QRect();
}

void OrganizeGrid::dragMoveEvent(QDragMoveEvent* event)
{
    QListWidget::dragMoveEvent(event);
    if (event->source() == this && event->isAccepted()) {
        showDropMarker(event->position().toPoint());
    } else {
        hideDropMarker();
    }
}

void OrganizeGrid::dragLeaveEvent(QDragLeaveEvent* event)
{
    hideDropMarker();
    QListWidget::dragLeaveEvent(event);
}

void OrganizeGrid::dropEvent(QDropEvent* event)
{
    hideDropMarker();
    if (event->source() != this) {
        event->ignore();
        return;
    }
    // toPoint rounds halves away from zero.
    const auto [row, after] = dropTarget(event->position().toPoint());
    // The list must not move its items: the edit's new document state does.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    m_view->dropAt(row, after);
}

void OrganizeGrid::paintEvent(QPaintEvent* event)
{
    QListWidget::paintEvent(event);
    if (!m_marker.isEmpty()) {
        QPainter painter(viewport());
        painter.fillRect(m_marker, palette().color(QPalette::Highlight));
    }
}

QRegion OrganizeGrid::visualRegionForSelection(const QItemSelection&) const
{
    return viewport()->rect();
}

void OrganizeGrid::startDrag(Qt::DropActions supportedActions)
{
    const QList<QListWidgetItem*> chosen = selectedItems();
    if (chosen.isEmpty()) {
        return;
    }
    QMimeData* data = model()->mimeData(selectedIndexes());
    if (!data) {
        return;
    }
    // Half the thumbnail's size, with a margin at the top left that keeps the
    // pointer's tip clear of it.
    constexpr int offset = 14;
    const QSize size = iconSize() / 2;
    const qreal ratio = devicePixelRatioF();
    QPixmap picture(QSize(size.width() + offset, size.height() + offset) * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setOpacity(0.7);
        const QPixmap thumbnail = chosen.first()->icon().pixmap(size);
        painter.drawPixmap(offset, offset, thumbnail);
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(picture);
    drag->setHotSpot(QPoint(0, 0));
    // The drop asks for the move and never lets the list move its items, so
    // nothing is removed here whatever the drag answers.
    drag->exec(supportedActions, Qt::MoveAction);
    hideDropMarker();
}
