/*
 * Sends key and action steps to a MainWindow and checks what they do to its current DocumentView:
 * zoom, fit, rotation, layout, page and history. It also checks that the window's actions show the
 * view's state as checked or enabled. One five-page PDF is written once and shared, while each
 * test row gets a new window and ends with cleared settings. Functions ending in _data supply the
 * rows for the test of the same name, which Qt Test runs once per row with init() and cleanup()
 * around it.
 */
#include "TestRegistry.h"

#include "DocumentView.h"
#include "MainWindow.h"
#include "TestPdf.h"
#include "program/App.h"

#include <QAction>
#include <QCoreApplication>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

// The window's zoom, rotation, layout and navigation commands on the current
// page view, and the view state a document opens with.
class ViewActionsTest : public QObject
{
    Q_OBJECT

    // What a row of keysReachTheCurrentView looks at.
    enum ViewState { Zoom, Fit, Rotation, Layout, Cover, Page, AutoScroll };

    // Owns the folder that m_doc points into; the folder is deleted with this object.
    QTemporaryDir m_dir;
    QString m_doc;
    std::unique_ptr<MainWindow> m_window;

private slots:
    // Runs once, before the first test. A failed QVERIFY here keeps Qt Test from running the tests
    // at all, so they can rely on m_doc.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_doc = TestPdf::write(m_dir.filePath("five.pdf"), TestPdf::pages(5));
    }
    void init() { m_window = std::make_unique<MainWindow>(); }
    void cleanup()
    {
        // The window goes first, so that anything it might store while being destroyed is cleared
        // as well. Without the clear, a zoom or layout default stored by one row would decide how
        // the next row's document opens.
        m_window.reset();
        QSettings().clear();
    }

    // One double column carries zooms, enum values, page indexes and booleans alike; the test
    // converts it back according to "what".
    void keysReachTheCurrentView_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("what");        // the view state checked afterwards
        QTest::addColumn<double>("value");    // and its value
        QTest::addColumn<QString>("checked"); // an action checked afterwards, if any
        const QString none;
        // The test starts each row at zoom 1.0, so one step in gives 1.25 and one step out gives 1
        // / 1.25 = 0.8.
        QTest::newRow("zoom in") << "key:Ctrl+=" << int(Zoom) << 1.25 << none;
        QTest::newRow("zoom in with plus") << "key:Ctrl++" << int(Zoom) << 1.25 << none;
        QTest::newRow("zoom out") << "key:Ctrl+-" << int(Zoom) << 0.8 << none;
        QTest::newRow("actual size") << "key:Ctrl+1" << int(Zoom) << 1.0 << none;
        QTest::newRow("fit page") << "key:Ctrl+0" << int(Fit) << double(DocumentView::fitPage) << none;
        QTest::newRow("fit width") << "key:Ctrl+2" << int(Fit) << double(DocumentView::fitWidth) << none;
        QTest::newRow("fit visible") << "key:Ctrl+3" << int(Fit) << double(DocumentView::fitVisible) << none;
        QTest::newRow("fit height") << "key:Ctrl+Alt+H" << int(Fit) << double(DocumentView::fitHeight)
                                    << none;
        // A step without the "key:" prefix names an action directly, which is how a command
        // without a shortcut is reached.
        QTest::newRow("automatic has no key")
            << "zoom.automatic" << int(Fit) << double(DocumentView::automatic) << none;
        // Rotation counts clockwise quarter turns from 0 to 3, so one turn counterclockwise from 0
        // wraps round to 3.
        QTest::newRow("rotate clockwise") << "key:Ctrl+Right" << int(Rotation) << 1.0 << none;
        QTest::newRow("rotate counterclockwise") << "key:Ctrl+Left" << int(Rotation) << 3.0 << none;
        QTest::newRow("single page") << "key:Ctrl+Alt+1" << int(Layout) << double(DocumentView::singlePage)
                                     << QStringLiteral("view.singlePage");
        QTest::newRow("two pages") << "key:Ctrl+Alt+3" << int(Layout) << double(DocumentView::twoPages)
                                   << QStringLiteral("view.twoPages");
        QTest::newRow("two pages, scrolling")
            << "key:Ctrl+Alt+4" << int(Layout) << double(DocumentView::twoScrolling)
            << QStringLiteral("view.twoScrolling");
        QTest::newRow("cover page") << "key:Ctrl+Alt+C" << int(Cover) << 1.0 << QStringLiteral("view.cover");
        // Page values are zero-based and the test starts on index 2: next is 3, previous 1, first
        // 0 and last 4 of the five pages.
        QTest::newRow("next page") << "key:Ctrl+PgDown" << int(Page) << 3.0 << none;
        QTest::newRow("previous page") << "key:Ctrl+PgUp" << int(Page) << 1.0 << none;
        QTest::newRow("first page") << "key:Ctrl+Shift+PgUp" << int(Page) << 0.0 << none;
        QTest::newRow("last page") << "key:Ctrl+Shift+PgDown" << int(Page) << 4.0 << none;
        QTest::newRow("auto-scroll") << "key:Ctrl+Shift+H" << int(AutoScroll) << 1.0
                                     << QStringLiteral("view.autoScroll");
    }
    void keysReachTheCurrentView()
    {
        QFETCH(QString, step);
        QFETCH(int, what);
        QFETCH(double, value);
        QFETCH(QString, checked);
        QVERIFY(m_window->openFile(m_doc));
        DocumentView* view = m_window->currentView();
        QVERIFY(view);
        view->resize(800, 600);
        // A known zoom and page make the expected values independent of the defaults a document
        // opens with. Index 2 is the middle page, so next, previous, first and last each lead to a
        // different page.
        view->setZoom(1.0);
        view->goToPage(2);
        QCOMPARE(view->currentPage, 2);
        QVERIFY(m_window->runTestStep(step));

        switch (what) {
        case Zoom:
            // QCOMPARE allows floating-point values a tiny relative difference, so a computed 0.8
            // still matches. The zoom commands must also leave no fit mode set.
            QCOMPARE(view->zoom, value);
            QCOMPARE(view->fit, DocumentView::none);
            break;
        case Fit:
            QCOMPARE(int(view->fit), int(value));
            break;
        case Rotation:
            QCOMPARE(view->rotation, int(value));
            break;
        case Layout:
            QCOMPARE(int(view->layout), int(value));
            break;
        case Cover:
            // Flags travel through the double column as 1.0 for on.
            QCOMPARE(view->coverPage, value != 0);
            break;
        case Page:
            QCOMPARE(view->currentPage, int(value));
            break;
        case AutoScroll:
            QCOMPARE(view->isAutoScrolling(), value != 0);
            break;
        }
        if (!checked.isEmpty()) {
            QVERIFY(m_window->action(checked)->isChecked());
        }
    }

    // A page turned to landscape among portrait ones: fitting the width fits
    // the turned page, and the portrait pages show whole beside it, centred.
    void fittingTheWidthKeepsPortraitPagesWhole_data()
    {
        // Both commands must give the same result on a file of mixed orientation, so they share
        // the checks.
        QTest::addColumn<QString>("step");
        QTest::newRow("fit width") << "key:Ctrl+2";
        QTest::newRow("automatic") << "zoom.automatic";
    }
    void fittingTheWidthKeepsPortraitPagesWhole()
    {
        QFETCH(QString, step);
        QVERIFY(m_window->openFile(m_doc));
        DocumentView* view = m_window->currentView();
        view->resize(800, 600);
        view->goToPage(1);
        // The step turns the current page, hence the move to page 1 before it. Its 612 by 792
        // points become 792 by 612.
        QVERIFY(m_window->runTestStep(QStringLiteral("pages.rotateCw")));
        QCOMPARE(view->rotatedPageSize(1), QSizeF(792, 612));
        // The fit is chosen with a portrait page current. A fit that looked only at that page
        // would enlarge it to the full width and push the turned page past the edge, which the
        // scroll bar check would catch.
        view->goToPage(0);
        QVERIFY(m_window->runTestStep(step));
        const int room = view->viewport()->width();
        QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
        // The 32 is a margin of 16 on either side. In a viewport 800 wide the turned page takes
        // 768, a zoom of about 0.97; a portrait page is then about 593 wide and runs from about
        // 103 to 697. The tolerance of 1 absorbs rounding.
        QVERIFY(std::abs(view->pageRect(1).width() - (room - 32)) < 1);
        // pageRect() is moved by the content origin to get viewport coordinates, which can be
        // compared with room.
        const QRectF first = view->pageRect(0).translated(view->contentOrigin());
        QVERIFY2(first.left() > 16 && first.right() < room - 16,
                 qPrintable(QStringLiteral("%1..%2 of %3").arg(first.left()).arg(first.right()).arg(room)));
        QVERIFY(std::abs(first.center().x() - room / 2.0) <= 1);
    }

    void theLayoutActionOfTheCurrentViewIsChecked()
    {
        QVERIFY(m_window->openFile(m_doc));
        QVERIFY(m_window->action("view.singleScrolling")->isChecked());
        // The layout is set on the view itself, not through the action, so the checks prove that
        // the window follows changes made elsewhere. The old layout's action must lose its check
        // mark as the new one gains it.
        m_window->currentView()->setLayout(DocumentView::twoPages);
        QVERIFY(m_window->action("view.twoPages")->isChecked());
        QVERIFY(!m_window->action("view.singleScrolling")->isChecked());
        m_window->currentView()->setAutoScroll(true);
        QVERIFY(m_window->action("view.autoScroll")->isChecked());
        m_window->currentView()->setAutoScroll(false);
        QVERIFY(!m_window->action("view.autoScroll")->isChecked());
    }

    void historyActionsFollowTheViewsHistory()
    {
        QVERIFY(m_window->openFile(m_doc));
        DocumentView* view = m_window->currentView();
        QAction* back = m_window->action("nav.back");
        QAction* forward = m_window->action("nav.forward");
        QVERIFY(!back->isEnabled());
        QVERIFY(!forward->isEnabled());
        // The jump from page 0 to page 3 leaves one entry to go back to. Going back uses that
        // entry up and creates one forward, so the two actions swap their enabled states.
        view->jumpToPage(3);
        QVERIFY(back->isEnabled());
        QVERIFY(m_window->runTestStep("key:Alt+Left"));
        QCOMPARE(view->currentPage, 0);
        QVERIFY(!back->isEnabled());
        QVERIFY(forward->isEnabled());
        QVERIFY(m_window->runTestStep("key:Alt+Right"));
        QCOMPARE(view->currentPage, 3);
    }

    void aDocumentOpensWithTheDefaultZoomAndLayout_data()
    {
        QTest::addColumn<QString>("zoom");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("fit");
        QTest::addColumn<double>("expectedZoom"); // 0: whatever the fit gives
        QTest::addColumn<int>("expectedLayout");
        // An empty zoom makes the test store neither setting, so this row covers missing keys
        // rather than empty values.
        QTest::newRow("the defaults")
            << ""
            << "" << int(DocumentView::automatic) << 0.0 << int(DocumentView::singleScrolling);
        QTest::newRow("a percentage")
            << "150"
            << "twoPages" << int(DocumentView::none) << 1.5 << int(DocumentView::twoPages);
        QTest::newRow("actual size") << "actual"
                                     << "singlePage" << int(DocumentView::none) << 1.0
                                     << int(DocumentView::singlePage);
        // Percentages below ten are raised to ten: 5 gives a zoom of 0.1, not 0.05.
        QTest::newRow("a percentage below ten")
            << "5"
            << "twoScrolling" << int(DocumentView::none) << 0.1 << int(DocumentView::twoScrolling);
        // An unknown layout name falls back to singleScrolling without affecting the valid zoom
        // setting beside it.
        QTest::newRow("fit width") << "fitWidth"
                                   << "nonsense" << int(DocumentView::fitWidth) << 0.0
                                   << int(DocumentView::singleScrolling);
    }
    void aDocumentOpensWithTheDefaultZoomAndLayout()
    {
        QFETCH(QString, zoom);
        QFETCH(QString, layout);
        QFETCH(int, fit);
        QFETCH(double, expectedZoom);
        QFETCH(int, expectedLayout);
        // The settings have to be stored before openFile(), as the view takes its zoom and layout
        // on opening. The window already exists by then, so it must not rely on values read when
        // it was built.
        if (!zoom.isEmpty()) {
            QSettings().setValue("pageDisplay/defaultZoom", zoom);
            QSettings().setValue("pageDisplay/defaultLayout", layout);
        }
        QVERIFY(m_window->openFile(m_doc));
        const DocumentView* view = m_window->currentView();
        QCOMPARE(int(view->fit), fit);
        QCOMPARE(int(view->layout), expectedLayout);
        // The zoom a fit produces depends on the view's size, so those rows compare only the fit.
        if (expectedZoom > 0) {
            QCOMPARE(view->zoom, expectedZoom);
        }
    }

    void preferencesDecideWhetherPagesAreNamedByTheirLabels()
    {
        QSettings().setValue("pageDisplay/useLogicalPageNumbers", false);
        m_window->applyPreferences();
        QVERIFY(!App::useLogicalPageNumbers);
        // Removing the key, rather than storing true, shows that labels are used when nothing is
        // stored.
        QSettings().remove("pageDisplay/useLogicalPageNumbers");
        m_window->applyPreferences();
        QVERIFY(App::useLogicalPageNumbers);
    }
};

QUORVALE_TEST(ViewActionsTest)
#include "ViewActionsTest.moc"
