/*
 * Plays the window's part around a BookmarkPanel: setDocInfo fills the tree, an edit makes the
 * panel emit outlineEdited with the whole new outline and the edit's name, and the test answers
 * with another setDocInfo. In the emitted outline each bookmark keeps the path it was read from,
 * and an added one has none; bookmarkRefill turns those into paths of the new tree, as reading the
 * written document would. Selecting a neighbour or opening a new title for editing happens only
 * with that refill, so the order edit, refill, check matters.
 */
#include "TestRegistry.h"

#include "BookmarkPanel.h"
#include "OutlineTree.h"
#include "Theme.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// The page counts from 0, and -1 means that the bookmark leads nowhere. The path is the position
// at each level, so {1, 0} is the first child of the second bookmark. Fields not set here, such as
// retarget and top, keep their defaults, which a freshly filled panel is expected to hand on.
OutlineItem bookmarkItem(const QString& title, int page, QList<int> path, QList<OutlineItem> children = {})
{
    OutlineItem item;
    item.title = title;
    item.page = page;
    item.path = std::move(path);
    item.children = std::move(children);
    item.open = true;
    return item;
}

// "Intro" (page 1), "Body" (page 2) with the child "Detail" (page 3), and
// "End" (page 4), as the engine reads them.
QList<OutlineItem> bookmarkOutline()
{
    return {bookmarkItem("Intro", 0, {0}),
            bookmarkItem("Body", 1, {1}, {bookmarkItem("Detail", 2, {1, 0})}),
            bookmarkItem("End", 3, {2})};
}

// The outline as "title@pathKey" in tree order, children in brackets.
QString bookmarkDescription(const QList<OutlineItem>& items)
{
    // Calls itself for the children. The path comes from the item and not from its place in the
    // list, so a description shows both where a bookmark stands now and where it was read: "End@2"
    // in second place has moved up, and "New@" has no old path.
    QStringList parts;
    for (const OutlineItem& item : items) {
        QString part = item.title + QLatin1Char('@') + QpdfTools::outlinePathKey(item.path);
        if (!item.children.isEmpty()) {
            part += QStringLiteral(" [%1]").arg(bookmarkDescription(item.children));
        }
        parts.append(part);
    }
    return parts.join(QStringLiteral(", "));
}

// The state the window would read back after writing items: each item's
// path now its place in the new tree.
DocInfo bookmarkRefill(QList<OutlineItem> items, QList<int> prefix = {})
{
    // The id is the one init gives m_doc, so the panel takes the result for the same document.
    DocInfo doc;
    doc.docId = 1;
    // Goes down level by level with the parent's new path as prefix. With New added after Intro,
    // New gets {1}, Body goes from {1} to {2} and its child Detail from {1, 0} to {2, 0}. Of the
    // inner call only the outline is used.
    for (int i = 0; i < items.size(); ++i) {
        items[i].path = prefix + QList<int>{i};
        items[i].children = bookmarkRefill(items[i].children, items[i].path).outline;
    }
    doc.outline = items;
    return doc;
}

// Takes the path by value because takeFirst uses it up; it must hold at least one index. A place
// that doesn't exist gives nullptr, also when a parent further up is absent.
QTreeWidgetItem* bookmarkAt(const BookmarkPanel& panel, QList<int> path)
{
    QTreeWidgetItem* item = panel.tree()->topLevelItem(path.takeFirst());
    for (int index : path) {
        item = item ? item->child(index) : nullptr;
    }
    return item;
}

} // namespace

// The Bookmarks side panel: filling, the five edits with the selection kept
// across the window's refill, and the read-only state.
class BookmarkPanelTest : public QObject
{
    Q_OBJECT

    DocInfo m_doc;

