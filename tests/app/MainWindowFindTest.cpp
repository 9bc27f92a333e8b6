/*
 * Drives a real main window and checks how its find bar opens, searches and gives way. Two shared
 * PDFs are written once, while init() and cleanup() give each case its own window, so that no
 * search carries over. A case opens a document, calls showFindBar() or sends keys and scripted
 * steps, then reads both sides of the result: the bar's own text and place, and the findState of
 * the view it searches. Results that arrive later are awaited with the QTRY macros before the
 * steps that depend on them.
 */
#include "TestRegistry.h"

#include "DocumentTab.h"
#include "DocumentView.h"
#include "FindBar.h"
#include "MainWindow.h"
#include "TestPdf.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Page 1's lines as the page text has them, joined by "\r\n".
const QString findFirstLine = QStringLiteral("alpha beta gamma delta");
const QString findSecondLine = QStringLiteral("second line");
const QString findDigits = QStringLiteral("0123456789").repeated(9);

// Where the digits begin in page 1's text.
int findDigitsStart()
{
    // Each line break counts as two characters, so this is 22 + 2 + 11 + 2 = 37.
    return int(findFirstLine.size() + 2 + findSecondLine.size() + 2);
}

} // namespace

// The window's find bar: what it is opened with, where it stands, and how it
// follows the tabs and drives the search of the active view.
class MainWindowFindTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Two pages with "alpha" on both, so a search for it has exactly two matches.
    QString m_doc;
    QString m_other;
    std::unique_ptr<MainWindow> m_window;

    FindBar* bar() const { return m_window->findChild<FindBar*>(); }
    QTabWidget* tabs() const { return m_window->findChild<QTabWidget*>("tabs"); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QList<TestPdf::Page> pages = {
            TestPdf::Page{{612, 792}, {findFirstLine, findSecondLine, findDigits}},
            TestPdf::Page{{612, 792}, {"alpha again"}},
        };
        m_doc = TestPdf::write(m_dir.filePath("words.pdf"), TestPdf::build(pages));
        m_other = TestPdf::write(m_dir.filePath("other.pdf"), TestPdf::pages(2));
    }
    void init()
    {
        m_window = std::make_unique<MainWindow>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    // Qt Test calls this after a failed case too, so the next one never meets an old window.
    void cleanup() { m_window.reset(); }

    void theBarFloatsHiddenOverTheTabs()
    {
        QVERIFY(bar());
        QCOMPARE(bar()->parentWidget(), tabs());
        QVERIFY(!m_window->findBarShown());
        // The bar offers the window's options.
        const QList<QAction*> options = bar()->findChild<QMenu*>("findOptionsMenu")->actions();
        QCOMPARE(options.value(0), m_window->action("find.matchCase"));
        QCOMPARE(options.value(1), m_window->action("find.wholeWords"));
        QCOMPARE(options.value(3), m_window->action("find.highlightAll"));
    }

    void aHiddenBarTakesAShortOneLineSelection_data()
    {
        QTest::addColumn<int>("from"); // in page 1's text
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("query");
        // The end offset is exclusive: 0 to 16 covers 5 + 1 + 4 + 1 + 5 characters.
        QTest::newRow("three words") << 0 << 16 << "alpha beta gamma";
        QTest::newRow("80 characters") << findDigitsStart() << findDigitsStart() + 80 << findDigits.left(80);
        // One character more than the row above passes the limit, so the bar keeps the query it
        // had.
        QTest::newRow("81 characters") << findDigitsStart() << findDigitsStart() + 81 << "earlier";
        // From "beta" at 6, across the break at 22 and 23, to the end of "second" at 30.
        QTest::newRow("two lines") << 6 << 30 << "earlier";
        QTest::newRow("blanks only") << 5 << 6 << "earlier";
        QTest::newRow("no selection") << 0 << 0 << "earlier";
    }
    void aHiddenBarTakesAShortOneLineSelection()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, query);
        QVERIFY(m_window->openFile(m_doc));
        DocumentView* view = m_window->currentView();
        // Set before the bar is shown: a row whose selection isn't taken must come back to this
        // text, which tells a refused selection from an emptied bar.
        bar()->setQuery("earlier");
        view->selAnchor = {0, from};
        view->selEnd = {0, to};
        // An empty argument leaves the query to the window: the selection if it suits, else the
        // bar's old text.
        m_window->showFindBar(QString());
        QVERIFY(m_window->findBarShown());
        QCOMPARE(bar()->query(), query);
        // Searched at once, with whatever the bar now holds.
        QCOMPARE(view->findState.query, query);
        QVERIFY(bar()->field()->hasFocus());
        QCOMPARE(bar()->field()->selectedText(), query);
    }

    void aShownBarKeepsItsSearch()
    {
        QVERIFY(m_window->openFile(m_doc));
        DocumentView* view = m_window->currentView();
        m_window->showFindBar("alpha");
        // The ticket tells a search left alone from one started again with the same word, which
        // the query couldn't show.
        const quint64 ticket = view->findState.ticket;
        // Offsets 6 to 10 select "beta", which a hidden bar would have taken.
        view->selAnchor = {0, 6};
        view->selEnd = {0, 10};
        m_window->showFindBar(QString());
        QCOMPARE(bar()->query(), QStringLiteral("alpha"));
        QCOMPARE(view->findState.ticket, ticket);
        // A query given always searches.
        m_window->showFindBar("beta");
        QCOMPARE(view->findState.query, QStringLiteral("beta"));
    }

    void theBarShowsTheProgressOfTheActiveView()
    {
        QVERIFY(m_window->openFile(m_doc));
        QVERIFY(m_window->runTestStep("find:alpha"));
        // The total is waited for, since it needs both pages searched. The steps after it are
        // checked at once because the matches are known by then.
        QTRY_COMPARE(bar()->statusLabel()->text(), QStringLiteral("1 of 2"));
        QTest::keyClick(bar()->field(), Qt::Key_Return);
        QCOMPARE(bar()->statusLabel()->text(), QStringLiteral("2 of 2"));
        QTest::keyClick(bar()->field(), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(bar()->statusLabel()->text(), QStringLiteral("1 of 2"));
        // The window's options reach the search.
        m_window->action("find.wholeWords")->setChecked(true);
        QVERIFY(m_window->currentView()->findState.wholeWords);
        m_window->action("find.wholeWords")->setChecked(false);
    }

    void findNextStepsOnlyWhileTheBarShowsASearch()
    {
        QVERIFY(m_window->openFile(m_doc));
        DocumentView* view = m_window->currentView();
        QVERIFY(m_window->runTestStep("edit.findNext"));
        QVERIFY(m_window->findBarShown());
        QVERIFY(view->findState.query.isEmpty());
        m_window->showFindBar("alpha");
        QTRY_COMPARE(view->findState.currentIndex, 0);
        // Both pages must have been searched before stepping, or the match on the second might not
        // be known yet.
        QTRY_COMPARE(view->findState.pagesDone, 2);
        QVERIFY(m_window->runTestStep("edit.findNext"));
        QCOMPARE(view->findState.currentPage, 1);
        QVERIFY(m_window->runTestStep("edit.findPrevious"));
        QCOMPARE(view->findState.currentPage, 0);
    }

    void closingTheBarClearsTheSearch()
    {
        QVERIFY(m_window->openFile(m_doc));
        DocumentView* view = m_window->currentView();
        m_window->showFindBar("alpha");
        QTest::keyClick(bar()->field(), Qt::Key_Escape);
        QVERIFY(!m_window->findBarShown());
        QVERIFY(view->findState.query.isEmpty());
        // The bar's field had the focus, which must go back to the page instead of staying with a
        // hidden field.
        QVERIFY(view->hasFocus());
    }

    void theBarFollowsTheTabs()
    {
        QVERIFY(m_window->openFile(m_other));
        QVERIFY(m_window->openFile(m_doc));
        // Index 0 is the Home tab, so 1 is the document opened first and 2 the one shown now.
        DocumentView* first = qobject_cast<DocumentTab*>(tabs()->widget(1))->view;
        m_window->showFindBar("alpha");
        // The other document is searched for the bar's text once shown.
        tabs()->setCurrentIndex(1);
        QCOMPARE(first->findState.query, QStringLiteral("alpha"));
        // Going away and back must not search again while the bar's text is the one already
        // searched for.
        const quint64 ticket = first->findState.ticket;
        tabs()->setCurrentIndex(2);
        tabs()->setCurrentIndex(1);
        QCOMPARE(first->findState.ticket, ticket);
        // The Home tab has nothing to find in.
        tabs()->setCurrentIndex(0);
        QVERIFY(!m_window->findBarShown());
        m_window->showFindBar("alpha");
        QVERIFY(!m_window->findBarShown());
    }

    void enterInTheGlobalFieldFindsItsText()
    {
        QLineEdit* field = m_window->searchField;
        // Nothing to find in on the Home tab: the text stays.
        field->setText("beta");
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(field->text(), QStringLiteral("beta"));
        QVERIFY(!m_window->findBarShown());

        QVERIFY(m_window->openFile(m_doc));
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(m_window->findBarShown());
        QCOMPARE(bar()->query(), QStringLiteral("beta"));
        QCOMPARE(m_window->currentView()->findState.query, QStringLiteral("beta"));
        QVERIFY(field->text().isEmpty());
    }

    // A match stepped to never stays under the bar floating over the page:
    // the view scrolls it clear, below the bar.
    void aMatchIsScrolledClearOfTheBar()
    {
        TestPdf::Page needle{{612, 792}, {}};
        // PDF measures from the bottom left, so a baseline at 740 on a page 792 high lies 52
        // points below the top; 440 sets the word toward the right, where the bar stands.
        needle.content = "BT /F1 12 Tf 440 740 Td (needle) Tj ET\n";
        const QString path = TestPdf::write(m_dir.filePath("needle.pdf"),
                                            TestPdf::build({TestPdf::Page{{612, 792}, {"first"}}, needle,
                                                            TestPdf::Page{{612, 792}, {"last"}}}));
        QVERIFY(m_window->openFile(path));
        DocumentView* view = m_window->currentView();
        m_window->showFindBar("needle");
        QTRY_COMPARE(view->findState.currentPage, 1);
        // A match can have several boxes, so they are united, mapped by the page's transform and
        // shifted by the scroll position into viewport coordinates.
        const auto matchShown = [view] {
            QRectF box;
            for (const QRectF& part : view->findState.matches.at(1).first().boxes) {
                box = box.united(part);
            }
            return view->pageTransform(1).mapRect(box).translated(-view->horizontalScrollBar()->value(),
                                                                  -view->verticalScrollBar()->value());
        };
        // The bar is a child of the tab widget, not of the view, so its corner goes through global
        // coordinates to be comparable with matchShown().
        const auto barShown = [this, view] {
            return QRectF(view->viewport()->mapFromGlobal(bar()->mapToGlobal(QPoint(0, 0))), bar()->size());
        };
        // The match put just under the bar, still on the screen.
        const double under = barShown().top() + 4 - matchShown().top();
        // Lowering the scroll value moves the page down. With the bar's top at 10 and the match at
        // 50, under is 10 + 4 - 50 = -36, so the value rises by 36 and the match ends at 14.
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() - int(under));
        QVERIFY(matchShown().intersects(barShown()));
        // The document has one match, so the step comes round to the same one, and must scroll all
        // the same.
        QVERIFY(m_window->runTestStep("edit.findNext"));
        QCOMPARE(view->findState.currentPage, 1);
        QVERIFY2(!matchShown().intersects(barShown()),
                 qPrintable(QStringLiteral("%1 under %2").arg(matchShown().top()).arg(barShown().bottom())));
        QVERIFY(matchShown().top() >= barShown().bottom());
        QVERIFY(matchShown().bottom() <= view->viewport()->height());
    }

    void theBarKeepsItsPlaceWhenTheWindowIsResized_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("readMode");
        QTest::newRow("wide") << 1600 << false;
        QTest::newRow("narrow") << 700 << false;
        QTest::newRow("no tab bar in read mode") << 1000 << true;
    }
    void theBarKeepsItsPlaceWhenTheWindowIsResized()
    {
        QFETCH(int, width);
        QFETCH(bool, readMode);
        QVERIFY(m_window->openFile(m_doc));
        m_window->action("view.toolsPanel")->setChecked(false);
        m_window->setReadMode(readMode);
        m_window->showFindBar("alpha");
        QCoreApplication::processEvents();
        // Taken once pending events are handled. The resized width must differ from it, or the
        // wait below would run out.
        const int before = tabs()->width();
        m_window->resize(width, 700);
        QTRY_VERIFY(tabs()->width() != before);
        // 28 pixels from the tab widget's right edge, whatever its width now.
        QTRY_COMPARE(bar()->geometry().right() + 1, tabs()->width() - 28);
        const int tabWidth = tabs()->width();
        const QRect at = bar()->geometry();
        // In a tab widget 700 wide the bar ends at 700 - 28 = 672 and is at most 660 wide, which
        // leaves at least 12 on its left.
        QCOMPARE(at.width(), std::min(tabWidth - 40, bar()->sizeHint().width()));
        QCOMPARE(at.top(), (readMode ? 0 : tabs()->tabBar()->height()) + 10);
    }
};

QUORVALE_TEST(MainWindowFindTest)
#include "MainWindowFindTest.moc"
