/*
 * Builds a row of tool buttons from a fixed table, places it near a point and lets a grip drag it.
 * A click emits the button's action string and then hides the bar. showAt sizes the bar before
 * placement works out its position, which needs that size. Mouse events on the grip arrive through
 * eventFilter, which keeps the drag's state between press and release.
 */
#include "QuickBar.h"

#include "DocumentView.h"
#include "Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

#include <algorithm>

namespace {

struct QuickBarButton
{
    const char* action;
    const char* icon;
    const char* tip;
};

// The buttons appear in this order. The first string is what chosen sends and part of the button's
// object name; the icon's name may differ from it, as for strikeout.
constexpr QuickBarButton quickBarButtons[] = {
    {"highlight", "highlight", "Highlight text (U)"},
    {"underline", "underline", "Underline text"},
    {"strikeout", "strikethrough", "Strike through text"},
    {"replace", "replaceText", "Replace text"},
    {"note", "note", "Highlight and add a note"},
    {"copy", "copy", "Copy (Ctrl+C)"},
};

} // namespace

QuickBar::QuickBar(QWidget* parent)
    : QFrame(parent)
{
    // The find bar's framed, rounded look from the style sheet.
    setObjectName(QStringLiteral("FindBar"));
    setAutoFillBackground(true);

    grip = new QLabel(QStringLiteral("\u22EE\u22EE"), this);
    grip->setToolTip(QStringLiteral("Drag to move"));
    grip->setCursor(Qt::SizeAllCursor);
    grip->setContentsMargins(4, 0, 2, 0);
    grip->installEventFilter(this);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 3, 4, 3);
    layout->setSpacing(2);
    layout->addWidget(grip);
    for (const QuickBarButton& entry : quickBarButtons) {
        auto* button = new QToolButton(this);
        const QString action = QLatin1String(entry.action);
        button->setObjectName(QStringLiteral("quick.") + action);
        button->setAutoRaise(true);
        button->setIcon(Theme::icon(QLatin1String(entry.icon)));
        button->setIconSize(QSize(18, 18));
        button->setToolTip(QLatin1String(entry.tip));
        // The action is captured by value, since the loop's local string is gone by the time of a
        // click.
        connect(button, &QToolButton::clicked, this, [this, action] {
            emit chosen(action);
            hide();
        });
        layout->addWidget(button);
    }
    adjustSize();
    hide();
}

QPoint QuickBar::placement(QSize barSize, QSize parentSize, QPoint point)
{
    const int w = barSize.width();
    const int h = barSize.height();
    int x = point.x() - w / 2;
    // A bar 200 by 34 for the point (300, 100) goes to (200, 52). For y 40 it would start at -8,
    // so it goes below, at 58.
    int y = point.y() - h - 14;
    if (y < 4) {
        y = point.y() + 18;
    }
    // The upper limit is itself at least 4, so a parent too small for the bar puts it at 4.
    const auto keep = [](int value, int high) { return value > high ? high : std::max(value, 4); };
    x = keep(x, std::max(4, parentSize.width() - w - 4));
    y = keep(y, std::max(4, parentSize.height() - h - 4));
    return {x, y};
}

void QuickBar::showAt(QPoint point)
{
    adjustSize();
    const QSize parent = parentWidget() ? parentWidget()->size() : QSize();
    move(placement(size(), parent, point));
    show();
    raise();
}

bool QuickBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != grip) {
        return QFrame::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        dragging = true;
        // The offset mixes global and parent coordinates, but their difference cancels out in the
        // move: pressed at (500, 300) with the bar at (200, 52), a pointer at (510, 305) puts it
        // at (210, 57).
        dragOffset = DocumentView::roundedPos(static_cast<QMouseEvent*>(event)->globalPosition()) - pos();
        return true;
    case QEvent::MouseMove:
        if (!dragging) {
            break;
        }
        move(DocumentView::roundedPos(static_cast<QMouseEvent*>(event)->globalPosition()) - dragOffset);
        return true;
    case QEvent::MouseButtonRelease:
        dragging = false;
        return true;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}
