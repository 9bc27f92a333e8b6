/*
 * Checks one MainWindow's command registry from three sides: the lookup by id, the document
 * commands that follow the current tab, and the toolbar and menu that show the same QAction
 * objects. Each test, and each data row, gets a window of its own from init, so an action added or
 * a panel hidden in one can't reach the next. The two-page PDF is written once and only opened
 * afterwards. Menus are compared as text made by registryMenuText, so that one comparison covers
 * content, nesting and order together.
 */
#include "TestRegistry.h"

#include "DocumentView.h"
#include "MainWindow.h"
#include "TestPdf.h"

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <memory>

namespace {

// The menu's entries as text: actions by id, submenus as "title[...]";
// separators are left out.
QStringList registryMenuText(const QMenu* menu)
{
    // Only the top level becomes list items; everything deeper is folded into its parent's string.
    // A View menu holding Zoom and view.split gives the single item "View[Zoom[zoom.in zoom.out]
    // view.split]". An empty submenu would still show up, as "Title[]".
    QStringList text;
    const QList<QAction*> entries = menu->actions();
    for (QAction* entry : entries) {
        // Asked before the id is read: an entry that opens a submenu is identified by its title
        // and contents, and its object name plays no part.
        if (entry->menu()) {
            text.append(entry->text() + '[' + registryMenuText(entry->menu()).join(' ') + ']');
        } else if (!entry->isSeparator()) {
            text.append(entry->objectName());
        }
    }
    return text;
}

} // namespace

