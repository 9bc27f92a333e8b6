/*
 * Builds a two-page PDF with known annotation rectangles, opens it once in a test engine and asks
 * page views what they show, hit, select, scroll to and snap to. The tests share that engine and
 * document but make a view of their own, so selection and caches start afresh while the shared
 * document must stay unaltered. The test that removes an annotation therefore opens another copy.
 * Several tests read or fill the view's caches directly, since what is dropped or kept there
 * decides whether a later answer is stale.
 */
#include "TestRegistry.h"

#include "DocumentView.h"
#include "TestEngine.h"
#include "TestPdf.h"
#include "ViewTestTools.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Two pages. Page 1 (view points, y down): a square "sq" at 100,92 100 x 100;
// a hidden square "hid" at 300,92; a square "top" over the corner of "sq" at
// 150,42 100 x 100; a note "nt" at 50,372 20 x 20; a reply "rp" to it at
// 400,342 50 x 50; a square "gp" grouped with the note at 400,442 50 x 50; a
// drawn line from 50,742 to 250,742. Page 2: a square "p2" at 100,592.
QByteArray annotsDocument()
{
    // PDF rectangles count y upwards from the bottom, the tests count it downwards from the top of
    // a 792 point page: the top edge of "sq" at 700 becomes 792 - 700 = 92.
    TestPdf::Document document;
    // The note is an object of its own so that "@0" can stand for it both in the page's list and
    // as the /IRT target of "rp" and "gp".
    document.objects = {QStringLiteral("<< /Type /Annot /Subtype /Text /Rect [50 400 70 420] /NM (nt) >>")};
    TestPdf::Page first;
    first.content = "1 w 50 50 m 250 50 l S\n";
    // The order matters: a later annotation lies over an earlier one, so "top" must follow "sq"
    // for the overlap test. /F 2 is the flag that hides "hid"; /F 4 on "sq" does not hide it.
    first.rawAnnots = {
        QStringLiteral("<< /Type /Annot /Subtype /Square /Rect [100 600 200 700] /NM (sq) /F 4 >>"),
        QStringLiteral("<< /Type /Annot /Subtype /Square /Rect [300 600 400 700] /NM (hid) /F 2 >>"),
        QStringLiteral("<< /Type /Annot /Subtype /Square /Rect [150 650 250 750] /NM (top) >>"),
        QStringLiteral("@0"),
        QStringLiteral("<< /Type /Annot /Subtype /Text /Rect [400 400 450 450] /NM (rp) /IRT @0 >>"),
        QStringLiteral("<< /Type /Annot /Subtype /Square /Rect [400 300 450 350] /NM (gp) /IRT @0 /RT /Group >>")};
    TestPdf::Page second;
    second.rawAnnots = {
        QStringLiteral("<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /NM (p2) >>")};
    document.pages = {first, second};
    return TestPdf::build(document);
}

QStringList annotsNames(const QList<AnnotInfo>& annots)
{
    QStringList names;
    for (const AnnotInfo& annot : annots) {
        names.append(annot.name);
    }
    return names;
}

} // namespace

