/*
 * Drives a real main window, and in one test the built program as a child process, to check how
 * comments get into the panel and how selections and requests come out of it. Before each test a
 * new window opens a four-page PDF. Notes are added straight through the engine, so the panel
 * learns of them when it is shown or refreshed. Listing can finish after the call that starts it,
 * so tests that show the panel directly wait before reading it. Scripted steps return false when
 * refused.
 */
#include "BuildTree.h"
#include "ProgramRun.h"
#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "CommentFixtures.h"
#include "CommentsPanel.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "TestModeScope.h"
#include "TestPdf.h"

#include <QHash>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace {

// Pages count from 0 here and from 1 in the panel's headers, so a note on page 1 is listed under
// Page 2. The subject matters to the window, which leaves out notes whose subject is Fill & Sign.
AnnotSpec commandsNote(int page, const QString& contents, const QString& subject = {})
{
    AnnotSpec spec;
    spec.subtype = AnnotSubtype::Text;
    spec.page = page;
    spec.rect = QRectF(40, 40, 18, 18);
    spec.contents = contents;
    spec.subject = subject;
    return spec;
}

} // namespace

// The window's side of the Comments panel: what it installs and when, the
// panel's jumps and the page view's clicks, and the panel's scripted steps.
class CommentsPanelCommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestModeScope> m_testRun;
    QString m_threads;
    QString m_four;
    std::unique_ptr<MainWindow> m_window;
    DocumentTab* m_tab = nullptr;

    CommentsPanel* panel() const { return m_window->commentsPanel; }
    // Writes to the engine without telling the window, so a list already shown stays as it was.
    // Returns the new annotation's name, or an empty string when the engine refuses.
    QString addNote(int page, const QString& contents, const QString& subject = {})
    {
        const EditResult result = m_tab->engine->addAnnot(m_tab->doc.docId, commandsNote(page, contents, subject));
        return result.ok ? result.names.value(0) : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testRun = std::make_unique<TestModeScope>(m_dir);
        m_threads = TestPdf::write(m_dir.filePath("threads.pdf"), CommentFixtures::threadsPdf());
        m_four = TestPdf::write(m_dir.filePath("four.pdf"), TestPdf::pages(4));
    }
    void cleanupTestCase() { m_testRun.reset(); }

    void init()
    {
        m_window = CommentFixtures::shownWindow(1400);
        QVERIFY(m_window->openFile(m_four));
        m_tab = m_window->currentTab();
        QVERIFY(m_tab);
    }
    void cleanup()
    {
        m_tab = nullptr;
        m_window.reset();
    }

    // The last step is refused, since Color with a capital is not a filter kind the panel takes,
    // and the run ends with code 4. The list printed by the step before it must still be complete.
    void theScriptedRunListsTheThreads()
    {
        QProcessEnvironment env = ProgramRun::environment(m_dir.path());
        // The listing holds characters outside ASCII, such as the check mark, which are decoded as
        // UTF-8 below.
        env.insert("LANG", "C.UTF-8");
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(BuildTree::program(),
                      {"--screenshot", m_threads, m_dir.filePath("o.png"), "comments", "cmtlist",
                       "cmtfilter:Color=red"});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 4);
        QStringList listed;
        for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split('\n')) {
            if (line.startsWith("CMT ")) {
                listed.append(line);
            }
        }
        // A header counts threads, not annotations: Page 1 has two although Dana's note also
        // carries two replies. The last field stays empty for a thread with neither status, mark
        // nor replies.
        QCOMPARE(listed, (QStringList{
                             "CMT [Page 1 (2)]",
                             "CMT   Sticky Note  ·  Dana | Budget looks high | Status: Accepted  ·  ✓ Marked  ·  2 replies",
                             "CMT     Eve replied: Agreed",
                             "CMT     Finn replied: Fixed in v2",
                             "CMT   Highlight  ·  Eve | Key figure | ",
                             "CMT [Page 3 (1)]",
                             "CMT   Rectangle  ·  (no author) | Check the margin | ",
                         }));
    }

    void theStepsDriveThePanel_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("lastResult");
        QTest::addColumn<QString>("selected");

        QTest::newRow("search, sort and select") << QStringList{"cmtsearch:second", "cmtsort:date", "cmtselect:1"}
                                                 << true << "second";
        // Two notes are listed, so 3 is one too many; numbers start at 1, which makes 0 invalid as
        // well.
        QTest::newRow("select past the last card") << QStringList{"cmtselect:3"} << false << "";
        QTest::newRow("select 0") << QStringList{"cmtselect:0"} << false << "";
        QTest::newRow("a filter of an unknown kind") << QStringList{"cmtfilter:Color=red"} << false << "";
        // After the clear both notes are listed, by page, so card 2 is the one called second.
        QTest::newRow("a filter, then clear")
            << QStringList{"cmtfilter:type=Sticky Note", "cmtfilter:clear", "cmtselect:2"} << true << "second";
    }

    void theStepsDriveThePanel()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, lastResult);
        QFETCH(QString, selected);
        // A name looked up under an empty key comes back empty, which is what the panel gives when
        // nothing is selected. The rows that expect no selection rely on that.
        const QHash<QString, QString> names{{"first", addNote(0, "first")}, {"second", addNote(2, "second")}};
        QVERIFY(m_window->runTestStep("comments"));
        QVERIFY(m_window->commentsPanelShown());
        bool result = false;
        for (const QString& step : std::as_const(steps)) {
            result = m_window->runTestStep(step);
        }
        QCOMPARE(result, lastResult);
        QCOMPARE(panel()->selectedComment(nullptr), names.value(selected));
    }

    void selectedCommentsAskForRepliesStatusesAndMarks()
    {
        const QString name = addNote(1, "note");
        QVERIFY(m_window->runTestStep("comments"));
        QSignalSpy replies(panel(), &CommentsPanel::replyRequested);
        QSignalSpy states(panel(), &CommentsPanel::statusRequested);
        // Without a selected comment, or without text, nothing is asked.
        QVERIFY(!m_window->runTestStep("cmtreply:nobody selected"));
        QVERIFY(!m_window->runTestStep("cmtstatus:Accepted"));
        QVERIFY(!m_window->runTestStep("cmtmark"));
        QVERIFY(m_window->runTestStep("cmtselect:1"));
        QVERIFY(!m_window->runTestStep("cmtreply:"));
        // The step passes the text on with its spaces, unlike the panel's reply box, which trims
        // what is typed.
        QVERIFY(m_window->runTestStep("cmtreply: as typed "));
        QVERIFY(m_window->runTestStep("cmtstatus:Rejected"));
        QVERIFY(m_window->runTestStep("cmtmark"));
        QCOMPARE(replies.size(), 1);
        QCOMPARE(replies.at(0), (QVariantList{1, name, " as typed "}));
        // Marks travel by the same signal as statuses and differ by the last argument, the state
        // model: Review for a status, Marked for a mark.
        QCOMPARE(states.size(), 2);
        QCOMPARE(states.at(0), (QVariantList{1, name, "Rejected", "Review"}));
        QCOMPARE(states.at(1), (QVariantList{1, name, "Marked", "Marked"}));
    }

    void fillAndSignMarksAndEmptyPagesAreLeftOut()
    {
        addNote(1, "kept");
        addNote(1, "typed", "Fill & Sign");
        addNote(3, "typed", "Fill & Sign");
        const QMap<int, QList<AnnotInfo>> byPage = m_window->commentsByPage(m_tab);
        // The fourth page holds nothing but a Fill & Sign note, so it has no key at all rather
        // than an empty list.
        QCOMPARE(byPage.keys(), QList<int>{1});
        QCOMPARE(byPage.value(1).size(), 1);
        QCOMPARE(byPage.value(1).at(0).contents, QStringLiteral("kept"));
        QVERIFY(m_window->commentsByPage(nullptr).isEmpty());
    }

    // Changed pages are refilled together, once, however many there are.
    void changedPagesAreRefilledOnce()
    {
        // The panel is listed while the document has no comments, so the notes added next are
        // unknown to it until the refresh.
        m_window->showPanel(3);
        m_window->waitForComments();
        addNote(1, "on two");
        addNote(3, "on four");
        addNote(2, "on three");
        // What the panel listed each time it began to list again.
        QStringList before;
        CommentsPanel* listing = panel();
        const QMetaObject::Connection watch =
            connect(listing->findChild<QTreeWidget*>("commentTree")->model(), &QAbstractItemModel::modelAboutToBeReset,
                    this, [listing, &before] { before.append(listing->lines().join(' ')); });
        // Page 3 is given twice and the pages are out of order; the refill must cope with both.
        m_window->refreshCommentPages(m_tab, {3, 1, 3});
        // The lambda holds a reference to a local list, so the connection ends before the list
        // does.
        disconnect(watch);
        // One entry means one reset, and its being empty means no page had been filled before it.
        // A reset for each page would have added a second entry holding the first page's lines.
        QCOMPARE(before, QStringList{QString()});
        // Page 3's comment was not among the pages refilled.
        QCOMPARE(panel()->lines().size(), 4);
        QCOMPARE(panel()->lines().at(0), QStringLiteral("[Page 2 (1)]"));
        QCOMPARE(panel()->lines().at(2), QStringLiteral("[Page 4 (1)]"));
    }

    void aHiddenPanelIsReloadedWholeWhenShown()
    {
        m_window->showPanel(3);
        m_window->waitForComments();
        m_window->showPanel(0);
        addNote(1, "added meanwhile");
        // While another panel is in front the refresh does not list the page. It empties the list
        // and sets commentsDocId to 0, so the next showing loads the document's comments again.
        m_window->refreshCommentPages(m_tab, {1});
        QVERIFY(panel()->lines().isEmpty());
        QCOMPARE(m_window->commentsDocId, 0);
        m_window->showPanel(3);
        m_window->waitForComments();
        QCOMPARE(panel()->lines().value(0), QStringLiteral("[Page 2 (1)]"));
        QCOMPARE(m_window->commentsDocId, m_tab->doc.docId);
        // A step that lists while another panel is shown lists what it has.
        m_window->showPanel(0);
        addNote(2, "not seen");
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("cmtlist"));
        QVERIFY(out.text().startsWith("CMT [Page 2 (1)]\n"));
        QVERIFY(!out.text().contains("not seen"));
    }

    void thePanelFollowsTheCurrentTabAndPageEdits()
    {
        addNote(0, "in four");
        m_window->showPanel(3);
        m_window->waitForComments();
        QCOMPARE(panel()->lines().value(0), QStringLiteral("[Page 1 (1)]"));
        QVERIFY(m_window->openFile(m_threads));
        m_window->waitForComments();
        QCOMPARE(panel()->lines().value(0), QStringLiteral("[Page 1 (2)]"));
        // Index 0 is the Home tab. The text changes at once, with nothing to wait for.
        m_window->findChild<QTabWidget*>("tabs")->setCurrentIndex(0);
        QCOMPARE(panel()->findChild<QLabel*>("Muted")->text(), QStringLiteral("No document open"));
        m_window->findChild<QTabWidget*>("tabs")->setCurrentWidget(m_tab);
        m_window->waitForComments();
        QCOMPARE(panel()->lines().value(0), QStringLiteral("[Page 1 (1)]"));
        // The new page goes in front, moving the commented page from 1 to 2; the panel must list
        // it under its new number.
        m_window->insertBlankPage(0);
        m_window->waitForComments();
        QCOMPARE(panel()->lines().value(0), QStringLiteral("[Page 2 (1)]"));
    }

    void closingATabLeavesNoCommentsOfIt_data()
    {
        QTest::addColumn<bool>("another"); // a second tab stays open
        QTest::newRow("the last tab") << false;
        QTest::newRow("a tab beside another") << true;
    }
    void closingATabLeavesNoCommentsOfIt()
    {
        QFETCH(bool, another);
        auto* tabs = m_window->findChild<QTabWidget*>("tabs");
        if (another) {
            QVERIFY(m_window->openFile(m_threads));
            tabs->setCurrentWidget(m_tab);
        }
        const QString name = addNote(1, "closed with its tab");
        m_window->showPanel(3);
        m_window->waitForComments();
        QVERIFY(panel()->selectCommentAt(1));
        QCOMPARE(panel()->selectedComment(nullptr), name);
        m_window->closeTab(tabs->indexOf(m_tab));
        m_tab = nullptr;
        m_window->waitForComments();
        // The panel shows the document now current, or nothing on the Home tab.
        QVERIFY(!panel()->lines().join('\n').contains("closed with its tab"));
        QCOMPARE(panel()->selectedComment(nullptr), QString());
        if (another) {
            QCOMPARE(panel()->lines().value(0), QStringLiteral("[Page 1 (2)]"));
        } else {
            QVERIFY(panel()->lines().isEmpty());
            QCOMPARE(panel()->findChild<QLabel*>("Muted")->text(), QStringLiteral("No document open"));
        }
    }

    void selectionsTravelBetweenThePanelAndTheView()
    {
        const QString name = addNote(2, "look here");
        DocumentView* view = m_window->currentView();
        // Nothing is listed before the panel is first shown, so the click finds no card to select.
        emit view->annotClicked(2, name);
        QCOMPARE(panel()->selectedComment(nullptr), QString());

        m_window->showPanel(3);

        m_window->waitForComments();
        QSignalSpy jumps(panel(), &CommentsPanel::jumpTo);
        emit view->annotClicked(2, name);
        QCOMPARE(panel()->selectedComment(nullptr), name);
        // A selection that came from the view must not send the view jumping back to it.
        QCOMPARE(jumps.size(), 0);

        QVERIFY(m_window->runTestStep("cmtselect:1"));
        int page = -1;
        QCOMPARE(view->selectedAnnot(&page), name);
        QCOMPARE(page, 2);
    }
};

QUORVALE_TEST(CommentsPanelCommandsTest)
#include "CommentsPanelCommandsTest.moc"
