/*
 * Checks measuring a page's ink, cropping pages to rectangles, straightening scans, drawing pages
 * without their text, and going back to snapshots. Fixtures are small PDFs written in page space,
 * with y running up from the bottom, while the engine takes and returns rectangles in the view,
 * with y running down and the page's rotation applied; most expected numbers are that conversion
 * done by hand. Cropping returns an undo token, but straightening does not, so a caller who wants
 * to undo it takes a snapshot first, as the last test does. Comparing the content before and after
 * shows whether a call left the document alone.
 */
#include "TestEngine.h"
#include "TestRegistry.h"

#include "TestPdf.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

using CropBoxes = QMap<int, QRectF>;

// Builds a document of one page. The content is in unrotated page space even when rotate is set,
// so the expected view rectangles have to be turned.
QByteArray cropPage(const QByteArray& content, QSizeF size = {612, 792}, int rotate = 0)
{
    TestPdf::Page page;
    page.size = size;
    page.rotate = rotate;
    page.content = content;
    return TestPdf::build({page});
}

// A page 600 x 800 with grey pictures covering the given page-space
// rectangles, drawn in order.
QByteArray cropScans(const QList<QRectF>& placements)
{
    TestPdf::Document document;
    document.objects = {QStringLiteral("<< /Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                       "/ColorSpace /DeviceGray /BitsPerComponent 8 >>")};
    // The samples run row by row from the top: 16 and 32, then 48 and 64. All four differ, so the
    // grey in a corner tells how the picture has been turned.
    document.streamData = {{0, QByteArray("\x10\x20\x30\x40", 4)}};
    TestPdf::Page page;
    page.size = {600, 800};
    for (const QRectF& r : placements) {
        // An image fills the unit square, so the matrix scales it to width x height and moves it
        // to x, y. Without q and Q each matrix would apply on top of the one before and shift the
        // later pictures.
        page.content += QStringLiteral("q %1 0 0 %2 %3 %4 cm /S Do Q\n")
                            .arg(r.width())
                            .arg(r.height())
                            .arg(r.x())
                            .arg(r.y())
                            .toLatin1();
    }
    // @0 stands for the first entry of document.objects, the same index that streamData uses for
    // the samples.
    page.resources = QStringLiteral("<< /XObject << /S @0 >> >>");
    document.pages = {page};
    return TestPdf::build(document);
}

// Compares position and size side by side. A value that is no number makes its comparison false,
// so such a rectangle never counts as near.
bool cropNear(const QRectF& a, const QRectF& b, double tolerance = 0.1)
{
    return std::abs(a.left() - b.left()) < tolerance && std::abs(a.top() - b.top()) < tolerance &&
           std::abs(a.width() - b.width()) < tolerance && std::abs(a.height() - b.height()) < tolerance;
}

QString cropText(const QRectF& r)
{
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class PageCropTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    TestEngine m_engine;

    // Counts pixels with a grey below 128. The right and bottom of a QRect are its last column and
    // row, so the loops include them: an area of 80 x 80 gives at most 6400. The area must lie
    // inside the image.
    int darkPixels(const QImage& image, const QRect& area)
    {
        int dark = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
            }
        }
        return dark;
    }

private slots:
    void contentBoundsHoldEveryInkedPixel_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QRectF>("bounds"); // null: nothing inked

        QTest::newRow("a blank page") << cropPage({}) << QRectF();
        // The dot's top edge is at page y 100.5, so view y 792 - 100.5 = 691.5. Half a point is
        // one pixel at 2 pixels a point.
        QTest::newRow("a dot of one pixel")
            << cropPage("0 g 100 100 0.5 0.5 re f\n") << QRectF(100, 691.5, 0.5, 0.5);
        // 0.964706 x 255 is 246, just light enough to pass as paper even when it fills the page.
        QTest::newRow("light grey counts as paper")
            << cropPage("0.964706 g 0 0 612 792 re f\n") << QRectF();
        // 0.956863 x 255 is 244 in red alone, with the other channels at full white. A test of the
        // average brightness would miss it. The top is 792 - 150 = 642.
        QTest::newRow("one channel below 245 is ink")
            << cropPage("0.956863 1 1 rg 100 100 50 50 re f\n") << QRectF(100, 642, 50, 50);
        // On a page turned by 90 degrees, page y runs to the right and page x runs down, so x 100
        // to 150 and y 200 to 220 become left 200, top 100, 20 wide and 50 high.
        QTest::newRow("view points of a turned page")
            << cropPage("0 g 100 200 50 20 re f\n", {612, 792}, 90) << QRectF(200, 100, 20, 50);
        QTest::newRow("a page too large for 2 pixels a point is looked at more coarsely")
            << cropPage("0 g 1000 1000 3000 2000 re f\n", {6000, 6000}) << QRectF(1000, 3000, 3000, 2000);
    }
    void contentBoundsHoldEveryInkedPixel()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QRectF, bounds);
        const int id = m_engine.openFixture(m_dir, pdf);
        const QRectF got = m_engine.contentBounds(id, 0);
        // A page without ink gives a null rectangle, not the whole page, so a caller has to tell
        // this case apart before cropping to it.
        if (bounds.isNull()) {
            QVERIFY2(got.isNull(), qPrintable(cropText(got)));
        } else {
            // The coarse look at the large page is a pixel of 1.2 points.
            QVERIFY2(cropNear(got, bounds, 1.3), qPrintable(cropText(got)));
        }
        m_engine.close(id);
    }

    void cropBoxesComeFromViewRectangles_data()
    {
        QTest::addColumn<CropBoxes>("boxes");
        // Page numbers count from 0. A page whose rectangle is unusable is still listed as
        // changed, since its crop is set to the whole page.
        QTest::addColumn<QList<int>>("changed");
        QTest::addColumn<QSizeF>("size"); // of page 2 after the crop
        const QSizeF whole(612, 792);

        QTest::newRow("a rectangle inside the page")
            << CropBoxes{{2, QRectF(100, 100, 200, 300)}} << QList<int>{2} << QSizeF(200, 300);
        // Neither 99 nor -1 is among the ten pages; they are left out without failing the call, as
        // long as one page remains.
        QTest::newRow("pages off the document are skipped")
            << CropBoxes{{99, QRectF(0, 0, 10, 10)}, {2, QRectF(100, 100, 200, 300)}, {-1, QRectF()}}
            << QList<int>{2} << QSizeF(200, 300);
        // From x 500 only 612 - 500 = 112 points are left, and from y 700 only 792 - 700 = 92.
        QTest::newRow("a rectangle reaching off the page is cut to it")
            << CropBoxes{{2, QRectF(500, 700, 400, 400)}} << QList<int>{2} << QSizeF(112, 92);
        QTest::newRow("a rectangle outside the page gives the whole page")
            << CropBoxes{{2, QRectF(700, 900, 50, 50)}} << QList<int>{2} << whole;
        QTest::newRow("an empty rectangle gives the whole page")
            << CropBoxes{{2, QRectF()}} << QList<int>{2} << whole;
        // The width of 200 would do, but a height of 0.5 is under a point, and either side being
        // too short is enough to give up the rectangle.
        QTest::newRow("less than a point high gives the whole page")
            << CropBoxes{{2, QRectF(100, 100, 200, 0.5)}} << QList<int>{2} << whole;
    }
    void cropBoxesComeFromViewRectangles()
    {
        QFETCH(CropBoxes, boxes);
        QFETCH(QList<int>, changed);
        QFETCH(QSizeF, size);
        const int id = m_engine.openFixture(m_dir, TestPdf::pages(10));
        const QByteArray content = m_engine.content(id);
        const PdfEngine::EditResult result = m_engine.cropPages(id, boxes);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.changedPages, changed);
        const QSizeF got = result.info.pageSizes.at(2);
        QVERIFY2(std::abs(got.width() - size.width()) < 0.01 && std::abs(got.height() - size.height()) < 0.01,
                 qPrintable(QStringLiteral("%1 x %2").arg(got.width()).arg(got.height())));
        // The page next to the cropped one must keep its size.
        QCOMPARE(result.info.pageSizes.at(1), QSizeF(612, 792));

        // Cropping took its own snapshot, and its token must bring back exactly the content from
        // before.
        QVERIFY(m_engine.restoreSnapshot(id, result.undoToken).ok);
        QCOMPARE(m_engine.content(id), content);
        m_engine.close(id);
    }

    void croppingATurnedPageFollowsTheView()
    {
        const int id = m_engine.openFixture(m_dir, cropPage("0 g 100 200 50 20 re f\n", {612, 792}, 90));
        const QRectF ink = m_engine.contentBounds(id, 0);
        // The measured bounds go straight into the crop, which works only if both methods use the
        // same turned view. The page must then be about 20 x 50 and not 50 x 20; 0.6 leaves room
        // for one half-point pixel.
        const PdfEngine::EditResult result = m_engine.cropPages(id, {{0, ink}});
        QVERIFY2(result.ok, qPrintable(result.message));
        QVERIFY(std::abs(result.info.pageSizes.at(0).width() - 20) < 0.6);
        QVERIFY(std::abs(result.info.pageSizes.at(0).height() - 50) < 0.6);
        // The square fills what is left of the page.
        QVERIFY2(cropNear(m_engine.contentBounds(id, 0), QRectF(0, 0, 20, 50), 0.6),
                 qPrintable(cropText(m_engine.contentBounds(id, 0))));
        m_engine.close(id);
    }

    void nothingToCropFailsWithoutACopy()
    {
        const int id = m_engine.openFixture(m_dir, TestPdf::pages(10));
        // The only page asked for is not among the ten, so there is nothing left to do, and the
        // call fails instead of succeeding with no change. No snapshot may be left behind for it.
        const PdfEngine::EditResult result = m_engine.cropPages(id, {{98, QRectF(0, 0, 10, 10)}});
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("No pages to crop."));
        QCOMPARE(result.undoToken, 0);
        QCOMPARE(m_engine.snapshotCount(id), 0);
        QVERIFY(!m_engine.cropPages(id + 100, {{0, QRectF()}}).ok);
        m_engine.close(id);
    }

    void aCropBoxThatIsNoNumberCropsNothing_data()
    {
        QTest::addColumn<QRectF>("box");
        // Comparisons with this value are false, so a plain test for a width below some limit
        // would let it through; it needs a test of its own.
        const double nan = std::nan("");
        const double infinity = std::numeric_limits<double>::infinity();
        QTest::newRow("a corner that is no number") << QRectF(nan, 100, 200, 300);
        QTest::newRow("a width that is no number") << QRectF(0, 100, nan, 300);
        QTest::newRow("an infinite height") << QRectF(0, 100, 200, infinity);
    }

    void aCropBoxThatIsNoNumberCropsNothing()
    {
        QFETCH(QRectF, box);
        const int id = m_engine.openFixture(m_dir, TestPdf::pages(2));
        const QByteArray before = m_engine.content(id);
        // The first box is fine and only the second is bad. Neither page may be cropped, so the
        // boxes have to be checked before the first change is made. The message counts pages from
        // 1, so index 1 is page 2.
        const PdfEngine::EditResult result =
            m_engine.cropPages(id, {{0, QRectF(10, 10, 100, 100)}, {1, box}});
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("The crop box for page 2 isn't a rectangle of numbers."));
        QCOMPARE(m_engine.snapshotCount(id), 0);
        QCOMPARE(m_engine.content(id), before);
        m_engine.close(id);
    }

    void straighteningTurnsTheLargestScan_data()
    {
        QTest::addColumn<QList<QRectF>>("pictures"); // page space on a 600 x 800 page
        QTest::addColumn<int>("turned");             // index of the picture that turns; -1 none

        // 600 x 392 is 235200 of the page's 480000 square points, 49 %. The next row has 240000,
        // exactly half, and that is enough.
        QTest::newRow("a scan of 49 % is too small") << QList<QRectF>{{0, 0, 600, 392}} << -1;
        QTest::newRow("a scan of half the page turns") << QList<QRectF>{{0, 0, 600, 400}} << 0;
        // The picture as a whole would cover 97.5 % of the page's area, but its left half lies off
        // the page. The 600 x 390 that remain are 48.75 %.
        QTest::newRow("only the part on the page counts")
            << QList<QRectF>{{-600, 0, 1200, 390}} << -1;
        QTest::newRow("the larger of two turns") << QList<QRectF>{{0, 0, 100, 100}, {0, 0, 600, 700}} << 1;
        // Each covers 300000 square points, so size can't decide and the one drawn first is taken.
        QTest::newRow("of two equal scans the first") << QList<QRectF>{{0, 0, 600, 500}, {0, 300, 600, 500}} << 0;
        QTest::newRow("no picture at all") << QList<QRectF>{} << -1;
    }
    void straighteningTurnsTheLargestScan()
    {
        QFETCH(QList<QRectF>, pictures);
        QFETCH(int, turned);
        const int id = m_engine.openFixture(m_dir, cropScans(pictures));
        const QList<PageObject> before = m_engine.pageObjects(id, 0);
        const PdfEngine::EditResult result = m_engine.deskewPage(id, 0, 2.0);
        if (turned < 0) {
            QVERIFY(!result.ok);
            QCOMPARE(result.message, QStringLiteral("no scanned picture to straighten"));
            QCOMPARE(m_engine.pageObjects(id, 0).size(), before.size());
            m_engine.close(id);
            return;
        }
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.changedPages, QList<int>{0});
        QCOMPARE(result.undoToken, 0);
        // Straightening leaves no snapshot of its own.
        QCOMPARE(m_engine.snapshotCount(id), 0);
        const QList<PageObject> after = m_engine.pageObjects(id, 0);
        // At 2 degrees a 600 x 400 picture becomes about 600 x 0.9994 + 400 x 0.0349 = 613.6
        // points wide, well beyond the 1 point allowed. The comparison by index relies on the
        // objects keeping their order.
        for (int i = 0; i < after.size(); ++i) {
            // A turned picture's bounds grow; the others stay.
            QCOMPARE(after.at(i).bounds.width() > before.at(i).bounds.width() + 1, i == turned);
        }
        m_engine.close(id);
    }

    void straighteningTurnsCounterClockwiseAboutTheCentre()
    {
        // The scan's samples: 16 top left, 32 top right, 48 bottom left, 64
        // bottom right.
        const int id = m_engine.openFixture(m_dir, cropScans({{100, 100, 400, 600}}));
        QVERIFY(m_engine.deskewPage(id, 0, 90).ok);
        // A quarter turn about (300, 400): 400 x 600 becomes 600 x 400 there,
        // and what was on the right is now on top.
        const QRectF bounds = m_engine.pageObjects(id, 0).value(0).bounds;
        QVERIFY2(cropNear(bounds, QRectF(0, 200, 600, 400)), qPrintable(cropText(bounds)));
        const QImage page = m_engine.renderForPrint(id, 0, 1.0, false, false, false, false);
        // At scale 1 a pixel is a point, and the turned picture fills view y 200 to 600. Its top
        // left corner shows the former top right sample, 32, and its bottom left the former top
        // left, 16. The points lie near the corners because smoothing mixes the samples toward the
        // middle.
        QVERIFY2(std::abs(qGray(page.pixel(20, 220)) - 32) < 6, qPrintable(QString::number(qGray(page.pixel(20, 220)))));
        QVERIFY2(std::abs(qGray(page.pixel(20, 580)) - 16) < 6, qPrintable(QString::number(qGray(page.pixel(20, 580)))));

        // The opposite turn must bring the picture back to its old place, which it would not do if
        // it turned about another point than its centre.
        QVERIFY(m_engine.deskewPage(id, 0, -90).ok);
        QVERIFY2(cropNear(m_engine.pageObjects(id, 0).value(0).bounds, QRectF(100, 100, 400, 600)),
                 qPrintable(cropText(m_engine.pageObjects(id, 0).value(0).bounds)));
        m_engine.close(id);
    }

    void textFreeRenderingHidesTextAndChangesNothing()
    {
        TestPdf::Document document;
        // The form brings its own font and text, so hiding text has to reach into forms and not
        // only the page's own content.
        document.objects = {QStringLiteral("<< /Type /XObject /Subtype /Form /BBox [0 0 600 800] /Resources "
                                           "<< /Font << /F1 @1 >> >> >>stream\nBT /F1 40 Tf 100 300 Td (Formed) Tj ET"
                                           "\nendstream"),
                            QStringLiteral("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")};
        TestPdf::Page page;
        // The q and Q around the hidden text keep "3 Tr" from lasting. A form takes over the
        // graphics state it is drawn in, so otherwise "Formed" would be invisible from the start.
        page.content = "BT /F1 40 Tf 100 600 Td (Visible) Tj ET q BT 3 Tr /F1 40 Tf 100 500 Td (Hidden) Tj ET Q "
                       "0 g 100 100 100 100 re f /Fm Do\n";
        page.resources = QStringLiteral("<< /XObject << /Fm @0 >> >>");
        document.pages = {page};
        const int id = m_engine.openFixture(m_dir, TestPdf::build(document));
        const QByteArray content = m_engine.content(id);
        const QList<TextRun> runs = m_engine.textRuns(id, 0);

        const QImage plain = m_engine.renderForPrint(id, 0, 1.0, false, false, false, false);
        const QImage image = m_engine.renderWithoutText(id, 0, 1.0);
        QCOMPARE(image.size(), QSize(612, 792));
        // The baseline at page y 600 is view y 192, and the area covers the 40 points above it.
        // The form's text at y 300 has its baseline at 492 in the same way.
        const QRect visibleText(100, 152, 200, 40);
        const QRect formText(100, 452, 200, 40);
        // The ordinary picture must show ink in both areas first; otherwise finding none in the
        // text-free one would prove nothing.
        QVERIFY(darkPixels(plain, visibleText) > 50);
        QVERIFY(darkPixels(plain, formText) > 50);
        QCOMPARE(darkPixels(image, visibleText), 0);
        QCOMPARE(darkPixels(image, formText), 0);
        // The black square spans view y 592 to 692. The area lies 8 points or more inside it,
        // clear of the edges, so its 6400 pixels must all be dark.
        QCOMPARE(darkPixels(image, QRect(110, 600, 80, 80)), 80 * 80);

        QCOMPARE(m_engine.content(id), content);
        QCOMPARE(m_engine.textRuns(id, 0).size(), runs.size());
        for (int i = 0; i < runs.size(); ++i) {
            // Text that was hidden before must still be hidden and visible text still visible, so
            // the modes are compared run by run.
            QCOMPARE(m_engine.textRuns(id, 0).at(i).renderMode, runs.at(i).renderMode);
        }
        QCOMPARE(m_engine.renderForPrint(id, 0, 1.0, false, false, false, false), plain);
        m_engine.close(id);
    }

    void textFreePicturesAreSizedByTheScale_data()
    {
        QTest::addColumn<QSizeF>("page");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSize>("pixels");
        // 612 x 150 / 72 = 1275 and 792 x 150 / 72 = 1650. In the next row 0.3 would round to 0
        // pixels, and an image without width could not be drawn on, so a side is at least 1.
        QTest::newRow("a letter page at 150 dpi") << QSizeF(612, 792) << 150.0 / 72 << QSize(1275, 1650);
        QTest::newRow("a page 0.3 points wide keeps a pixel") << QSizeF(0.3, 100) << 1.0 << QSize(1, 100);
    }
    void textFreePicturesAreSizedByTheScale()
    {
        QFETCH(QSizeF, page);
        QFETCH(double, scale);
        QFETCH(QSize, pixels);
        const int id = m_engine.openFixture(m_dir, cropPage({}, page));
        QCOMPARE(m_engine.renderWithoutText(id, 0, scale).size(), pixels);
        // The document has a single page, so index 3 gives a null image.
        QVERIFY(m_engine.renderWithoutText(id, 3, scale).isNull());
        m_engine.close(id);
    }

    void aKeptSnapshotCanBePutBackAgainAndAgain()
    {
        const int id = m_engine.openFixture(m_dir, cropScans({{0, 0, 600, 800}}));
        const QByteArray original = m_engine.content(id);
        // 0 means that no snapshot was taken, as the last check on a document that is not open
        // shows, so a real token has to be above it.
        const int before = m_engine.snapshotNow(id);
        QVERIFY(before > 0);
        QVERIFY(m_engine.deskewPage(id, 0, 3).ok);
        const QByteArray straightened = m_engine.content(id);
        const int after = m_engine.snapshotNow(id);
        QVERIFY(after > before);

        // The second round shows that going back does not use up either token: the same two lead
        // back and forth as often as wanted.
        for (int round = 0; round < 2; ++round) {
            const PdfEngine::EditResult undo = m_engine.restoreSnapshotKeep(id, before);
            QVERIFY2(undo.ok, qPrintable(undo.message));
            QCOMPARE(undo.changedPages, QList<int>{0});
            QCOMPARE(m_engine.content(id), original);
            QVERIFY(m_engine.restoreSnapshotKeep(id, after).ok);
            QCOMPARE(m_engine.content(id), straightened);
        }
        // Four restores have neither dropped a snapshot nor added one; there are still just the
        // two taken by hand.
        QCOMPARE(m_engine.snapshotCount(id), 2);

        // A token that was never handed out gives the same message as a closed document; only the
        // document id in the info tells the two apart.
        const PdfEngine::EditResult gone = m_engine.restoreSnapshotKeep(id, after + 10);
        QVERIFY(!gone.ok);
        QCOMPARE(gone.message, QStringLiteral("The earlier version is gone."));
        QCOMPARE(gone.info.docId, id);
        const PdfEngine::EditResult notOpen = m_engine.restoreSnapshotKeep(id + 100, before);
        QCOMPARE(notOpen.message, QStringLiteral("The earlier version is gone."));
        QCOMPARE(notOpen.info.docId, 0);
        QCOMPARE(m_engine.snapshotNow(id + 100), 0);
        m_engine.close(id);
    }
};

QUORVALE_TEST(PageCropTest)
#include "PageCropTest.moc"
