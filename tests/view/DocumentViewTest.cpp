/*
 * Exercises a page view against a real engine: how it takes new document states, forgets changed
 * pages, copies another view, switches tools and cleans up when destroyed. One engine and one
 * opened three-page document are set up before the first test and shared; the views are locals of
 * the tests, so they are gone before the engine is. Tests that need real pictures or texts use the
 * opened document and wait for the engine's answers, while others use page lists made by
 * viewTestPages. Many tests write the view's fields directly, make one call and compare fields,
 * caches and signal counts. Signal spies are generally created after the preparation, so that they
 * count just what the tested call emits.
 */
#include "TestRegistry.h"

#include "DocumentView.h"
#include "EngineAnswers.h"
#include "EngineGate.h"
#include "RenderScheduler.h"
#include "TestEngine.h"
#include "TestPdf.h"
#include "ViewTestTools.h"

#include <QFocusEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <memory>

// The page view's binding to its document: new document states, changed
// pages, a second view, the tool and the requests it leaves behind.
class DocumentViewTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The views take this as a raw pointer, so it must outlive every view built on it;
    // cleanupTestCase resets it after the last test.
    std::unique_ptr<TestEngine> m_engine;
    // Describes the opened three-page fixture. It is filled once in initTestCase and then only
    // read, so tests can pass it to a view again as a new state of the same document.
    DocInfo m_three;

    // A shown view of the three-page document, its first pages rendered.
    std::unique_ptr<DocumentView> renderedView()
    {
        auto view = std::make_unique<DocumentView>(m_engine.get(), m_three);
        // The view has to be tall because the loop below waits for a picture of all three pages
        // without scrolling to any of them.
        view->resize(700, 2600);
        view->setZoom(0.75);
        view->show();
        for (int page = 0; page < 3; ++page) {
            // Pictures arrive while the event loop runs, so the wait has to spin it. On a timeout
            // the caller gets null, which is why callers check the pointer first.
            if (!QTest::qWaitFor([&] { return view->scheduler().cachedPage(page) != nullptr; })) {
                return nullptr;
            }
        }
        return view;
    }

