/*
 * Tests ThumbnailPanel without a window, against one engine shared by the whole run. Tests of
 * layout, captions and memory give it a made-up DocInfo and hand over pictures through onRendered
 * themselves; tests of requests open a real file and hold the engine behind a gate to read its
 * queue. The panel works from a pointer, so each test declares its DocInfo before the panel and
 * thereby keeps it alive longer. Requests go out some time after setDocInfo and raise the render
 * ticket, which tests watch to know that they were made.
 */
#include "TestRegistry.h"

#include "EngineAnswers.h"
#include "EngineGate.h"
#include "EngineQueueLog.h"
#include "PeakMemory.h"
#include "TestEngine.h"
#include "TestPdf.h"
#include "Theme.h"
#include "ThumbnailPanel.h"
#include "Thumbnails.h"
#include "program/App.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// A document the engine does not have open: the panel lays it out, and its
// requests come back as failures, never as pictures racing the test's own.
DocInfo thumbnailDoc(QList<QSizeF> sizes, QList<QString> labels = {})
{
    DocInfo doc;
    // The tests that deliver pictures themselves use 999 as the matching id and 998 as a foreign
    // one.
    doc.docId = 999;
    doc.pageSizes = std::move(sizes);
    doc.pageLabels = std::move(labels);
    return doc;
}

// A document's length that no per-page picture could afford: 50,000 letter
// pages, 3.5 GB of white placeholders.
constexpr int thumbnailLongDocument = 50000;

QModelIndex thumbnailRow(const ThumbnailPanel& panel, int row)
{
    return panel.model()->index(row, 0);
}

// What the row shows in its middle: its picture or its placeholder.
QColor thumbnailColour(const ThumbnailPanel& panel, int row)
{
    // The pixmap can come back smaller than asked for when the page is not square, so the middle
    // is worked out from its real size. The middle also keeps clear of the grey frame.
    const QImage picture =
        thumbnailRow(panel, row).data(Qt::DecorationRole).value<QIcon>().pixmap(QSize(20, 20)).toImage();
    return picture.pixelColor(picture.width() / 2, picture.height() / 2);
}

QStringList thumbnailCaptions(const ThumbnailPanel& panel)
{
    QStringList captions;
    for (int row = 0; row < panel.model()->rowCount(); ++row) {
        captions.append(thumbnailRow(panel, row).data().toString());
    }
    return captions;
}

} // namespace

