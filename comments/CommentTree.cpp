// CommentTree: the Comments panel's tree, measuring the rows it shows before it draws them.

#include "CommentTree.h"

#include "CardDelegate.h"
#include "CommentRow.h"

#include <QResizeEvent>

namespace {

// Lay-outs a paint may take while the rows it shows come to their true
// heights: a row that shrank brings further rows into view, which the next
// pass measures.
constexpr int commentTreeMeasurePasses = 4;

} // namespace

CommentTree::CommentTree(QWidget* parent) : QTreeWidget(parent), m_delegate(new CardDelegate(this))
{
    setItemDelegate(m_delegate);
}

CommentRow* CommentTree::row(const QModelIndex& index) const
{
    return static_cast<CommentRow*>(itemFromIndex(index));
}

bool CommentTree::measureRows(QModelIndex index, int span, bool down)
{
    bool changed = false;
    int covered = 0;
    while (index.isValid() && covered < span) {
        int height = 0;
        changed |= m_delegate->measure(row(index), &height);
        covered += height;
        index = down ? indexBelow(index) : indexAbove(index);
    }
    return changed;
}

bool CommentTree::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        const auto* resize = static_cast<const QResizeEvent*>(event);
        if (resize->size().width() != resize->oldSize().width()) {
            scheduleDelayedItemsLayout();
        }
    }
    return QTreeWidget::viewportEvent(event);
}

void CommentTree::paintEvent(QPaintEvent* event)
{
    for (int pass = 0; pass < commentTreeMeasurePasses; ++pass) {
        executeDelayedItemsLayout();
        const QModelIndex top = indexAt(QPoint(0, 0));
        if (!top.isValid()) {
            break;
        }
        // From the top of the first row shown to the bottom of the viewport.
        if (!measureRows(top, viewport()->height() - visualRect(top).top(), true)) {
            break;
        }
        doItemsLayout();
    }
    QTreeWidget::paintEvent(event);
}

bool CommentTree::surelyOverflows() const
{
    // No row is lower than a header: a line and its margins.
    const int least = fontMetrics().height() + 10;
    const int rowsFilling = viewport()->height() / least + 1;
    int rows = 0;
    for (int i = 0; i < topLevelItemCount() && rows < rowsFilling; ++i) {
        const QTreeWidgetItem* header = topLevelItem(i);
        rows += 1 + (header->isExpanded() ? header->childCount() : 0);
    }
    return rows >= rowsFilling;
}

void CommentTree::doItemsLayout()
{
    // A bar kept off stays off.
    if (verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
        setVerticalScrollBarPolicy(surelyOverflows() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    }
    QTreeWidget::doItemsLayout();
}

void CommentTree::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (index.isValid()) {
        executeDelayedItemsLayout();
        // Wherever the hint puts it, what can be shown with it lies within
        // a viewport above and below.
        const int span = viewport()->height();
        const bool below = measureRows(index, span, true);
        const bool above = measureRows(indexAbove(index), span, false);
        if (below || above) {
            doItemsLayout();
        }
    }
    QTreeWidget::scrollTo(index, hint);
}
