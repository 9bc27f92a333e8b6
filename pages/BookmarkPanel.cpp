/*
 * Shows an outline as a tree and lets the user add, move, rename, retarget and delete its
 * bookmarks. An edit changes the tree first; emitEdited then notes the row to select and sends out
 * the whole outline, read back from the tree. The answer comes through setDocInfo, which refills
 * the tree unless it already shows that outline, and then selects the noted row. m_filled is the
 * outline the tree was filled from, m_treeChanged tells that the rows have departed from it, and
 * m_updating silences onItemChanged while the panel itself changes rows.
 */
#include "BookmarkPanel.h"

#include "OutlineTree.h"
#include "Theme.h"

#include <QAbstractItemModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMetaMethod>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The place of item in the tree: its index among its siblings at each level,
// from the top level down.
QList<int> bookmarkPathOf(QTreeWidgetItem* item)
{
    // The first child of the third top-level bookmark gives 2, 0. A null item gives an empty path,
    // which emitEdited and selectPending take as nothing to select. The item must be in a tree,
    // which is asked for the top-level index.
    QList<int> path;
    for (QTreeWidgetItem* at = item; at; at = at->parent()) {
        const int index =
            at->parent() ? at->parent()->indexOfChild(at) : at->treeWidget()->indexOfTopLevelItem(at);
        if (index < 0) {
            return {};
        }
        path.prepend(index);
    }
    return path;
}

// Whether two outlines hold the same bookmarks in the same places, with the
// same facts.
bool bookmarkSameOutline(const QList<OutlineItem>& a, const QList<OutlineItem>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        const OutlineItem& x = a.at(i);
        const OutlineItem& y = b.at(i);
        if (x.title != y.title || x.page != y.page || x.path != y.path || x.open != y.open ||
            x.retarget != y.retarget || x.top != y.top || !bookmarkSameOutline(x.children, y.children)) {
            return false;
        }
    }
    return true;
}

// The bookmark of outline at path (sibling indexes from the top level down);
// null when there is none.
OutlineItem* bookmarkFilledAt(QList<OutlineItem>& outline, const QList<int>& path)
{
    QList<OutlineItem>* level = &outline;
    OutlineItem* found = nullptr;
    for (int index : path) {
        if (index < 0 || index >= level->size()) {
            return nullptr;
        }
        // The pointer leads into outline itself, so the caller can change the bookmark in place,
        // but only until that list is changed or replaced.
        found = &(*level)[index];
        level = &found->children;
    }
    return found;
}

// Pages count from 0 here and from 1 in the tip: page 4 reads as page 5. With a negative page the
// tip is the title alone.
QString bookmarkToolTip(const QString& title, int page)
{
    return page >= 0 ? QStringLiteral("%1 (page %2)").arg(title).arg(page + 1) : title;
}

} // namespace

