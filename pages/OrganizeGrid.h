#pragma once

#include <QListWidget>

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

    // Where a drop at pos (viewport pixels) lands: the row under it and
    // whether on its right half; on empty space, after the last row.
    std::pair<int, bool> dropTarget(QPoint pos) const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The delta of a Ctrl+arrow key, 0 for any other key.
    static int moveDelta(const QKeyEvent* event);

    OrganizeView* m_view;
};