// The registry of the window's commands and the global bar built from it.
class ActionRegistryTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_doc;
    std::unique_ptr<MainWindow> m_window;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_doc = TestPdf::write(m_dir.filePath("doc.pdf"), TestPdf::pages(2));
    }
    void init() { m_window = std::make_unique<MainWindow>(); }
    // Destroyed here and not by the assignment in init, which would build the new window while the
    // old one still exists.
    void cleanup() { m_window.reset(); }

    void everyActionIsRegisteredUnderItsOwnId()
    {
        const QList<QAction*> windowActions = m_window->actions();
        QVERIFY(!windowActions.isEmpty());
        // Looking an id up gives one action only, so two actions under the same id would make one
        // of them unreachable; the set catches the second.
        QSet<QString> ids;
        for (QAction* a : windowActions) {
            const QString id = a->objectName();
            QVERIFY2(!id.isEmpty(), qPrintable(a->text()));
            QVERIFY2(!ids.contains(id), qPrintable(id));
            ids.insert(id);
            QCOMPARE(m_window->action(id), a);
            // The window as parent means that the window deletes the action; nothing else has to
            // free it.
            QCOMPARE(a->parent(), m_window.get());
            QCOMPARE(a->shortcutContext(), Qt::WindowShortcut);
        }
        // The find options alone are offered by the find bar, not by keys.
        QStringList outside;
        // The loop above went from the window to the registry. This one goes the other way, so an
        // entry that was registered but never added to the window can't slip through.
        for (auto it = m_window->actionRegistry.cbegin(); it != m_window->actionRegistry.cend(); ++it) {
            QCOMPARE(it.value()->objectName(), it.key());
            QCOMPARE(it.value()->parent(), m_window.get());
            if (!windowActions.contains(it.value())) {
                outside.append(it.key());
            }
        }
        // Sorted so that the comparison doesn't depend on the order in which the registry is
        // walked.
        outside.sort();
        QCOMPARE(outside, (QStringList{"find.highlightAll", "find.matchCase", "find.wholeWords"}));
        for (QAction* a : std::as_const(m_window->documentActions)) {
            QVERIFY(windowActions.contains(a));
        }
    }

    void lookupIsExactAndUnknownIdsGiveNone_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("found");
        QTest::newRow("registered") << "file.open" << true;
        QTest::newRow("made by the global bar") << "menu.open" << true;
        QTest::newRow("other letter case") << "File.Open" << false;
        QTest::newRow("never registered") << "no.such" << false;
        QTest::newRow("empty") << "" << false;
    }
    void lookupIsExactAndUnknownIdsGiveNone()
    {
        QFETCH(QString, id);
        QFETCH(bool, found);
        // Tells only found from not found; that the action found is the right one is checked by
        // everyActionIsRegisteredUnderItsOwnId.
        QCOMPARE(m_window->action(id) != nullptr, found);
    }

    void documentActionsFollowTheCurrentTab()
    {
        QVERIFY(!m_window->documentActions.isEmpty());
        // Keeps the order of documentActions. The expected list below is built from the same list
        // in the same order, so the two can be compared directly.
        const auto enabledOnes = [this] {
            QStringList ids;
            for (QAction* a : std::as_const(m_window->documentActions)) {
                if (a->isEnabled()) {
                    ids.append(a->objectName());
                }
            }
            return ids;
        };
        // A new window has no document open, so not one document command may be enabled, while
        // opening a file must be possible.
        QCOMPARE(enabledOnes(), QStringList());
        QVERIFY(m_window->action("file.open")->isEnabled());

        QVERIFY(m_window->openFile(m_doc));
        QStringList expected;
        for (QAction* a : std::as_const(m_window->documentActions)) {
            // Only a tab in Protected View can leave it; a view without
            // history has nothing to go back or forward to.
            if (a->objectName() != "view.enableEditing" && a->objectName() != "nav.back" &&
                a->objectName() != "nav.forward") {
                expected.append(a->objectName());
            }
        }
        QCOMPARE(enabledOnes(), expected);

        // The document stays open in its tab here. The commands go off because Home is current,
        // not because no document is left.
        m_window->action("tab.home")->trigger();
        QCOMPARE(enabledOnes(), QStringList());
    }

    void addedActionsRunOnlyWithAView()
    {
        QList<DocumentView*> seen;
        int toolRuns = 0;
        QAction* viewAction = m_window->addViewAction("test.view", "View probe", {QKeySequence("Ctrl+F12")},
                                                      [&seen](DocumentView* view) { seen.append(view); });
        QAction* toolAction = m_window->addToolAction("test.tool", "Tool probe", [&toolRuns] { ++toolRuns; });
        // New actions are appended to documentActions in the order of the calls, so the last two
        // entries are the probes.
        QCOMPARE(m_window->documentActions.mid(m_window->documentActions.size() - 2),
                 (QList<QAction*>{viewAction, toolAction}));
        QCOMPARE(viewAction->shortcuts(), QList<QKeySequence>{QKeySequence("Ctrl+F12")});
        QVERIFY(toolAction->shortcuts().isEmpty());

        // Even enabled by hand, a view action finds no view on the Home tab.
        viewAction->setEnabled(true);
        // QAction::trigger does nothing on a disabled action. Without enabling it first, this
        // would pass without ever reaching the check for a view.
        viewAction->trigger();
        QVERIFY(seen.isEmpty());

        QVERIFY(m_window->openFile(m_doc));
        viewAction->trigger();
        toolAction->trigger();
        // Exactly one entry: the trigger on Home added none, and the one after opening passed the
        // current view.
        QCOMPARE(seen, QList<DocumentView*>{m_window->currentView()});
        QCOMPARE(toolRuns, 1);
    }

    void aSecondActionUnderAnIdTakesOverTheLookup()
    {
        QAction* first = m_window->action("tab.home");
        QAction* second = m_window->makeAction("tab.home", "Home again", {QKeySequence("Ctrl+F11")});
        // The newer action wins the lookup, but the older one isn't removed from the window.
        QCOMPARE(m_window->action("tab.home"), second);
        QVERIFY(m_window->actions().contains(first));
        QCOMPARE(m_window->actions().last(), second);
    }

    void globalBarHoldsTheMenuHomeToolsSearchAndOpen()
    {
        auto* bar = m_window->findChild<QToolBar*>("GlobalBar");
        QVERIFY(bar);
        QCOMPARE(bar->windowTitle(), QStringLiteral("Global bar"));
        QVERIFY(!bar->isMovable());
        QVERIFY(!bar->isFloatable());
        QCOMPARE(m_window->toolBarArea(bar), Qt::TopToolBarArea);
        QCOMPARE(bar->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);

        QStringList items;
        const QList<QAction*> entries = bar->actions();
        for (QAction* entry : entries) {
            QWidget* widget = bar->widgetForAction(entry);
            // A tool bar also makes a button for a plain action, so having a widget isn't enough
            // to tell the two apart. An id with a dot, such as "tab.home", is taken from the
            // action; otherwise the widget's name counts, as for "searchField". The empty item
            // expected below is an entry with no name on either side.
            items.append(widget && !entry->objectName().contains('.') ? widget->objectName()
                                                                      : entry->objectName());
        }
        QCOMPARE(items, (QStringList{"menuButton", "tab.home", "view.toolsPanel", "", "searchField",
                                     "file.print", "file.open"}));

        auto* button = bar->findChild<QToolButton*>("menuButton");
        QCOMPARE(button->text(), QStringLiteral("Menu"));
        // With InstantPopup a press opens the menu at once and triggers no action of the button's
        // own.
        QCOMPARE(button->popupMode(), QToolButton::InstantPopup);
        QCOMPARE(button->toolTip(), QStringLiteral("Menu (Alt+M)"));
        QVERIFY(!button->icon().isNull());
        QCOMPARE(m_window->action("menu.open")->shortcuts(),
                 (QList<QKeySequence>{QKeySequence("Alt+M"), QKeySequence("F10")}));

        QCOMPARE(m_window->searchField->width(), 280);
        QCOMPARE(m_window->searchField->placeholderText(), QStringLiteral("Find text or tools"));
    }

    void menuHoldsTheRegisteredActionsThemselves()
    {
        const QMenu* menu = m_window->findChild<QToolButton*>("menuButton")->menu();
        // Entries of areas not built leave nothing behind, empty submenus
        // included.
        QCOMPARE(
            registryMenuText(menu),
            (QStringList{
                "file.open", "file.create", "file.createClipboard", "file.save", "file.saveAs", "file.combine",
                "file.compress", "file.export", "file.exportOffice", "ocr.recognize", "file.close",
                "Edit[edit.undo edit.redo edit.copy edit.selectAll edit.find edit.findNext "
                "edit.findPrevious find.matchCase find.wholeWords find.highlightAll]",
                "Pages[pages.organize pages.rotateCw pages.rotateCcw pages.delete pages.insertFile "
                "pages.insertBlank pages.insertClipboard pages.extract pages.replace pages.split "
                "pages.labels]",
                "View[Zoom[zoom.in zoom.out zoom.automatic zoom.actual zoom.fitPage zoom.fitWidth "
                "zoom.fitVisible zoom.fitHeight] Tools[tool.select tool.hand tool.marquee tool.dynamic "
                "tool.loupe tool.cycleZoom] Rotate view[view.rotateCw view.rotateCcw] "
                "Page navigation[nav.first nav.previous nav.next nav.last nav.goto nav.back nav.forward] "
                "Page display[view.singlePage view.singleScrolling view.twoPages view.twoScrolling "
                "view.cover view.autoScroll] view.split view.readMode view.fullScreen view.toolsPanel "
                "view.pagePanels view.nextPane Read Aloud[read.activate read.page read.toEnd read.pause "
                "read.stop] view.attachments view.enableEditing]",
                "Comment[comment.toolbar mark.note mark.highlight mark.underline mark.strikeout "
                "mark.insertText mark.replaceText mark.textBox mark.callout mark.rectangle mark.oval "
                "mark.line mark.arrow mark.polygon mark.cloud mark.pencil mark.eraser mark.stamp "
                "mark.attachFile]",
                "compare.files", "measure.toolbar",
                "Protect[protect.password protect.certificate protect.remove protect.unlock "
                "protect.properties redact.toolbar redact.find redact.apply protect.sanitize protect.hidden]",
                "file.print", "file.properties", "edit.preferences", "file.makeDefault",
                "Help[help.update help.legal help.about]", "file.quit"}));
        // The text above proves only the names; comparing pointers shows that the menu holds the
        // registered action and not a copy with the same id.
        QCOMPARE(menu->actions().first(), m_window->action("file.open"));
    }

    void panelActionsShowAndHideTheirPanels()
    {
        QWidget* tools = m_window->findChild<QWidget*>("AllToolsPanel");
        auto* panels = m_window->findChild<QStackedWidget*>("panelStack");
        m_window->action("view.toolsPanel")->trigger();
        // isHidden gives the panel's own state. isVisible would also be false whenever the window
        // itself isn't on the screen.
        QVERIFY(tools->isHidden());
        m_window->action("view.toolsPanel")->trigger();
        QVERIFY(!tools->isHidden());

        // Starts from a panel other than 0, otherwise the check for index 0 below would hold even
        // if the panel shown before came back.
        m_window->showPanel(1);
        m_window->action("view.pagePanels")->trigger();
        QVERIFY(panels->isHidden());
        // Back on, it shows the Pages panel whichever was shown before.
        m_window->action("view.pagePanels")->trigger();
        QVERIFY(!panels->isHidden());
        QCOMPARE(panels->currentIndex(), 0);

        QVERIFY(m_window->openFile(m_doc));
        m_window->action("view.attachments")->trigger();
        QCOMPARE(panels->currentIndex(), 2);
    }
};

QUORVALE_TEST(ActionRegistryTest)
#include "ActionRegistryTest.moc"
