/*
 * Holds the expected list of the shell's own commands, compares a real MainWindow with it, and
 * then drives windows by keys and command ids to see that tools, bars, views and focus follow.
 * coreActionTable() is the single source for order, texts, keys, kinds and tool numbers. Tests
 * named "built…" share one window and must leave it unchanged, while the others get a new one from
 * init() for every data row. Test mode stays on from the first window to the last, so that notes
 * reach stdout, where CapturedOutput collects them.
 */
#include "TestRegistry.h"

#include "../view/ViewTestTools.h"
#include "CapturedOutput.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "MainWindow.h"
#include "TestPdf.h"
#include "program/App.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>

#include <memory>

namespace {

// Window and Document commands are both expected among the window's actions(), and Document ones
// in documentActions as well. Option commands are in neither and are reached by their id through
// action().
enum class CoreKind { Window, Document, Option };

// Rows are filled by position, so the order of the fields matters. The last two may be left out: a
// row ending in one true is checkable but starts unchecked, and one ending in two, like
// view.toolsPanel, starts checked.
struct CoreActionRow
{
    // Serves both as the action's object name and as the id that action() and runTestStep() take.
    QString id;
    QString text;
    // Compared as a whole with the action's shortcuts(), so the order of the keys counts too. An
    // empty list means the command has no shortcut.
    QList<QKeySequence> keys;
    CoreKind kind;
    bool checkable = false;
    bool checked = false;
};

// Each text becomes a sequence of its own: {"F3", "Ctrl+G"} gives two alternative shortcuts, not
// one shortcut of two strokes.
QList<QKeySequence> coreKeys(std::initializer_list<const char*> texts)
{
    QList<QKeySequence> keys;
    for (const char* text : texts) {
        keys.append(QKeySequence(QLatin1String(text)));
    }
    return keys;
}

// The key sequence as a US keyboard delivers it: Shift with a symbol key
// becomes the symbol Shift types, and a symbol that needs Shift drops it.
QString coreShiftFolded(const QKeySequence& sequence)
{
    // This string and the next run in parallel: a character and the one Shift makes of it share an
    // index, as '=' and '+' do at 12. A change to one string needs the same change in the other,
    // or every later pair shifts.
    static const QString plain = QStringLiteral("`1234567890-=[]\\;',./");
    static const QString shifted = QStringLiteral("~!@#$%^&*()_+{}|:\"<>?");
    QStringList parts;
    for (int i = 0; i < sequence.count(); ++i) {
        const QKeyCombination combination = sequence[i];
        int key = int(combination.key());
        Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
        // Special keys such as F4 have codes far above what a QChar holds, so they must not reach
        // the lookup. They get -1, as do letters, which are in neither string.
        const qsizetype at = key < 0x80 ? plain.indexOf(QChar(key)) : -1;
        if (modifiers & Qt::ShiftModifier) {
            if (at >= 0) {
                // "Ctrl+Shift+=" comes here with at = 12, takes '+' from the other string and
                // loses Shift, which gives "Ctrl++". Keeping Shift as well would count it twice
                // and hide the clash with a shortcut written "Ctrl++".
                key = shifted.at(at).unicode();
                modifiers &= ~Qt::ShiftModifier;
            } else if (key == Qt::Key_Tab) {
                // Qt has a key of its own for Tab with Shift, so "Ctrl+Shift+Tab" is folded to
                // Ctrl with Backtab and stays apart from "Ctrl+Tab".
                key = Qt::Key_Backtab;
                modifiers &= ~Qt::ShiftModifier;
            }
        }
        // Catches sequences already written with the shifted symbol. In "Ctrl+Shift++" the '+' is
        // not in the plain string, so Shift is still set here; dropping it gives "Ctrl++" again.
        // Letters pass untouched, which keeps "Ctrl+Shift+Z" different from "Ctrl+Z".
        if (key < 0x80 && shifted.contains(QChar(key))) {
            modifiers &= ~Qt::ShiftModifier;
        }
        const QKeySequence folded(QKeyCombination(modifiers, Qt::Key(key)));
        parts.append(folded.toString(QKeySequence::PortableText));
    }
    // All strokes go into the result, so a sequence of several strokes does not fold to the same
    // text as its first stroke alone.
    return parts.join(QStringLiteral(", "));
}

QList<QKeySequence> coreStandard(QKeySequence::StandardKey key)
{
    // Asks Qt for the bindings of the platform the test runs on, so rows built with this follow
    // the platform, while rows built with coreKeys() expect the same keys everywhere.
    return QKeySequence::keyBindings(key);
}

// Every command the shell makes itself, in the order it makes them.
QList<CoreActionRow> coreActionTable()
{
    using K = CoreKind;
    const auto none = QList<QKeySequence>();
    // The position of a row is part of what is tested. These 41 rows come before the tools, so
    // tool.select lands at index 41; the three find options at the end count in the table although
    // the window's own actions leave them out.
    QList<CoreActionRow> rows = {
        {"file.open", "Open…", coreStandard(QKeySequence::Open), K::Window},
        {"file.close", "Close tab", coreStandard(QKeySequence::Close), K::Document},
        {"file.quit", "Exit", coreKeys({"Ctrl+Q"}), K::Window},
        {"tab.next", "Next tab", coreKeys({"Ctrl+Tab"}), K::Window},
        {"tab.previous", "Previous tab", coreKeys({"Ctrl+Shift+Tab"}), K::Window},
        {"tab.home", "Home", none, K::Window},
        {"zoom.in", "Zoom in", coreKeys({"Ctrl+=", "Ctrl++"}), K::Document},
        {"zoom.out", "Zoom out", coreKeys({"Ctrl+-"}), K::Document},
        {"zoom.fitPage", "Fit page", coreKeys({"Ctrl+0"}), K::Document},
        {"zoom.actual", "Actual size", coreKeys({"Ctrl+1"}), K::Document},
        {"zoom.fitWidth", "Fit width", coreKeys({"Ctrl+2"}), K::Document},
        {"zoom.automatic", "Automatic", none, K::Document},
        {"zoom.fitVisible", "Fit visible", coreKeys({"Ctrl+3"}), K::Document},
        {"zoom.fitHeight", "Fit height", coreKeys({"Ctrl+Alt+H"}), K::Document},
        {"view.rotateCw", "Rotate clockwise", coreKeys({"Ctrl+Right"}), K::Document},
        {"view.rotateCcw", "Rotate counterclockwise", coreKeys({"Ctrl+Left"}), K::Document},
        {"view.singlePage", "Single page", coreKeys({"Ctrl+Alt+1"}), K::Document, true},
        {"view.singleScrolling", "Single page, scrolling", coreKeys({"Ctrl+Alt+2"}), K::Document, true},
        {"view.twoPages", "Two pages", coreKeys({"Ctrl+Alt+3"}), K::Document, true},
        {"view.twoScrolling", "Two pages, scrolling", coreKeys({"Ctrl+Alt+4"}), K::Document, true},
        {"view.cover", "Show cover page alone", coreKeys({"Ctrl+Alt+C"}), K::Document, true},
        {"nav.next", "Next page", coreKeys({"Ctrl+PgDown"}), K::Document},
        {"nav.previous", "Previous page", coreKeys({"Ctrl+PgUp"}), K::Document},
        {"nav.first", "First page", coreKeys({"Ctrl+Shift+PgUp"}), K::Document},
        {"nav.last", "Last page", coreKeys({"Ctrl+Shift+PgDown"}), K::Document},
        {"nav.goto", "Go to page…", coreKeys({"Ctrl+Shift+N"}), K::Document},
        {"nav.back", "Previous view", coreKeys({"Alt+Left"}), K::Document},
        {"nav.forward", "Next view", coreKeys({"Alt+Right"}), K::Document},
        {"view.readMode", "Read mode", coreKeys({"Ctrl+H"}), K::Document, true},
        {"view.fullScreen", "Full screen", coreKeys({"Ctrl+L"}), K::Document, true},
        {"view.leaveMode", "Leave read mode / full screen", coreKeys({"Esc"}), K::Window},
        {"view.toolsPanel", "All tools", coreKeys({"Shift+F4"}), K::Window, true, true},
        {"view.pagePanels", "Page panels", coreKeys({"F4"}), K::Window, true, true},
        {"edit.copy", "Copy", coreStandard(QKeySequence::Copy), K::Document},
        {"edit.selectAll", "Select all", coreStandard(QKeySequence::SelectAll), K::Document},
        {"edit.find", "Find…", coreStandard(QKeySequence::Find), K::Document},
        {"edit.findNext", "Find next", coreKeys({"F3", "Ctrl+G"}), K::Document},
        {"edit.findPrevious", "Find previous", coreKeys({"Shift+F3", "Ctrl+Shift+G"}), K::Document},
        {"find.matchCase", "Match case", none, K::Option, true},
        {"find.wholeWords", "Whole words only", none, K::Option, true},
        {"find.highlightAll", "Highlight all matches", none, K::Option, true, true},
    };
    // A tool row needs no kind or flags, because each tool becomes a checkable Document command
    // below. A null key means the tool has no shortcut.
    struct Tool
    {
        const char* id;
        const char* text;
        const char* key;
    };
    // The place in this array is the number of the tool: tool.select is 0, mark.note 5 and
    // edit.crop 46. A tool put in the middle moves the numbers of all after it, which
    // DocumentView::Tool must match. The doubled ampersand in edit.objects is how Qt writes a
    // plain one in an action's text, since a single one would mark a mnemonic.
    static const Tool tools[] = {
        {"tool.select", "Select text", "V"},
        {"tool.hand", "Hand", "H"},
        {"tool.marquee", "Marquee zoom", "Z"},
        {"tool.dynamic", "Dynamic zoom", nullptr},
        {"tool.loupe", "Loupe", nullptr},
        {"mark.note", "Sticky note", "S"},
        {"mark.highlight", "Highlight text", "U"},
        {"mark.underline", "Underline text", nullptr},
        {"mark.strikeout", "Strike through text", nullptr},
        {"mark.insertText", "Insert text", "E"},
        {"mark.replaceText", "Replace text", nullptr},
        {"mark.textBox", "Text box", "X"},
        {"mark.callout", "Callout", nullptr},
        {"mark.rectangle", "Rectangle", "D"},
        {"mark.oval", "Oval", nullptr},
        {"mark.line", "Line", nullptr},
        {"mark.arrow", "Arrow", nullptr},
        {"mark.polygon", "Polygon (double-click to finish)", nullptr},
        {"mark.cloud", "Cloud (double-click to finish)", nullptr},
        {"mark.pencil", "Pencil", "N"},
        {"mark.eraser", "Pencil eraser", "Shift+N"},
        {"mark.stamp", "Stamp", "K"},
        {"mark.attachFile", "Attach file", nullptr},
        {"fill.text", "Add text", nullptr},
        {"fill.check", "Check mark", nullptr},
        {"fill.cross", "Cross mark", nullptr},
        {"fill.dot", "Dot", nullptr},
        {"fill.circle", "Circle", nullptr},
        {"fill.line", "Line", nullptr},
        {"fill.signature", "Add signature", nullptr},
        {"fill.initials", "Add initials", nullptr},
        {"fill.date", "Today's date", nullptr},
        {"field.text", "Text field", nullptr},
        {"field.check", "Check box", nullptr},
        {"field.radio", "Radio button", nullptr},
        {"field.dropdown", "Dropdown", nullptr},
        {"field.list", "List box", nullptr},
        {"field.button", "Button", nullptr},
        {"field.signature", "Signature field", nullptr},
        {"field.date", "Date field", nullptr},
        {"field.image", "Image field", nullptr},
        {"field.barcode", "Barcode field", nullptr},
        {"sign.box", "Signature box", nullptr},
        {"link.edit", "Link", nullptr},
        {"edit.text", "Edit text", nullptr},
        {"edit.objects", "Edit images && objects", nullptr},
        {"edit.crop", "Crop pages", nullptr},
    };
    for (const Tool& tool : tools) {
        // Tools without a key take the empty list. Passing the null on to coreKeys() would give a
        // list with one empty sequence, which is not equal to an action's empty list of shortcuts.
        rows.append({tool.id, tool.text, tool.key ? coreKeys({tool.key}) : none, K::Document, true});
    }
    // The last 36 rows bring the table to 41 + 47 + 36 = 124, the number the order test expects.
    rows += QList<CoreActionRow>{
        {"comment.toolbar", "Comment tools", none, K::Document, true},
        {"tool.cycleZoom", "Next zoom tool", coreKeys({"Shift+Z"}), K::Document},
        {"view.autoScroll", "Auto-scroll", coreKeys({"Ctrl+Shift+H"}), K::Document, true},
        {"view.split", "Split", coreKeys({"Ctrl+Alt+S"}), K::Document, true},
        {"file.print", "Print…", coreStandard(QKeySequence::Print), K::Document},
        {"file.properties", "Document properties…", coreKeys({"Ctrl+D"}), K::Document},
        {"view.attachments", "Attachments", none, K::Document},
        {"view.enableEditing", "Enable editing (leave Protected View)", coreKeys({"Ctrl+Alt+E"}),
         K::Document},
        {"edit.preferences", "Preferences…", coreKeys({"Ctrl+K"}), K::Window},
        {"file.makeDefault", "Make Quorvale the default PDF app…", none, K::Window},
        {"read.activate", "Activate Read Aloud", coreKeys({"Ctrl+Shift+Y"}), K::Window, true},
        {"read.page", "Read this page only", coreKeys({"Ctrl+Shift+V"}), K::Document},
        {"read.toEnd", "Read to end of document", coreKeys({"Ctrl+Shift+B"}), K::Document},
        {"read.pause", "Pause / resume", coreKeys({"Ctrl+Shift+C"}), K::Window},
        {"read.stop", "Stop", coreKeys({"Ctrl+Shift+E"}), K::Window},
        {"file.save", "Save", coreStandard(QKeySequence::Save), K::Document},
        {"file.saveAs", "Save As…", coreKeys({"Ctrl+Shift+S"}), K::Document},
        {"edit.undo", "Undo", coreStandard(QKeySequence::Undo), K::Window},
        {"edit.redo", "Redo", coreKeys({"Ctrl+Y", "Ctrl+Shift+Z"}), K::Window},
        {"file.combine", "Combine files…", none, K::Window},
        {"pages.organize", "Organize pages", coreKeys({"Ctrl+Alt+O"}), K::Document, true},
        {"pages.rotateCw", "Rotate pages clockwise", coreKeys({"Ctrl+Shift+R"}), K::Document},
        {"pages.rotateCcw", "Rotate pages counterclockwise", coreKeys({"Ctrl+Shift+L"}), K::Document},
        {"pages.delete", "Delete pages…", coreKeys({"Ctrl+Shift+D"}), K::Document},
        {"pages.insertFile", "Insert pages from file…", coreKeys({"Ctrl+Shift+I"}), K::Document},
        {"pages.insertBlank", "Insert blank page", none, K::Document},
        {"pages.insertClipboard", "Insert page from clipboard", none, K::Document},
        {"pages.extract", "Extract pages…", coreKeys({"Ctrl+Shift+X"}), K::Document},
        {"pages.replace", "Replace pages…", none, K::Document},
        {"pages.split", "Split document…", none, K::Document},
        {"pages.labels", "Page labels…", none, K::Document},
        {"help.update", "Check for updates…", none, K::Window},
        {"help.legal", "Terms of Use and Privacy Policy", none, K::Window},
        {"view.nextPane", "Next pane", coreKeys({"F6"}), K::Window},
        {"view.previousPane", "Previous pane", coreKeys({"Shift+F6"}), K::Window},
        {"help.about", "About Quorvale", none, K::Window},
    };
    return rows;
}

// Window commands that start disabled: nothing to leave, nothing to undo.
bool coreDisabledOnHome(const CoreActionRow& row)
{
    // Option rows give false here, so the find options are expected to be enabled even with no
    // document open.
    return row.kind == CoreKind::Document || row.id == "view.leaveMode" || row.id == "edit.undo" ||
           row.id == "edit.redo";
}

} // namespace

