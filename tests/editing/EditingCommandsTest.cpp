/*
 * Drives a whole main window through scripted steps and checks what editing text, objects, links
 * and bookmarks prints, changes in the document and writes to disk. The sample PDFs are built once
 * in a temporary folder under test mode, which one test lifts briefly, and init gives each test a
 * new window. windowSteps returns what a list of steps printed, while runTestStep and runStep tell
 * success from failure. Saved files are read back through qpdf, apart from the window's own
 * engine. Steps and printed lines count pages from 1, direct calls from 0.
 */
#include "BuildTree.h"
#include "TestRegistry.h"

#include "BookmarkPanel.h"
#include "CapturedOutput.h"
#include "WindowSteps.h"
#include "DocumentTab.h"
#include "MainWindow.h"
#include "ModalAnswers.h"
#include "PdfEngine.h"
#include "QpdfProgram.h"
#include "ProgramRun.h"
#include "TestModeScope.h"
#include "TestPdf.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUndoStack>

#include <memory>

namespace {

// Writes one line of 12 point text, with x and y measured from the page's bottom left corner. The
// text goes into a PDF string as it is, so parentheses and backslashes in it must already be valid
// there; state holds operators to run before the font is set.
QByteArray editingText(double x, double y, const QByteArray& text, const QByteArray& state = {})
{
    return "BT " + state + " /F1 12 Tf " + QByteArray::number(x) + " " + QByteArray::number(y) + " Td (" +
           text + ") Tj ET\n";
}

// Counts the mouse events that reach a widget.
class EditingMouseCount : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        const QEvent::Type t = event->type();
        count += t == QEvent::MouseButtonPress || t == QEvent::MouseMove || t == QEvent::MouseButtonRelease;
        // False passes the event on, so the widget still acts on the mouse while it is being
        // counted.
        return false;
    }
};

// Takes the URLs the desktop would be asked to open.
class EditingUrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls its handler by name through the meta-object system, so this has to
    // stay a slot of a Q_OBJECT class.
    void open(const QUrl& url) { opened.append(url); }
};

} // namespace

class EditingCommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Created only once the folder is known to be usable. As members are destroyed in reverse
    // order, the window goes before this and this before the folder.
    std::unique_ptr<TestModeScope> m_testMode;
    QString m_doc;
    QString m_objectsDoc;
    QString m_twoPages;
    QString m_bookmarked;
    QString m_deepOutline;
    std::unique_ptr<MainWindow> m_window;

    // Whether every step succeeded; what they print is dropped.
    bool ran(const QStringList& steps) { return !windowSteps(*m_window, steps).startsWith("failed: "); }
    QTreeWidget* bookmarkTree() const
    {
        return m_window->bookmarkPanel->findChild<QTreeWidget*>(QStringLiteral("BookmarkTree"));
    }
    // The first destination array of the saved file's outline items, as
    // qpdf's JSON shows it.
    static QString savedDestination(const QString& path)
    {
        // Maps each object of the file to its JSON; the loop returns the first outline item found
        // in that map's order, so the callers use files with a single bookmark.
        const QJsonObject objects = QpdfProgram::objects(path);
        for (auto it = objects.begin(); it != objects.end(); ++it) {
            // An entry without a "value" dictionary turns into an empty object here and is passed
            // over by the test below.
            const QJsonObject dict = it.value().toObject().value("value").toObject();
            // /Title alone is not enough, as a document's information dictionary can have one too.
            if (dict.contains("/Title") && dict.contains("/Dest")) {
                QStringList parts;
                for (const QJsonValue& v : dict.value("/Dest").toArray()) {
                    // Numbers are formatted directly and the rest, such as the page reference and
                    // the /XYZ name, as text. A null becomes an empty part, so the joined text
                    // still has one part for each element.
                    parts.append(v.isDouble() ? QString::number(v.toDouble()) : v.toVariant().toString());
                }
                return parts.join(' ');
            }
        }
        // Empty when no item has a destination array. Two empty answers would compare equal, so
        // callers check for that first.
        return {};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testMode = std::make_unique<TestModeScope>(m_dir);
        TestPdf::Page page;
        // The heading is 44.688 points wide in 12 point Helvetica, so starting at 283.656 puts its
        // middle at 306, the centre of a 612 point page. The next two lines share a left edge and
        // are 14 points apart, which makes them one paragraph. The last text takes its size from
        // its matrix as well as from its font.
        page.content = editingText(283.656, 740, "Heading") + editingText(72, 700, "Short.") +
                       editingText(72, 686, "A much longer second line of the paragraph") +
                       "BT 0.2 0.4 0.6 rg /F2 10 Tf 2 0 0 3 72.25 500 Tm (Big 100%1) Tj ET\n";
        m_doc = TestPdf::write(m_dir.filePath("text.pdf"), TestPdf::build({page}));

        // A picture of 8 x 4 grey pixels, a filled square and a word, in that order.
        TestPdf::Page objects;
        objects.size = QSizeF(300, 200);
        // The picture covers 100 × 50 points from 20,100, counted from the bottom. One byte for
        // each of the 8 × 4 pixels makes the 32 bytes of data; another length would put the end
        // marker in the wrong place.
        objects.content = "q 100 0 0 50 20 100 cm BI /W 8 /H 4 /CS /G /BPC 8 ID\n" + QByteArray(32, '\x80') +
                          "\nEI Q\n0 0 1 rg 150 100 40 40 re f\n" + editingText(200, 40, "Objects");
        m_objectsDoc = TestPdf::write(m_dir.filePath("objects.pdf"), TestPdf::build({objects}));
        m_twoPages = TestPdf::write(m_dir.filePath("two.pdf"), TestPdf::pages(2));

        TestPdf::Document marked;
        TestPdf::Page long1;
        // 202 characters with a double space in the middle: long enough that a bookmark title made
        // from it has to be shortened.
        long1.lines = {QString(100, 'a') + "  " + QString(100, 'b')};
        marked.pages = {long1, TestPdf::Page{}};
        marked.outline = {TestPdf::Bookmark{"Intro", 0}};
        m_bookmarked = TestPdf::write(m_dir.filePath("bookmarked.pdf"), TestPdf::build(marked));

        // Deeper than the outline reader goes: no edit may write it back.
        TestPdf::Document deep;
        deep.pages = {TestPdf::Page{}};
        TestPdf::Bookmark level{"Level 34", 0};
        // Built from the inside out: Level 34 is wrapped 33 times, ending with Level 1 on top.
        // That makes 34 levels, one more than the 33 that can be edited.
        for (int i = 33; i >= 1; --i) {
            level = TestPdf::Bookmark{QStringLiteral("Level %1").arg(i), 0, false, false, {level}};
        }
        deep.outline = {level};
        m_deepOutline = TestPdf::write(m_dir.filePath("deep.pdf"), TestPdf::build(deep));
    }
    void cleanupTestCase() { m_testMode.reset(); }
    // Runs before each data row too, so no row sees the document, tool or undo history of the one
    // before.
    void init() { m_window = std::make_unique<MainWindow>(); }
    void cleanup() { m_window.reset(); }

    void textStepsPrintTheEnginesRecords()
    {
        QVERIFY(m_window->openFile(m_doc));
        // Capturing starts after the file is open, so that only the steps' own lines are counted.
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("textblocks:1"));
        QVERIFY(m_window->runTestStep("textruns:1"));
        const QList<QByteArray> lines = out.text().split('\n');
        QCOMPARE(lines.size(), 3 + 4 + 1);
        // align=1 is the centred heading, and its left edge of 283.656 is printed as 284.
        QVERIFY2(lines.at(0).startsWith("BLOCK<<0|Helvetica|12.0pt|lines=1|align=1|rtl=0|mode=0|rect=284,"),
                 lines.at(0).constData());
        QVERIFY(lines.at(0).endsWith("|Heading>>"));
        // The short first line ends where a line break was.
        QVERIFY2(lines.at(1).startsWith("BLOCK<<1,2|Helvetica|12.0pt|lines=2|align=0|rtl=0|mode=0|rect=72,"),
                 lines.at(1).constData());
        // The two bytes are the UTF-8 paragraph sign that stands for the line break. The literal
        // is split after them because the A that follows is a hex digit and would otherwise be
        // read as part of the escape.
        QVERIFY(lines.at(1).endsWith("|Short.\xC2\xB6"
                                     "A much longer second line of the paragraph>>"));
        // The font size of 10 times the matrix's vertical scale of 3 gives 30 points.
        QVERIFY(lines.at(2).startsWith("BLOCK<<3|Courier|30.0pt|"));
        // 72.25 is printed with one decimal as 72.3. The fill colour 0.2 0.4 0.6 times 255 is 51,
        // 102, 153, which is the #336699 checked next.
        QVERIFY2(
            lines.at(6).startsWith("RUN<<3|Courier|emb=0 sub=0|size=30.00|m=2.00,0.00,0.00,3.00,72.3,500.0|"
                                   "rect=7"),
            lines.at(6).constData());
        // A text that holds a placeholder is printed as it is.
        QVERIFY2(lines.at(6).endsWith("|mode=0|#336699|Big 100%1>>"), lines.at(6).constData());
        QCOMPARE(lines.last(), QByteArray());
    }

    void objectStepsListSelectAndDragPageObjects()
    {
        QVERIFY(m_window->openFile(m_objectsDoc));
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("objects:1"));
        QVERIFY(m_window->runTestStep("objselect:1|0"));
        // The word hold keeps the drag unfinished, so its state can be printed before objrelease
        // turns it into an edit. Handle 9 is the one that turns the object.
        QVERIFY(m_window->runTestStep("objdrag:9|40,10|shift|hold"));
        QVERIFY(m_window->runTestStep("objrelease"));
        QVERIFY(m_window->runTestStep("objdrag:9|40,10||hold"));
        const QList<QByteArray> lines = out.text().split('\n');
        // Three objects, then the held drag, the note of the release, the second held drag and the
        // empty piece after the last line break.
        QCOMPARE(lines.size(), 3 + 3 + 1);
        // Printed positions count from the top: the picture's upper edge is at 100 + 50 = 150 from
        // the bottom of a 200 point page, so its y is 50.
        QCOMPARE(lines.at(0), QByteArray("OBJ<<0|kind=1|parts=0|rect=20.0,50.0,100.0,50.0|px=8x4|jpeg=0>>"));
        QVERIFY2(lines.at(1).startsWith("OBJ<<1|kind=2|parts=1|"), lines.at(1).constData());
        QVERIFY2(lines.at(2).startsWith("OBJ<<2|kind=4|parts=2|"), lines.at(2).constData());
        // 0.87 and 0.50 are the cosine and sine of 30 degrees, the angle Shift snapped to. The
        // free turn below has 0.84 and 0.54, about 33 degrees.
        QVERIFY2(lines.at(3).startsWith("OBJDRAG<<drag=4 handle=9 xf=0.87,0.50,-0.50,0.87,"), lines.at(3).constData());
        // The release turns the picture, as one edit.
        QVERIFY2(lines.at(4).startsWith("NOTE<<Turn object"), lines.at(4).constData());
        // Without Shift the turn is not snapped.
        QVERIFY2(lines.at(5).startsWith("OBJDRAG<<drag=4 handle=9 xf=0.84,0.54,-0.54,0.84,"),
                 lines.at(5).constData());
    }

    void editActionsFollowTheDocument()
    {
        const QStringList ids = {"edit.toolbar", "bookmark.add", "bookmark.setDest", "bookmark.panel",
                                 "marks.header.add", "marks.header.update", "marks.header.remove",
                                 "marks.watermark.add", "marks.watermark.update", "marks.watermark.remove",
                                 "marks.background.add", "marks.background.update", "marks.background.remove",
                                 "marks.bates.add", "marks.bates.update", "marks.bates.remove", "marks.bates.files"};
        for (const QString& id : ids) {
            QAction* a = m_window->action(id);
            QVERIFY2(a, qPrintable(id));
            // Numbering a set of files is the one command here that works with no document open.
            QCOMPARE(a->isEnabled(), id == "marks.bates.files");
        }
        QCOMPARE(m_window->action("marks.header.add")->text(), QStringLiteral("Add header & footer…"));
        QCOMPARE(m_window->action("marks.bates.update")->text(), QStringLiteral("Update bates numbering…"));
        QCOMPARE(m_window->action("bookmark.add")->shortcut(), QKeySequence("Ctrl+B"));
        // A disabled action triggered from code does nothing.
        CapturedOutput out(stdout);
        m_window->action("marks.watermark.remove")->trigger();
        m_window->action("bookmark.setDest")->trigger();
        QCOMPARE(out.text(), QByteArray());

        QVERIFY(m_window->openFile(m_twoPages));
        for (const QString& id : ids) {
            QVERIFY2(m_window->action(id)->isEnabled(), qPrintable(id));
        }
    }

    void editBarHoldsTheEditingTools()
    {
        QToolBar* bar = m_window->editBar;
        QVERIFY(bar);
        QCOMPARE(bar->objectName(), QStringLiteral("EditBar"));
        QVERIFY(bar->isHidden());
        QStringList items;
        for (QAction* a : bar->actions()) {
            // A button the toolbar made for an action has that action as its default and is listed
            // under the action's name. The menu buttons have no default action and go by their own
            // name; an item with no name adds nothing.
            if (a->isSeparator()) {
                items.append("|");
            } else if (QWidget* w = bar->widgetForAction(a); w && !w->objectName().isEmpty() &&
                                                            !qobject_cast<QToolButton*>(w)->defaultAction()) {
                items.append(w->objectName());
            } else if (!a->objectName().isEmpty()) {
                items.append(a->objectName());
            }
        }
        const QStringList expected = {"tool.select", "tool.hand", "|", "edit.text", "edit.objects", "obj.addImage",
                                      "ArrangeButton",
                                      "edit.crop", "link.edit", "bookmark.add", "bookmark.panel", "|",
                                      "MarksButton_header", "MarksButton_watermark", "MarksButton_background",
                                      "MarksButton_bates", "EditBarClose"};
        items.removeAll(QString());
        // Whatever comes before the select tool is left out of the comparison; from there on the
        // order and the separators must match exactly.
        QCOMPARE(items.mid(items.indexOf("tool.select")), expected);
        auto* bates = bar->findChild<QToolButton*>("MarksButton_bates");
        const QList<QAction*> menu = bates->menu()->actions();
        QCOMPARE(menu.size(), 5);
        QVERIFY(menu.at(3)->isSeparator());
        QCOMPARE(menu.at(4), m_window->action("marks.bates.files"));
        // A single & in a button's text marks the shortcut letter, so the doubled one is what
        // shows as "Header & footer".
        QCOMPARE(bar->findChild<QToolButton*>("MarksButton_header")->text(), QStringLiteral("Header && footer"));
        auto* arrange = bar->findChild<QToolButton*>("ArrangeButton");
        QVERIFY(arrange->menu());
        QVERIFY(arrange->menu()->actions().contains(m_window->action("obj.delete")));
    }

    // A window narrower than the bar: its "…" offers what is hidden, the
    // menu buttons among it as submenus.
    void aNarrowEditBarOffersItsHiddenMenus()
    {
        QVERIFY(m_window->openFile(m_twoPages));
        m_window->resize(640, 600);
        m_window->show();
        // The toolbar works out what doesn't fit when it is laid out, so the window has to be
        // really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->showEditBar(true);
        QToolBar* bar = m_window->editBar;
        // This is the object name Qt itself gives the overflow button of a toolbar.
        auto* more = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        QVERIFY(more);
        // The button appears only after the event loop has processed the new layout, so this waits
        // instead of checking once.
        QTRY_VERIFY(more->isVisible());
        QStringList offered;
        QMenu* batesMenu = nullptr;
        // Has to be queued before the click. The popup runs an event loop of its own and click
        // doesn't return until it closes; the timer fires inside that loop, reads the entries and
        // closes the menu.
        QTimer::singleShot(0, this, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // Without a popup the list stays empty, and the checks after the click report it.
            if (!menu) {
                return;
            }
            for (QAction* a : menu->actions()) {
                offered.append(a->text());
                if (a->text() == QStringLiteral("Bates numbering")) {
                    batesMenu = a->menu();
                }
            }
            menu->close();
        });
        more->click();
        // Every menu button the bar hides is offered (at this width the marks'
        // buttons, Bates numbering among them).
        QStringList hidden;
        for (QAction* a : bar->actions()) {
            auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(a));
            if (button && button->menu() && !button->isVisible()) {
                hidden.append(button->text());
            }
        }
        // Makes sure that the loop below has something to check; with nothing hidden it would pass
        // without testing anything.
        QVERIFY(hidden.contains(QStringLiteral("Bates numbering")));
        for (const QString& text : hidden) {
            QVERIFY2(offered.contains(text), qPrintable(text + ": " + offered.join(", ")));
        }
        QVERIFY2(batesMenu, qPrintable(offered.join(", ")));
        QVERIFY(batesMenu->actions().contains(m_window->action("marks.bates.files")));
        m_window->showEditBar(false);
        m_window->hide();
    }

    void editBarTakesTheOtherBarsPlace()
    {
        QVERIFY(m_window->openFile(m_twoPages));
        // The comment bar is shown second and must push the measure bar out, so one other bar is
        // open when the edit bar comes.
        m_window->showMeasureBar(true);
        m_window->showCommentBar(true);
        QVERIFY(m_window->measureBar->isHidden());
        QVERIFY(!m_window->commentBar->isHidden());
        const int tool = m_window->currentTool;

        // The action is a toggle: this first trigger shows the bar, and the second one further
        // down hides it again.
        m_window->action("edit.toolbar")->trigger();
        QVERIFY(!m_window->editBar->isHidden());
        QVERIFY(m_window->action("edit.toolbar")->isChecked());
        QVERIFY(m_window->commentBar->isHidden());
        QVERIFY(m_window->measureBar->isHidden());
        // Showing the bar chooses no tool.
        QCOMPARE(m_window->currentTool, tool);

        m_window->action("edit.toolbar")->trigger();
        QVERIFY(m_window->editBar->isHidden());
        QVERIFY(!m_window->action("edit.toolbar")->isChecked());
    }

    // Link editing and cropping belong to the edit bar and fall back to select when it closes. A
    // tool from another bar has to survive.
    void closingTheEditBarLeavesOnlyItsTools_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<int>("after");
        QTest::newRow("the link tool") << int(DocumentView::linkEdit) << int(DocumentView::select);
        QTest::newRow("the crop tool") << int(DocumentView::editCrop) << int(DocumentView::select);
        QTest::newRow("a comment tool") << int(DocumentView::rectangle) << int(DocumentView::rectangle);
    }
    void closingTheEditBarLeavesOnlyItsTools()
    {
        QFETCH(int, tool);
        QVERIFY(m_window->openFile(m_twoPages));
        m_window->showEditBar(true);
        m_window->setTool(DocumentView::Tool(tool));
        m_window->editBar->findChild<QAction*>("EditBarClose")->trigger();
        QVERIFY(m_window->editBar->isHidden());
        QVERIFY(!m_window->action("edit.toolbar")->isChecked());
        QTEST(m_window->currentTool, "after");
    }

    void linksAreDrawnFollowedAndUndone()
    {
        QVERIFY(m_window->openFile(m_twoPages));
        // nextlink stores the answer the link dialog would give, and the next linkrect uses it up.
        // The LINK line begins with the page, the link's index on it, the kind of action (1 for a
        // page, 2 for a web address) and the target page. Clicking the link then goes to page 2.
        const QByteArray out = windowSteps(*m_window, {"nextlink:page|2|visible", "linkrect:1|72,72,144,36", "links:1", "linkclick:1|0"});
        QCOMPARE(out, QByteArray("NOTE<<Add link>>\n"
                                        "LINK<<1|0|1|2|||72,72,144,36|vis=1|#0000ff|I>>\n"
                                        "PAGE<<2>>\n"));

        const QByteArray web = windowSteps(*m_window, {"nextlink:web|example.org/a b|", "linkrect:1|72,200,144,36", "links:1", "linkclick:1|1"});
        const QList<QByteArray> lines = web.split('\n');
        QCOMPARE(lines.value(2), QByteArray("LINK<<1|1|2|0|https://example.org/a%20b||72,200,144,36|vis=0|#0000ff|I>>"));
        QCOMPARE(lines.value(3), QByteArray("NOTE<<Would ask to open https://example.org/a b>>"));
        QCOMPARE(lines.value(4), QByteArray("PAGE<<2>>"));

        // A box of another tool is no link: the comment tools take it.
        CapturedOutput other(stdout);
        // Sends the signal that a box drawn with the rectangle tool would cause, without moving
        // the mouse.
        emit m_window->currentView()->rectMarked(DocumentView::rectangle, 0, QRectF(300, 300, 50, 50));
        QCOMPARE(other.text(), QByteArray("NOTE<<Add rectangle>>\n"));

        // Saved, the go-to link is a GoTo action to the whole page that inverts.
        QVERIFY(ran({"saveas:" + m_dir.filePath("links.pdf")}));
        const QJsonObject objects = QpdfProgram::objects(m_dir.filePath("links.pdf"));
        // Set in the loop so that the test fails if the saved file has no go-to link, instead of
        // skipping the comparisons.
        bool goTo = false;
        for (auto it = objects.begin(); it != objects.end(); ++it) {
            const QJsonObject dict = it.value().toObject().value("value").toObject();
            if (dict.value("/Subtype").toString() == "/Link" && dict.contains("/A")) {
                const QJsonObject action = dict.value("/A").toObject();
                if (action.value("/S").toString() == "/GoTo") {
                    goTo = true;
                    QCOMPARE(action.value("/D").toArray().last().toString(), QStringLiteral("/Fit"));
                    QCOMPARE(dict.value("/H").toString(), QStringLiteral("/I"));
                }
            }
        }
        QVERIFY(goTo);

        // The first two undos take back the rectangle and the web link, so the first listing holds
        // just the page link. The third undo removes that as well and the second listing is empty,
        // which makes one LINK line in all.
        const QByteArray undone = windowSteps(*m_window, {"edit.undo", "edit.undo", "links:1", "edit.undo", "links:1"});
        const QByteArray text = undone;
        QCOMPARE(text.count("LINK<<"), 1);
        QVERIFY(text.contains("LINK<<1|0|1|2|"));
    }

    // A scripted link answer meets the refusal a typed one meets: refused,
    // it writes no link.
    void scriptedLinkAnswersAreCheckedAsTypedOnes_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("uri"); // the /URI written, empty for none
        // The escaped bytes are the UTF-8 curly quotation marks around the address.
        const auto refused = [](const char* address) {
            return "NOTE<<A link can't open \xE2\x80\x9C" + QByteArray(address) +
                   "\xE2\x80\x9D: it takes http, https and mailto addresses.>>\n";
        };
        QTest::newRow("a file") << "file:///etc/passwd" << refused("file:///etc/passwd") << QString();
        QTest::newRow("a script") << "javascript:alert(1)" << refused("javascript:alert(1)") << QString();
        QTest::newRow("ftp") << "ftp://example.org/f" << refused("ftp://example.org/f") << QString();
        // qpdf's JSON puts "u:" in front of a text string, so the expected value has it too.
        QTest::newRow("a web page") << "https://example.org/p" << QByteArray("NOTE<<Add link>>\n")
                                    << "u:https://example.org/p";
    }
    void scriptedLinkAnswersAreCheckedAsTypedOnes()
    {
        QFETCH(QString, address);
        QFETCH(QString, uri);
        QVERIFY(m_window->openFile(m_twoPages));
        // Storing the answer succeeds even for an address that will be refused; the check comes
        // when linkrect uses it.
        QVERIFY(ran({"nextlink:web|" + address + "|visible"}));
        {
            // A refused answer makes no link, and the step fails.
            CapturedOutput out(stdout);
            // An expected /URI doubles as the sign that the step should succeed: an empty one
            // means refused.
            QCOMPARE(m_window->runTestStep("linkrect:1|72,72,144,36"), !uri.isEmpty());
            QTEST(out.ownLines(), "output");
        }
        const QString saved = m_dir.filePath("answered.pdf");
        // The rows share one file name, so a file left by an earlier row must not be mistaken for
        // this row's result.
        QFile::remove(saved);
        QVERIFY(ran({"saveas:" + saved}));
        QStringList uris;
        const QJsonObject objects = QpdfProgram::objects(saved);
        for (auto it = objects.begin(); it != objects.end(); ++it) {
            const QJsonObject dict = it.value().toObject().value("value").toObject();
            if (dict.value("/Subtype").toString() == "/Link") {
                uris.append(dict.value("/A").toObject().value("/URI").toString());
            }
        }
        // Links are collected even if they have no address, so an empty list proves that a refusal
        // left no link behind at all.
        QCOMPARE(uris, uri.isEmpty() ? QStringList() : QStringList{uri});
    }

    void linkToolRequestsChangeTheDocument()
    {
        QVERIFY(m_window->openFile(m_twoPages));
        QVERIFY(ran({"nextlink:page|2|visible", "linkrect:1|72,72,144,36"}));
        DocumentView* view = m_window->currentView();
        EditingMouseCount mouse;
        // A scroll area gets its mouse events through the viewport, so the filter has to sit there
        // and not on the view.
        view->viewport()->installEventFilter(&mouse);
        const QByteArray out = windowSteps(*m_window, {"linkdrag:1|0|3|20,0"});
        view->viewport()->removeEventFilter(&mouse);
        // Seven press, move and release events arrived, so the step went through the view's own
        // mouse handling and did not just change the link.
        QCOMPARE(mouse.count, 7);
        QCOMPARE(out, QByteArray("NOTE<<Move link>>\n"));
        // The moved link stays selected.
        QCOMPARE(view->selectedLink(), std::make_pair(0, 0));

        const QByteArray steps = windowSteps(*m_window, {"nextlink:web|https://example.org/x|visible", "linkedit:1|0", "links:1",
                     "linkmove:1|0|100,100,50,20", "links:1", "linkdelete:1|0", "links:1"});
        // The drag widened the link by 20 pixels at the view's zoom.
        QByteArray text = steps;
        // The new width depends on the zoom, so it can't be written into the expected text. It is
        // cut out after "72,72," (6 characters), checked to be more than the old 144, and replaced
        // by W so that the rest can be compared exactly.
        const qsizetype wide = text.indexOf("72,72,") + 6;
        const qsizetype wideEnd = text.indexOf(',', wide);
        QVERIFY(text.mid(wide, wideEnd - wide).toInt() > 144);
        text.replace(wide, wideEnd - wide, "W");
        QCOMPARE(text, QByteArray("NOTE<<Change link>>\n"
                                          "LINK<<1|0|2|0|https://example.org/x||72,72,W,36|vis=1|#0000ff|I>>\n"
                                          "NOTE<<Move link>>\n"
                                          "LINK<<1|0|2|0|https://example.org/x||100,100,50,20|vis=1|#0000ff|I>>\n"
                                          "NOTE<<Delete link>>\n"));
        // Linking steps leave the link tool active, and deleting the last link doesn't change
        // that.
        QCOMPARE(m_window->currentTool, int(DocumentView::linkEdit));

        // Protected View refuses the change and keeps the selection.
        QVERIFY(ran({"nextlink:page|1|", "linkrect:1|72,72,144,36"}));
        // The flag is set directly on the tab; the link was added before, as Protected View would
        // refuse that too.
        m_window->currentTab()->isProtected = true;
        view->selectLink(0, 0);
        {
            CapturedOutput out(stdout);
            QVERIFY(!m_window->runTestStep("linkmove:1|0|10,10,50,20"));
            QCOMPARE(out.ownLines(), "NOTE<<This file is in Protected View. Choose Enable editing first.>>\n");
        }
        // The link still has its old rectangle, so the refused move changed nothing.
        QVERIFY(windowSteps(*m_window, {"links:1"}).startsWith("LINK<<1|0|1|1|||72,72,144,36|"));
    }

    void followingAskedLinksLaunchesNothingInTestMode()
    {
        QVERIFY(m_window->openFile(m_twoPages));
        EditingUrlCatcher catcher;
        // Catches these schemes, so that an address which did reach the desktop would land in the
        // list and not start a real program.
        for (const char* scheme : {"http", "https", "mailto", "file"}) {
            QDesktopServices::setUrlHandler(scheme, &catcher, "open");
        }
        TestPdf::write(m_dir.filePath("other.pdf"), TestPdf::pages(3));
        LinkInfo web;
        web.action = 2;
        // The attach parameter would add a local file to the mail. The expected note has lost it
        // and kept the subject.
        web.uri = "mailto:ann@example.org?attach=/etc/passwd&subject=Hi";
        LinkInfo file;
        file.action = 3;
        // A bare name, which is looked up beside the document that holds the link; both files are
        // in the temporary folder.
        file.file = "other.pdf";
        // Counted from 0, so this is the last of the three pages.
        file.targetPage = 2;
        CapturedOutput out(stdout);
        m_window->followLink(web);
        m_window->followLink(file);
        // The handlers hold a pointer to the local catcher and must be gone before it is. All
        // checks come after this loop, since a failing one returns at once.
        for (const char* scheme : {"http", "https", "mailto", "file"}) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
        QCOMPARE(out.text(), QByteArray("NOTE<<Would ask to open mailto:ann@example.org?subject=Hi>>\n"
                                        "NOTE<<Opening linked file other.pdf>>\n"));
        QVERIFY(catcher.opened.isEmpty());
        // The other file opened at the link's page.
        QCOMPARE(m_window->currentTab()->path, m_dir.filePath("other.pdf"));
        QCOMPARE(m_window->currentView()->currentPage, 2);
    }

    // A host written with letters of another script that look like ASCII ones
    // is named in its ASCII form beside the one people read, in the question
    // and in the test run's note.
    void aLookAlikeHostIsShownInItsAsciiForm()
    {
        QVERIFY(m_window->openFile(m_twoPages));
        LinkInfo web;
        web.action = 2;
        // The ASCII form of a host whose first letter is the Cyrillic U+0430, the bytes D0 B0 in
        // the expected text.
        web.uri = "https://xn--pple-43d.com/login";
        CapturedOutput out(stdout);
        m_window->followLink(web);
        QCOMPARE(out.text(),
                 QByteArray("NOTE<<Would ask to open https://\xD0\xB0pple.com/login (host xn--pple-43d.com)>>\n"));
        // Outside test mode the real question appears and blocks, so the answer has to be prepared
        // before the link is followed. Pressing No opens nothing, and test mode is back on before
        // the first check that could leave the function.
        App::setTestMode(false);
        ModalAnswers modal({ModalAnswers::press("No")});
        m_window->followLink(web);
        App::setTestMode(true);
        QCOMPARE(modal.seen.size(), 1);
        QVERIFY2(modal.seen.first().contains(QString::fromUtf8("https://\xD0\xB0pple.com/login (host xn--pple-43d.com)")),
                 qPrintable(modal.seen.first()));
    }

    void bookmarksAreAddedAndRenamed()
    {
        QVERIFY(m_window->openFile(m_twoPages));
        // nexttext supplies the title that a person would type for the new bookmark. bmrename acts
        // on the selected bookmark, which is why bmselect comes first.
        const QByteArray out = windowSteps(*m_window, {"nexttext:Intro", "bookmark.add", "outline", "bmselect:Intro", "bmrename:Ch1", "outline"});
        QCOMPARE(out, QByteArray("NOTE<<Add bookmark>>\nBM<<Intro|1|closed>>\n"
                                        "NOTE<<Rename bookmark>>\nBM<<Ch1|1|closed>>\n"));
        // The stored title is used up by the bookmark it was meant for and can't leak into a later
        // question.
        QVERIFY(m_window->nextText.isEmpty());
        QVERIFY(ran({"saveas:" + m_dir.filePath("marked.pdf")}));
        // The render test runs in a program of its own: a second engine in this
        // process would call the PDF library beside the window's.
        const ProgramRun::Result rendered =
            ProgramRun::run(BuildTree::program(),
                            {"--render-test", m_dir.filePath("marked.pdf"), m_dir.filePath("marked.png")},
                            ProgramRun::environment(m_dir.path()));
        QCOMPARE(rendered.exitCode, 0);
        QVERIFY2(rendered.out.startsWith("pages: 2, bookmarks: 1\n"), rendered.out.constData());

        // Undone, the panel shows the old title again.
        QVERIFY(ran({"edit.undo"}));
        QCOMPARE(bookmarkTree()->topLevelItem(0)->text(0), QStringLiteral("Intro"));
    }

    void bookmarkTitlesComeFromTheSelection()
    {
        QVERIFY(m_window->openFile(m_bookmarked));
        DocumentView* view = m_window->currentView();
        // The page's text arrives some time after opening, and selecting before that would select
        // nothing.
        QTRY_VERIFY(!view->blocksOn(0).isEmpty());
        view->selectAll();
        const QString selected = view->selectedText();
        QVERIFY2(selected.size() >= 200, qPrintable(selected));
        // A marker: the title has to come from the selection, so this stored answer must still be
        // there afterwards.
        m_window->nextText = "unused";
        QVERIFY(ran({"bookmark.add"}));
        const QList<OutlineItem> outline = m_window->currentTab()->doc.outline;
        QCOMPARE(outline.size(), 2);
        // simplified turns the double space into one before the cut, and the first 80 characters
        // are all from the run of a's.
        QCOMPARE(outline.at(1).title, selected.simplified().left(80));
        QCOMPARE(outline.at(1).title.size(), 80);
        QCOMPARE(m_window->nextText, QStringLiteral("unused"));

        // With neither a selection nor a stored answer the title falls back to Untitled, so both
        // are cleared first.
        view->clearSelection();
        m_window->nextText.clear();
        QVERIFY(ran({"bookmark.add"}));
        QCOMPARE(m_window->currentTab()->doc.outline.value(2).title, QStringLiteral("Untitled"));

        m_window->currentTab()->isProtected = true;
        QCOMPARE(m_window->runStep("bookmark.add").sentence,
                 QStringLiteral("This file is in Protected View. Choose Enable editing first."));
        // Still the three from before: the refused step added nothing.
        QCOMPARE(m_window->currentTab()->doc.outline.size(), 3);
    }

    void bookmarkStepsMoveAndDelete()
    {
        QVERIFY(m_window->openFile(m_twoPages));
        QVERIFY(ran({"nexttext:A", "bookmark.add", "nexttext:B", "bookmark.add", "nexttext:C", "bookmark.add"}));
        const QByteArray out = windowSteps(*m_window, {"bmselect:A", "bmmove:child|B", "outline"});
        // Nested titles are indented by two spaces, and B is printed as open because it now holds
        // A.
        QVERIFY(out.endsWith("BM<<B|1|open>>\nBM<<  A|1|closed>>\nBM<<C|1|closed>>\n"));
        // Nowhere to go below itself, and no such bookmark.
        QVERIFY(ran({"bmselect:B"}));
        // A sits below B, so moving B under A would put it inside itself. The next lines try B
        // after B and a target that doesn't exist.
        QVERIFY(!m_window->runTestStep("bmmove:child|A"));
        QVERIFY(!m_window->runTestStep("bmmove:after|B"));
        QVERIFY(!m_window->runTestStep("bmmove:after|Z"));
        QVERIFY(!m_window->runTestStep("bmselect:Z"));
        // A is moved out from under B before B is deleted, which is why it is still in the list
        // after C.
        const QByteArray moved = windowSteps(*m_window, {"bmselect:A", "bmmove:after|C", "bmselect:B", "bmdelete", "outline"});
        QVERIFY(moved.endsWith("BM<<C|1|closed>>\nBM<<A|1|closed>>\n"));

        // Of two bookmarks of one title, a step names neither.
        QVERIFY(ran({"nexttext:C", "bookmark.add", "bmselect:A"}));
        for (const QString step : {"bmselect:C", "bmmove:child|C"}) {
            const MainWindow::StepResult result = m_window->runStep(step);
            QCOMPARE(result.outcome, MainWindow::StepResult::failed);
            QCOMPARE(result.sentence, QStringLiteral("2 bookmarks are called C."));
        }
        const QByteArray twins = windowSteps(*m_window, {"outline"});
        QVERIFY2(twins.count("BM<<C|") == 2, twins.constData());
    }

    // Opening or closing rows in the panel writes nothing by itself: the
    // open states of every bookmark travel with the next edit, in one write
    // and one undo step, and reach the saved file.
    void openedBookmarksTravelWithTheNextEdit()
    {
        TestPdf::Document document;
        document.pages = {TestPdf::Page{}, TestPdf::Page{}};
        for (int i = 1; i <= 6; ++i) {
            // Each chapter gets two children, since only a bookmark with children has an open
            // state to carry.
            document.outline.append(TestPdf::Bookmark{QStringLiteral("Chapter %1").arg(i), i % 2, false, false,
                                                      {{QStringLiteral("Part %1a").arg(i), 0},
                                                       {QStringLiteral("Part %1b").arg(i), 1}}});
        }
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("chapters.pdf"), TestPdf::build(document))));
        m_window->showPanel(1);
        QTreeWidget* tree = bookmarkTree();
        tree->expandAll();
        // Expanding rows in the tree has put nothing on the undo stack.
        QCOMPARE(m_window->currentTab()->undoStack->count(), 0);

        // Renames one child of the third chapter; the open states of all six chapters have to go
        // along with it.
        QVERIFY(ran({"bmselect:Part 3b", "bmrename:Renamed"}));
        QCOMPARE(m_window->currentTab()->undoStack->count(), 1);
        const QList<OutlineItem> outline = m_window->currentTab()->doc.outline;
        QCOMPARE(outline.size(), 6);
        for (const OutlineItem& chapter : outline) {
            QVERIFY2(chapter.open, qPrintable(chapter.title));
        }
        QCOMPARE(outline.at(2).children.at(1).title, QStringLiteral("Renamed"));
        // The tree is checked after the edit too, so a refill from the document must not fold the
        // rows again.
        QVERIFY(tree->topLevelItem(5)->isExpanded());

        const QString saved = m_dir.filePath("chapters-open.pdf");
        QVERIFY(ran({"saveas:" + saved}));
        int opened = 0;
        const QJsonObject objects = QpdfProgram::objects(saved);
        for (auto it = objects.begin(); it != objects.end(); ++it) {
            const QJsonObject dict = it.value().toObject().value("value").toObject();
            // In a PDF outline a positive /Count is the number of visible entries below an open
            // item. A closed chapter with the same two children would have -2.
            if (dict.value("/Title").toString().contains("Chapter") && dict.value("/Count").toInt() == 2) {
                ++opened;
            }
        }
        QCOMPARE(opened, 6);

        // One undo closes them all again.
        QVERIFY(ran({"edit.undo"}));
        for (const OutlineItem& chapter : m_window->currentTab()->doc.outline) {
            QVERIFY2(!chapter.open, qPrintable(chapter.title));
        }
    }

    void aBookmarkEditThatFailsShowsTheDocumentsOutline()
    {
        QVERIFY(m_window->openFile(m_deepOutline));
        m_window->showPanel(1);
        // Level 1 can be selected even though the outline is too deep to be written back; the
        // refusal belongs to the edit.
        QVERIFY(ran({"bmselect:Level 1"}));
        // The step fails, with the edit's sentence.
        CapturedOutput out(stdout);
        const MainWindow::StepResult renamed = m_window->runStep("bmrename:Renamed");
        QCOMPARE(renamed.outcome, MainWindow::StepResult::failed);
        QVERIFY2(renamed.sentence.startsWith("Rename bookmark didn't work: Couldn't change the bookmarks."),
                 qPrintable(renamed.sentence));
        const QByteArray printed = out.ownLines();
        QVERIFY2(printed.startsWith("NOTE<<Rename bookmark didn't work: Couldn't change the bookmarks. This document's "
                                    "bookmarks go deeper than 33 levels or number more than 20000, and those past "
                                    "that would be lost.>>"),
                 printed.constData());
        // The panel must go back to the title in the document and not keep the one that was
        // refused.
        QCOMPARE(bookmarkTree()->topLevelItem(0)->text(0), QStringLiteral("Level 1"));
        QCOMPARE(m_window->currentTab()->undoStack->count(), 0);
    }

    void anUndoneDestinationStaysUndone()
    {
        QVERIFY(m_window->openFile(m_bookmarked));
        const QString original = savedDestination(m_bookmarked);
        // An empty original would make the comparison after the rename meaningless.
        QVERIFY(!original.isEmpty());
        DocumentView* view = m_window->currentView();
        // Moves the view away from the bookmark's stored position, so that setDest has something
        // different to record.
        view->jumpToView(0, 300);
        // A new height on the same page leaves the outline's key as it was.
        QVERIFY(ran({"bmselect:Intro", "bookmark.setDest", "edit.undo", "bmselect:Intro", "bmrename:Preface"}));
        const QString renamed = m_dir.filePath("renamed.pdf");
        QVERIFY(ran({"saveas:" + renamed}));
        // A rename writes the outline out again. If the panel had kept the undone height, it would
        // come back here.
        QCOMPARE(savedDestination(renamed), original);

        QVERIFY(ran({"bmselect:Preface", "bookmark.setDest"}));
        const QString retargeted = m_dir.filePath("retargeted.pdf");
        QVERIFY(ran({"saveas:" + retargeted}));
        QVERIFY(!savedDestination(retargeted).isEmpty());
        // The counterpart to the first half: without an undo the same command does change the
        // saved destination, so the equality above means something.
        QVERIFY(savedDestination(retargeted) != original);
    }

    void retypedTextIsWrittenBack()
    {
        QVERIFY(m_window->openFile(m_twoPages));
        // The fields are the page, the words the paragraph starts with, and the new text. A second
        // note names the font that was used.
        const QByteArray out = windowSteps(*m_window, {"edittext:1|Page|Help page 1"});
        QCOMPARE(out, QByteArray("NOTE<<Edit text>>\nNOTE<<Text edited (in Helvetica).>>\n"));
        const MainWindow::StepResult nowhere = m_window->runStep("edittext:2|Nowhere|x");
        QCOMPARE(nowhere.outcome, MainWindow::StepResult::failed);
        QCOMPARE(nowhere.sentence, QStringLiteral("No paragraph starts with Nowhere"));
        // Unchanged text is no edit.
        const TextBlock block = m_window->currentTab()->engine->textBlocks(m_window->currentTab()->doc.docId, 0).value(0);
        // Called with the block's own text; it returns false and the undo count stays at the one
        // edit made so far.
        QVERIFY(!m_window->editTextBlock(m_window->currentTab(), block, block.text));
        QCOMPARE(m_window->currentTab()->undoStack->count(), 1);
        // Retyped as it reads already, the step has nothing to do and passes.
        QVERIFY(ran({"edittext:1|Help|Help page 1"}));
        QCOMPARE(m_window->currentTab()->undoStack->count(), 1);
        // The new text from a file, trimmed; a file that isn't there fails
        // the step rather than standing for no text.
        const QString typed = m_dir.filePath("typed.txt");
        // Used here as a plain file writer. The spaces and the line break around the words are
        // there to be trimmed.
        TestPdf::write(typed, "  Help page 2\n");
        QVERIFY(ran({"edittext:2|Page|@" + typed}));
        QCOMPARE(m_window->currentTab()->engine->textBlocks(m_window->currentTab()->doc.docId, 1).value(0).text,
                 QStringLiteral("Help page 2"));
        // Here the @ is in the field for the starting words. The message names the file without
        // its folder, and the undo count shows that nothing was edited.
        const MainWindow::StepResult missing = m_window->runStep("edittext:2|@" + m_dir.filePath("gone.txt") + "|x");
        QCOMPARE(missing.sentence, QStringLiteral("Couldn't find gone.txt."));
        QCOMPARE(m_window->currentTab()->undoStack->count(), 2);
        // Typed over in the editor and committed there; typed as it reads, no edit.
        QVERIFY(ran({"typetext:2|Help|Typed page 2", "typetext:2|Typed|Typed page 2"}));
        QCOMPARE(m_window->currentTab()->engine->textBlocks(m_window->currentTab()->doc.docId, 1).value(0).text,
                 QStringLiteral("Typed page 2"));
        // Three edits in all, one on page 1 and two on page 2; retyping the same words added none.
        QCOMPARE(m_window->currentTab()->undoStack->count(), 3);

        const QString retyped = m_dir.filePath("retyped.pdf");
        QVERIFY(ran({"saveas:" + retyped}));
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        // The checks in the window are done by now. Only the reading by an outside program is
        // skipped where it is not installed.
        if (pdftotext.isEmpty()) {
            QSKIP("pdftotext is not installed (scripts/setup.sh installs poppler-utils)");
        }
        QProcess process;
        // The "-" makes pdftotext write to standard output and not to a file beside the PDF.
        process.start(pdftotext, {retyped, QStringLiteral("-")});
        QVERIFY(process.waitForFinished(30000));
        const QByteArray text = process.readAllStandardOutput();
        QVERIFY2(text.contains("Help page 1"), text.constData());
    }

    void allToolsStepsClickTheCatalogue()
    {
        QVERIFY(m_window->openFile(m_twoPages));
        const QByteArray out = windowSteps(*m_window, {"alltoolslist"});
        const QByteArray list = out;
        QVERIFY2(list.contains("TOOL<<edit|"), list.constData());
        QVERIFY(list.contains("|on>>\n"));
        QVERIFY(!m_window->runTestStep("alltools:nosuchtool"));
        QVERIFY(ran({"alltools:edit"}));
        QVERIFY(!m_window->editBar->isHidden());
        // An entry that is not offered fails, saying so.
        const int off = list.indexOf("|off>>");
        // Which tools are unavailable depends on the running program, so the refusal is tested on
        // the first one found and left out if there is none.
        if (off >= 0) {
            // Searches back from "|off>>" to the start of its own line. The 6 is the length of
            // "TOOL<<", and the id runs from there to the next bar.
            const int start = list.lastIndexOf("TOOL<<", off) + 6;
            const QByteArray id = list.mid(start, list.indexOf('|', start) - start);
            const MainWindow::StepResult refused = m_window->runStep("alltools:" + QString::fromUtf8(id));
            QCOMPARE(refused.outcome, MainWindow::StepResult::failed);
            QCOMPARE(refused.sentence, "All tools: " + QString::fromUtf8(id) + " is not available");
        }
    }

    void linkShotSavesAPictureOfTheDialog()
    {
        QVERIFY(m_window->openFile(m_twoPages));
        const QString path = m_dir.filePath("link.png");
        // After the picture's path come the same fields as in nextlink: the kind, the address and
        // the visibility.
        QVERIFY(ran({"linkshot:" + path + "|web|example.org|visible"}));
        const QImage picture(path);
        QVERIFY(!picture.isNull());
        QVERIFY(picture.width() >= 560);
    }

    // handled tells whether the step belongs to the editing steps, result whether it worked. An
    // unknown step gives false for both, so a caller can tell it from an editing step that failed.
    void stepResults_data()
    {
        QTest::addColumn<bool>("withDocument");
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<bool>("result");
        QTest::newRow("text runs without a document") << false << "textruns:1" << true << false;
        QTest::newRow("text blocks without a document") << false << "textblocks:1" << true << false;
        QTest::newRow("a page that is no number fails, printing nothing") << true << "textblocks:x" << true << false;
        QTest::newRow("a page past the end fails, printing nothing") << true << "textruns:9" << true << false;
        QTest::newRow("a step of another area") << true << "pageinfo:1" << false << false;
        QTest::newRow("a misspelt step") << true << "textrun:1" << false << false;
        QTest::newRow("a link drag without a link") << true << "linkdrag:1|0|4|10,10" << true << false;
        QTest::newRow("text shown that no block holds") << true << "textshow:1|Nowhere" << true << false;
        QTest::newRow("links without a document") << false << "links:1" << true << false;
        // An empty list is a success; it is the missing document in the row before that makes the
        // step fail. The outline rows below follow the same rule.
        QTest::newRow("links of a page without any") << true << "links:1" << true << true;
        QTest::newRow("a click on no link") << true << "linkclick:1|5" << true << false;
        QTest::newRow("a link box without a view") << false << "linkrect:1|1,1,9,9" << true << false;
        QTest::newRow("an outline without bookmarks") << true << "outline" << true << true;
        QTest::newRow("an outline without a document") << false << "outline" << true << false;
        QTest::newRow("a rename without a bookmark") << true << "bmrename:x" << true << false;
        // Steps are matched by their whole name, so one that merely begins with "outline" is not
        // taken.
        QTest::newRow("outline is a whole step") << true << "outlines" << false << false;
        // Storing an answer touches no document, so it works before one is open.
        QTest::newRow("a pending link answer") << false << "nextlink:web|x|" << true << true;
    }
    void stepResults()
    {
        QFETCH(bool, withDocument);
        QFETCH(QString, step);
        if (withDocument) {
            QVERIFY(m_window->openFile(m_doc));
        }
        CapturedOutput out(stdout);
        bool handled = false;
        // The call fills in handled, so this line has to come before the check of it.
        QTEST(m_window->runEditTestStep(step, &handled), "result");
        QTEST(handled, "handled");
        // In these rows a handled step prints nothing, even when it fails or has an empty list to
        // show.
        if (handled) {
            QCOMPARE(out.text(), QByteArray());
        }
    }

    void syncOutlineTakesOnlyAChangedOutline_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("childMoved");
        QTest::addColumn<bool>("taken");
        QTest::newRow("same titles, pages and nesting") << "Intro" << 0 << false << false;
        QTest::newRow("a title changed") << "Preface" << 0 << false << true;
        QTest::newRow("a page changed") << "Intro" << 1 << false << true;
        QTest::newRow("a child moved up a level") << "Intro" << 0 << true << true;
    }
    void syncOutlineTakesOnlyAChangedOutline()
    {
        QFETCH(QString, title);
        QFETCH(int, page);
        QFETCH(bool, childMoved);
        QFETCH(bool, taken);
        QVERIFY(m_window->openFile(m_doc));
        DocumentTab* tab = m_window->currentTab();
        // The fields are the title, the page from 0, and the children.
        OutlineItem child{"Part", 0, {}, {}};
        OutlineItem top{"Intro", 0, {child}, {}};
        tab->doc.outline = {top};

        // A copy of the tab's own information, so the document id matches and the outline is the
        // only difference.
        DocInfo info = tab->doc;
        OutlineItem edited{title, page, {child}, {}};
        // Open flags and destination heights are not part of the comparison.
        edited.open = true;
        edited.top = 12;
        info.outline = {edited};
        // The titles, pages and reading order stay the same and only the nesting changes, so a
        // comparison that ignored levels would miss it.
        if (childMoved) {
            info.outline.first().children.clear();
            info.outline.append(child);
        }
        m_window->syncOutline(tab, info);
        // The tab's own outline stays (open flag and all) unless it changed.
        QCOMPARE(tab->doc.outline.first().open, taken);
        // The keys agree in both cases: either the outline was taken over, or it was left alone
        // because its key was the same already.
        QCOMPARE(outlineKey(tab->doc.outline), outlineKey(info.outline));

        // Information with a document id of 0 must not empty the outline that the tab has.
        info.docId = 0;
        info.outline.clear();
        m_window->syncOutline(tab, info);
        QVERIFY(!tab->doc.outline.isEmpty());
    }
};

QUORVALE_TEST(EditingCommandsTest)
#include "EditingCommandsTest.moc"
