#include "OutlineTree.h"

#include <QLineEdit>
#include <QStyledItemDelegate>

namespace {

// A title is edited over the whole row. The row's padding would leave the
// editor only the text's height, too little for a line edit with padding of
// its own: the text would show cut in half.
class OutlineTitleDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            line->setObjectName(QStringLiteral("BookmarkTitleEditor"));
            line->setStyleSheet(QStringLiteral("QLineEdit { padding: 0px 4px; }"));
        }
        return editor;
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex&) const override
    {
        editor->setGeometry(option.rect);
    }
};

} // namespace

OutlineTree::OutlineTree(QWidget* parent) : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("BookmarkTree"));
    setItemDelegate(new OutlineTitleDelegate(this));
}

void OutlineTree::dropEvent(QDropEvent* event)
{
    QTreeWidgetItem* moved = currentItem();
    QTreeWidget::dropEvent(event);
    if (onDropped) {
        onDropped(moved);
    }
}
