#pragma once

#include <QTreeWidget>

#include <functional>

// The bookmark panel's tree. A drop moves the dragged bookmark as the tree
// does by itself (the item keeps its data), then tells onDropped which item
// moved.
class OutlineTree : public QTreeWidget
{
    Q_OBJECT

public:
    explicit OutlineTree(QWidget* parent = nullptr);

    // Called after every drop with the item that was current when it began.
    std::function<void(QTreeWidgetItem*)> onDropped;

protected:
    void dropEvent(QDropEvent* event) override;
};
