#pragma once

#include <QList>
#include <QListWidget>
#include <QRect>

#include <utility>

class OrganizeView;

// The thumbnail grid of a page organiser. It turns drops and keys into the
// organiser's requests and never moves its items itself: the edit that a
// drop asks for comes back as a new document state, which lays the grid out
// again.
//
// Keys, in this order: Ctrl with Left or Up moves the selection one place
// back, Ctrl with Right or Down one place on; Delete asks to delete the
// selection (consumed even with nothing selected); Return or Enter opens the
// current page; Escape asks to close the organiser; anything else is the
// list's own. The organiser's keys are taken before the window's shortcuts.
class OrganizeGrid : public QListWidget
{
    Q_OBJECT

public:
    explicit OrganizeGrid(OrganizeView* view, QWidget* parent = nullptr);

    // Where a drop at pos (viewport pixels) lands: a row and whether after
    // it. The thumbnails are read line by line as they are laid out: within
    // the line at pos's height, before the first thumbnail whose middle lies
    // right of pos, else after the line's last one. So a drop on a thumbnail's
    // left half, or in the gap before it, lands before it; a drop below the
    // last line lands after the last thumbnail. No thumbnails: (-1, true).
    std::pair<int, bool> dropTarget(QPoint pos) const;

    // The marker that shows where a drop at pos would put the pages: a thin
    // bar in the gap beside the thumbnail it lands next to. Shown while an
    // internal drag moves over the grid, hidden when it leaves or drops.
    void showDropMarker(QPoint pos);
    void hideDropMarker();
    // The marker's place in viewport pixels; empty while none is shown.
    QRect dropMarker() const { return m_marker; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // What a change of the selection paints again: the whole viewport. The
    // list's own answer unites the rectangle of every item in the change,
    // which for every page of a long document takes longer than painting
    // the few thumbnails in view.
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    // Drags the selection with a small, see-through picture of its first
    // page held below and right of the pointer, so that the gaps and the
    // drop marker under the pointer stay in sight.
    void startDrag(Qt::DropActions supportedActions) override;

private:
    // The delta of a Ctrl+arrow key, 0 for any other key.
    static int moveDelta(const QKeyEvent* event);
    // The rows that begin a line of thumbnails, in order (the first is 0).
    QList<int> lineStarts() const;

    OrganizeView* m_view;
    QRect m_marker;
};