BookmarkPanel::BookmarkPanel(QWidget* parent) : QWidget(parent)
{
    setMinimumWidth(250);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(6, 2, 4, 2);
    header->setSpacing(2);
    header->addWidget(new QLabel(QStringLiteral("<b>Bookmarks</b>")));
    header->addStretch();
    const auto button = [this, header](const char* name, const char* icon, const QString& tip) {
        auto* b = new QToolButton;
        b->setObjectName(QLatin1String(name));
        b->setIcon(Theme::icon(QLatin1String(icon)));
        b->setToolTip(tip);
        b->setAutoRaise(true);
        header->addWidget(b);
        m_buttons.append(b);
        return b;
    };
    connect(button("BookmarkNew", "bookmarkAdd", QStringLiteral("New bookmark at the current view (Ctrl+B)")),
            &QToolButton::clicked, this, &BookmarkPanel::newRequested);
    connect(button("BookmarkSetDestination", "target",
                   QStringLiteral("Set the selected bookmark to the current view")),
            &QToolButton::clicked, this, &BookmarkPanel::setDestRequested);
    connect(button("BookmarkRename", "rename", QStringLiteral("Rename (F2)")), &QToolButton::clicked, this,
            &BookmarkPanel::renameSelected);
    connect(button("BookmarkDelete", "close", QStringLiteral("Delete (Del)")), &QToolButton::clicked, this,
            &BookmarkPanel::deleteSelected);
    column->addLayout(header);

    m_tree = new OutlineTree;
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setEditTriggers(QAbstractItemView::EditKeyPressed);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->onDropped = [this](QTreeWidgetItem* moved) {
        if (m_editable && moved) {
            emitEdited(QStringLiteral("Move bookmark"), moved);
        }
    };
    column->addWidget(m_tree, 1);
    // Why the tree is empty, in its place: a label wraps at any width where
    // a tree row would be cut.
    m_hint = new QLabel;
    m_hint->setObjectName(QStringLiteral("BookmarkHint"));
    m_hint->setWordWrap(true);
    m_hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_hint->setContentsMargins(6, 4, 6, 4);
    m_hint->hide();
    column->addWidget(m_hint, 1);
    setFocusProxy(m_tree);

    auto* remove = new QShortcut(QKeySequence::Delete, m_tree);
    // Only while the tree itself has the focus: in the editor of a title Delete must stay an
    // editing key.
    remove->setContext(Qt::WidgetShortcut);
    connect(remove, &QShortcut::activated, this, &BookmarkPanel::deleteSelected);
    const auto activate = [this](QTreeWidgetItem* item) {
        const int page = item ? item->data(0, PageRole).toInt() : -1;
        if (page >= 0) {
            emit pageActivated(page);
        }
    };
    connect(m_tree, &QTreeWidget::itemClicked, this, activate);
    connect(m_tree, &QTreeWidget::itemActivated, this, activate);
    connect(m_tree, &QTreeWidget::itemChanged, this, &BookmarkPanel::onItemChanged);
    // Anything that changes the tree's rows after a fill: an edit, a drop.
    const auto changed = [this] { m_treeChanged = true; };
    QAbstractItemModel* model = m_tree->model();
    // A rename the panel wrote into what the tree was filled from is no change.
    connect(model, &QAbstractItemModel::dataChanged, this, [this] {
        // Each notification announced in m_ownChanges uses up one count. One that comes with the
        // count at 0 makes the next setDocInfo refill the tree.
        if (m_ownChanges > 0) {
            --m_ownChanges;
        } else {
            m_treeChanged = true;
        }
    });
    connect(model, &QAbstractItemModel::rowsInserted, this, changed);
    connect(model, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(model, &QAbstractItemModel::rowsMoved, this, changed);
    connect(model, &QAbstractItemModel::layoutChanged, this, changed);
    connect(model, &QAbstractItemModel::modelReset, this, changed);
    connect(m_tree, &QWidget::customContextMenuRequested, this, &BookmarkPanel::showMenu);

    setDocInfo(nullptr, true);
}

BookmarkPanel::~BookmarkPanel()
{
    // A title still being edited is committed while the tree goes, after
    // this panel's own members: that is no rename.
    disconnect(m_tree, nullptr, this, nullptr);
}

bool BookmarkPanel::hasEditWriter() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&BookmarkPanel::outlineEdited));
}

