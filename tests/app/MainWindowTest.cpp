/*
 * Drives a real main window through its public calls and actions, then checks what it shows: tabs,
 * title, page field, page count and the state of the undo and close actions. The PDFs are written
 * once into a temporary folder, while a fresh window is made before every test function and data
 * row and destroyed after it. Tests reach the tab widget and the engine by searching the window's
 * children, so those pointers are good only while that window lives. Index 0 is the home tab,
 * which makes the first opened document tab 1. Two tests destroy the prepared window first,
 * because they need a different window type or an engine count that starts without it.
 */
#include "TestRegistry.h"

#include "DocumentTab.h"
#include "DocumentView.h"
#include "EditCommand.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "Prefs.h"
#include "TestPdf.h"
#include "program/App.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>
#include <QUrl>

#include <memory>

namespace {

// Counts this process's engine threads by their name; other threads (the
// desktop bus, Qt's pools) come and go on their own schedule.
int windowTestThreadCount()
{
    // Linux lists one folder per thread here. Where the path doesn't exist the list is empty and
    // the count is 0.
    const QDir tasks(QStringLiteral("/proc/self/task"));
    int count = 0;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        // The kernel ends the name with a newline, hence the trimming. A thread that ended after
        // the listing no longer opens and is skipped.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "pdf-engine") {
            ++count;
        }
    }
    return count;
}

// Hands drag-and-drop events to the window's handlers, as a real drag over the
// window does.
class WindowTestDropTarget : public MainWindow
{
public:
    using MainWindow::dragEnterEvent;
    using MainWindow::dropEvent;
};

