/*
 * Drives the page organiser of a document tab through the main window and checks that page order,
 * page sizes, selection and the organize action stay in step. Changes come in by direct calls, by
 * signals emitted from the organiser or by scripted steps, and the outcome is read back from the
 * tab, from captured stdout or from a saved file. The ten-page PDF is written once, while a new
 * window serves each test, so no tab or selection carries over. Page indices in calls count from
 * 0; page texts and the orgselect step count from 1.
 */
#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "MainWindow.h"
#include "OrganizeView.h"
#include "PagesFixture.h"
#include "TestModeScope.h"
#include "TestPdf.h"

#include <QAction>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using PagesFixture::pageTexts;

namespace {

// Turns zero-based page indices into the texts that pageTexts should report. A negative index
// stands for an inserted blank page and gives an empty text: {1, -1} becomes "Page 2" and "".
QStringList organizerTen(QList<int> order)
{
    QStringList texts;
    for (int page : order) {
        texts.append(page < 0 ? QString() : QStringLiteral("Page %1").arg(page + 1));
    }
    return texts;
}

} // namespace

// The organiser of a tab wired to the window: the pages the page commands act
// on, the switch between page view and organiser, and the scripted steps.
class OrganizerCommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Built from m_dir, so it is made once the directory has proved valid and is reset in
    // cleanupTestCase, before the directory goes.
    std::unique_ptr<TestModeScope> m_testRun;
    QString m_ten;
    std::unique_ptr<MainWindow> m_window;

    DocumentTab* openTen() { return m_window->openFile(m_ten) ? m_window->currentTab() : nullptr; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testRun = std::make_unique<TestModeScope>(m_dir);
        m_ten = TestPdf::write(m_dir.filePath("ten.pdf"), TestPdf::pages(10));
    }
    void cleanupTestCase() { m_testRun.reset(); }

    void init() { m_window = std::make_unique<MainWindow>(); }
    void cleanup() { m_window.reset(); }

    void insertBlankGoesAfterTheTargetPages_data()
    {
        QTest::addColumn<bool>("organizing");
        QTest::addColumn<QList<int>>("selected");
        // Index where the blank page should land: one past the last target page. Selected pages 1
        // and 5 give 6; with no selection the current page 3 gives 4.
        QTest::addColumn<int>("at");
        QTest::newRow("page view on page 3") << false << QList<int>{} << 4;
        QTest::newRow("organiser with pages 1 and 5 selected") << true << QList<int>{1, 5} << 6;
        QTest::newRow("organiser with nothing selected") << true << QList<int>{} << 4;
    }
    void insertBlankGoesAfterTheTargetPages()
    {
        QFETCH(bool, organizing);
        QFETCH(QList<int>, selected);
        QFETCH(int, at);
        DocumentTab* tab = openTen();
        QVERIFY(tab);
        tab->view->goToPage(3);
        QCOMPARE(tab->view->currentPage, 3);
        if (organizing) {
            m_window->setOrganizeMode(true);
            // Opening the organiser selects the current page, so the row with no selection has to
            // clear that first to reach the fallback to the current page.
            tab->organizer->selectPages(selected);
        }
        QVERIFY(m_window->runTestStep("pages.insertBlank"));
        QList<int> order{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        order.insert(at, -1);
        QCOMPARE(pageTexts(tab), organizerTen(order));
        QCOMPARE(tab->isOrganizing(), organizing);
        if (organizing) {
            // The organiser shows the new state with the new page selected.
            QCOMPARE(tab->organizer->pageCount(), 11);
            QCOMPARE(tab->organizer->selectedPages(), QList<int>{at});
        }
    }

    void organizingFollowsTheActionAndSelectsTheCurrentPage()
    {
        DocumentTab* tab = openTen();
        QVERIFY(tab);
        tab->view->goToPage(2);
        QAction* organize = m_window->action("pages.organize");
        QVERIFY(m_window->runTestStep("pages.organize"));
        QVERIFY(tab->isOrganizing());
        QVERIFY(organize->isChecked());
        QCOMPARE(tab->organizer->pageCount(), 10);
        QCOMPARE(tab->organizer->selectedPages(), QList<int>{2});
        QCOMPARE(m_window->selectedPages(tab), QList<int>{2});
        QVERIFY(m_window->runTestStep("pages.organize"));
        QVERIFY(!tab->isOrganizing());
        QVERIFY(!organize->isChecked());
        QCOMPARE(tab->focusProxy(), tab->activeView);
    }

    void closingAndOpeningAPageLeaveTheOrganiser()
    {
        DocumentTab* tab = openTen();
        QVERIFY(tab);
        m_window->setOrganizeMode(true);
        // Emitted by the test in place of user input, so what is checked is the window's own
        // response to the signal.
        emit tab->organizer->closeRequested();
        QVERIFY(!tab->isOrganizing());
        QVERIFY(!m_window->action("pages.organize")->isChecked());

        m_window->setOrganizeMode(true);
        emit tab->organizer->pageOpened(6);
        QVERIFY(!tab->isOrganizing());
        QVERIFY(!m_window->action("pages.organize")->isChecked());
        QCOMPARE(tab->view->currentPage, 6);
        // The jump can be gone back from.
        tab->view->goBack();
        QCOMPARE(tab->view->currentPage, 0);
    }

    void theHomeTabHasNoOrganiser()
    {
        CapturedOutput out(stdout);
        const MainWindow::StepResult organize = m_window->runStep("pages.organize");
        QCOMPARE(organize.outcome, MainWindow::StepResult::failed);
        QCOMPARE(organize.sentence, QStringLiteral("No document is open."));
        // With no document open the call must leave the action unchecked, or it would show a mode
        // that no tab is in.
        m_window->setOrganizeMode(true);
        QVERIFY(!m_window->runTestStep("orgselect:1"));
        QVERIFY(!m_window->runTestStep("orgmove:0"));
        QCOMPARE(out.text(), QByteArray());
        QVERIFY(!m_window->action("pages.organize")->isChecked());
    }

    void theAllToolsEntryOpensTheOrganiser()
    {
        DocumentTab* tab = openTen();
        QVERIFY(tab);
        m_window->openTool("organize");
        QVERIFY(tab->isOrganizing());
    }

    void organiserRequestsRunThePageCommandsOnTheirPages()
    {
        DocumentTab* tab = openTen();
        QVERIFY(tab);
        m_window->setOrganizeMode(true);
        tab->organizer->selectPages({2, 3});
        CapturedOutput out(stdout);
        emit tab->organizer->rotateRequested(tab->organizer->selectedPages(), 1);
        // A quarter turn swaps 612 x 792 to 792 x 612. Page 4 lies just outside the selection and
        // shows that the turn stopped there.
        QCOMPARE(tab->doc.pageSizes.at(2), QSizeF(792, 612));
        QCOMPARE(tab->doc.pageSizes.at(4), QSizeF(612, 792));
        // The organiser took the new state and kept its selection.
        QCOMPARE(tab->organizer->docInfo().pageSizes.at(3), QSizeF(792, 612));
        QCOMPARE(tab->organizer->selectedPages(), QList<int>({2, 3}));

        // A drop on the left half of page 0 moves them to the front, selected.
        tab->organizer->dropAt(0, false);
        QCOMPARE(pageTexts(tab), organizerTen({2, 3, 0, 1, 4, 5, 6, 7, 8, 9}));
        QCOMPARE(tab->organizer->selectedPages(), QList<int>({0, 1}));
        QCOMPARE(out.text(), QByteArray("NOTE<<Rotate 2 pages>>\nNOTE<<Move 2 pages>>\n"));
        QVERIFY(tab->isOrganizing());
    }

    void anEditOfPageContentRebuildsTheOrganiser()
    {
        DocumentTab* tab = openTen();
        QVERIFY(tab);
        m_window->setOrganizeMode(true);
        // The edit result below carries the tab's own unchanged info, so only changedPages tells
        // that page 1 differs. A higher ticket number afterwards is the sign that the organiser
        // was rebuilt.
        const quint64 before = tab->organizer->oldestTicket();
        PdfEngine::EditResult result;
        result.ok = true;
        result.info = tab->doc;
        result.changedPages = {1};
        m_window->applyEditResult(tab, result, "Change");
        QVERIFY(tab->organizer->oldestTicket() > before);
    }

    void scriptedStepsSelectMoveInsertAndRotate()
    {
        DocumentTab* tab = openTen();
        QVERIFY(tab);
        // Before an orgselect step has run, orgmove must be refused.
        QVERIFY(!m_window->runTestStep("orgmove:1"));
        const QString saved = m_dir.filePath("organized.pdf");
        CapturedOutput out(stdout);
        // Moving pages 1 and 10 puts them behind three others: 2, 3, 4, 1, 10, 5 and so on. Later
        // steps count positions in this new order: the blank page follows position 6, right after
        // Page 5, and the rotation turns positions 2 and 3, which now hold Page 3 and Page 4.
        for (const QString& step :
             QStringList{"orgselect:1,10", "orgmove:3", "pagetext", "orgselect:2,6", "pages.insertBlank",
                         "orgselect:2,3", "pages.rotateCw", "saveas:" + saved}) {
            QVERIFY2(m_window->runTestStep(step), qPrintable(step));
        }
        QCOMPARE(
            out.text(),
            QByteArray("NOTE<<Move 2 pages>>\n"
                       "PAGES<<10: Page 2 | Page 3 | Page 4 | Page 1 | Page 10 | Page 5 | Page 6 | Page 7 | "
                       "Page 8 | Page 9>>\n"
                       "NOTE<<Insert blank page>>\nNOTE<<Rotate 2 pages>>\nNOTE<<Saved ") +
                saved.toUtf8() + ">>\n");
        PdfEngine* engine = PagesFixture::engine(*m_window);
        QCOMPARE(PagesFixture::fileTexts(engine, saved), organizerTen({1, 2, 3, 0, 9, 4, -1, 5, 6, 7, 8}));
        // Opened through the window's own engine, so the id is closed again once the sizes are
        // copied out.
        const int docId = engine->open(saved, {}).docId;
        const QList<QSizeF> sizes = engine->info(docId).pageSizes;
        engine->close(docId);
        for (int page = 0; page < 11; ++page) {
            QCOMPARE(sizes.at(page), page == 1 || page == 2 ? QSizeF(792, 612) : QSizeF(612, 792));
        }
    }
};

// The .moc include below is needed because a class with Q_OBJECT is defined in this .cpp file and
// not in a header.
QUORVALE_TEST(OrganizerCommandsTest)
#include "OrganizerCommandsTest.moc"