// The shell's own commands: ids, texts, keys and kinds in their order, the
// tool table, the commands of areas still to come, and moving between panes.
class CoreActionsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Both paths lie inside m_dir and vanish with it. They are written once, and the tests only
    // open them.
    QString m_doc;
    QString m_other;
    // A window as built, never changed: for the tests that only read it.
    std::unique_ptr<MainWindow> m_built;
    // Made by init() and dropped by cleanup() around each data row. It is null in the "built…"
    // tests, which must use m_built instead.
    std::unique_ptr<MainWindow> m_window;

    // Finds the widget by its object name, so a changed name in the window shows up only when the
    // test runs, not when it is compiled.
    QTabWidget* tabs() const { return m_window->findChild<QTabWidget*>("tabs"); }

private slots:
    void initTestCase()
    {
        // When a check in here fails, QtTest runs none of the tests, so they can rely on the
        // folder, the files and m_built.
        QVERIFY(m_dir.isValid());
        m_doc = TestPdf::write(m_dir.filePath("three.pdf"), TestPdf::pages(3));
        m_other = TestPdf::write(m_dir.filePath("two.pdf"), TestPdf::pages(2));
        // Notes of commands print as lines that the tests read.
        App::setTestMode(true);
        m_built = std::make_unique<MainWindow>();
    }
    void cleanupTestCase()
    {
        // The shared window goes first, while test mode is still on, so it lives its whole life in
        // the mode it was built in.
        m_built.reset();
        App::setTestMode(false);
    }
    // Tests named "built…" only read m_built and need no window of their own.
    void init()
    {
        // currentTestFunction() gives the name of the function without the data row, so the prefix
        // alone decides. A new test that changes its window must not start with "built", or it
        // finds m_window null.
        if (!QByteArray(QTest::currentTestFunction()).startsWith("built")) {
            m_window = std::make_unique<MainWindow>();
        }
    }
    // QtTest calls this even after a failed check, so no window is carried over into the next row.
    // After a "built…" test there is nothing to drop.
    void cleanup() { m_window.reset(); }

    void builtWindowHasTheShellsCommandsInOrder()
    {
        const QList<CoreActionRow> table = coreActionTable();
        // The expected ids come from the table itself, so its size is fixed here: a row lost by
        // mistake is reported as such and not as a difference in order. Without the three options,
        // 121 ids remain to compare.
        QCOMPARE(table.size(), 124);
        QStringList expected;
        for (const CoreActionRow& row : table) {
            if (row.kind != CoreKind::Option) {
                expected.append(row.id);
            }
        }
        // The feature areas' commands come between the tools and the rest;
        // only the shell's own are compared here.
        QStringList made;
        const QList<QAction*> windowActions = m_built->actions();
        for (QAction* a : windowActions) {
            // Actions with an id that is not in the table are passed over, so a feature area can
            // add commands without touching this test.
            if (expected.contains(a->objectName())) {
                made.append(a->objectName());
            }
        }
        // The filtered list keeps the window's order and its repeats, so a command that is
        // missing, made twice or out of place makes the lists differ.
        QCOMPARE(made, expected);
    }

    void builtCommandsHaveTheirTextKeysAndKind_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<QKeySequence>>("keys");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("checkable");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("enabledOnHome");
        for (const CoreActionRow& row : coreActionTable()) {
            // The id doubles as the name of the row, so a failure names the command. The kind
            // travels as an int and is compared with int(CoreKind::…) below.
            QTest::newRow(qPrintable(row.id)) << row.id << row.text << row.keys << int(row.kind)
                                              << row.checkable << row.checked << !coreDisabledOnHome(row);
        }
    }
    void builtCommandsHaveTheirTextKeysAndKind()
    {
        QFETCH(QString, id);
        QFETCH(int, kind);
        // The lookup by id also finds the options, which the window's actions() do not contain.
        // The check on the next line stops the test before a missing action would be used.
        QAction* a = m_built->action(id);
        QVERIFY(a);
        QTEST(a->text(), "text");
        QTEST(a->shortcuts(), "keys");
        QTEST(a->isCheckable(), "checkable");
        QTEST(a->isChecked(), "checked");
        QTEST(a->isEnabled(), "enabledOnHome");
        // Both lines check for absence as well as presence: an option among the window's actions
        // fails, and so does a Window command in documentActions.
        QCOMPARE(m_built->actions().contains(a), kind != int(CoreKind::Option));
        QCOMPARE(m_built->documentActions.contains(a), kind == int(CoreKind::Document));
    }

    // A key that needs Shift reaches the window as the key Shift types
    // ("Ctrl+Shift+=" is "Ctrl++" on a US layout), and a key two actions
    // share does neither. Letters keep Shift apart: Ctrl+Shift+Z is not Ctrl+Z.
    void builtShortcutsStayApartWithShiftFolded()
    {
        QHash<QString, QString> owners;
        // Goes through every registered action and not only those in the table, so a key of a
        // feature area that collides with one of the shell's is found too.
        for (auto it = m_built->actionRegistry.cbegin(); it != m_built->actionRegistry.cend(); ++it) {
            const QList<QKeySequence> keys = it.value()->shortcuts();
            for (const QKeySequence& key : keys) {
                const QString folded = coreShiftFolded(key);
                const QString other = owners.value(folded);
                // value() gives an empty string for a key nobody has yet. Meeting the same id
                // again is allowed, because two shortcuts of one action may fold to the same key.
                QVERIFY2(other.isEmpty() || other == it.key(),
                         qPrintable(QStringLiteral("%1 and %2 share %3").arg(other, it.key(), folded)));
                owners.insert(folded, it.key());
            }
        }
        // Not empty by mistake: the zoom keys are there.
        QCOMPARE(owners.value(coreShiftFolded(QKeySequence("Ctrl+Shift+="))), QStringLiteral("zoom.in"));
    }

    void builtToolIdsNumberTheViewsTools()
    {
        const QList<CoreActionRow> table = coreActionTable();
        // The distance from the start of the table, 41 as the rows stand. The loop below adds the
        // tool number to it, so tool 5 is compared with row 46, mark.note.
        const auto firstTool = std::find_if(table.begin(), table.end(),
                                            [](const CoreActionRow& r) { return r.id == "tool.select"; }) -
                               table.begin();
        QCOMPARE(m_built->toolIds.size(), 47);
        for (int tool = 0; tool < m_built->toolIds.size(); ++tool) {
            QCOMPARE(m_built->toolIds.at(tool), table.at(firstTool + tool).id);
        }
        // The loop only ties toolIds to the table. These lines tie it to the enum at the start of
        // each group: notes at 5, Fill & Sign at 23, fields at 32 and the signature box at 42.
        QCOMPARE(m_built->toolIds.indexOf("mark.note"), int(DocumentView::note));
        QCOMPARE(m_built->toolIds.indexOf("fill.text"), int(DocumentView::fillText));
        QCOMPARE(m_built->toolIds.indexOf("field.text"), int(DocumentView::fieldText));
        QCOMPARE(m_built->toolIds.indexOf("sign.box"), int(DocumentView::signBox));
        QCOMPARE(m_built->toolIds.last(), QStringLiteral("edit.crop"));
        QCOMPARE(int(DocumentView::editCrop), 46);
    }

    void cycleZoomGoesFromMarqueeToDynamicToLoupe_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<QList<int>>("steps");
        // From a tool outside the three zoom tools, the cycle starts at the marquee. From the
        // marquee, three strokes pass the dynamic zoom and the loupe and come back round.
        QTest::newRow("from the hand") << int(DocumentView::hand) << QList<int>{DocumentView::marquee};
        QTest::newRow("three times from the marquee")
            << int(DocumentView::marquee)
            << QList<int>{DocumentView::dynamic, DocumentView::loupe, DocumentView::marquee};
        QTest::newRow("from a comment tool")
            << int(DocumentView::pencil) << QList<int>{DocumentView::marquee};
    }
    void cycleZoomGoesFromMarqueeToDynamicToLoupe()
    {
        QFETCH(int, from);
        QFETCH(QList<int>, steps);
        QVERIFY(m_window->openFile(m_doc));
        m_window->setTool(DocumentView::Tool(from));
        for (int expected : std::as_const(steps)) {
            // The steps run in one window, each starting from the tool the last one left. After
            // every stroke the window, its current view and the checked action must agree on the
            // tool.
            QVERIFY(m_window->runTestStep("key:Shift+Z"));
            QCOMPARE(m_window->currentTool, expected);
            QCOMPARE(int(m_window->currentView()->tool), expected);
            QVERIFY(m_window->action(m_window->toolIds.at(expected))->isChecked());
        }
    }

    void everyViewOfEveryTabTakesTheTool_data()
    {
        QTest::addColumn<QString>("toolId");
        QTest::addColumn<QColor>("stored"); // invalid: none stored
        QTest::addColumn<QColor>("colour");
        QTest::newRow("no colour chosen marks in red") << "mark.rectangle" << QColor() << QColor(217, 48, 37);
        QTest::newRow("a chosen colour") << "mark.highlight" << QColor(Qt::yellow) << QColor(Qt::yellow);
        QTest::newRow("a viewing tool") << "tool.hand" << QColor() << QColor(217, 48, 37);
    }
    void everyViewOfEveryTabTakesTheTool()
    {
        QFETCH(QString, toolId);
        QFETCH(QColor, stored);
        QFETCH(QColor, colour);
        const int tool = m_window->toolIds.indexOf(toolId);
        if (stored.isValid()) {
            // Colours are kept under the tool's number. This one is stored before the tool is
            // chosen, so the views must pick it up at the moment of choosing.
            m_window->toolColors.insert(tool, stored);
        }
        QVERIFY(m_window->openFile(m_doc));
        // Splits the first tab before the second is opened. That makes three views, two in the
        // first tab and one in the second, and the tool chosen next must reach the tab in the
        // background too.
        m_window->action("view.split")->trigger();
        QVERIFY(m_window->action("view.split")->isChecked());
        QVERIFY(m_window->openFile(m_other));

        QVERIFY(m_window->runTestStep(toolId));
        const QList<DocumentView*> views = m_window->allViews();
        QCOMPARE(views.size(), 3);
        for (const DocumentView* view : views) {
            QCOMPARE(int(view->tool), tool);
            QCOMPARE(view->markColor, colour);
        }
        QVERIFY(m_window->action(toolId)->isChecked());
        // A view made later starts with the window's tool as well.
        m_window->action("view.split")->trigger();
        // The second tab is the current one and had no split yet, so this split view did not exist
        // when the tool was chosen. Its tool and colour can only come from the window.
        QCOMPARE(int(m_window->currentTab()->splitView->tool), tool);
        QCOMPARE(m_window->currentTab()->splitView->markColor, colour);
    }

    void choosingAToolShowsItsAreasBar_data()
    {
        QTest::addColumn<QString>("toolId");
        QTest::addColumn<bool>("barHidden");
        QTest::addColumn<QString>("note"); // the bar's stand-in note; empty: none
        const QString prepare = "No fields were found. Add fields with the tools above.";
        QTest::newRow("select") << "tool.select" << true << "";
        QTest::newRow("loupe") << "tool.loupe" << true << "";
        QTest::newRow("first comment tool") << "mark.note" << true << "";
        QTest::newRow("last comment tool") << "mark.attachFile" << true << "";
        QTest::newRow("first Fill & Sign tool") << "fill.text" << true << "";
        QTest::newRow("last Fill & Sign tool") << "fill.date" << true << "";
        QTest::newRow("first field tool") << "field.text" << true << prepare;
        QTest::newRow("last field tool") << "field.barcode" << true << prepare;
        QTest::newRow("signature box") << "sign.box" << true << "";
        QTest::newRow("first editing tool") << "link.edit" << true << "";
        QTest::newRow("last editing tool") << "edit.crop" << true << "";
        // The only row that starts with the Edit bar shown. Pencil is tool 19, a comment tool and
        // not an editing one, so the bar has to go.
        QTest::newRow("the Edit bar shown before") << "mark.pencil" << false << "";
    }
    void choosingAToolShowsItsAreasBar()
    {
        QFETCH(QString, toolId);
        QFETCH(bool, barHidden);
        QFETCH(QString, note);
        QVERIFY(m_window->openFile(m_doc));
        // Sets the bar one way or the other in every row, so the result does not depend on how the
        // window starts.
        m_window->showEditBar(!barHidden);
        // Capturing starts after the document is open, so only what choosing the tool prints is
        // compared.
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep(toolId));
        QCOMPARE(out.text(), note.isEmpty() ? QByteArray() : "NOTE<<" + note.toUtf8() + ">>\n");
        QCOMPARE(m_window->currentTool, m_window->toolIds.indexOf(toolId));
        const int tool = m_window->currentTool;
        // Checked in one direction only: tools 5 to 22 must show the comment bar, and for the
        // others nothing is said about it. isHidden() is used because isVisible() would be false
        // for every bar of a window that has not been shown.
        if (tool >= DocumentView::note && tool <= DocumentView::attachFile) {
            QVERIFY(!m_window->commentBar->isHidden());
        }
        QCOMPARE(!m_window->fillSignBar->isHidden(), MainWindow::isFillSignTool(tool));
        QCOMPARE(!m_window->prepareBar->isHidden(), DocumentView::isFieldTool(DocumentView::Tool(tool)));
        // One feature bar at a time: a bar shown before goes for the tool's.
        QCOMPARE(!m_window->editBar->isHidden(),
                 (tool >= DocumentView::linkEdit && tool <= DocumentView::editCrop) ||
                     (!barHidden && tool < DocumentView::note));
    }

    // A single-key tool shortcut acts only where nothing is being typed: not
    // in a text field or an editor on the page, nor with a tool for typing,
    // where a letter on the page says where the typing goes.
    void toolKeysActOnlyWhereNothingIsTyped_data()
    {
        QTest::addColumn<QString>("where"); // "page", "empty spot" (clicked), "page field" or "editor"
        QTest::addColumn<int>("tool");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("after");
        QTest::addColumn<QByteArray>("note");
        // The note is expected for D, which is the key of the rectangle tool, and for A, which
        // belongs to no tool: with Edit text every letter on the page gets the same answer.
        const QByteArray nowhere = "NOTE<<Click the text you want to change.>>\n";
        QTest::newRow("the page with Select") << "page" << int(DocumentView::select) << int(Qt::Key_H)
                                              << int(DocumentView::hand) << QByteArray();
        QTest::newRow("the page field") << "page field" << int(DocumentView::select) << int(Qt::Key_H)
                                        << int(DocumentView::select) << QByteArray();
        QTest::newRow("an empty spot clicked with Edit text")
            << "empty spot" << int(DocumentView::editText) << int(Qt::Key_D) << int(DocumentView::editText)
            << nowhere;
        QTest::newRow("a letter of no tool with Edit text")
            << "empty spot" << int(DocumentView::editText) << int(Qt::Key_A) << int(DocumentView::editText)
            << nowhere;
        QTest::newRow("the text editor") << "editor" << int(DocumentView::editText) << int(Qt::Key_D)
                                         << int(DocumentView::editText) << QByteArray();
        QTest::newRow("the page with Add text") << "page" << int(DocumentView::fillText) << int(Qt::Key_D)
                                                << int(DocumentView::fillText) << QByteArray();
    }
    void toolKeysActOnlyWhereNothingIsTyped()
    {
        QFETCH(QString, where);
        QFETCH(int, tool);
        QFETCH(int, key);
        m_window->show();
        m_window->activateWindow();
        // Keyboard focus needs an active window, so the test waits for it before it sets the focus
        // and sends the key.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        TestPdf::Page text;
        text.lines = {QStringLiteral("Page one text")};
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("text.pdf"), TestPdf::build({text}))));
        DocumentView* view = m_window->currentView();
        m_window->setTool(DocumentView::Tool(tool));
        QWidget* target = view;
        if (where == "page field") {
            target = m_window->pageField;
        } else if (where == "editor") {
            // Opens the editor directly on the text of the first page, without a click that would
            // depend on where the text lies.
            view->editTextBlockForTest(0, QStringLiteral("Page"), QStringLiteral("Page one text"));
            QVERIFY(view->editingText());
            target = view->textEditor;
        } else if (where == "empty spot") {
            // A click away from the text opens no editor, as the next line confirms, so the key
            // meets the page with Edit text chosen and nothing to type into.
            viewTestClick(*view, viewTestPos(*view, 0, {300, 500}));
            QVERIFY(!view->editingText());
        }
        target->setFocus();
        // Begins after the click and the change of focus, so that only notes caused by the key are
        // compared.
        CapturedOutput out(stdout);
        QTest::keyClick(target, Qt::Key(key));
        QTEST(m_window->currentTool, "after");
        QTEST(out.text(), "note");
        if (where == "page field") {
            // The field showed "1" for the first page. The letter was added to it as text and did
            // not switch to the Hand tool, whose key is H.
            QCOMPARE(m_window->pageField->text(), QStringLiteral("1h"));
        } else if (where == "editor") {
            // "Page one text" has no 'd' of its own, so a count of one proves that the stroke was
            // typed into the editor, and typed once.
            QCOMPARE(view->textEditor->toPlainText().count(QLatin1Char('d')), 1);
        }
    }

    void splitTurnsTheSecondViewOnAndOff()
    {
        QVERIFY(m_window->openFile(m_doc));
        DocumentTab* tab = m_window->currentTab();
        QAction* split = m_window->action("view.split");
        QVERIFY(m_window->runTestStep("key:Ctrl+Alt+S"));
        // The second view and the check mark are compared after both strokes, because each could
        // change without the other.
        QVERIFY(tab->splitView);
        QVERIFY(split->isChecked());
        QVERIFY(m_window->runTestStep("key:Ctrl+Alt+S"));
        QVERIFY(!tab->splitView);
        QVERIFY(!split->isChecked());
    }

    void highlightAllReachesEveryView()
    {
        QVERIFY(m_window->openFile(m_doc));
        QVERIFY(m_window->openFile(m_other));
        // The option starts checked, so the first step turns it off. Both tabs must follow, not
        // just the current one.
        QVERIFY(m_window->runTestStep("find.highlightAll"));
        const QList<DocumentView*> views = m_window->allViews();
        QCOMPARE(views.size(), 2);
        for (const DocumentView* view : views) {
            QVERIFY(!view->highlightAll);
        }
        // Splitting while the option is off shows that a new view takes the current setting and
        // not the default, which is on.
        m_window->action("view.split")->trigger();
        QVERIFY(!m_window->currentTab()->splitView->highlightAll);
        QVERIFY(m_window->runTestStep("find.highlightAll"));
        // The list is asked for again because the split has added a third view since the first one
        // was taken.
        for (const DocumentView* view : m_window->allViews()) {
            QVERIFY(view->highlightAll);
        }
    }

    void focusMovesBetweenThePanes_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("hidden"); // "tools", "panels" or ""
        QTest::addColumn<QString>("from");   // "tools", "document", "side" or "" for none
        QTest::addColumn<QString>("to");
        struct Case
        {
            const char* name;
            const char* key;
            const char* hidden;
            const char* from;
            const char* to;
        };
        // F6 goes from tools to document to side panel and round again, and Shift+F6 the other
        // way. With no focus at all the window acts as if it were in the tools: forward leads to
        // the document, back to the side panel. A hidden pane is passed over, so from the side
        // panel with the tools hidden, F6 goes straight to the document.
        static const Case cases[] = {
            {"tools to document", "F6", "", "tools", "document"},
            {"document to side panel", "F6", "", "document", "side"},
            {"side panel round to tools", "F6", "", "side", "tools"},
            {"back from tools to side panel", "Shift+F6", "", "tools", "side"},
            {"back from document to tools", "Shift+F6", "", "document", "tools"},
            {"nothing focused goes to the second", "F6", "", "", "document"},
            {"nothing focused goes back to the last", "Shift+F6", "", "", "side"},
            {"hidden tools are skipped", "F6", "tools", "side", "document"},
            {"hidden panels are skipped", "F6", "panels", "document", "tools"},
        };
        for (const Case& c : cases) {
            QTest::newRow(c.name) << c.key << c.hidden << c.from << c.to;
        }
    }
    void focusMovesBetweenThePanes()
    {
        QFETCH(QString, key);
        QFETCH(QString, hidden);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QVERIFY(m_window->openFile(m_doc));
        if (hidden == "tools") {
            // Both panels start shown, as their checked rows in the table say, so one trigger
            // hides the panel.
            m_window->action("view.toolsPanel")->trigger();
        } else if (hidden == "panels") {
            m_window->action("view.pagePanels")->trigger();
        }
        const QHash<QString, QWidget*> panes = {
            {"tools", m_window->findChild<QWidget*>("AllToolsPanel")},
            {"document", tabs()->currentWidget()},
            {"side", m_window->panelStack->currentWidget()},
        };
        // Without this, the focus left by opening the document would decide where the key leads.
        // The check after it makes sure that the window really has none.
        if (from.isEmpty()) {
            if (QWidget* focus = m_window->focusWidget()) {
                focus->clearFocus();
            }
            QVERIFY(!m_window->focusWidget());
        } else {
            panes.value(from)->setFocus();
        }
        QVERIFY(m_window->runTestStep("key:" + key));
        // This is the window's own record of its focus widget, kept even while the window is not
        // active, so the test need not show it.
        QWidget* focus = m_window->focusWidget();
        QVERIFY(focus);
        const QWidget* pane = panes.value(to);
        // The focus may land on a widget inside the pane. isAncestorOf() is false for the pane
        // itself, so that case is compared separately.
        QVERIFY2(focus == pane || pane->isAncestorOf(focus), qPrintable(focus->objectName()));
    }
};

QUORVALE_TEST(CoreActionsTest)
#include "CoreActionsTest.moc"