// Makes a command that changes no document: both of its functions return a default result. Only
// its text and its place on the undo stack matter, and the stack it is pushed to owns it.
EditCommand* windowTestCommand(const QString& text)
{
    return new EditCommand(
        text, [] { return PdfEngine::EditResult{}; }, [] { return PdfEngine::EditResult{}; }, {});
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_three;
    QString m_one;
    // Three pages labelled i, ii, 1.
    QString m_labelled;
    std::unique_ptr<MainWindow> m_window;

    // Looked up on each call rather than kept, since a test may replace the window midway.
    QTabWidget* tabs() const { return m_window->findChild<QTabWidget*>("tabs"); }
    PdfEngine* engine() const { return m_window->findChild<PdfEngine*>(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_three = TestPdf::write(m_dir.filePath("three-pages.pdf"), TestPdf::pages(3));
        m_one = TestPdf::write(m_dir.filePath("one-page.pdf"), TestPdf::pages(1));
        // The keys of /Nums are zero-based page indexes: from 0 on lowercase Roman numerals, from
        // 2 on decimals that start again at 1. Pages 0, 1 and 2 thus become i, ii and 1.
        m_labelled =
            TestPdf::write(m_dir.filePath("labelled.pdf"),
                           TestPdf::build(QList<TestPdf::Page>(3),
                                          "<< /PageLabels << /Nums [0 << /S /r >> 2 << /S /D >>] >> >>"));
    }

    void init() { m_window = std::make_unique<MainWindow>(); }
    void cleanup()
    {
        m_window.reset();
        // The page indicator test stores false in one of its rows, and both the stored setting and
        // the program's flag outlive the window. They are put back here because cleanup also runs
        // after a failed test.
        Prefs::setValue(Prefs::pageDisplay::useLogicalPageNumbers, true);
        App::useLogicalPageNumbers = true;
    }

    void startsOnTheHomeTabWithNothingToShow()
    {
        QCOMPARE(tabs()->count(), 1);
        QCOMPARE(tabs()->currentIndex(), 0);
        QVERIFY(!m_window->currentTab());
        QVERIFY(!m_window->currentView());
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Quorvale"));
        QCOMPARE(m_window->pageCountLabel->text(), QStringLiteral("/ 0"));
        QVERIFY(m_window->pageField->text().isEmpty());
        QVERIFY(!m_window->findChild<QWidget*>("statusControls")->isEnabled());
        // No button on either side means the home tab offers nothing to close it with.
        QVERIFY(!tabs()->tabBar()->tabButton(0, QTabBar::LeftSide));
        QVERIFY(!tabs()->tabBar()->tabButton(0, QTabBar::RightSide));
        QVERIFY(m_window->railActions.at(0)->isChecked());
        QVERIFY(!m_window->action("file.close")->isEnabled());
        QVERIFY(!m_window->action("edit.undo")->isEnabled());
        QCOMPARE(m_window->action("edit.undo")->text(), QStringLiteral("Undo"));
        // An unknown name gives null, so a misspelt name in the other tests would be a null
        // dereference, not a failed check.
        QVERIFY(!m_window->action("no.such"));
    }

    void openingShowsTheDocumentInANewCurrentTab()
    {
        QVERIFY(m_window->openFile(m_three));
        QCOMPARE(tabs()->count(), 2);
        QCOMPARE(tabs()->currentIndex(), 1);
        QCOMPARE(m_window->currentView()->docId(), m_window->currentTab()->doc.docId);
        QCOMPARE(m_window->windowTitle(), QStringLiteral("three-pages.pdf - Quorvale"));
        QCOMPARE(tabs()->tabText(1), QStringLiteral("three-pages.pdf"));
        QCOMPARE(tabs()->tabToolTip(1), m_three);
        QCOMPARE(m_window->pageCountLabel->text(), QStringLiteral("/ 3"));
        QCOMPARE(m_window->pageField->text(), QStringLiteral("1"));
        QVERIFY(m_window->findChild<QWidget*>("statusControls")->isEnabled());
        QVERIFY(m_window->action("file.close")->isEnabled());
    }

    void anAmpersandInTheFileNameIsShownAsItIs()
    {
        const QString path = m_dir.filePath("Q&A.pdf");
        // QFile::copy never overwrites, so this name must not be used by another test in the same
        // folder.
        QVERIFY(QFile::copy(m_one, path));
        QVERIFY(m_window->openFile(path));
        // "&&" is the tab bar's literal "&", not a shortcut mark.
        QCOMPARE(tabs()->tabText(1), QStringLiteral("Q&&A.pdf"));
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Q&A.pdf - Quorvale"));
    }

    void openingAnOpenFileAgainOnlySwitchesToItsTab()
    {
        QVERIFY(m_window->openFile(m_three));
        QVERIFY(m_window->openFile(m_one));
        QCOMPARE(tabs()->currentIndex(), 2);
        // Another spelling of the same file.
        QVERIFY(m_window->openFile(m_dir.path() + "/./three-pages.pdf"));
        // Still home plus two documents, and the engine holds two: the second spelling opened
        // nothing.
        QCOMPARE(tabs()->count(), 3);
        QCOMPARE(tabs()->currentIndex(), 1);
        QCOMPARE(engine()->openDocumentCount(), 2);
    }

    void pageIndicatorNamesLabelledPagesWithTheirPlace_data()
    {
        QTest::addColumn<bool>("labelled");
        QTest::addColumn<bool>("logical");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("count");
        QTest::newRow("labels shown") << true << true << "ii"
                                      << "(2 of 3)";
        QTest::newRow("labels not wanted") << true << false << "2"
                                           << "/ 3";
        QTest::newRow("document without labels") << false << true << "2"
                                                 << "/ 3";
    }
    void pageIndicatorNamesLabelledPagesWithTheirPlace()
    {
        QFETCH(bool, labelled);
        QFETCH(bool, logical);
        // The setting has to be stored before applyPreferences, and both come before the file is
        // opened.
        Prefs::setValue(Prefs::pageDisplay::useLogicalPageNumbers, logical);
        m_window->applyPreferences();
        QVERIFY(m_window->openFile(labelled ? m_labelled : m_three));
        // Page indexes are zero-based: 1 is the second page, labelled ii and shown as "(2 of 3)".
        m_window->currentView()->goToPage(1);
        QTEST(m_window->pageField->text(), "field");
        QTEST(m_window->pageCountLabel->text(), "count");
    }

    void pageFieldGoesToTheTypedPage_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("field");
        // Spaces around the label and its case don't count: " II " finds ii, page index 1.
        QTest::newRow("a label") << " II " << 1 << "ii";
        // No label reads 3 (they are i, ii and 1), so it is taken as the third page, index 2, and
        // the field then shows that page's label, 1.
        QTest::newRow("a number") << "3" << 2 << "1";
        // Neither a label nor a page number: the view stays on index 0 and the field goes back to
        // i.
        QTest::newRow("a page that does not exist") << "9" << 0 << "i";
        QTest::newRow("no text") << "" << 0 << "i";
    }
    void pageFieldGoesToTheTypedPage()
    {
        QFETCH(QString, typed);
        m_window->show();
        // A widget has focus only in an active window, so the last check would fail without this
        // wait.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QVERIFY(m_window->openFile(m_labelled));
        DocumentView* view = m_window->currentView();
        m_window->pageField->setFocus();
        m_window->pageField->setText(typed);
        emit m_window->pageField->returnPressed();
        QTEST(view->currentPage, "page");
        QTEST(m_window->pageField->text(), "field");
        QTRY_VERIFY(view->hasFocus());
    }

    void undoActionsFollowTheCurrentTab()
    {
        QVERIFY(m_window->openFile(m_three));
        DocumentTab* tab = m_window->currentTab();
        tab->undoStack->push(windowTestCommand("Rotate pages"));
        QAction* undo = m_window->action("edit.undo");
        QVERIFY(undo->isEnabled());
        QCOMPARE(undo->text(), QStringLiteral("Undo Rotate pages"));
        QCOMPARE(tabs()->tabText(1), QStringLiteral("three-pages.pdf *"));
        QCOMPARE(m_window->windowTitle(), QStringLiteral("three-pages.pdf * - Quorvale"));

        undo->trigger();
        // The stack held one command, so after undoing it nothing is left to undo and its text
        // moves to the redo action.
        QVERIFY(!undo->isEnabled());
        QCOMPARE(m_window->action("edit.redo")->text(), QStringLiteral("Redo Rotate pages"));

        // The document's stack still holds a command to redo, but the home tab has no stack of its
        // own, so the action must turn plain and disabled.
        m_window->action("tab.home")->trigger();
        QVERIFY(!m_window->action("edit.redo")->isEnabled());
        QCOMPARE(m_window->action("edit.redo")->text(), QStringLiteral("Redo"));
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Quorvale"));
        QCOMPARE(m_window->pageCountLabel->text(), QStringLiteral("/ 0"));
    }

    void tabCyclingIncludesTheHomeTab()
    {
        QVERIFY(m_window->openFile(m_three));
        QVERIFY(m_window->openFile(m_one));
        m_window->action("tab.home")->trigger();
        // With tabs 0 to 2, going back from 0 wraps to 2, and going on from 2 wraps to 0.
        m_window->action("tab.previous")->trigger();
        QCOMPARE(tabs()->currentIndex(), 2);
        m_window->action("tab.next")->trigger();
        QCOMPARE(tabs()->currentIndex(), 0);
    }

    void closingATabClosesItsDocument()
    {
        QVERIFY(m_window->openFile(m_three));
        QCOMPARE(engine()->openDocumentCount(), 1);
        m_window->action("file.close")->trigger();
        QCOMPARE(tabs()->count(), 1);
        QCOMPARE(engine()->openDocumentCount(), 0);
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Quorvale"));
        QCOMPARE(m_window->pageCountLabel->text(), QStringLiteral("/ 0"));

        // Asking to close the home tab must leave it in place.
        m_window->closeTab(0);
        QCOMPARE(tabs()->count(), 1);
    }

    void homeTabReturnsToTheFrontWhenATabIsMovedBeforeIt()
    {
        QVERIFY(m_window->openFile(m_three));
        // Kept as a pointer because the move changes the indexes.
        QWidget* home = tabs()->widget(0);
        tabs()->tabBar()->moveTab(1, 0);
        QCOMPARE(tabs()->indexOf(home), 0);
        QVERIFY(qobject_cast<DocumentTab*>(tabs()->widget(1)));
    }

    void droppedLocalFilesOpenInOrderAndLinksAreIgnored()
    {
        // One engine at a time: PDFium is set up and torn down per process.
        m_window.reset();
        m_window = std::make_unique<WindowTestDropTarget>();
        // The cast holds only because the line above created this very type.
        auto* target = static_cast<WindowTestDropTarget*>(m_window.get());
        QMimeData text;
        text.setText("not a file");
        QDragEnterEvent enterText(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        // Cleared first, so that an accepted event can only be the handler's doing.
        enterText.setAccepted(false);
        target->dragEnterEvent(&enterText);
        QVERIFY(!enterText.isAccepted());

        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(m_one), QUrl("https://example.org/remote.pdf"),
                      QUrl::fromLocalFile(m_three)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        target->dragEnterEvent(&enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        target->dropEvent(&drop);
        // Home plus the two local files; the web link between them adds no tab and doesn't stop
        // the second file.
        QCOMPARE(tabs()->count(), 3);
        QCOMPARE(qobject_cast<DocumentTab*>(tabs()->widget(1))->doc.path, m_one);
        QCOMPARE(qobject_cast<DocumentTab*>(tabs()->widget(2))->doc.path, m_three);
    }

    void closingTheWindowWithTwoDocumentsStopsTheEngineThread()
    {
        // The window made by init has an engine thread of its own, which must be gone before the
        // starting count is taken.
        m_window.reset();
        const int before = windowTestThreadCount();
        auto window = std::make_unique<MainWindow>();
        QVERIFY(window->openFile(m_three));
        QVERIFY(window->openFile(m_one));
        // Two documents share one engine thread.
        QCOMPARE(windowTestThreadCount(), before + 1);
        QVERIFY(window->close());
        window.reset();
        // Counted at once, without waiting: destroying the window must already have ended the
        // thread of the engine, its child.
        QCOMPARE(windowTestThreadCount(), before);
    }
};

QUORVALE_TEST(MainWindowTest)
#include "MainWindowTest.moc"
