#pragma once

#include "DocInfo.h"

#include <QList>
#include <QString>
#include <QWidget>

class OutlineTree;
class QLabel;
class QModelIndex;
class QToolButton;
class QTreeWidgetItem;

// The "Bookmarks" side panel: the current document's outline as a tree. A
// click jumps to a bookmark's page; while the document may be edited the
// user adds, renames (F2), deletes, moves (dragging) and retargets bookmarks.
//
// The panel never writes the document. After every change of its tree it
// emits the whole tree as an outline with the change's undo text; the window
// writes it and refills the panel from the document, also when the write was
// refused or failed, which puts the tree back. The panel remembers which item
// to select at that refill, by its place in the tree.
//
// Each row carries, in column 0: the page (PageRole, -1 for none), the
// bookmark's position as read (PathRole, "0.2.1"; empty for a bookmark made
// here), whether it gets a new destination
// (RetargetRole) and where on the page (TopRole, -1 keeps the old one). A
// moved row keeps its position key, so the writer keeps its old destination
// and style.
//
// GUI thread only.
class BookmarkPanel : public QWidget
{
    Q_OBJECT

public:
    enum Role
    {
        PageRole = Qt::UserRole,
        PathRole,
        RetargetRole,
        TopRole,
    };

    explicit BookmarkPanel(QWidget* parent = nullptr);
    ~BookmarkPanel() override;

    // Refills the tree from the document's outline; null shows nothing and
    // leaves the panel read-only. Editable only with a document. A tree that
    // already shows this document's outline as it is, unchanged since, stays
    // as it is, with its open, selected and scrolled-to rows.
    void setDocInfo(const DocInfo* doc, bool editable);
    // A new bookmark right after the selected one (under the same parent),
    // else at the end; it gets a new destination at page and top, and its
    // title is opened for editing at the refill.
    void addBookmark(const QString& title, int page, double top);
    // Points the selected bookmark at page and top.
    void setSelectedDestination(int page, double top);
    // Removes the selected bookmark with its children; false when there is
    // none to remove (nothing selected, or the outline can't be edited).
    bool deleteSelected();
    // The tree as an outline.
    QList<OutlineItem> outline() const;

    bool isEditable() const { return m_editable; }
    // Whether something takes outlineEdited and writes it: the window shows
    // a panel whose edits nobody writes read-only.
    bool hasEditWriter() const;
    OutlineTree* tree() const { return m_tree; }
    // Says why there are no bookmarks, in place of the empty tree; hidden
    // while there are bookmarks or no document.
    QLabel* hint() const { return m_hint; }

signals:
    void pageActivated(int page);
    void outlineEdited(QList<OutlineItem> items, QString what);
    void newRequested();
    void setDestRequested();

private:
    // The rows of items with their children under them, not yet in the tree.
    QList<QTreeWidgetItem*> rowsOf(const QList<OutlineItem>& items) const;
    // Opens the rows under parent, once in the tree, whose bookmarks are open.
    void openListed(const QList<OutlineItem>& items, const QModelIndex& parent);
    // Makes the item at m_pendingSelection current (and, after a new
    // bookmark, opens its title for editing); clears both.
    void selectPending();
    void emitEdited(const QString& what, QTreeWidgetItem* select);
    void renameSelected();
    void showMenu(const QPoint& at);
    void onItemChanged(QTreeWidgetItem* item);
    // The current bookmark; null without one or while the panel can't be
    // edited.
    QTreeWidgetItem* editableCurrent() const;
    static OutlineItem toOutlineItem(const QTreeWidgetItem* item);
    // Flags of a bookmark row in the panel's current state.
    Qt::ItemFlags rowFlags() const;

    OutlineTree* m_tree = nullptr;
    QLabel* m_hint = nullptr;
    QList<QToolButton*> m_buttons;
    bool m_editable = false;
    bool m_updating = false;
    // Where the item to select at the next refill stands: child indexes from
    // the top level down; empty for none. The place holds that bookmark only
    // in the outline the panel wrote, so the refill selects it only when the
    // row found there is that bookmark of that document (a write that didn't
    // take refills the old outline, where the place holds another).
    QList<int> m_pendingSelection;
    QString m_pendingTitle;
    int m_pendingDoc = 0;
    bool m_renameAfterReload = false;
    // The outline the tree was last filled from, of which document, and
    // whether the tree changed since (an edit in the panel, written or not).
    QList<OutlineItem> m_filled;
    int m_filledDoc = 0;
    bool m_treeChanged = true;
    // Changes of the tree's data still to come that the panel made itself
    // and wrote into m_filled (a rename): they leave m_treeChanged alone.
    int m_ownChanges = 0;
};
