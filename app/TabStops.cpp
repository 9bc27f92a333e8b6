#include "TabStops.h"

#include <QApplication>
#include <QKeyEvent>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

#include <algorithm>

namespace {

// How far along the focus chain a control is looked for; the chain is a
// ring through every widget of the window.
constexpr int chainStepLimit = 10000;

bool reachable(const QWidget* widget)
{
    return widget->isVisible() && widget->isEnabled();
}

// The direct child widgets of parent in reading order; windows of their own
// (dialogs, menus) are not part of it.
QList<QWidget*> childrenInReadingOrder(const QWidget* parent)
{
    QList<QWidget*> children;
    for (QObject* object : parent->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child && !child->isWindow() && reachable(child)) {
            children.append(child);
        }
    }
    std::stable_sort(children.begin(), children.end(), [](const QWidget* a, const QWidget* b) {
        return a->geometry().top() < b->geometry().top();
    });
    QList<QWidget*> ordered;
    qsizetype rowStart = 0;
    int rowBottom = 0;
    for (qsizetype i = 0; i <= children.size(); ++i) {
        const bool rowEnds = i == children.size() ||
                             (i > rowStart && children.at(i)->geometry().center().y() >= rowBottom);
        if (rowEnds && i > rowStart) {
            QList<QWidget*> row = children.mid(rowStart, i - rowStart);
            std::stable_sort(row.begin(), row.end(), [](const QWidget* a, const QWidget* b) {
                return a->geometry().left() < b->geometry().left();
            });
            ordered += row;
            rowStart = i;
        }
        if (i < children.size()) {
            rowBottom = i == rowStart ? children.at(i)->geometry().bottom() + 1
                                      : std::max(rowBottom, children.at(i)->geometry().bottom() + 1);
        }
    }
    return ordered;
}

// Return and Enter on the tool button it watches: a tool button takes only
// Space of its own accord.
class ReturnPresses : public QObject
{
public:
    explicit ReturnPresses(QToolButton* button) : QObject(button), m_button(button)
    {
        setObjectName(QStringLiteral("ReturnPresses"));
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_button || event->type() != QEvent::KeyPress) {
            return QObject::eventFilter(watched, event);
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || !reachable(m_button)) {
            return QObject::eventFilter(watched, event);
        }
        if (m_button->menu() && m_button->popupMode() == QToolButton::InstantPopup) {
            m_button->showMenu();
        } else {
            m_button->click();
        }
        return true;
    }

private:
    QToolButton* m_button;
};

void pressOnReturn(QWidget* widget)
{
    auto* button = qobject_cast<QToolButton*>(widget);
    if (button &&
        !button->findChild<ReturnPresses*>(QStringLiteral("ReturnPresses"), Qt::FindDirectChildrenOnly)) {
        new ReturnPresses(button);
    }
}

bool takesTab(const QWidget* widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) != 0 && !widget->focusProxy();
}

void collect(QWidget* widget, QList<QWidget*>& stops)
{
    if (!reachable(widget)) {
        return;
    }
    if (auto* bar = qobject_cast<QToolBar*>(widget)) {
        const QList<QAction*> actions = bar->actions();
        for (QAction* action : actions) {
            QWidget* item = bar->widgetForAction(action);
            if (!item || !reachable(item)) {
                continue;
            }
            if (qobject_cast<QToolButton*>(item)) {
                stops.append(item);
            } else {
                collect(item, stops);
            }
        }
        // What does not fit the bar is behind its extension button.
        auto* more =
            bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"), Qt::FindDirectChildrenOnly);
        if (more && reachable(more)) {
            stops.append(more);
        }
        return;
    }
    if (takesTab(widget)) {
        stops.append(widget);
        return;
    }
    const QList<QWidget*> children = childrenInReadingOrder(widget);
    for (QWidget* child : children) {
        collect(child, stops);
    }
}

} // namespace

QList<QWidget*> TabStops::inReadingOrder(QWidget* root)
{
    QList<QWidget*> stops;
    if (root) {
        const QList<QWidget*> children = childrenInReadingOrder(root);
        for (QWidget* child : children) {
            collect(child, stops);
        }
    }
    return stops;
}

bool TabStops::moveFocus(QWidget* root, bool next)
{
    const QList<QWidget*> stops = inReadingOrder(root);
    if (stops.isEmpty()) {
        return false;
    }
    // The control holding the focus, or holding the widget that does.
    qsizetype at = -1;
    for (QWidget* focus = QApplication::focusWidget(); focus && at < 0 && focus != root;
         focus = focus->parentWidget()) {
        at = stops.indexOf(focus);
    }
    qsizetype to = next ? 0 : stops.size() - 1;
    if (at >= 0) {
        to = (at + (next ? 1 : -1) + stops.size()) % stops.size();
    } else if (QWidget* focus = QApplication::focusWidget(); focus && root->isAncestorOf(focus)) {
        // The focus is on no control, as when the widget holding it is
        // being hidden: the control that follows it in the toolkit's own
        // focus chain.
        QWidget* along = focus;
        for (int step = 0; step < chainStepLimit; ++step) {
            along = next ? along->nextInFocusChain() : along->previousInFocusChain();
            if (!along || along == focus) {
                break;
            }
            if (const qsizetype found = stops.indexOf(along); found >= 0) {
                to = found;
                break;
            }
        }
    }
    pressOnReturn(stops.at(to));
    stops.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