    // An editable panel showing the fixture outline, with a writer attached.
    std::unique_ptr<BookmarkPanel> editablePanel()
    {
        // Shows m_doc as it is at this moment, so a test that wants another outline has to change
        // m_doc before it calls this.
        auto panel = std::make_unique<BookmarkPanel>();
        panel->setDocInfo(&m_doc, true);
        return panel;
    }
    // The editable panel shown, active and its tree focused, as a user's
    // keys find it; null when the window didn't become active.
    std::unique_ptr<BookmarkPanel> focusedPanel()
    {
        // Delete is pressed on the tree in the tests that use this, and a key shortcut needs an
        // active window. Callers check for null first.
        auto panel = editablePanel();
        panel->show();
        panel->activateWindow();
        if (!QTest::qWaitForWindowActive(panel.get())) {
            return nullptr;
        }
        panel->tree()->setFocus();
        return panel;
    }

private slots:
    void init()
    {
        // Qt Test runs init before each test function and each data row, so a test may change
        // m_doc freely.
        m_doc = DocInfo();
        m_doc.docId = 1;
        m_doc.outline = bookmarkOutline();
    }

    void fillingKeepsEveryBookmarksFacts()
    {
        m_doc.outline.append(bookmarkItem("Nowhere", -1, {3}));
        auto panel = editablePanel();
        QCOMPARE(bookmarkDescription(panel->outline()), QStringLiteral("Intro@0, Body@1 [Detail@1.0], End@2, Nowhere@3"));
        const QTreeWidgetItem* detail = bookmarkAt(*panel, {1, 0});
        // As read from the document, a bookmark isn't marked for a new destination and its top is
        // -1; edits that set a destination change both.
        QCOMPARE(detail->data(0, BookmarkPanel::PageRole).toInt(), 2);
        QCOMPARE(detail->data(0, BookmarkPanel::RetargetRole).toBool(), false);
        QCOMPARE(detail->data(0, BookmarkPanel::TopRole).toDouble(), -1.0);
        // The tip counts pages from 1, so page 2 reads "page 3". Nowhere has page -1 and shows its
        // title alone.
        QCOMPARE(detail->toolTip(0), QStringLiteral("Detail (page 3)"));
        QCOMPARE(bookmarkAt(*panel, {3})->toolTip(0), QStringLiteral("Nowhere"));
        QVERIFY(bookmarkAt(*panel, {1})->isExpanded());
        QVERIFY(detail->flags() & Qt::ItemIsEditable);
    }

    void theHintSaysWhyTheTreeIsEmpty_data()
    {
        QTest::addColumn<bool>("hasDocument");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<QString>("text"); // empty: no row at all
        QTest::newRow("editable") << true << true
                                  << "No bookmarks yet. New bookmark (Ctrl+B) adds one for the page you see.";
        QTest::newRow("read-only") << true << false << "This document has no bookmarks.";
        QTest::newRow("no document") << false << true << "";
    }
    void theHintSaysWhyTheTreeIsEmpty()
    {
        QFETCH(bool, hasDocument);
        QFETCH(bool, editable);
        QFETCH(QString, text);
        m_doc.outline.clear();
        BookmarkPanel panel;
        QSignalSpy activated(&panel, &BookmarkPanel::pageActivated);
        panel.setDocInfo(hasDocument ? &m_doc : nullptr, editable);
        // Without a document the panel is never editable, whatever the caller passes; the last row
        // asks for true and gets false.
        QCOMPARE(panel.isEditable(), hasDocument && editable);
        QVERIFY(panel.outline().isEmpty());
        QCOMPARE(panel.tree()->topLevelItemCount(), 0);
        QCOMPARE(panel.hint()->text(), text);
        // Hint and tree take turns, and the choice follows the text: with no document there is
        // nothing to say, so the empty tree stays visible.
        QCOMPARE(panel.hint()->isVisibleTo(&panel), !text.isEmpty());
        QCOMPARE(panel.tree()->isVisibleTo(&panel), text.isEmpty());
        // The first bookmark brings the tree back.
        m_doc.outline.append(bookmarkItem("Intro", 0, {0}));
        // In the row without a document nullptr is passed again, so the bookmark added to m_doc
        // plays no part there.
        panel.setDocInfo(hasDocument ? &m_doc : nullptr, editable);
        QVERIFY(!panel.hint()->isVisibleTo(&panel));
        QVERIFY(panel.tree()->isVisibleTo(&panel));
    }