Qt::ItemFlags BookmarkPanel::rowFlags() const
{
    return m_editable ? Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled |
                            Qt::ItemIsEnabled
                      : Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QTreeWidgetItem* BookmarkPanel::editableCurrent() const
{
    QTreeWidgetItem* item = m_tree->currentItem();
    return m_editable ? item : nullptr;
}

// A tree that already shows the outline is left alone, with its scroll position and open branches.
// That takes the same document with an id other than 0, the same editable state, no row changed
// since the fill and no new bookmark waiting to be renamed. Without a document the tree is always
// emptied.
void BookmarkPanel::setDocInfo(const DocInfo* doc, bool editable)
{
    // The window refills the panel after every edit and save of the document.
    if (doc && doc->docId != 0 && doc->docId == m_filledDoc && !m_treeChanged && editable == m_editable &&
        !m_renameAfterReload && bookmarkSameOutline(doc->outline, m_filled)) {
        selectPending();
        return;
    }
    m_updating = true;
    m_tree->clear();
    // Set before the rows are made, since rowsOf takes each row's flags from it.
    m_editable = doc && editable;
    m_tree->setDragDropMode(m_editable ? QAbstractItemView::InternalMove : QAbstractItemView::NoDragDrop);
    for (QToolButton* b : std::as_const(m_buttons)) {
        b->setEnabled(m_editable);
    }
    if (doc) {
        // Made outside the tree and added in one go: the tree then takes
        // them in once instead of announcing each bookmark.
        m_tree->addTopLevelItems(rowsOf(doc->outline));
        // Whether a branch is open belongs to the view, so the rows have to be in the tree first.
        openListed(doc->outline, QModelIndex());
    }
    const bool empty = doc && doc->outline.isEmpty();
    m_hint->setText(!empty       ? QString()
                    : m_editable ? QStringLiteral("No bookmarks yet. New bookmark (Ctrl+B) adds one for the page you see.")
                                 : QStringLiteral("This document has no bookmarks."));
    m_hint->setVisible(empty);
    m_tree->setVisible(!empty);
    m_updating = false;
    m_filled = doc ? doc->outline : QList<OutlineItem>();
    m_filledDoc = doc ? doc->docId : 0;
    // Cleared only now: taking out the old rows and adding the new ones sets it.
    m_treeChanged = false;
    selectPending();
}

// Follows the noted path from the top: 1, 0 is the second top-level row, then its first child. The
// path is used once, whether it leads to a row or not. The row counts only when the tree holds the
// document the edit was made in and the title is still the same, so a bookmark with another title
// that now has that place isn't selected.
void BookmarkPanel::selectPending()
{
    if (!m_pendingSelection.isEmpty()) {
        QTreeWidgetItem* found = nullptr;
        for (int i = 0; i < m_pendingSelection.size(); ++i) {
            const int index = m_pendingSelection.at(i);
            found = i == 0 ? m_tree->topLevelItem(index) : found->child(index);
            if (!found) {
                break;
            }
        }
        m_pendingSelection.clear();
        if (found && (m_filledDoc != m_pendingDoc || found->text(0) != m_pendingTitle)) {
            found = nullptr;
        }
        if (found) {
            m_tree->setCurrentItem(found);
            m_tree->scrollToItem(found);
            if (m_renameAfterReload && m_editable) {
                m_tree->editItem(found, 0);
            }
        }
    }
    // Cleared even when no row was found, or a later fill would open an editor for some other edit
    // and setDocInfo would refill until then.
    m_renameAfterReload = false;
}

// Calls itself for the children, so a whole branch is complete before the tree sees it. The caller
// owns the rows until it adds them to a tree or a parent.
QList<QTreeWidgetItem*> BookmarkPanel::rowsOf(const QList<OutlineItem>& items) const
{
    QList<QTreeWidgetItem*> rows;
    rows.reserve(items.size());
    for (const OutlineItem& bookmark : items) {
        auto* item = new QTreeWidgetItem(QStringList(bookmark.title));
        item->setData(0, PageRole, bookmark.page);
        item->setData(0, PathRole, QpdfTools::outlinePathKey(bookmark.path));
        item->setData(0, RetargetRole, false);
        item->setData(0, TopRole, -1.0);
        item->setToolTip(0, bookmarkToolTip(bookmark.title, bookmark.page));
        item->setFlags(rowFlags());
        item->addChildren(rowsOf(bookmark.children));
        rows.append(item);
    }
    return rows;
}

// The rows must stand in the order of items, as a fresh fill leaves them, because the place in the
// list is used as the row.
void BookmarkPanel::openListed(const QList<OutlineItem>& items, const QModelIndex& parent)
{
    // Through the model's indexes: finding an item's row searches its
    // parent's children.
    const QAbstractItemModel* model = m_tree->model();
    for (int i = 0; i < items.size(); ++i) {
        const OutlineItem& bookmark = items.at(i);
        // Only a bookmark with children has anything to open.
        if (bookmark.children.isEmpty()) {
            continue;
        }
        const QModelIndex index = model->index(i, 0, parent);
        if (bookmark.open) {
            m_tree->expand(index);
        }
        // Done for a closed bookmark too, so that its inner branches are already as listed when
        // the user opens it.
        openListed(bookmark.children, index);
    }
}

OutlineItem BookmarkPanel::toOutlineItem(const QTreeWidgetItem* item)
{
    OutlineItem bookmark;
    bookmark.title = item->text(0);
    bookmark.page = item->data(0, PageRole).toInt();
    // The key 2.0.1 gives the path 2, 0, 1. SkipEmptyParts turns the empty key of a new bookmark
    // into an empty path; otherwise its one empty part would read as 0.
    const QStringList parts = item->data(0, PathRole).toString().split(QLatin1Char('.'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        bookmark.path.append(part.toInt());
    }
    bookmark.retarget = item->data(0, RetargetRole).toBool();
    bookmark.top = item->data(0, TopRole).toDouble();
    // Taken from the tree as it stands, so branches the user opened or closed go along with the
    // next edit.
    bookmark.open = item->isExpanded();
    for (int i = 0; i < item->childCount(); ++i) {
        bookmark.children.append(toOutlineItem(item->child(i)));
    }
    return bookmark;
}

QList<OutlineItem> BookmarkPanel::outline() const
{
    QList<OutlineItem> items;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        items.append(toOutlineItem(m_tree->topLevelItem(i)));
    }
    return items;
}

// Everything needed of select is read before the signal goes out: a receiver may call setDocInfo
// at once, which uses the pending values and can delete the rows. Callers must not touch their row
// afterwards.
void BookmarkPanel::emitEdited(const QString& what, QTreeWidgetItem* select)
{
    m_pendingSelection = select && select->treeWidget() == m_tree ? bookmarkPathOf(select) : QList<int>();
    m_pendingTitle = m_pendingSelection.isEmpty() ? QString() : select->text(0);
    m_pendingDoc = m_filledDoc;
    emit outlineEdited(outline(), what);
}

// The new row becomes the next sibling of the current one: with the current at 1 it gets 2, and
// with no current row it goes to the end of the top level. The rename starts only on the row of
// the refilled tree, in selectPending.
void BookmarkPanel::addBookmark(const QString& title, int page, double top)
{
    if (!m_editable) {
        return;
    }
    QTreeWidgetItem* current = m_tree->currentItem();
    const bool afterCurrent = current != nullptr;
    m_updating = true;
    auto* item = new QTreeWidgetItem(QStringList(title));
    item->setData(0, PageRole, page);
    item->setData(0, PathRole, QString());
    item->setData(0, RetargetRole, true);
    item->setData(0, TopRole, top);
    item->setFlags(rowFlags());
    if (!afterCurrent) {
        m_tree->addTopLevelItem(item);
    } else if (QTreeWidgetItem* parent = current->parent()) {
        parent->insertChild(parent->indexOfChild(current) + 1, item);
    } else {
        m_tree->insertTopLevelItem(m_tree->indexOfTopLevelItem(current) + 1, item);
    }
    m_updating = false;
    // Set before emitEdited, because the refill may happen inside it.
    m_renameAfterReload = true;
    emitEdited(QStringLiteral("Add bookmark"), item);
}

void BookmarkPanel::setSelectedDestination(int page, double top)
{
    QTreeWidgetItem* item = editableCurrent();
    if (!item) {
        return;
    }
    // Without this, the changes below would reach onItemChanged and go out as renames.
    m_updating = true;
    item->setData(0, PageRole, page);
    item->setData(0, RetargetRole, true);
    item->setData(0, TopRole, top);
    m_updating = false;
    emitEdited(QStringLiteral("Set bookmark destination"), item);
}

// The index is taken before the row goes, and its children with it. Of three siblings, deleting
// the last, at 2, leaves two, so the row at 1 is selected; deleting the first selects the one that
// moves up to 0. An only child hands the selection to its parent; after the last top-level
// bookmark nothing is selected.
bool BookmarkPanel::deleteSelected()
{
    QTreeWidgetItem* item = editableCurrent();
    if (!item) {
        return false;
    }
    QTreeWidgetItem* parent = item->parent();
    const int index = parent ? parent->indexOfChild(item) : m_tree->indexOfTopLevelItem(item);
    delete item;
    const int remaining = parent ? parent->childCount() : m_tree->topLevelItemCount();
    QTreeWidgetItem* select = parent;
    if (remaining > 0) {
        const int at = std::min(index, remaining - 1);
        select = parent ? parent->child(at) : m_tree->topLevelItem(at);
    }
    emitEdited(QStringLiteral("Delete bookmark"), select);
    return true;
}

void BookmarkPanel::renameSelected()
{
    QTreeWidgetItem* item = m_tree->currentItem();
    if (m_editable && item && (item->flags() & Qt::ItemIsEditable)) {
        m_tree->editItem(item, 0);
    }
}

void BookmarkPanel::onItemChanged(QTreeWidgetItem* item)
{
    if (m_updating || !m_editable) {
        return;
    }
    // With nothing else changed since the fill, the tree shows what it was
    // filled from with the title typed: that is what it now stands for, and
    // a document that answers with that outline leaves the tree as it is.
    if (!m_treeChanged) {
        if (OutlineItem* filled = bookmarkFilledAt(m_filled, bookmarkPathOf(item))) {
            filled->title = item->text(0);
            m_updating = true;
            // The tree emits itemChanged ahead of the panel's dataChanged handler, so both
            // notifications are still to come here: the tip's inside setToolTip, the title's after
            // this method returns. Uncounted, they would set m_treeChanged and the next setDocInfo
            // would rebuild the tree.
            m_ownChanges += 2; // the title's change and the tip's
            item->setToolTip(0, bookmarkToolTip(filled->title, item->data(0, PageRole).toInt()));
            m_updating = false;
        }
    }
    emitEdited(QStringLiteral("Rename bookmark"), item);
}

// The point only places the menu; the entries act on the current bookmark. New bookmark needs
// none, so it alone stays enabled without one.
void BookmarkPanel::showMenu(const QPoint& at)
{
    if (!m_editable) {
        return;
    }
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("BookmarkMenu"));
    connect(menu.addAction(QStringLiteral("New bookmark")), &QAction::triggered, this, &BookmarkPanel::newRequested);
    const bool onBookmark = editableCurrent() != nullptr;
    QAction* destination = menu.addAction(QStringLiteral("Set destination"));
    QAction* rename = menu.addAction(QStringLiteral("Rename"));
    QAction* remove = menu.addAction(QStringLiteral("Delete"));
    for (QAction* a : {destination, rename, remove}) {
        a->setEnabled(onBookmark);
    }
    connect(destination, &QAction::triggered, this, &BookmarkPanel::setDestRequested);
    connect(rename, &QAction::triggered, this, &BookmarkPanel::renameSelected);
    connect(remove, &QAction::triggered, this, &BookmarkPanel::deleteSelected);
    menu.exec(m_tree->viewport()->mapToGlobal(at));
}
