#pragma once

#include <QTreeWidget>

class CardDelegate;
class CommentRow;

// The Comments panel's tree: its rows are CommentRows, painted by a
// CardDelegate. Rows come in with guessed heights; the tree measures those
// it is about to show before it paints them or scrolls to one, and lays
// itself out again when a guess was wrong, so that what is on screen always
// stands at its true height. GUI thread only.
class CommentTree : public QTreeWidget
{
public:
    explicit CommentTree(QWidget* parent = nullptr);

    using QTreeWidget::indexFromItem;
    using QTreeWidget::itemFromIndex;

    // Brings index into view with the rows about it measured first: it stays
    // where it is brought once they are drawn.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    // A list that surely fills more than the viewport has its scroll bar
    // before its rows are laid out: the bar coming afterwards would narrow
    // every card and have all of them laid out again.
    void doItemsLayout() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Card heights follow the width the cards have: the panel's, less the
    // scroll bar's once the list needs one. Laid out again before the next
    // paint.
    bool viewportEvent(QEvent* event) override;

private:
    // Measures the rows from index on, downwards or upwards, until they
    // cover span pixels; whether a height changed.
    bool measureRows(QModelIndex index, int span, bool down);
    CommentRow* row(const QModelIndex& index) const;
    // Whether the rows shown, at the least height each can have, fill more
    // than the viewport; counts headers and cards, not replies.
    bool surelyOverflows() const;

    CardDelegate* m_delegate;
};
