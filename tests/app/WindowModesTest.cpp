/*
 * Takes a shown MainWindow through read mode, full screen, its side panels and the go-to-page
 * prompt, and checks the visible parts, widths, focus and page that result. Two five-page PDFs are
 * written once, one plain and one with roman page labels, and each row gets a new, active window.
 * The mode tests compare the visible parts as one string built by shownParts(). The prompt is
 * tested in two ways: with an answer queued beforehand by a "nexttext:" step, and by working its
 * dialogs through ModalAnswers.
 */
#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "DocumentView.h"
#include "MainWindow.h"
#include "ModalAnswers.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "program/App.h"

#include <QAction>
#include <QLayout>
#include <QLineEdit>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <memory>

// Read mode and full screen, the side panels' widths, and going to a page.
class WindowModesTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_plain;
    QString m_roman;
    std::unique_ptr<MainWindow> m_window;

    // Found by object name, so renaming the widget makes this return null and breaks the tests
    // that use it.
    QTabWidget* tabs() const { return m_window->findChild<QTabWidget*>("tabs"); }
    // The second of its three sizes is the tab widget's width and the third the side area's.
    QSplitter* central() const { return m_window->findChild<QSplitter*>("centralSplitter"); }

    // The parts of the window shown, as the window would show them, in a
    // fixed order.
    QString shownParts() const
    {
        // The expected strings in the rows depend on these names and on this order.
        const QList<std::pair<const char*, QWidget*>> parts = {
            {"global", m_window->findChild<QToolBar*>("GlobalBar")},
            {"tabs", tabs()->tabBar()},
            {"tools", m_window->findChild<QWidget*>("AllToolsPanel")},
            {"side", m_window->findChild<QWidget*>("SideArea")},
            {"status", m_window->statusBar()},
        };
        QStringList shown;
        for (const auto& [name, widget] : parts) {
            // isVisibleTo() also takes the parents below the window into account, so a part inside
            // a hidden container counts as hidden.
            if (widget->isVisibleTo(m_window.get())) {
                shown.append(name);
            }
        }
        return shown.join(' ');
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_plain = TestPdf::write(m_dir.filePath("plain.pdf"), TestPdf::pages(5));
        QList<TestPdf::Page> pages(5);
        // The label entry starts at page index 0 with lower-case roman numerals, so the five pages
        // are called i, ii, iii, iv and v.
        m_roman = TestPdf::write(m_dir.filePath("roman.pdf"),
                                 TestPdf::build(pages, "<< /PageLabels << /Nums [0 << /S /r >>] >> >>"));
    }
    void init()
    {
        App::useLogicalPageNumbers = true;
        m_window = std::make_unique<MainWindow>();
        m_window->show();
        m_window->activateWindow();
        // Activation is up to the window system and may come late. The hasFocus() checks need an
        // active window, so the test waits for it here.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }
    void cleanup()
    {
        m_window.reset();
        // The flag belongs to App and outlives the window; a row that turns it off would otherwise
        // change how later tests name pages.
        App::useLogicalPageNumbers = true;
    }

    void modesHideTheBars_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("leave"); // "view.leaveMode" enabled
        QTest::addColumn<bool>("readMode");
        QTest::addColumn<bool>("fullScreen");
        const QString all = "global tabs tools side status";
        QTest::newRow("neither") << QStringList{} << all << false << false << false;
        QTest::newRow("read mode keeps the status bar")
            << QStringList{"view.readMode"} << "status" << true << true << false;
        // The empty string means that none of the five parts is visible, the status bar included.
        QTest::newRow("full screen hides it too") << QStringList{"view.fullScreen"} << "" << true << false << true;
        QTest::newRow("both") << QStringList{"view.readMode", "view.fullScreen"} << "" << true << true << true;
        // The actions toggle, so the second "view.fullScreen" leaves that mode again. Read mode is
        // still on, and the parts shown must be those of read mode alone.
        QTest::newRow("leaving full screen keeps read mode")
            << QStringList{"view.readMode", "view.fullScreen", "view.fullScreen"} << "status" << true << true << false;
        QTest::newRow("leaving read mode keeps full screen")
            << QStringList{"view.fullScreen", "view.readMode", "view.readMode"} << "" << true << false << true;
        // A single Escape ends both modes, not just the one entered last.
        QTest::newRow("Escape leaves both") << QStringList{"view.readMode", "view.fullScreen", "key:Esc"} << all << false
                                            << false << false;
        QTest::newRow("read mode toggled off") << QStringList{"view.readMode", "view.readMode"} << all << false << false
                                               << false;
        // The first step hides the tools panel. Leaving read mode must bring back what was visible
        // before it, not simply show each part.
        QTest::newRow("a hidden tools panel stays hidden")
            << QStringList{"view.toolsPanel", "view.readMode", "view.readMode"} << "global tabs side status" << false
            << false << false;
    }
    void modesHideTheBars()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, shown);
        QFETCH(bool, leave);
        QFETCH(bool, readMode);
        QFETCH(bool, fullScreen);
        QVERIFY(m_window->openFile(m_plain));
        for (const QString& step : steps) {
            QVERIFY(m_window->runTestStep(step));
        }
        QCOMPARE(shownParts(), shown);
        // The leave action is enabled while either mode is on and disabled once both are off.
        QCOMPARE(m_window->action("view.leaveMode")->isEnabled(), leave);
        QCOMPARE(m_window->action("view.readMode")->isChecked(), readMode);
        QCOMPARE(m_window->action("view.fullScreen")->isChecked(), fullScreen);
        // The action's check mark and the real window state are compared separately, since one
        // could change without the other.
        QCOMPARE(m_window->isFullScreen(), fullScreen);
        // Hiding and showing bars can move the keyboard focus; it must end on the page view, so
        // that keys go on working there.
        QVERIFY(m_window->currentView()->hasFocus());
    }

    void fullScreenFitsThePageAndGoesBackToTheWindowsState_data()
    {
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<int>("fit"); // none: a zoom of 200 %
        QTest::newRow("from a maximised window at 200 %") << true << int(DocumentView::none);
        QTest::newRow("from a normal window at 200 %") << false << int(DocumentView::none);
        QTest::newRow("from a normal window in Automatic") << false << int(DocumentView::automatic);
        QTest::newRow("from a maximised window in Fit width") << true << int(DocumentView::fitWidth);
    }
    void fullScreenFitsThePageAndGoesBackToTheWindowsState()
    {
        QFETCH(bool, maximized);
        QFETCH(int, fit);
        QVERIFY(m_window->openFile(m_plain));
        DocumentView* view = m_window->currentView();
        // "none" stands for a fixed zoom rather than a fit to choose, so these rows set a zoom
        // instead.
        if (fit == DocumentView::none) {
            view->setZoom(2.0);
        } else {
            view->setFit(DocumentView::Fit(fit));
        }
        if (maximized) {
            m_window->showMaximized();
        }
        m_window->setFullScreen(true);
        // Full screen switches to fitPage whatever the view had before, so the former fit or zoom
        // has to be remembered for the way back.
        QCOMPARE(view->fit, DocumentView::fitPage);
        QVERIFY(m_window->isFullScreen());
        m_window->setFullScreen(false);
        QVERIFY(!m_window->isFullScreen());
        QCOMPARE(m_window->isMaximized(), maximized);
        QCOMPARE(shownParts(), QStringLiteral("global tabs tools side status"));
        // The view as it was found.
        QCOMPARE(int(view->fit), fit);
        // With a fit, the zoom follows from the view's size, so only a fixed zoom is compared as a
        // number.
        if (fit == DocumentView::none) {
            QCOMPARE(view->zoom, 2.0);
        }
    }

    void theHomeTabLeavesBothModes()
    {
        QVERIFY(m_window->openFile(m_plain));
        m_window->setReadMode(true);
        m_window->setFullScreen(true);
        // The find bar is opened on top of both modes because going to the Home tab must close it
        // too.
        m_window->showFindBar("Page");
        QVERIFY(m_window->findBarShown());
        // Index 0 is the Home tab. Selecting it alone must end both modes, without a call to leave
        // them.
        tabs()->setCurrentIndex(0);
        QVERIFY(!m_window->isReadMode());
        QVERIFY(!m_window->isFullScreenMode());
        QVERIFY(!m_window->findBarShown());
        QCOMPARE(shownParts(), QStringLiteral("global tabs tools side status"));
        QVERIFY(!m_window->action("view.leaveMode")->isEnabled());
    }

    void panelsWidenTheSideArea_data()
    {
        QTest::addColumn<int>("panel");
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("pages"); // the tab widget's width
        QTest::addColumn<int>("sideAfter");
        QTest::addColumn<int>("pagesAfter");
        // Panel 1 needs a side area of 300, and the extra width comes from the pages: 220 grows by
        // 80, so 900 shrinks to 820.
        QTest::newRow("bookmarks") << 1 << 220 << 900 << 300 << 820;
        // The pages must keep more than 400. Widening by 80 would leave 480 - 80 = 400, so nothing
        // moves; in the next row 481 - 80 = 401 is just enough.
        QTest::newRow("bookmarks beside narrow pages") << 1 << 220 << 480 << 220 << 480;
        QTest::newRow("bookmarks, pages just wide enough") << 1 << 220 << 481 << 300 << 401;
        // A side area already wider than the panel needs is not narrowed.
        QTest::newRow("bookmarks in a wide side area") << 1 << 320 << 900 << 320 << 900;
        // Panels 3 and 5 need 360, so 220 grows by 140 and the pages drop from 900 to 760.
        QTest::newRow("comments") << 3 << 220 << 900 << 360 << 760;
        QTest::newRow("signatures") << 5 << 220 << 900 << 360 << 760;
        // Panels 0, 2 and 4 ask for no extra width and leave the sizes as they are.
        QTest::newRow("pages") << 0 << 220 << 900 << 220 << 900;
        QTest::newRow("attachments") << 2 << 220 << 900 << 220 << 900;
        QTest::newRow("layers") << 4 << 220 << 900 << 220 << 900;
    }
    void panelsWidenTheSideArea()
    {
        QFETCH(int, panel);
        QFETCH(int, side);
        QFETCH(int, pages);
        QFETCH(int, sideAfter);
        QFETCH(int, pagesAfter);
        // The window as wide as the three parts; the Home page may be
        // squeezed for the narrow case, and the side panels below their
        // own widths, so that only the widening's arithmetic counts.
        tabs()->setMinimumWidth(1);
        m_window->findChild<QWidget*>("SideArea")->setMinimumWidth(1);
        // Applies the lowered minimum widths at once; otherwise the window's earlier minimum could
        // still limit the resize below.
        m_window->layout()->activate();
        // Three parts have two handles between them, and these take width as well. With 900 and
        // 220 the parts add up to 1370 before the handles.
        m_window->resize(250 + pages + side + 2 * central()->handleWidth(), 800);
        // The resize may take effect only after events are processed, so the comparison is retried
        // until the splitter fills the window.
        QTRY_COMPARE(central()->width(), m_window->width());
        central()->setSizes({250, pages, side});
        // QSplitter adjusts requested sizes that do not fit the space or the minimum widths. This
        // confirms the starting widths, so that a later difference can only come from showPanel().
        QCOMPARE(central()->sizes(), (QList<int>{250, pages, side}));
        QCOMPARE(tabs()->width(), pages);

        m_window->showPanel(panel);
        // The first part keeps its 250: the side area grows at the expense of the pages alone.
        QCOMPARE(central()->sizes(), (QList<int>{250, pagesAfter, sideAfter}));
        QCOMPARE(m_window->panelStack->currentIndex(), panel);
    }

    void panelChoicesKeepTheRailAndPagePanelsInStep()
    {
        QAction* pagePanels = m_window->action("view.pagePanels");
        // An index of -1 means no panel: the stack is hidden, and neither the menu entry nor a
        // rail entry stays checked.
        m_window->showPanel(-1);
        QVERIFY(!pagePanels->isChecked());
        QVERIFY(!m_window->panelStack->isVisibleTo(m_window.get()));
        // std::as_const keeps the range-based loop from detaching the shared Qt list.
        for (const QAction* rail : std::as_const(m_window->railActions)) {
            QVERIFY(!rail->isChecked());
        }
        m_window->showPanel(2);
        QVERIFY(pagePanels->isChecked());
        QVERIFY(m_window->panelStack->isVisibleTo(m_window.get()));
        QVERIFY(m_window->railActions.at(2)->isChecked());
        QVERIFY(!m_window->railActions.at(0)->isChecked());
        // Unchecking the rail's entry hides the stack, and so the menu entry.
        m_window->railActions.at(2)->trigger();
        QVERIFY(!pagePanels->isChecked());
        // Turning the panels on from the menu starts at panel 0, not at panel 2, which was shown
        // last.
        pagePanels->trigger();
        QCOMPARE(m_window->panelStack->currentIndex(), 0);
    }

    void goToPageTakesTheScriptedAnswer_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("logical");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("page");
        QTest::addColumn<QByteArray>("output");
        // Answers are labels or numbers counted from 1, while the page column is zero-based: "iv"
        // is the fourth page, index 3.
        QTest::newRow("a roman label") << "roman" << true << "iv" << 3 << QByteArray();
        QTest::newRow("a label in capitals") << "roman" << true << "IV" << 3 << QByteArray();
        // "5" is not a label in this file, so it is taken as a page number and leads to index 4.
        QTest::newRow("a number on a labelled file") << "roman" << true << "5" << 4 << QByteArray();
        QTest::newRow("a number") << "plain" << true << "4" << 3 << QByteArray();
        // An empty answer counts as no choice: the page stays at index 1 and no message appears.
        QTest::newRow("no answer keeps the page") << "plain" << true << "" << 1 << QByteArray();
        QTest::newRow("page 0") << "plain" << true << "0" << 1
                                << QByteArray("NOTE<<There is no page \"0\" in this file.>>\n");
        QTest::newRow("past the last page") << "plain" << true << "6" << 1
                                            << QByteArray("NOTE<<There is no page \"6\" in this file.>>\n");
        // With labels off only numbers are accepted, so "iv" is refused even though the file has
        // that label.
        QTest::newRow("a label while labels are off")
            << "roman" << false << "iv" << 1 << QByteArray("NOTE<<There is no page \"iv\" in this file.>>\n");
    }
    void goToPageTakesTheScriptedAnswer()
    {
        QFETCH(QString, file);
        QFETCH(bool, logical);
        QFETCH(QString, answer);
        QFETCH(int, page);
        QFETCH(QByteArray, output);
        TestModeScope testMode(m_dir);
        App::useLogicalPageNumbers = logical;
        QVERIFY(m_window->openFile(file == "roman" ? m_roman : m_plain));
        DocumentView* view = m_window->currentView();
        // Starting on index 1 makes a page that stayed put distinct from the first page and from
        // the targets 3 and 4.
        view->goToPage(1);
        // Queues the answer in nextText, which the prompt opened by "nav.goto" takes instead of
        // asking.
        QVERIFY(m_window->runTestStep("nexttext:" + answer));
        // Capturing starts after the answer is queued, so the text compared is what "nav.goto"
        // printed.
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("nav.goto"));
        QCOMPARE(out.text(), output);
        QCOMPARE(view->currentPage, page);
        // The answer must be used up, or a later prompt would take it by mistake.
        QVERIFY(m_window->nextText.isEmpty());
        QVERIFY(view->hasFocus());
    }

    void goToPageAsksWithTheDocumentsLabels_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("label");
        QTest::newRow("labelled") << "roman" << "Page label or number (1 to 5):";
        QTest::newRow("numbered") << "plain" << "Page (1 to 5):";
    }
    void goToPageAsksWithTheDocumentsLabels()
    {
        QFETCH(QString, file);
        QFETCH(QString, label);
        QVERIFY(m_window->openFile(file == "roman" ? m_roman : m_plain));
        DocumentView* view = m_window->currentView();
        view->goToPage(2);
        QString offered;
        // Each entry answers one dialog, in order. The first reads the text offered before typing
        // "zz" over it; the second closes the message about the unknown page. They are set up
        // before the prompt because its call does not return until the dialogs are done.
        ModalAnswers answers({[&offered](QWidget* dialog) {
                                  offered = dialog->findChild<QLineEdit*>()->text();
                                  ModalAnswers::type("zz")(dialog);
                              },
                              ModalAnswers::press("OK")});
        m_window->goToPagePrompt();
        // Each entry of seen joins a dialog's title and its text with "|", so this checks the
        // wording and the order of both dialogs.
        QCOMPARE(answers.seen,
                 (QStringList{"Go to page|" + label, "Go to page|There is no page \"zz\" in this file."}));
        // The prompt offers the current page in the document's own naming: index 2 is "iii" in the
        // labelled file and "3" in the plain one.
        QCOMPARE(offered, file == "roman" ? QStringLiteral("iii") : QStringLiteral("3"));
        // A refused answer leaves the view where it was.
        QCOMPARE(view->currentPage, 2);
    }
};

QUORVALE_TEST(WindowModesTest)
#include "WindowModesTest.moc"