// The Pages side panel: placeholders, captions, the rows it asks the engine
// for, and which pictures it takes.
class ThumbnailPanelTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Shared by all tests, so a test that opens a fixture closes its id again at the end.
    std::unique_ptr<TestEngine> m_engine;

    // The open fixture's state, as the window's tab holds it.
    DocInfo openPages(int count)
    {
        const int docId = m_engine->openFixture(m_dir, TestPdf::pages(count));
        DocInfo doc = m_engine->info(docId);
        // Pictures are taken only when their document id matches this one, so it has to be the id
        // the engine gave out.
        doc.docId = docId;
        return doc;
    }

    // Runs ask with the engine held, then checks that exactly the expected
    // renders were queued at their priorities (behind any marker of the same).
    void checkRequests(ThumbnailPanel& panel, const QList<EngineQueueLog::Expected>& expected,
                       const std::function<void()>& ask)
    {
        // Lets earlier work finish first, so that the log holds only what ask brings about.
        QVERIFY(EngineAnswers(*m_engine).settle());
        EngineQueueLog log(*m_engine, {quintptr(&panel)});
        QStringList order;
        {
            // With the engine held, the requests stay queued and can be compared by priority
            // before any of them runs.
            EngineGate gate(*m_engine);
            ask();
            // The expected list is read only after ask has run, so a caller may fill it inside
            // ask, as the test of dropped pictures does.
            order = log.pin(expected);
        }
        QVERIFY(EngineAnswers(*m_engine).settle());
        // Compares the whole log once all jobs have run, so a render too many fails as surely as a
        // missing one.
        QCOMPARE(log.entries(), order);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_engine = std::make_unique<TestEngine>();
    }
    void cleanupTestCase() { m_engine.reset(); }
    void cleanup() { App::useLogicalPageNumbers = true; }

    void placeholdersFollowThePageShapeWithinLimits_data()
    {
        QTest::addColumn<QSizeF>("page");
        QTest::addColumn<QSize>("placeholder");
        // The picture is 116 wide and as high as the page's shape asks: 792 * 116 / 612 is about
        // 150. The strips would come to 11600 and about 1 and are brought to the limits 348 and
        // 20. A page without width gives no ratio and gets the greatest height.
        QTest::newRow("US Letter") << QSizeF(612, 792) << QSize(116, 150);
        QTest::newRow("tall strip held to 348") << QSizeF(10, 1000) << QSize(116, 348);
        QTest::newRow("wide strip held to 20") << QSizeF(1000, 10) << QSize(116, 20);
        QTest::newRow("no width") << QSizeF(0, 50) << QSize(116, 348);
    }
    void placeholdersFollowThePageShapeWithinLimits()
    {
        QFETCH(QSizeF, page);
        QFETCH(QSize, placeholder);
        const DocInfo doc = thumbnailDoc({page});
        ThumbnailPanel panel(m_engine.get());
        panel.setDocInfo(&doc);
        QCOMPARE(panel.model()->rowCount(), 1);
        const QModelIndex row = thumbnailRow(panel, 0);
        QCOMPARE(row.data(Qt::DecorationRole).value<QIcon>().availableSizes().value(0), placeholder);
        // The row is 16 wider and 28 higher than the picture, so a Letter page takes 132 x 178.
        QCOMPARE(row.data(Qt::SizeHintRole).toSize(), QSize(132, placeholder.height() + 28));
        QCOMPARE(thumbnailColour(panel, 0), QColor(Qt::white));
    }

    // A white page has an edge that shows on the light panel as on the dark
    // one: a grey frame one device pixel wide, the page inside untouched.
    void pagesStandOutFromThePanel_data()
    {
        QTest::addColumn<QColor>("panel");
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("dark theme") << Theme::darkColors().panel << qreal(1);
        QTest::newRow("light theme") << Theme::lightColors().panel << qreal(1);
        QTest::newRow("light theme, twice the pixels") << Theme::lightColors().panel << qreal(2);
    }
    void pagesStandOutFromThePanel()
    {
        QFETCH(QColor, panel);
        QFETCH(qreal, ratio);
        // The page measures 40 x 50 in logical pixels at both ratios; at a ratio of 2 that is 80 x
        // 100 device pixels.
        QPixmap page(QSize(40, 50) * ratio);
        page.fill(Qt::white);
        page.setDevicePixelRatio(ratio);
        const QImage shown = Thumbnails::icon(page).pixmap(QSize(40, 50), ratio).toImage();
        QCOMPARE(shown.size(), QSize(40, 50) * ratio);
        const QColor edge = shown.pixelColor(0, 0);
        // The frame lies between the panel and the white page, so it has to differ from both, by
        // at least 40 on a lightness scale that ends at 255.
        QVERIFY(std::abs(edge.lightness() - panel.lightness()) >= 40);
        QVERIFY(std::abs(edge.lightness() - QColor(Qt::white).lightness()) >= 40);
        QCOMPARE(shown.pixelColor(shown.width() - 1, shown.height() / 2), edge);
        // Already the second device pixel is page, even at a ratio of 2, so the frame does not
        // grow with the ratio.
        QCOMPARE(shown.pixelColor(1, 1), QColor(Qt::white));
    }

    void captionsAreLabelsWhileLabelsNamePages()
    {
        const DocInfo doc = thumbnailDoc(QList<QSizeF>(3, QSizeF(612, 792)), {"i", "", "1"});
        ThumbnailPanel panel(m_engine.get());
        panel.setDocInfo(&doc);
        // The page with an empty label falls back to its position, 2.
        QCOMPARE(thumbnailCaptions(panel), QStringList({"i", "2", "1"}));
        // Has to be set before refreshCaptions, which brings the captions into line with it.
        App::useLogicalPageNumbers = false;
        panel.refreshCaptions();
        QCOMPARE(thumbnailCaptions(panel), QStringList({"1", "2", "3"}));
    }

    void visibleRowsAndTwoAroundAreAskedForTopFirst()
    {
        const DocInfo doc = openPages(30);
        ThumbnailPanel panel(m_engine.get());
        panel.show();
        panel.setDocInfo(&doc);
        // Six rows high: rows 10 to 15 in view once row 10 is at the top.
        const QRect tenth = panel.visualRect(thumbnailRow(panel, 10));
        const QRect eleventh = panel.visualRect(thumbnailRow(panel, 11));
        // Measured from one row's top to the next, so any spacing between rows is included.
        const int pitch = eleventh.top() - tenth.top();
        // The first two terms are the part of the panel outside its viewport. The viewport becomes
        // five and a half rows high, so row 15 is cut by the lower edge and row 16 stays out of
        // view.
        panel.resize(200, panel.height() - panel.viewport()->height() + 6 * pitch - pitch / 2);
        QVERIFY(EngineAnswers(*m_engine).settle());
        QList<EngineQueueLog::Expected> expected;
        for (int page = 8; page <= 17; ++page) {
            // Two rows on either side of 10 to 15 make 8 to 17. The priority counts from the first
            // row asked for and not from the page number, so page 8 gets 1000000 and page 17 gets
            // 1000009.
            expected.append({QStringLiteral("render %1").arg(page), 1000000 + page - 8});
        }
        checkRequests(panel, expected, [&] {
            // visualRect is relative to the viewport, so its top is added to the present scroll
            // value. Taking 2 off leaves row 10 two pixels below the upper edge.
            panel.verticalScrollBar()->setValue(panel.verticalScrollBar()->value() +
                                                panel.visualRect(thumbnailRow(panel, 10)).top() - 2);
            QCOMPARE(panel.indexAt(QPoint(panel.viewport()->width() / 2, 4)).row(), 10);
            QCOMPARE(panel.indexAt(QPoint(panel.viewport()->width() / 2, panel.viewport()->height() - 5)).row(),
                     15);
        });
        m_engine->close(doc.docId);
    }

    void aProbeBetweenTwoRowsFindsTheRowsInView_data()
    {
        QTest::addColumn<int>("gapAt"); // the viewport's edge the gap lies at
        QTest::newRow("top edge") << 0;
        QTest::newRow("bottom edge") << 1;
    }
    void aProbeBetweenTwoRowsFindsTheRowsInView()
    {
        QFETCH(int, gapAt);
        const DocInfo doc = thumbnailDoc(QList<QSizeF>(thumbnailLongDocument, QSizeF(612, 792)));
        ThumbnailPanel panel(m_engine.get());
        panel.resize(200, 900);
        panel.show();
        panel.setDocInfo(&doc);
        // Asking for the last row's rectangle has the whole list laid out, so the scroll bar can
        // reach row 30000 below.
        QVERIFY(panel.visualRect(thumbnailRow(panel, thumbnailLongDocument - 1)).isValid());
        // Row 30000 begins 3 pixels below the probe 4 pixels inside the edge.
        const int row = 30000;
        QScrollBar* bar = panel.verticalScrollBar();
        const int probe = gapAt == 0 ? 4 : panel.viewport()->height() - 1 - 4;
        bar->setValue(bar->value() + panel.visualRect(thumbnailRow(panel, row)).top() - probe - 3);
        // Makes sure that the probe really falls between two rows; otherwise the checks below
        // would not test this case.
        QVERIFY(!panel.indexAt(QPoint(panel.viewport()->width() / 2, probe)).isValid());
        const auto [from, to] = panel.shownRows();
        if (gapAt == 0) {
            // The first row in view is 30000, and two more are added above it: 29998. At the lower
            // edge the last row in view is 29999, which gives 30001.
            QCOMPARE(from, row - 2);
        } else {
            QCOMPARE(to, row - 1 + 2);
        }
        // A probe that finds no row must not widen the range towards an end of the list, which
        // would ask for thousands of renders.
        QVERIFY(to - from < 20);
    }

    void aShortListIsAskedForWhole()
    {
        const DocInfo doc = openPages(3);
        ThumbnailPanel panel(m_engine.get());
        // High enough for all three rows, at roughly 180 pixels each, so no scrolling is involved.
        panel.resize(200, 1500);
        panel.show();
        checkRequests(panel,
                      {{"render 0", 1000000}, {"render 1", 1000001}, {"render 2", 1000002}},
                      [&] {
                          panel.setDocInfo(&doc);
                          // The requests are not made inside setDocInfo. A higher ticket shows
                          // that they went out, and the wait has to end inside ask, while the
                          // engine is still held.
                          const quint64 set = panel.renderTicket();
                          QTRY_VERIFY(panel.renderTicket() > set);
                      });
        // A page whose picture arrived is not asked for again.
        checkRequests(panel, {}, [&] { panel.requestVisibleThumbnails(); });
        m_engine->close(doc.docId);
    }

    void refreshedPagesAreAskedForAgain()
    {
        const DocInfo doc = openPages(3);
        ThumbnailPanel panel(m_engine.get());
        panel.resize(200, 1500);
        panel.show();
        panel.setDocInfo(&doc);
        const quint64 set = panel.renderTicket();
        // Waits for the first requests, so that checkRequests can let them be answered. A render
        // logged after that can only come from the refresh.
        QTRY_VERIFY(panel.renderTicket() > set);
        // Pages 7 and -1 don't exist in a document of three and must be passed over. Page 1 keeps
        // the priority of its place in the list.
        checkRequests(panel, {{"render 1", 1000001}}, [&] { panel.refreshPages({1, 7, -1}); });
        m_engine->close(doc.docId);
    }

    void onlyItsOwnCurrentPicturesAreTaken_data()
    {
        QTest::addColumn<QString>("change"); // what happens between the request and the picture
        QTest::addColumn<bool>("ownOwner");
        QTest::addColumn<int>("docId");
        QTest::addColumn<bool>("taken");
        QTest::newRow("its own picture") << "" << true << 999 << true;
        QTest::newRow("another requester's") << "" << false << 999 << false;
        QTest::newRow("another document's") << "" << true << 998 << false;
        QTest::newRow("after the document went") << "null" << true << 999 << false;
        QTest::newRow("after the page was refreshed") << "refresh" << true << 999 << false;
    }
    void onlyItsOwnCurrentPicturesAreTaken()
    {
        QFETCH(QString, change);
        QFETCH(bool, ownOwner);
        QFETCH(int, docId);
        QFETCH(bool, taken);
        const DocInfo doc = thumbnailDoc(QList<QSizeF>(3, QSizeF(612, 792)));
        ThumbnailPanel panel(m_engine.get());
        panel.setDocInfo(&doc);
        // Taken before the change, as a render asked for at this moment would carry it. A refresh
        // has to make this ticket outdated, or the old picture would count as the new one.
        const quint64 ticket = panel.renderTicket();
        if (change == "null") {
            panel.setDocInfo(nullptr);
        } else if (change == "refresh") {
            panel.refreshPages({1});
        }
        QImage red(116, 150, QImage::Format_RGB32);
        red.fill(Qt::red);
        // Plays the engine's answer. Owner, document id and ticket all have to fit, and each row
        // of the data spoils one of them at most.
        panel.onRendered(docId, 1, 1.0, 0, ownOwner ? quintptr(&panel) : quintptr(this), ticket, red);
        // Without a document there is no row left whose colour could be read; that the late
        // picture did no harm is the test.
        if (change == "null") {
            QCOMPARE(panel.model()->rowCount(), 0);
            return;
        }
        // A refused picture leaves the white placeholder in place and adds nothing to the cache.
        QCOMPARE(thumbnailColour(panel, 1), taken ? QColor(Qt::red) : QColor(Qt::white));
        QCOMPARE(panel.pictures().count(), taken ? 1 : 0);
    }

    void currentPageIsSelectedWithoutSignals_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("currentRow");
        QTest::newRow("a page") << 2 << 2;
        QTest::newRow("before the first") << -1 << 0;
        QTest::newRow("past the last") << 5 << 0;
    }
    void currentPageIsSelectedWithoutSignals()
    {
        QFETCH(int, page);
        QFETCH(int, currentRow);
        const DocInfo doc = thumbnailDoc(QList<QSizeF>(5, QSizeF(612, 792)));
        ThumbnailPanel panel(m_engine.get());
        panel.setDocInfo(&doc);
        // Row 0 is made current first, so that a page outside 0 to 4 can be seen to leave the
        // selection as it was.
        panel.setCurrentIndex(thumbnailRow(panel, 0));
        QSignalSpy activated(&panel, &ThumbnailPanel::pageActivated);
        panel.setCurrentPage(page);
        QCOMPARE(panel.currentIndex().row(), currentRow);
        QCOMPARE(activated.count(), 0);
    }

    // Right after a new document the current row is set at once, and the
    // scroll to it, which lays out every row, comes from the event loop.
    void aRowMadeCurrentWithANewDocumentIsScrolledTo()
    {
        const DocInfo doc = thumbnailDoc(QList<QSizeF>(thumbnailLongDocument, QSizeF(612, 792)));
        ThumbnailPanel panel(m_engine.get());
        panel.resize(200, 600);
        panel.show();
        panel.setDocInfo(&doc);
        panel.setCurrentPage(30000);
        QCOMPARE(panel.currentIndex().row(), 30000);
        QTRY_VERIFY(panel.viewport()->rect().intersects(panel.visualRect(thumbnailRow(panel, 30000))));
    }

    // One column never wraps: a new height of the panel (a bar shown, a
    // panel sliding in) lays out no row again.
    void aNewHeightLaysOutNoRow()
    {
        // Counts layouts by overriding the virtual function through which the list view lays out
        // its items.
        struct CountingPanel : ThumbnailPanel
        {
            using ThumbnailPanel::ThumbnailPanel;
            void doItemsLayout() override
            {
                ++layouts;
                ThumbnailPanel::doItemsLayout();
            }
            int layouts = 0;
        };
        const DocInfo doc = thumbnailDoc(QList<QSizeF>(thumbnailLongDocument, QSizeF(612, 792)));
        CountingPanel panel(m_engine.get());
        panel.resize(200, 600);
        panel.show();
        panel.setDocInfo(&doc);
        // Finishes the layout before the count is read, so that one still pending is not blamed on
        // the new height.
        QVERIFY(panel.visualRect(thumbnailRow(panel, thumbnailLongDocument - 1)).isValid());
        const QRect last = panel.visualRect(thumbnailRow(panel, thumbnailLongDocument - 1));
        const int layouts = panel.layouts;
        for (const int height : {400, 900}) {
            panel.resize(200, height);
            // Item views can put a layout off to the event loop, so without this a layout brought
            // on by the resize might be missed.
            QCoreApplication::processEvents();
        }
        QCOMPARE(panel.layouts, layouts);
        QCOMPARE(panel.visualRect(thumbnailRow(panel, thumbnailLongDocument - 1)), last);
    }

    void aClickAsksForItsPage()
    {
        const DocInfo doc = thumbnailDoc(QList<QSizeF>(4, QSizeF(612, 792)));
        ThumbnailPanel panel(m_engine.get());
        panel.resize(200, 800);
        panel.show();
        panel.setDocInfo(&doc);
        QSignalSpy activated(&panel, &ThumbnailPanel::pageActivated);
        QTest::mouseClick(panel.viewport(), Qt::LeftButton, {}, panel.visualRect(thumbnailRow(panel, 2)).center());
        QCOMPARE(activated.count(), 1);
        QCOMPARE(activated.at(0).at(0).toInt(), 2);
    }

    void aLongDocumentHoldsNoPictureBeforeRendering()
    {
        const DocInfo doc = thumbnailDoc(QList<QSizeF>(thumbnailLongDocument, QSizeF(612, 792)));
        ThumbnailPanel panel(m_engine.get());
        panel.resize(200, 900);
        panel.show();
        // Reset once the empty panel is shown, so the growth covers just setting the document,
        // laying it out and painting it.
        QVERIFY(PeakMemory::reset());
        const qint64 before = PeakMemory::peakKiB();
        panel.setDocInfo(&doc);
        // Laid out to the last row and painted.
        QVERIFY(panel.visualRect(thumbnailRow(panel, thumbnailLongDocument - 1)).isValid());
        QVERIFY(!panel.grab().isNull());
        QCOMPARE(panel.model()->rowCount(), thumbnailLongDocument);
        QCOMPARE(panel.pictures().count(), 0);
        QCOMPARE(thumbnailColour(panel, 0), QColor(Qt::white));
        // A placeholder picture a page would be 70 KB each.
        const qint64 grown = PeakMemory::peakKiB() - before;
        // 32 MiB over 50,000 rows leaves about 670 bytes a row, far less than any picture would
        // take.
        QVERIFY2(grown < 32 * 1024, qPrintable(QStringLiteral("%1 KiB").arg(grown)));
    }

    void scrollingEndToEndHoldsPicturesWithinTheBudget()
    {
        const DocInfo doc = thumbnailDoc(QList<QSizeF>(thumbnailLongDocument, QSizeF(612, 792)));
        ThumbnailPanel panel(m_engine.get());
        panel.resize(200, 900);
        panel.show();
        panel.setDocInfo(&doc);
        const QModelIndex last = thumbnailRow(panel, thumbnailLongDocument - 1);
        QVERIFY(panel.visualRect(last).isValid());
        QImage red(116, 150, QImage::Format_RGB32);
        red.fill(Qt::red);
        // Each step's rows get their pictures, as the engine would answer.
        QScrollBar* bar = panel.verticalScrollBar();
        constexpr int steps = 400;
        qint64 mostHeld = 0;
        int delivered = 0;
        for (int step = 0; step <= steps; ++step) {
            // Multiplied in 64 bits: 50,000 rows of about 180 pixels give a maximum near 9
            // million, and 400 times that no longer fits an int.
            bar->setValue(int(qint64(bar->maximum()) * step / steps));
            const auto [from, to] = panel.shownRows();
            QVERIFY(from <= to);
            for (int page = from; page <= to; ++page) {
                if (panel.pictures().needsRender(page)) {
                    // The ticket is read anew for each picture, because scrolling may raise it and
                    // an outdated one is refused.
                    panel.onRendered(doc.docId, page, 1.0, 0, quintptr(&panel), panel.renderTicket(), red);
                    ++delivered;
                }
            }
            mostHeld = std::max(mostHeld, panel.pictures().bytes());
        }
        // The budget is only put to the test if far more was delivered than fits into it, here
        // more than four times as much.
        QVERIFY(delivered * ThumbnailCache::bytesOf(QPixmap::fromImage(red)) > 4 * ThumbnailPanel::pictureBudget);
        QVERIFY2(mostHeld <= ThumbnailPanel::pictureBudget, qPrintable(QString::number(mostHeld)));
        // The rows in view show their pictures; those at the top went.
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(panel.viewport()->rect().intersects(panel.visualRect(last)));
        // Being in view protects the last row's picture, while row 0, the farthest away, is back
        // to its placeholder.
        QCOMPARE(thumbnailColour(panel, thumbnailLongDocument - 1), QColor(Qt::red));
        QCOMPARE(thumbnailColour(panel, 0), QColor(Qt::white));
        // A row is still its page.
        QCOMPARE(last.data().toString(), QStringLiteral("50000"));
        QSignalSpy activated(&panel, &ThumbnailPanel::pageActivated);
        QTest::mouseClick(panel.viewport(), Qt::LeftButton, {}, panel.visualRect(last).center());
        QCOMPARE(activated.count(), 1);
        QCOMPARE(activated.at(0).at(0).toInt(), thumbnailLongDocument - 1);
    }

    void aDroppedPictureIsAskedForAgainWhenItsRowReturns()
    {
        const DocInfo doc = openPages(600);
        ThumbnailPanel panel(m_engine.get());
        panel.resize(200, 900);
        panel.show();
        panel.setDocInfo(&doc);
        QTRY_VERIFY(panel.pictures().count() > 0 && !panel.pictures().needsRender(0));
        // Far enough down for the first rows' pictures to go: the pictures of
        // all the rows passed on the way pass the budget.
        QScrollBar* bar = panel.verticalScrollBar();
        // Pages down until the first picture has been dropped. If the end of the list came first,
        // the check inside fails the test instead of letting it loop forever.
        while (panel.pictures().picture(0)) {
            QVERIFY(bar->value() < bar->maximum());
            bar->setValue(bar->value() + bar->pageStep());
            const int to = panel.shownRows().second;
            // Waits at each stop until the last row asked for has its picture, so that every stop
            // adds to what is held.
            QTRY_VERIFY(!panel.pictures().needsRender(to));
        }
        // Back at the top, the rows whose pictures went are asked for again,
        // the first among them; those still held are not.
        QList<EngineQueueLog::Expected> expected;
        checkRequests(panel, expected, [&] {
            bar->setValue(0);
            const auto [from, to] = panel.shownRows();
            QCOMPARE(from, 0);
            for (int page = from; page <= to; ++page) {
                // Rows near the top may still have their pictures, so the expected requests are
                // worked out from what the cache really holds at this moment.
                if (!panel.pictures().picture(page)) {
                    expected.append({QStringLiteral("render %1").arg(page), 1000000 + page});
                }
            }
            QVERIFY(!expected.isEmpty());
            QCOMPARE(expected.first().label, QStringLiteral("render 0"));
        });
        m_engine->close(doc.docId);
    }

    void destructionCancelsEveryQueuedRequest()
    {
        const DocInfo doc = openPages(12);
        {
            EngineGate gate(*m_engine);
            auto panel = std::make_unique<ThumbnailPanel>(m_engine.get());
            panel->resize(200, 800);
            panel->show();
            panel->setDocInfo(&doc);
            QTRY_VERIFY(m_engine->queuedJobCount() > 0);
            panel.reset();
            // Read while the gate still holds the engine, so an empty queue means that the
            // requests were cancelled and not that they were carried out.
            QCOMPARE(m_engine->queuedJobCount(), 0);
        }
        m_engine->close(doc.docId);
    }
};

QUORVALE_TEST(ThumbnailPanelTest)
#include "ThumbnailPanelTest.moc"
