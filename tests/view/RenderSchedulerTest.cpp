/*
 * Checks what a DocumentView asks of the engine when it scrolls, zooms or changes page, in which
 * order and at which priority, and which answers its scheduler caches. Settling a view waits for
 * its requests and switches repainting off, so that the next pass is the one the test starts.
 * Order tests go through checkPass, which pins a pass while an EngineGate is alive. Cache tests
 * emit the engine's rendered signal by hand or wait for real renders, then read cachedPage and
 * pageImages. The engine is shared, and so is the ten-page document opened at the start.
 */
#include "TestRegistry.h"

#include "DocumentView.h"
#include "EngineAnswers.h"
#include "EngineGate.h"
#include "EngineQueueLog.h"
#include "RenderScheduler.h"
#include "TestEngine.h"
#include "TestPdf.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// Runs the event loop until done holds, waking for every event; false when
// it did not come in ms milliseconds.
bool schedulerWaitFor(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer clock;
    clock.start();
    // Wakes the loop now and then should no other event come.
    QTimer wake;
    // WaitForMoreEvents blocks until something arrives, so without this timer a quiet loop would
    // never get back to the clock and the time limit could not take effect.
    wake.start(50);
    // The condition is tested before the clock, so one that already holds returns true without
    // running any events.
    while (!done()) {
        if (clock.elapsed() > ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// One solid colour, so that a single pixel is enough to recognise the picture in the cache.
QImage schedulerTestImage(QColor color)
{
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

} // namespace

// The view's render passes against the engine queue, and the pictures it keeps.
class RenderSchedulerTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestEngine> m_engine;
    DocInfo m_ten;

    // Returns the document with its id filled in. QVERIFY cannot be used in a function that
    // returns a value, so callers check that docId is not 0 themselves.
    DocInfo openPages(int count, QSizeF size = {612, 792})
    {
        const int docId = m_engine->openFixture(m_dir, TestPdf::pages(count, size));
        DocInfo doc = m_engine->info(docId);
        doc.docId = docId;
        return doc;
    }

    // A shown view at one point per pixel with a viewport of exactly that size.
    std::unique_ptr<DocumentView> shownView(const DocInfo& doc, QSize viewport, DocumentView::Layout layout)
    {
        auto view = std::make_unique<DocumentView>(m_engine.get(), doc);
        // A scroll bar would take its width or height out of the viewport, and the distances the
        // tests work out depend on the exact size.
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->resize(viewport);
        // At this zoom a 792-point page is 792 pixels tall, so page geometry can be added up in
        // plain pixels.
        view->setZoom(0.75);
        view->setLayout(layout);
        view->show();
        return view;
    }

    // Lets every request made so far run, without the view asking again in
    // between (no repaint can start a pass).
    bool settle(DocumentView& view)
    {
        // Stays off after the return. A test that needs the view to repaint has to enable updates
        // again, as quickZoomsCancelTheOlderPassesAndCacheOnlyTheLastScale does.
        view.viewport()->setUpdatesEnabled(false);
        return QTest::qWaitFor([&] { return !view.scheduler().renderPassPending; }) &&
               EngineAnswers(*m_engine).settle();
    }

    // Checks that the pass started by move queues exactly the requests, in
    // order and at their priorities.
    void checkPass(DocumentView& view, const std::function<void()>& move,
                   const QList<EngineQueueLog::Expected>& expected)
    {
        // Requests left over from showing the view would otherwise mix with those of the pass
        // under test. A failed check leaves only this function, and the calling test runs on.
        QVERIFY(settle(view));
        // Page renders and page texts are requested under different owners, so both ids are needed
        // to see the whole pass.
        EngineQueueLog log(*m_engine, {quintptr(&view), quintptr(&view.pageTexts)});
        QStringList order;
        {
            EngineGate gate(*m_engine);
            move();
            QTRY_VERIFY(!view.scheduler().renderPassPending);
            // Pinned once the pass has made its requests but before the gate goes out of scope;
            // the entries are compared after the queue has settled.
            order = log.pin(expected);
        }
        QVERIFY(EngineAnswers(*m_engine).settle());
        QCOMPARE(log.entries(), order);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_engine = std::make_unique<TestEngine>();
        m_ten = openPages(10);
        QVERIFY(m_ten.docId != 0);
    }
    // The views are local to their tests and gone by now, so none is left holding the engine
    // pointer.
    void cleanupTestCase() { m_engine.reset(); }

    void aPagedPassAsksForThePageItsTextAndThenItsNeighbours()
    {
        auto view = shownView(m_ten, QSize(700, 600), DocumentView::singlePage);
        // Page 5 is at the top of a viewport shorter than the page.
        const int distance = int(std::abs(16 + 792 / 2.0 - 600 / 2.0));
        checkPass(*view, [&] { view->goToPage(4); },
                  {{"render 4", distance},
                   {"text 4", RenderScheduler::textPriority},
                   {"render 5", RenderScheduler::nextRowPriority + distance},
                   {"render 3", RenderScheduler::previousRowPriority + distance}});
    }

    void aScrollingPassAsksForTheVisibleRowsAndOneMoreEachSide()
    {
        // Rows 804 pixels apart; the viewport shows pages 2 to 4 (0-based).
        const int top = 16 + 2 * 804;
        const int height = 2 * 804 + 100;
        auto view = shownView(m_ten, QSize(700, height), DocumentView::singleScrolling);
        // Start from the end, so that none of those pages has been asked for.
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        const double mid = top + height / 2.0;
        QList<EngineQueueLog::Expected> expected;
        // Pages 1 and 5 are the extra row on each side. The middle of the viewport is at 1624 +
        // 854 = 2478, so page 3 with its centre at 2824 gets 346, and page 1 with its centre at
        // 1216 gets 1262.
        for (int page = 1; page <= 5; ++page) {
            const double centre = 16 + page * 804 + 792 / 2.0;
            expected.append({QStringLiteral("render %1").arg(page), int(std::abs(centre - mid))});
        }
        for (int page = 1; page <= 5; ++page) {
            // Texts are ranked from the top down and not by distance: page 1 gets the base
            // priority and page 5 the base plus 4.
            expected.append({QStringLiteral("text %1").arg(page), RenderScheduler::textPriority + page - 1});
        }
        checkPass(
            *view, [&] { view->verticalScrollBar()->setValue(top); }, expected);
        QCOMPARE(view->visibleRows(0), std::make_pair(2, 4));
    }

    void onlyPicturesThatStillFitAreKept_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("docOffset");
        QTest::addColumn<bool>("otherOwner");
        QTest::addColumn<double>("scaleFactor");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<bool>("kept");
        QTest::newRow("its own answer") << "" << 0 << false << 1.0 << 0 << true;
        QTest::newRow("another requester") << "" << 0 << true << 1.0 << 0 << false;
        QTest::newRow("another document") << "" << 1 << false << 1.0 << 0 << false;
        QTest::newRow("another scale") << "" << 0 << false << 2.0 << 0 << false;
        QTest::newRow("another rotation") << "" << 0 << false << 1.0 << 1 << false;
        // A newer ticket alone does not void an answer: after a mere scroll the older picture
        // still fits and is kept.
        QTest::newRow("an earlier pass that is still right") << "pass" << 0 << false << 1.0 << 0 << true;
        QTest::newRow("from before the pages changed") << "pages" << 0 << false << 1.0 << 0 << false;
        QTest::newRow("from before a new document state") << "doc" << 0 << false << 1.0 << 0 << false;
        // The answer carries rotation 1, which the view has by then, so only its old ticket can
        // rule it out.
        QTest::newRow("from before a rotation") << "rotate" << 0 << false << 1.0 << 1 << false;
        // Here document, scale and rotation all match again, and the ticket is again the only
        // thing that tells the answer is stale.
        QTest::newRow("from before a rotation turned back")
            << "rotate back" << 0 << false << 1.0 << 0 << false;
    }
    void onlyPicturesThatStillFitAreKept()
    {
        QFETCH(QString, before);
        QFETCH(int, docOffset);
        QFETCH(bool, otherOwner);
        QFETCH(double, scaleFactor);
        QFETCH(int, rotation);
        QFETCH(bool, kept);
        auto view = shownView(m_ten, QSize(700, 600), DocumentView::singleScrolling);
        QVERIFY(settle(*view));
        // Taken before the step below, so the answer sent later belongs to the state from before
        // it.
        const quint64 ticket = view->scheduler().renderTicket;
        if (before == QLatin1String("pass")) {
            // Scrolling by one pixel is enough to start a new pass, which raises the ticket.
            view->verticalScrollBar()->setValue(1);
            QTRY_VERIFY(view->scheduler().renderTicket > ticket);
        } else if (before == QLatin1String("pages")) {
            view->pagesChanged({0});
        } else if (before == QLatin1String("doc")) {
            view->setDocInfo(m_ten);
        } else if (before == QLatin1String("rotate")) {
            view->rotateView(1);
        } else if (before == QLatin1String("rotate back")) {
            view->rotateView(1);
            view->rotateView(-1);
        }
        const quintptr owner = otherOwner ? quintptr(this) : quintptr(view.get());
        // Stands in for the engine's answer. The scale is read from the view after the step above,
        // so a factor of 1.0 always matches the current one.
        emit m_engine->rendered(m_ten.docId + docOffset, 0, view->renderScale() * scaleFactor, rotation,
                                owner, ticket, schedulerTestImage(Qt::red));
        const RenderScheduler::CachedPage* cached = view->scheduler().cachedPage(0);
        // A missing picture and one the engine really rendered both count as not red, so a
        // rejected answer passes whether or not page 0 was cached before.
        const bool red = cached && cached->image.pixel(5, 5) == qRgb(255, 0, 0);
        QCOMPARE(red, kept);
        if (kept) {
            QCOMPARE(cached->scale, view->renderScale());
            // The test image is made with a ratio of 1, so the scheduler has to set the viewport's
            // ratio on what it keeps.
            QCOMPARE(cached->image.devicePixelRatio(), view->viewport()->devicePixelRatioF());
        }
    }

    void quickZoomsCancelTheOlderPassesAndCacheOnlyTheLastScale()
    {
        auto view = shownView(m_ten, QSize(700, 600), DocumentView::singleScrolling);
        QVERIFY(settle(*view));
        // Undoes what settle switched off.
        view->viewport()->setUpdatesEnabled(true);
        EngineAnswers answers(*m_engine);
        {
            EngineGate gate(*m_engine);
            for (int i = 0; i < 3; ++i) {
                view->zoomIn();
                // Each zoom gets its own finished pass; without the wait, the three steps could
                // merge into one and there would be no older pass to cancel.
                QTRY_VERIFY(!view->scheduler().renderPassPending);
            }
        }
        QVERIFY(answers.settle());
        const double scale = view->renderScale();
        for (const EngineAnswers::Render& render : std::as_const(answers.renders)) {
            QCOMPARE(render.scale, scale);
        }
        const auto [first, last] = view->visibleRows(0);
        for (int page = view->rows.at(first).firstPage; page <= view->rows.at(last).firstPage; ++page) {
            QTRY_VERIFY(view->scheduler().cachedPage(page));
        }
        // Goes over the whole cache and not just the visible pages, so a picture left from the
        // starting scale or a step between would show.
        for (int page : view->scheduler().pageImages.keys()) {
            QCOMPARE(view->scheduler().pageImages.object(page)->scale, scale);
        }
    }

    void aPictureCostsItsSizeInKibibytes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qsizetype>("cost");
        // RGB32 takes 4 bytes a pixel, so 250 pixels are 1000 bytes, which divides down to 0 and
        // is raised to 1. At cost 0 such pictures would never count against the budget.
        QTest::newRow("1000 bytes cost 1") << QSize(250, 1) << qsizetype(1);
        QTest::newRow("a tiny picture still costs 1") << QSize(1, 1) << qsizetype(1);
        QTest::newRow("4 MiB cost 4096") << QSize(1024, 1024) << qsizetype(4096);
        // 1023 pixels are 4092 bytes, or 3.99 KiB, and count as 3.
        QTest::newRow("partial kibibytes are dropped") << QSize(1023, 1) << qsizetype(3);
    }
    void aPictureCostsItsSizeInKibibytes()
    {
        QFETCH(QSize, size);
        QFETCH(qsizetype, cost);
        QCOMPARE(RenderScheduler::imageCost(QImage(size, QImage::Format_RGB32)), cost);
    }

    void scrollingAThousandPagesKeepsThePicturesWithinTheBudget()
    {
        const DocInfo doc = openPages(1000);
        QVERIFY(doc.docId != 0);
        {
            auto view = shownView(doc, QSize(700, 2000), DocumentView::singleScrolling);
            const RenderScheduler& scheduler = view->scheduler();
            // In KiB, so 512 MiB. A 612 by 792 page at 4 bytes a pixel and a device pixel ratio of
            // 1 costs 1893, so about 276 fit and a thousand must push older ones out.
            QCOMPARE(scheduler.pageImages.maxCost(), qsizetype(524288));
            QScrollBar* bar = view->verticalScrollBar();
            int rendered = 0;
            qsizetype highest = 0;
            // Steps by one viewport height, so no page is skipped. Running to 2000 past the
            // maximum guarantees a last step at or beyond it, which the bar clamps to the end of
            // the document.
            for (int top = 0; top < bar->maximum() + 2000; top += 2000) {
                bar->setValue(top);
                const auto [first, last] = view->visibleRows(0);
                const int firstPage = view->rows.at(first).firstPage;
                const int lastPage = view->rows.at(last).firstPage;
                // Waits for the visible pages before scrolling on; otherwise the next pass could
                // overtake their renders and the cache might never fill.
                QVERIFY(schedulerWaitFor([&] {
                    for (int page = firstPage; page <= lastPage; ++page) {
                        if (!scheduler.cachedPage(page)) {
                            return false;
                        }
                    }
                    return true;
                }));
                rendered = std::max(rendered, lastPage + 1);
                highest = std::max(highest, scheduler.pageImages.totalCost());
                QVERIFY(scheduler.pageImages.totalCost() <= scheduler.pageImages.maxCost());
            }
            QCOMPARE(rendered, 1000);
            // The budget was reached, and pictures went to stay within it.
            const qsizetype perPage = RenderScheduler::imageCost(scheduler.cachedPage(999)->image);
            QVERIFY(highest > scheduler.pageImages.maxCost() - 2 * perPage);
            QVERIFY(scheduler.pageImages.size() < 1000);
            QVERIFY(!scheduler.cachedPage(0));
        }
        // The inner scope has destroyed the view by now, so the document is closed with no view
        // still using it.
        m_engine->close(doc.docId);
    }
};

QUORVALE_TEST(RenderSchedulerTest)
#include "RenderSchedulerTest.moc"