// What the page view knows of the annotations on its pages: the ones shown,
// the one under the pointer, the selected one, bringing one into view, and
// snapping measurement points to the drawing.
class DocumentViewAnnotsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestEngine> m_engine;
    DocInfo m_doc;

    DocInfo openAnnots()
    {
        const int docId = m_engine->openFixture(m_dir, annotsDocument());
        DocInfo doc = m_engine->info(docId);
        // The id is filled in here because the views and close() go by it; initTestCase() takes 0
        // as a failed open.
        doc.docId = docId;
        return doc;
    }

    // At one pixel a point, 1800 pixels hold both 792 point pages, so points on either page are in
    // view. The scrolling tests pass smaller sizes.
    std::unique_ptr<DocumentView> view(const DocInfo& doc, QSize size = {700, 1800})
    {
        return viewAtPointScale(m_engine.get(), doc, size);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_engine = std::make_unique<TestEngine>();
        m_doc = openAnnots();
        QVERIFY(m_doc.docId != 0);
    }
    void cleanupTestCase() { m_engine.reset(); }

    void aPageShowsNeitherHiddenAnnotationsNorReplies()
    {
        auto v = view(m_doc);
        const QList<AnnotInfo> shown = v->annotsOn(0);
        // "gp" stays although it has /IRT, because /RT /Group makes it a member of a group; "rp"
        // has no /RT and counts as a plain reply. The names come in the order of the page's list.
        QCOMPARE(annotsNames(shown), (QStringList{"sq", "top", "nt", "gp"}));
        QCOMPARE(annotsNames(v->annotCache.value(0)), annotsNames(shown));
        QCOMPARE(annotsNames(v->annotsOn(1)), QStringList{"p2"});
        // Page indexes start at 0, so 2 is past the end: the answer is empty and must leave no
        // entry in the cache.
        QVERIFY(v->annotsOn(2).isEmpty());
        QVERIFY(!v->annotCache.contains(2));
    }

    void annotAtPointFindsTheTopmostUnderThePointer_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QPointF>("point"); // view points of the page
        QTest::addColumn<QString>("name");
        QTest::newRow("inside one") << 0 << QPointF(120, 150) << "sq";
        // The point lies in "sq" (100 to 200 across, 92 to 192 down) and in "top" (150 to 250, 42
        // to 142).
        QTest::newRow("where two overlap, the later one") << 0 << QPointF(175, 120) << "top";
        // Hits have a small margin: 98.5 is 1.5 points left of the edge at 100 and still counts,
        // 97 is 3 points away and does not.
        QTest::newRow("1.5 points outside the rectangle") << 0 << QPointF(98.5, 150) << "sq";
        QTest::newRow("3 points outside the rectangle") << 0 << QPointF(97, 150) << "";
        QTest::newRow("a hidden one") << 0 << QPointF(350, 150) << "";
        QTest::newRow("a reply") << 0 << QPointF(425, 367) << "";
        QTest::newRow("a reply grouped with its target") << 0 << QPointF(425, 467) << "gp";
        QTest::newRow("the second page") << 1 << QPointF(150, 650) << "p2";
        QTest::newRow("the gap between the pages") << 0 << QPointF(150, 800) << "";
    }
    void annotAtPointFindsTheTopmostUnderThePointer()
    {
        QFETCH(int, page);
        QFETCH(QPointF, point);
        QFETCH(QString, name);
        auto v = view(m_doc);
        // No page has the index -7, so finding it unchanged shows that a miss does not write to
        // the page argument.
        int hitPage = -7;
        QCOMPARE(v->annotAtPoint(viewTestPos(*v, page, point), &hitPage), name);
        QCOMPARE(hitPage, name.isEmpty() ? -7 : page);
        QCOMPARE(v->annotAtPoint(viewTestPos(*v, page, point), nullptr), name);
    }

    void oneAnnotationIsSelected()
    {
        auto v = view(m_doc);
        // Unlike annotAtPoint(), selectedAnnot() does write the page when it has nothing to
        // report: the 5 must become -1.
        int page = 5;
        QCOMPARE(v->selectedAnnot(&page), QString());
        QCOMPARE(page, -1);
        v->selectAnnot(1, QStringLiteral("p2"));
        QCOMPARE(v->selectedAnnot(&page), QStringLiteral("p2"));
        QCOMPARE(page, 1);
        QCOMPARE(v->selectedAnnot(), QStringLiteral("p2"));
        // An empty name clears the selection, even with a valid page.
        v->selectAnnot(1, QString());
        QCOMPARE(v->selectedAnnot(&page), QString());
        QCOMPARE(page, -1);
    }

    void showAnnotCentresItAndSelectsIt()
    {
        auto v = view(m_doc, QSize(700, 300));
        QSignalSpy changed(v.get(), &DocumentView::viewChanged);
        v->showAnnot(1, QStringLiteral("p2"));
        QCOMPARE(v->currentPage, 1);
        QCOMPARE(v->backPages, QList<int>{0});
        // The transform yields positions in the scrolled content, so the value that centres the
        // rectangle is its centre less half the view's 300 pixels.
        const QRectF r = v->pageTransform(1).mapRect(QRectF(100, 592, 100, 100));
        QCOMPARE(v->verticalScrollBar()->value(), int(r.center().y() - 150));
        QCOMPARE(v->selectedAnnot(), QStringLiteral("p2"));
        QVERIFY(changed.count() >= 1);
    }

    void showAnnotOfANameThePageDoesNotShowStillGoesThere()
    {
        auto v = view(m_doc, QSize(700, 300));
        // The name is not checked against the page: the view goes there and selects it all the
        // same.
        v->showAnnot(1, QStringLiteral("elsewhere"));
        QCOMPARE(v->currentPage, 1);
        int page = -1;
        QCOMPARE(v->selectedAnnot(&page), QStringLiteral("elsewhere"));
        QCOMPARE(page, 1);

        // With a page past the end the whole call is ignored: no signal, and the earlier selection
        // stays.
        QSignalSpy changed(v.get(), &DocumentView::viewChanged);
        v->showAnnot(2, QStringLiteral("p2"));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(v->selectedAnnot(), QStringLiteral("elsewhere"));
    }

    void showAnnotOnAWidePageCentresTheAnnotationAcross()
    {
        auto v = view(m_doc, QSize(300, 300));
        v->setZoom(1.5); // two pixels a point: the page is wider than the view
        v->showAnnot(0, QStringLiteral("gp"));
        // The centre of "gp" is at 425 points, 850 pixels from the page's left edge, so a 300
        // pixel view has to scroll sideways to reach it.
        const QRectF r = v->pageTransform(0).mapRect(QRectF(400, 442, 50, 50));
        QCOMPARE(v->horizontalScrollBar()->value(), int(r.center().x() - 150));
    }

    void changedPagesKeepOnlyALiveSelection()
    {
        // Removing "sq" from the shared m_doc would break the other tests that expect it.
        const DocInfo doc = openAnnots();
        auto v = view(doc);
        v->selectAnnot(0, QStringLiteral("sq"));
        // A change on the selected annotation's page makes the view look the name up again, which
        // puts the page back into the cache.
        v->pagesChanged({0});
        QCOMPARE(v->selectedAnnot(), QStringLiteral("sq"));
        QVERIFY(v->annotCache.contains(0));

        // Another page's change leaves the selection unchecked.
        QVERIFY(m_engine->removeAnnot(doc.docId, 0, QStringLiteral("sq")).ok);
        v->pagesChanged({1});
        QCOMPARE(v->selectedAnnot(), QStringLiteral("sq"));
        QVERIFY(!v->annotCache.contains(1));

        // Now the page with the selection is reported, so the missing "sq" is noticed and the
        // selection cleared, page included.
        v->pagesChanged({0});
        int page = 0;
        QCOMPARE(v->selectedAnnot(&page), QString());
        QCOMPARE(page, -1);
        QCOMPARE(annotsNames(v->annotsOn(0)), (QStringList{"top", "nt", "gp"}));
        // The view goes before the document it shows is closed.
        v.reset();
        m_engine->close(doc.docId);
    }

    void snappedTakesTheNearestDrawingPointWithinEightPixels_data()
    {
        QTest::addColumn<bool>("snap");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QList<QPointF>>("points");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QPointF>("snappedTo");
        // At zoom 0.75 a point is one pixel, so here the limit of eight pixels is eight points.
        const QList<QPointF> pair{QPointF(100, 100), QPointF(110, 100)};
        QTest::newRow("off keeps the point") << false << 0.75 << pair << QPointF(101, 100) << QPointF(101, 100);
        // Both points are in reach, about 7.1 and 3.2 pixels away, so distance decides and not the
        // order in the list.
        QTest::newRow("the nearest") << true << 0.75 << pair << QPointF(107, 101) << QPointF(110, 100);
        QTest::newRow("of two equally near, the first") << true << 0.75 << pair << QPointF(105, 100)
                                                        << QPointF(100, 100);
        QTest::newRow("none within eight pixels") << true << 0.75 << pair << QPointF(100, 108.5)
                                                  << QPointF(100, 108.5);
        // At zoom 1.5 a point is two pixels and the limit shrinks to four points. The point is 5
        // points, or 10 pixels, away and stays put; at 0.75 it would have snapped.
        QTest::newRow("eight pixels are fewer points zoomed in")
            << true << 1.5 << pair << QPointF(100, 105) << QPointF(100, 105);
        QTest::newRow("no drawing points") << true << 0.75 << QList<QPointF>{} << QPointF(5, 5) << QPointF(5, 5);
    }
    void snappedTakesTheNearestDrawingPointWithinEightPixels()
    {
        QFETCH(bool, snap);
        QFETCH(double, zoom);
        QFETCH(QList<QPointF>, points);
        QFETCH(QPointF, point);
        auto v = view(m_doc);
        v->setZoom(zoom);
        v->setMeasureSnap(snap);
        // A filled cache entry is used as it is, so the row's points stand in for the page's own
        // drawing.
        v->snapPointCache.insert(0, points);
        QTEST(v->snapped(0, point), "snappedTo");
        // Page -1 means no page, and the point comes back unchanged whatever the snap setting.
        QCOMPARE(v->snapped(-1, point), point);
    }

    void snapPointsComeFromThePagesDrawing()
    {
        auto v = view(m_doc);
        // The point is 3 across and 2 down from the line's end, about 3.6 pixels. The closest spot
        // on the line would be (247, 742), so the result shows that ends count, not places along
        // the line.
        QCOMPARE(v->snapped(0, QPointF(247, 744)), QPointF(250, 742));
        QVERIFY(v->snapPointCache.contains(0));
        // Not another page's points: page 2 draws nothing.
        QCOMPARE(v->snapped(1, QPointF(247, 744)), QPointF(247, 744));
    }

    void changedPagesAndNewStatesDropTheDrawingPoints()
    {
        auto v = view(m_doc);
        v->snapPointCache.insert(0, {QPointF(1, 1)});
        v->snapPointCache.insert(1, {QPointF(1, 1)});
        // A page change drops the points of the pages named and keeps the rest, while a new
        // document state drops them all, even for the same document.
        v->pagesChanged({1});
        QCOMPARE(v->snapPointCache.keys(), QList<int>{0});
        v->setDocInfo(m_doc);
        QVERIFY(v->snapPointCache.isEmpty());
    }
};

// The class has Q_OBJECT in a source file, so moc's output has to be included after the class is
// complete.
QUORVALE_TEST(DocumentViewAnnotsTest)
#include "DocumentViewAnnotsTest.moc"
