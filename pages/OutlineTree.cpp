#include "OutlineTree.h"

OutlineTree::OutlineTree(QWidget* parent) : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("BookmarkTree"));
}

void OutlineTree::dropEvent(QDropEvent* event)
{
    QTreeWidgetItem* moved = currentItem();
    QTreeWidget::dropEvent(event);
    if (onDropped) {
        onDropped(moved);
    }
}