    void deletingSelectsTheNeighbourAfterTheRefill_data()
    {
        QTest::addColumn<QList<int>>("deleted");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("selected"); // empty: nothing
        // The selection goes to the next sibling, else to the one before, else to the parent.
        // Deleting {1} takes its child Detail along and selects End; {2} has no next and falls
        // back to Body; {1, 0} has no sibling, so its parent Body is selected.
        QTest::newRow("the second of three") << QList<int>{1} << "Intro@0, End@2" << "End";
        QTest::newRow("the last of three") << QList<int>{2} << "Intro@0, Body@1 [Detail@1.0]" << "Body";
        QTest::newRow("the only child") << QList<int>{1, 0} << "Intro@0, Body@1, End@2" << "Body";
    }
    void deletingSelectsTheNeighbourAfterTheRefill()
    {
        QFETCH(QList<int>, deleted);
        QFETCH(QString, written);
        QFETCH(QString, selected);
        auto panel = focusedPanel();
        QVERIFY(panel);
        QSignalSpy edited(panel.get(), &BookmarkPanel::outlineEdited);
        panel->tree()->setCurrentItem(bookmarkAt(*panel, deleted));
        QTest::keyClick(panel->tree(), Qt::Key_Delete);
        QCOMPARE(edited.count(), 1);
        const auto items = edited.at(0).at(0).value<QList<OutlineItem>>();
        // The paths are still the old ones here: End reads "@2" although it is now second. Only
        // bookmarkRefill below makes it {1}, as the panel will find it.
        QCOMPARE(bookmarkDescription(items), written);
        QCOMPARE(edited.at(0).at(1).toString(), QStringLiteral("Delete bookmark"));
        const DocInfo refilled = bookmarkRefill(items);
        panel->setDocInfo(&refilled, true);
        QCOMPARE(panel->tree()->currentItem()->text(0), selected);
    }

