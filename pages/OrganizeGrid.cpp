#include "OrganizeGrid.h"

#include "OrganizeView.h"

#include <QDropEvent>
#include <QKeyEvent>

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

// The window's own shortcuts on Ctrl+Left and Ctrl+Right turn the page view;
// in the grid those keys and Delete belong to the organiser.
bool OrganizeGrid::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (moveDelta(key) != 0 || key->key() == Qt::Key_Delete) {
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

std::pair<int, bool> OrganizeGrid::dropTarget(QPoint pos) const
{
    if (QListWidgetItem* target = itemAt(pos)) {
        return {row(target), pos.x() > visualItemRect(target).center().x()};
    }
    return {count() - 1, true};
}

void OrganizeGrid::dropEvent(QDropEvent* event)
{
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