private slots:
    void initTestCase()
    {
        // A failed check in initTestCase makes Qt Test skip the test functions, so none of them
        // runs without an engine or document.
        QVERIFY(m_dir.isValid());
        m_engine = std::make_unique<TestEngine>();
        const int docId = m_engine->openFixture(m_dir, TestPdf::pages(3));
        QVERIFY(docId != 0);
        m_three = m_engine->info(docId);
        // The id is set explicitly so that views and direct engine requests made from this info
        // address the document just opened.
        m_three.docId = docId;
    }
    void cleanupTestCase() { m_engine.reset(); }

    // Page numbers count from 0: page 8 of ten does not exist among three, so the view falls back
    // to the last one, 2. The page change and the view change are each announced exactly once.
    void aShorterDocumentShowsItsNewLastPage()
    {
        DocumentView view(m_engine.get(), viewTestPages(10));
        view.resize(700, 900);
        view.show();
        view.goToPage(8);
        QCOMPARE(view.currentPage, 8);
        QSignalSpy pages(&view, &DocumentView::currentPageChanged);
        QSignalSpy changed(&view, &DocumentView::viewChanged);
        view.setDocInfo(viewTestPages(3));
        QCOMPARE(view.pageCount(), 3);
        QCOMPARE(view.currentPage, 2);
        QCOMPARE(pages.count(), 1);
        QCOMPARE(pages.last().at(0).toInt(), 2);
        QCOMPARE(changed.count(), 1);
    }

    // Covers both fits, one in a paged and one in a scrolling layout, as the page to fit must
    // survive the new state in either.
    void aNewStateFitsThePageItShows_data()
    {
        QTest::addColumn<int>("fit");
        QTest::addColumn<int>("layout");
        QTest::newRow("fit page, one page at a time")
            << int(DocumentView::fitPage) << int(DocumentView::singlePage);
        QTest::newRow("fit width, scrolling")
            << int(DocumentView::fitWidth) << int(DocumentView::singleScrolling);
    }
    void aNewStateFitsThePageItShows()
    {
        QFETCH(int, fit);
        QFETCH(int, layout);
        // A narrow page around a wide one: the fit of page 1 is not that of page 0.
        DocInfo doc = viewTestPages(3);
        doc.pageSizes = {QSizeF(300, 400), QSizeF(600, 400), QSizeF(300, 400)};
        DocumentView view(m_engine.get(), doc);
        // Without scroll bars the viewport keeps its size whatever the zoom, so the two zoom
        // values can be compared exactly.
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.resize(700, 500);
        view.show();
        view.setLayout(DocumentView::Layout(layout));
        view.setZoom(0.75);
        view.goToPage(1);
        QCOMPARE(view.currentPage, 1);
        // Margins aside, fitting the width of page 1 gives 700/600, about 1.17, against 700/300,
        // about 2.33, for page 0. Fitting the whole page gives 1.17 again, limited by width,
        // against 500/400 = 1.25 for page 0. A fit taken from the wrong page therefore shows up in
        // the zoom.
        view.setFit(DocumentView::Fit(fit));
        QCOMPARE(view.currentPage, 1);
        const double zoom = view.zoom;

        QSignalSpy pages(&view, &DocumentView::currentPageChanged);
        view.setDocInfo(doc);
        QCOMPARE(view.zoom, zoom);
        QCOMPARE(view.currentPage, 1);
        // The page is announced once even though its number is the same as before.
        QCOMPARE(pages.count(), 1);
        QCOMPARE(pages.last().at(0).toInt(), 1);
    }

    void aNewStateOfTheSameDocumentDropsEveryCacheAndKeepsTheView()
    {
        auto view = renderedView();
        QVERIFY(view);
        // Texts arrive after the pictures are asked for; waiting for one makes sure there is
        // something to drop.
        QTRY_VERIFY(!view->pageTexts.isEmpty());
        view->setLayout(DocumentView::twoScrolling);
        view->setCoverPage(true);
        view->rotateView(1);
        view->setZoom(0.5);
        // The jump and the step back use the page history that is checked to be empty below.
        view->jumpToPage(2);
        view->goBack();
        // Search, content box, annotation and selection state are planted by hand, so the test
        // needs no real search, annotation or mouse drag to have something to lose.
        view->findState.query = QStringLiteral("Page");
        view->contentBoxes.insert(0, QRectF(1, 1, 1, 1));
        view->annotCache.insert(1, {AnnotInfo{}});
        view->selAnchor = {0, 0};
        view->selEnd = {0, 3};
        QSignalSpy progress(view.get(), &DocumentView::findProgress);
        QSignalSpy selection(view.get(), &DocumentView::selectionChanged);

        // The document id is unchanged, so an equal id must not be taken as a sign that cached
        // results still hold.
        view->setDocInfo(m_three);

        // These checks run before the event loop turns again, so newly rendered pages cannot
        // refill the cache first.
        QCOMPARE(view->scheduler().pageImages.size(), 0);
        QCOMPARE(view->scheduler().minRenderTicket, view->scheduler().renderTicket);
        QVERIFY(view->pageTexts.isEmpty());
        QVERIFY(view->textRequested.isEmpty());
        QVERIFY(view->contentBoxes.isEmpty());
        QVERIFY(view->annotCache.isEmpty());
        QVERIFY(view->backPages.isEmpty());
        QVERIFY(view->forwardPages.isEmpty());
        QVERIFY(view->findState.query.isEmpty());
        QVERIFY(!view->hasTextSelection());
        QCOMPARE(selection.count(), 1);
        QCOMPARE(progress.count(), 1);
        // Dropping the query is reported as well, once, with zeros and true, so that whoever shows
        // search progress hears of it.
        QCOMPARE(progress.last(), (QList<QVariant>{0, 0, true}));
        // How the user looks at the document is kept: layout, cover page, rotation and zoom are
        // not tied to the old content.
        QCOMPARE(view->layout, DocumentView::twoScrolling);
        QVERIFY(view->coverPage);
        QCOMPARE(view->rotation, 1);
        QCOMPARE(view->fit, DocumentView::none);
        QCOMPARE(view->zoom, 0.5);
        // And the pages come back.
        QTRY_VERIFY(view->scheduler().cachedPage(0));
    }

    void aDocumentWithoutPagesHasNoCurrentPage()
    {
        DocumentView view(m_engine.get(), viewTestPages(4));
        view.resize(700, 900);
        view.setDocInfo(viewTestPages(0));
        QCOMPARE(view.currentPage, -1);
        QVERIFY(view.rows.isEmpty());
        // With no pages there is nothing to move to. Both calls must leave the current page at -1,
        // and not even page 0 may be accepted.
        view.nextPage();
        view.goToPage(0);
        QCOMPARE(view.currentPage, -1);
    }

    void changedPagesAreDroppedAndRenderedAgain()
    {
        auto view = renderedView();
        QVERIFY(view);
        // All three texts must be in before the change, or the size of 2 expected afterwards would
        // prove nothing.
        QTRY_COMPARE(view->pageTexts.size(), 3);
        const quint64 textTicket = view->textTicket;
        // An empty list still counts as a cached entry, so the keys show which page was dropped.
        view->annotCache.insert(0, {});
        view->annotCache.insert(1, {});
        view->pagesChanged({1});
        QCOMPARE(view->annotCache.keys(), QList<int>{0});
        // Only the changed page loses its picture; its neighbours keep theirs and need not be
        // rendered again.
        QVERIFY(view->scheduler().cachedPage(0));
        QVERIFY(!view->scheduler().cachedPage(1));
        QVERIFY(view->scheduler().cachedPage(2));
        QVERIFY(!view->pageTexts.contains(1));
        QCOMPARE(view->pageTexts.size(), 2);
        QVERIFY(view->textRequested.isEmpty());
        // The text ticket moves on by exactly one and no text request stays noted as pending, so
        // page 1 can be asked for again.
        QCOMPARE(view->textTicket, textTicket + 1);
        QCOMPARE(view->scheduler().minRenderTicket, view->scheduler().renderTicket);
        // Nothing scrolls or resizes here: the view itself has to ask for the dropped picture and
        // text again.
        QTRY_VERIFY(view->scheduler().cachedPage(1));
        QTRY_VERIFY(view->pageTexts.contains(1));
    }

    void aSecondViewCopiesTheFirstOnesViewQuietly()
    {
        DocumentView first(m_engine.get(), viewTestPages(8));
        first.resize(700, 900);
        first.show();
        first.setLayout(DocumentView::twoPages);
        first.setCoverPage(true);
        first.rotateView(1);
        first.setZoom(0.6);
        first.goToPage(5);
        first.highlightAll = false;

        DocumentView second(m_engine.get(), viewTestPages(8));
        second.resize(700, 900);
        second.show();
        // The second view still has its initial settings, so copying really changes its zoom and
        // page, and the zero counts below show that this happens silently.
        QSignalSpy zoomed(&second, &DocumentView::zoomChanged);
        QSignalSpy changed(&second, &DocumentView::viewChanged);
        second.copyViewFrom(&first);
        QCOMPARE(second.layout, DocumentView::twoPages);
        QVERIFY(second.coverPage);
        QCOMPARE(second.rotation, 1);
        QCOMPARE(second.fit, DocumentView::none);
        QCOMPARE(second.zoom, 0.6);
        QVERIFY(!second.highlightAll);
        QCOMPARE(second.currentPage, 5);
        // With a cover page the rows are 0, then 1-2, 3-4, 5-6 and 7, so page 5 stands in row 3,
        // counted from 0.
        QCOMPARE(second.currentRow, 3);
        QCOMPARE(zoomed.count(), 0);
        QCOMPARE(changed.count(), 0);
        QVERIFY(second.backPages.isEmpty());
    }

    void aSecondViewFitsThePageItCopies()
    {
        // Page 1 is twice as wide as page 0.
        DocInfo doc = viewTestPages(3);
        doc.pageSizes = {QSizeF(300, 400), QSizeF(600, 400), QSizeF(300, 400)};
        DocumentView first(m_engine.get(), doc);
        DocumentView second(m_engine.get(), doc);
        for (DocumentView* view : {&first, &second}) {
            view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            // Equal viewports are needed for the zoom comparison at the end, since a fitted zoom
            // depends on the viewport's size.
            view->resize(700, 500);
            view->show();
        }
        first.setZoom(0.75);
        first.goToPage(1);
        first.setFit(DocumentView::fitWidth);
        QCOMPARE(first.currentPage, 1);
        QCOMPARE(second.currentPage, 0);

        // The second view is on page 0 until now. Fitting the width before taking over page 1
        // would fit a page half as wide and give about twice the zoom.
        second.copyViewFrom(&first);
        QCOMPARE(second.currentPage, 1);
        QCOMPARE(second.zoom, first.zoom);
    }

    void copyingAnotherRotationDropsThePictures()
    {
        DocumentView turned(m_engine.get(), viewTestPages(2));
        turned.setZoom(0.75);
        turned.rotateView(1);
        DocumentView view(m_engine.get(), viewTestPages(2));
        view.setZoom(0.75);
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::red);
        // The engine's signal is emitted by hand in place of a real rendering. Document, page,
        // scale, owner and ticket match what the view currently has, so it stores the picture at
        // once, as the next check confirms.
        emit m_engine->rendered(view.docId(), 0, view.renderScale(), 0, quintptr(&view),
                                view.scheduler().renderTicket, picture);
        QVERIFY(view.scheduler().cachedPage(0));
        const quint64 ticket = view.scheduler().renderTicket;

        view.copyViewFrom(&turned);
        QCOMPARE(view.rotation, 1);
        QCOMPARE(view.renderScale(), turned.renderScale());
        // An upright picture at the same scale would pass for a turned one.
        QVERIFY(!view.scheduler().cachedPage(0));
        // The lower bound has moved past the ticket the planted picture came with, so that ticket
        // now lies below it.
        QVERIFY(view.scheduler().minRenderTicket > ticket);
    }

    void settingTheCurrentToolAgainDoesNothing()
    {
        DocumentView view(m_engine.get(), viewTestPages(2));
        QSignalSpy tools(&view, &DocumentView::toolChanged);
        // Select is the tool a new view starts with, so this call changes nothing and must stay
        // silent.
        view.setTool(DocumentView::select);
        QCOMPARE(tools.count(), 0);
        // A half-drawn stroke and a selected annotation are planted to show that a real tool
        // change abandons both.
        view.strokeActive = true;
        view.strokePage = 1;
        view.strokePoints = {QPointF(1, 1), QPointF(9, 9)};
        view.selectedAnnotPage = 1;
        view.selectedAnnotName = QStringLiteral("quorvale-1");
        view.setTool(DocumentView::pencil);
        QCOMPARE(tools.count(), 1);
        QCOMPARE(tools.last().at(0).toInt(), int(DocumentView::pencil));
        QVERIFY(!view.strokeActive);
        QVERIFY(view.strokePoints.isEmpty());
        QCOMPARE(view.selectedAnnotPage, -1);
        QVERIFY(view.selectedAnnotName.isEmpty());
    }

    void fieldToolsAreThoseFromTextFieldToBarcode()
    {
        // The tools checked as false guard the range against growing past either end, and the two
        // field tools are its ends.
        QVERIFY(!DocumentView::isFieldTool(DocumentView::fillDate));
        QVERIFY(DocumentView::isFieldTool(DocumentView::fieldText));
        QVERIFY(DocumentView::isFieldTool(DocumentView::fieldBarcode));
        QVERIFY(!DocumentView::isFieldTool(DocumentView::signBox));
        // Signals carry tools as plain ints, so the number itself is pinned here; a shift in the
        // enum's values makes this fail.
        QCOMPARE(int(DocumentView::measureArea), 50);
    }

    void finishingAPolygonThinsItsPoints_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<QPolygonF>("points");
        QTest::addColumn<QPolygonF>("emitted"); // empty: nothing emitted
        const QPolygonF two{QPointF(0, 0), QPointF(50, 0)};
        const QPolygonF three{QPointF(0, 0), QPointF(50, 0), QPointF(50, 50)};
        // A perimeter is an open line and needs two points; polygon, cloud and area enclose
        // something and need three.
        QTest::newRow("two points finish a perimeter") << int(DocumentView::measurePerimeter) << two << two;
        QTest::newRow("two points do not finish a polygon")
            << int(DocumentView::polygon) << two << QPolygonF();
        QTest::newRow("two points do not finish a cloud") << int(DocumentView::cloud) << two << QPolygonF();
        QTest::newRow("two points do not finish an area")
            << int(DocumentView::measureArea) << two << QPolygonF();
        QTest::newRow("three points finish a polygon") << int(DocumentView::polygon) << three << three;
        // (1, 0) lies one point from (0, 0), and (50, 1) one from (50, 0). Both are dropped, which
        // leaves exactly the three corners.
        QTest::newRow("points a point apart count once")
            << int(DocumentView::polygon)
            << QPolygonF{QPointF(0, 0), QPointF(1, 0), QPointF(50, 0), QPointF(50, 1), QPointF(50, 50)}
            << three;
        // (1, 1) is about 1.41 from (0, 0) and is still merged. One point is left, too few even
        // for a perimeter, so the minimum applies after the thinning.
        QTest::newRow("a perimeter collapsing to one point")
            << int(DocumentView::measurePerimeter) << QPolygonF{QPointF(0, 0), QPointF(1, 1)} << QPolygonF();
    }
    void finishingAPolygonThinsItsPoints()
    {
        QFETCH(int, tool);
        QFETCH(QPolygonF, points);
        QFETCH(QPolygonF, emitted);
        DocumentView view(m_engine.get(), viewTestPages(2));
        view.setTool(DocumentView::Tool(tool));
        QSignalSpy marked(&view, &DocumentView::pointsMarked);
        // Finishing with no stroke under way must emit nothing.
        view.finishPolygon();
        QCOMPARE(marked.count(), 0);

        view.strokeActive = true;
        view.strokePage = 1;
        view.strokePoints = points;
        view.finishPolygon();
        // The stroke is cleared whether or not it had enough points, so a rejected one does not
        // linger into the next drawing.
        QVERIFY(!view.strokeActive);
        QVERIFY(view.strokePoints.isEmpty());
        if (emitted.isEmpty()) {
            QCOMPARE(marked.count(), 0);
            return;
        }
        QCOMPARE(marked.count(), 1);
        // The signal carries the tool, the page and the thinned points, in that order.
        QCOMPARE(marked.last().at(0).toInt(), tool);
        QCOMPARE(marked.last().at(1).toInt(), 1);
        QCOMPARE(marked.last().at(2).value<QPolygonF>(), emitted);
    }

    void measurementSettingsDropTheSnapPoints()
    {
        DocumentView view(m_engine.get(), viewTestPages(1));
        view.snapPointCache.insert(0, {QPointF(1, 1)});
        view.setMeasureScale(2.0, QStringLiteral("cm"), 1);
        QVERIFY(view.snapPointCache.isEmpty());
        QCOMPARE(view.measureUnit, QStringLiteral("cm"));
        // The cache was just emptied, so it needs a new entry before the second setter can be seen
        // to drop it.
        view.snapPointCache.insert(0, {QPointF(1, 1)});
        view.setMeasureSnap(false);
        QVERIFY(view.snapPointCache.isEmpty());
        QVERIFY(!view.measureSnap);
    }

    void destroyingTheViewDropsTheQueuedRequestsOfAllItsOwners()
    {
        // The gate is in place before the view makes requests, so that they are still waiting in
        // the queue when they are counted.
        EngineGate gate(*m_engine);
        auto view = std::make_unique<DocumentView>(m_engine.get(), m_three);
        view->resize(700, 2600);
        view->show();
        // The view's own render requests come from a pending pass; counting before it has run
        // would miss them.
        QTRY_VERIFY(!view->scheduler().renderPassPending);
        // The view's search and copy owners, as its find and copy would use them.
        m_engine->requestFind(m_three.docId, 0, QStringLiteral("Page"), false, false, 900000,
                              quintptr(&view->findState), 1);
        // Requests are keyed by an address. The search and copy states have addresses other than
        // the view's own, so cancelling under the view's address alone would leave these two
        // queued.
        m_engine->requestText(m_three.docId, 2, 300000, quintptr(&view->copyState), 1);
        QVERIFY(m_engine->queuedJobCount() >= 3 + 1 + 2);
        view.reset();
        // The engine is shared between tests, so a count of zero also relies on earlier views
        // having left nothing behind.
        QCOMPARE(m_engine->queuedJobCount(), 0);
    }

    void focusIsAnnounced()
    {
        DocumentView view(m_engine.get(), viewTestPages(1));
        QSignalSpy focused(&view, &DocumentView::focused);
        // The event is sent directly, which works without showing the view and does not depend on
        // the desktop giving the window focus.
        QFocusEvent event(QEvent::FocusIn, Qt::MouseFocusReason);
        QCoreApplication::sendEvent(&view, &event);
        QCOMPARE(focused.count(), 1);
    }
};

// The class uses Q_OBJECT inside a .cpp, so the .moc include that follows is needed to bring in
// its generated meta-object code.
QUORVALE_TEST(DocumentViewTest)
#include "DocumentViewTest.moc"