    // The bookmark to select after an edit is found at its place in the
    // outline the panel wrote; a refill that shows another outline (the write
    // didn't take) or another document's selects nothing there and opens no
    // title for editing.
    void aRefillOfAnotherOutlineSelectsNothing_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("refill"); // "written", "old" or "other document"
        QTest::addColumn<QString>("selected"); // empty: nothing
        // Both edits leave their target at {1}: a bookmark added after Intro stands there, and so
        // does End once Body is deleted. In the "old" refill {1} is Body, which must not be
        // selected in its stead.
        QTest::newRow("added, written") << "add" << "written" << "Untitled";
        QTest::newRow("added, the write didn't take") << "add" << "old" << "";
        QTest::newRow("added, another document") << "add" << "other document" << "";
        QTest::newRow("deleted, written") << "delete" << "written" << "End";
        QTest::newRow("deleted, the write didn't take") << "delete" << "old" << "";
    }
    void aRefillOfAnotherOutlineSelectsNothing()
    {
        QFETCH(QString, edit);
        QFETCH(QString, refill);
        QFETCH(QString, selected);
        auto panel = focusedPanel();
        QVERIFY(panel);
        // Intro is made current before the spy and the edit, because addBookmark places the new
        // one after the current bookmark.
        panel->tree()->setCurrentItem(bookmarkAt(*panel, {0}));
        QSignalSpy edited(panel.get(), &BookmarkPanel::outlineEdited);
        if (edit == QLatin1String("add")) {
            panel->addBookmark(QStringLiteral("Untitled"), 0, 10);
        } else {
            panel->tree()->setCurrentItem(bookmarkAt(*panel, {1}));
            panel->deleteSelected();
        }
        QCOMPARE(edited.count(), 1);
        // "old" hands back the outline from before the edit. "other document" uses the written
        // outline, so that the id changed below is the only difference that can stop the
        // selection.
        DocInfo next = refill == QLatin1String("old")
                           ? m_doc
                           : bookmarkRefill(edited.at(0).at(0).value<QList<OutlineItem>>());
        if (refill == QLatin1String("other document")) {
            next.docId = m_doc.docId + 1;
        }
        panel->setDocInfo(&next, true);
        const QTreeWidgetItem* current = panel->tree()->currentItem();
        // No current item gives a null QString, which compares equal to the empty text in the
        // table.
        QCOMPARE(current ? current->text(0) : QString(), selected);
        // An item view makes its inline editor a child of the viewport, so a line edit found there
        // means a title is open. Only the added bookmark opens one; the deleted one's neighbour is
        // just selected.
        const bool editing = panel->tree()->viewport()->findChild<QLineEdit*>() != nullptr;
        QCOMPARE(editing, selected == QLatin1String("Untitled"));
    }

    void deletingTheOnlyBookmarkLeavesTheHint()
    {
        m_doc.outline = {bookmarkItem("Only", 0, {0})};
        auto panel = editablePanel();
        QSignalSpy edited(panel.get(), &BookmarkPanel::outlineEdited);
        panel->tree()->setCurrentItem(bookmarkAt(*panel, {0}));
        // Nothing is left to select, neither sibling nor parent, so the refill has to leave the
        // current item null and bring the hint back.
        panel->deleteSelected();
        QCOMPARE(edited.count(), 1);
        const DocInfo refilled = bookmarkRefill(edited.at(0).at(0).value<QList<OutlineItem>>());
        panel->setDocInfo(&refilled, true);
        QCOMPARE(panel->tree()->topLevelItemCount(), 0);
        QVERIFY(!panel->tree()->currentItem());
        QVERIFY(panel->hint()->isVisibleTo(panel.get()));
        QVERIFY(panel->outline().isEmpty());
    }

    void addingGoesAfterTheSelectedBookmark_data()
    {
        QTest::addColumn<bool>("emptyOutline");
        QTest::addColumn<QList<int>>("current"); // empty: none
        QTest::addColumn<QString>("written");
        // The new bookmark becomes the next sibling of the current one, at its level: after Detail
        // it is Body's second child, not a top-level row. With nothing selected it goes to the end
        // of the top level.
        QTest::newRow("nothing selected") << false << QList<int>{} << "Intro@0, Body@1 [Detail@1.0], End@2, New@";
        QTest::newRow("an empty outline") << true << QList<int>{} << "New@";
        QTest::newRow("a top-level bookmark selected")
            << false << QList<int>{0} << "Intro@0, New@, Body@1 [Detail@1.0], End@2";
        QTest::newRow("a child selected") << false << QList<int>{1, 0} << "Intro@0, Body@1 [Detail@1.0, New@], End@2";
    }
    void addingGoesAfterTheSelectedBookmark()
    {
        QFETCH(bool, emptyOutline);
        QFETCH(QList<int>, current);
        QFETCH(QString, written);
        if (emptyOutline) {
            m_doc.outline.clear();
        }
        auto panel = editablePanel();
        if (!current.isEmpty()) {
            panel->tree()->setCurrentItem(bookmarkAt(*panel, current));
        }
        QSignalSpy edited(panel.get(), &BookmarkPanel::outlineEdited);
        panel->addBookmark(QStringLiteral("New"), 5, 120.5);
        QCOMPARE(edited.count(), 1);
        QCOMPARE(edited.at(0).at(1).toString(), QStringLiteral("Add bookmark"));
        const auto items = edited.at(0).at(0).value<QList<OutlineItem>>();
        QCOMPARE(bookmarkDescription(items), written);
        // The lambda calls itself, so it needs a named std::function captured by reference; auto
        // wouldn't do. It searches depth first, since New may be a child, and returns a pointer
        // into items, which has to outlive it.
        const std::function<const OutlineItem*(const QList<OutlineItem>&)> findNew =
            [&findNew](const QList<OutlineItem>& list) -> const OutlineItem* {
            for (const OutlineItem& item : list) {
                if (item.title == QLatin1String("New")) {
                    return &item;
                }
                if (const OutlineItem* found = findNew(item.children)) {
                    return found;
                }
            }
            return nullptr;
        };
        const OutlineItem* added = findNew(items);
        QVERIFY(added);
        // A bookmark without an old path carries its destination itself: the page and top passed
        // to addBookmark, with retarget set.
        QCOMPARE(added->page, 5);
        QVERIFY(added->retarget);
        QCOMPARE(added->top, 120.5);
    }

    void theAddedTitleOpensForEditingAndCommittingRenames()
    {
        auto panel = editablePanel();
        panel->show();
        panel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(panel.get()));
        panel->tree()->setCurrentItem(bookmarkAt(*panel, {0}));
        QSignalSpy edited(panel.get(), &BookmarkPanel::outlineEdited);
        panel->addBookmark(QStringLiteral("Untitled"), 0, 10);
        QCOMPARE(edited.count(), 1);
        const DocInfo refilled = bookmarkRefill(edited.at(0).at(0).value<QList<OutlineItem>>());
        // The title opens only with this refill, when the panel sees the outline it wrote come
        // back; the editor looked up below is made here.
        panel->setDocInfo(&refilled, true);
        QCOMPARE(panel->tree()->currentItem()->text(0), QStringLiteral("Untitled"));
        auto* editor = panel->tree()->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        editor->setText(QStringLiteral("Chapter"));
        QTest::keyClick(editor, Qt::Key_Return);
        // Qt's item delegate commits on Return through a queued call, so the rename arrives only
        // once the event loop has run.
        QTRY_COMPARE(edited.count(), 2);
        QCOMPARE(edited.at(1).at(1).toString(), QStringLiteral("Rename bookmark"));
        // The paths are those of the refill: Chapter has {1} and Body {2}. The rename builds on
        // the document as last read, not as it was before the bookmark was added.
        QCOMPARE(bookmarkDescription(edited.at(1).at(0).value<QList<OutlineItem>>()),
                 QStringLiteral("Intro@0, Chapter@1, Body@2 [Detail@2.0], End@3"));
    }

    // Under the window's style sheet a row pads its text and a line edit
    // its own: the title editor still gets the height its text needs.
    void theTitleEditorShowsItsWholeText()
    {
        qApp->setStyleSheet(Theme::styleSheet(Theme::darkColors(), false));
        // The style sheet belongs to the whole application. The guard takes it off even when a
        // check below returns early, or later tests would run styled.
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        auto panel = editablePanel();
        panel->resize(300, 400);
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
        QTreeWidgetItem* item = bookmarkAt(*panel, {0});
        panel->tree()->editItem(item, 0);
        auto* editor = panel->tree()->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        QTRY_VERIFY(editor->isVisible());
        // The minimum size hint includes the padding the style sheet gives a line edit, so a lower
        // editor would cut the text. The message shows both heights when it fails.
        QVERIFY2(editor->height() >= editor->minimumSizeHint().height(),
                 qPrintable(QStringLiteral("%1 < %2").arg(editor->height()).arg(editor->minimumSizeHint().height())));
        // Both are in viewport coordinates. The editor fills its row exactly, so the height has to
        // come from the row and not from an editor that overlaps the next one.
        QCOMPARE(editor->geometry(), panel->tree()->visualItemRect(item));
    }

    void retargetingMarksTheSelectedBookmarkOnly()
    {
        auto panel = editablePanel();
        QSignalSpy edited(panel.get(), &BookmarkPanel::outlineEdited);
        // With no bookmark selected there is nothing to mark, and no edit goes out.
        panel->setSelectedDestination(2, 50);
        QCOMPARE(edited.count(), 0);
        panel->tree()->setCurrentItem(bookmarkAt(*panel, {2}));
        panel->setSelectedDestination(2, 50);
        QCOMPARE(edited.count(), 1);
        QCOMPARE(edited.at(0).at(1).toString(), QStringLiteral("Set bookmark destination"));
        const OutlineItem end = edited.at(0).at(0).value<QList<OutlineItem>>().at(2);
        // End led to page 3 and now carries page 2 and top 50, while its path stays {2}, which
        // still says which bookmark of the document it is.
        QCOMPARE(end.page, 2);
        QVERIFY(end.retarget);
        QCOMPARE(end.top, 50.0);
        QCOMPARE(end.path, QList<int>{2});
    }

    void aMovedBookmarkKeepsItsOldPosition()
    {
        auto panel = editablePanel();
        QSignalSpy edited(panel.get(), &BookmarkPanel::outlineEdited);
        // The tree's own internal move: the item is taken and put back
        // elsewhere with its data, then the drop callback runs.
        QTreeWidgetItem* end = bookmarkAt(*panel, {2});
        panel->tree()->setCurrentItem(end);
        // Taking an item hands it to the caller and insertChild gives it to Body, so it isn't
        // deleted and its data goes along. End is the last top-level row, so Body is still at {1}
        // afterwards.
        panel->tree()->takeTopLevelItem(2);
        bookmarkAt(*panel, {1})->insertChild(0, end);
        panel->tree()->onDropped(end);
        QCOMPARE(edited.count(), 1);
        QCOMPARE(edited.at(0).at(1).toString(), QStringLiteral("Move bookmark"));
        // End stands before Detail now but keeps "@2", the place it was read from.
        QCOMPARE(bookmarkDescription(edited.at(0).at(0).value<QList<OutlineItem>>()),
                 QStringLiteral("Intro@0, Body@1 [End@2, Detail@1.0]"));
    }

    void aReadOnlyPanelOnlyJumps()
    {
        BookmarkPanel panel;
        panel.setDocInfo(&m_doc, false);
        panel.show();
        QSignalSpy edited(&panel, &BookmarkPanel::outlineEdited);
        QSignalSpy activated(&panel, &BookmarkPanel::pageActivated);
        QCOMPARE(panel.tree()->dragDropMode(), QAbstractItemView::NoDragDrop);
        // This covers every tool button of the panel, so one that should work on a read-only
        // document would have to be left out here.
        for (QToolButton* button : panel.findChildren<QToolButton*>()) {
            QVERIFY(!button->isEnabled());
        }
        QTreeWidgetItem* body = bookmarkAt(panel, {1});
        QVERIFY(!(body->flags() & Qt::ItemIsEditable));
        panel.tree()->setCurrentItem(body);
        QTest::keyClick(panel.tree(), Qt::Key_Delete);
        QTest::keyClick(panel.tree(), Qt::Key_F2);
        panel.addBookmark(QStringLiteral("New"), 0, 0);
        panel.setSelectedDestination(0, 0);
        QMenu* shown = nullptr;
        // A menu opened with exec would hold the test up until it closes. The timer would fire
        // inside the menu's own loop, note the menu and close it; it has to be set before the
        // signal. The pointer is only tested for null, as a closed menu may be gone.
        QTimer::singleShot(0, &panel, [&shown] {
            shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (shown) {
                shown->close();
            }
        });
        emit panel.tree()->customContextMenuRequested(QPoint(5, 5));
        QVERIFY(!shown);
        QCOMPARE(edited.count(), 0);
        QTest::mouseClick(panel.tree()->viewport(), Qt::LeftButton, {}, panel.tree()->visualItemRect(body).center());
        // The spy has watched since before the row was made current, so a count of 1 also says
        // that selecting, the keys and the refused edits jumped nowhere. Page 1 is Body's, counted
        // from 0.
        QCOMPARE(activated.count(), 1);
        QCOMPARE(activated.at(0).at(0).toInt(), 1);
    }

    void theEditableMenuOffersTheEditsOnABookmark()
    {
        auto panel = editablePanel();
        panel->show();
        panel->tree()->setCurrentItem(bookmarkAt(*panel, {0}));
        QStringList enabled;
        // Set before the signal, because the menu's loop holds the emit below until the menu
        // closes; the texts have to be gathered while it is open.
        QTimer::singleShot(0, panel.get(), [&enabled] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* a : menu->actions()) {
                    // Every action is listed, an unavailable one with a suffix, so the comparison
                    // also fails on an extra entry or on a separator, which would add an empty
                    // text.
                    enabled.append(a->text() + (a->isEnabled() ? "" : " (off)"));
                }
                menu->close();
            }
        });
        emit panel->tree()->customContextMenuRequested(QPoint(5, 5));
        QCOMPARE(enabled, QStringList({"New bookmark", "Set destination", "Rename", "Delete"}));
    }

    void goingWhileATitleIsEditedEmitsNothing()
    {
        auto panel = editablePanel();
        panel->show();
        panel->tree()->editItem(bookmarkAt(*panel, {0}), 0);
        auto* editor = panel->tree()->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        editor->setText(QStringLiteral("Changed"));
        QSignalSpy edited(panel.get(), &BookmarkPanel::outlineEdited);
        // Destroys the panel with the editor open and its text changed. The tree goes down with
        // it, and no rename may be sent from a half-destroyed panel. The spy outlives the panel
        // and can still be read.
        panel.reset();
        QCOMPARE(edited.count(), 0);
    }

    void fillingAndChangingByThePanelAreNoRenames()
    {
        auto panel = editablePanel();
        QSignalSpy edited(panel.get(), &BookmarkPanel::outlineEdited);
        panel->setDocInfo(&m_doc, true);
        QCOMPARE(edited.count(), 0);
        panel->tree()->setCurrentItem(bookmarkAt(*panel, {0}));
        // Setting a destination and adding a bookmark change items from code, which the tree
        // reports like a typed title. Two entries in whats, one for each call, show that no
        // "Rename bookmark" comes with them.
        panel->setSelectedDestination(1, 1);
        panel->addBookmark(QStringLiteral("New"), 0, 0);
        QStringList whats;
        for (const QList<QVariant>& signal : std::as_const(edited)) {
            whats.append(signal.at(1).toString());
        }
        QCOMPARE(whats, QStringList({"Set bookmark destination", "Add bookmark"}));
    }

    void aRefillKeepsTheTreeOnlyWhileItShowsTheOutline_data()
    {
        // Each value picks a branch in the test: most change the document to refill from, "rename"
        // and "move" change the tree alone, and those starting with "written" change both.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("kept");
        // The renamed bookmark is selected after a refill that follows the
        // window's own rename, whether or not the tree was kept.
        QTest::addColumn<bool>("secondSelected");
        QTest::newRow("the same outline again") << "" << true << true;
        QTest::newRow("a title changed in the document") << "title" << false << false;
        QTest::newRow("a bookmark closed in the document") << "open" << false << false;
        QTest::newRow("another document with the same outline") << "document" << false << false;
        QTest::newRow("read-only now") << "read-only" << false << false;
        QTest::newRow("a rename the window didn't write") << "rename" << false << false;
        QTest::newRow("a move the window didn't write") << "move" << false << false;
        QTest::newRow("a rename the document took") << "written" << true << true;
        QTest::newRow("a rename the document took while its edit ran") << "written-nested" << true << true;
        QTest::newRow("a rename the document took, then a change in the document")
            << "written-changed" << false << true;
    }
    // The window refills the panel after every edit and save: a tree that
    // shows the document's outline as it is stays as the user left it; any
    // other shows the document's outline afresh.
    void aRefillKeepsTheTreeOnlyWhileItShowsTheOutline()
    {
        QFETCH(QString, change);
        QFETCH(bool, kept);
        QFETCH(bool, secondSelected);
        auto panel = editablePanel();
        // This is the mark that tells the trees apart: the fixture has Body open, so a tree built
        // afresh expands it again, and only a kept one still has it closed.
        bookmarkAt(*panel, {1})->setExpanded(false);
        panel->tree()->setCurrentItem(bookmarkAt(*panel, {2}));
        DocInfo next = m_doc;
        bool editable = true;
        if (change == QLatin1String("title")) {
            next.outline[2].title = QStringLiteral("Ending");
        } else if (change == QLatin1String("open")) {
            // Detail is changed and not Body, since Body has to open in a fresh tree for the check
            // on its expansion to mean something.
            next.outline[1].children[0].open = false;
        } else if (change == QLatin1String("document")) {
            next.docId = 2;
        } else if (change == QLatin1String("read-only")) {
            editable = false;
        } else if (change == QLatin1String("rename")) {
            // The panel emits an edit that nobody answers, so next still says Intro. The refill
            // has to put that title back instead of keeping the tree.
            bookmarkAt(*panel, {0})->setText(0, QStringLiteral("Renamed"));
        } else if (change == QLatin1String("move")) {
            // The tree reads End, Intro, Body while next keeps the old order, so the refill has to
            // restore it.
            QTreeWidgetItem* end = panel->tree()->takeTopLevelItem(2);
            panel->tree()->insertTopLevelItem(0, end);
        } else if (change.startsWith(QLatin1String("written"))) {
            // As the window writes a rename: the document answers with the
            // new title, at once or (nested) while the rename's edit runs.
            next.outline[2].title = QStringLiteral("Ending");
            if (change == QLatin1String("written-nested")) {
                // Connected before the setText below, which emits the edit. This refill then runs
                // inside the panel's own handling of the rename, and the one after the branches is
                // the second.
                connect(panel.get(), &BookmarkPanel::outlineEdited, panel.get(),
                        [&panel, &next] { panel->setDocInfo(&next, true); });
            }
            bookmarkAt(*panel, {2})->setText(0, QStringLiteral("Ending"));
            if (change == QLatin1String("written-changed")) {
                // Changed only after the rename: the title matches what was written but the
                // outline doesn't, so the tree is built anew, and End is selected all the same.
                next.outline[1].children[0].open = false;
            }
        }
        // Then as after a save.
        panel->setDocInfo(&next, editable);
        // Kept or not, the tree must show next's titles and paths. The description leaves out the
        // open state, which is checked by way of Body's expansion below.
        QCOMPARE(bookmarkDescription(panel->outline()), bookmarkDescription(next.outline));
        QCOMPARE(panel->outline().at(2).title, next.outline.at(2).title);
        // The tip has to follow a rename in a kept tree too: End's page 3 gives "Ending (page 4)".
        QCOMPARE(bookmarkAt(*panel, {2})->toolTip(0),
                 QStringLiteral("%1 (page %2)").arg(next.outline.at(2).title).arg(next.outline.at(2).page + 1));
        QCOMPARE(bookmarkAt(*panel, {1})->isExpanded(), !kept);
        // Compared with the row now at {2}, since a rebuilt tree has new items and a pointer from
        // before the refill would be stale.
        QCOMPARE(panel->tree()->currentItem() == bookmarkAt(*panel, {2}), secondSelected);
        QCOMPARE(panel->isEditable(), editable);
    }
};

QUORVALE_TEST(BookmarkPanelTest)
#include "BookmarkPanelTest.moc"
