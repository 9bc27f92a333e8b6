/*
 * Drives the listing, moving and deleting of page objects through a shared TestEngine, on one-page
 * PDFs built in memory from short content streams. A test opens its PDF with openFixture, reads
 * the objects of page 0, edits them by the indexes of that listing, and lists them again to
 * compare bounds. Where an edit succeeds, the undo token it returned may be used to bring the old
 * content back. Expected rectangles are in view points, with y counted down from the top of a 612
 * x 792 page, while content streams count y up from the bottom.
 */
#include "TestEngine.h"
#include "TestRegistry.h"

#include "TestPdf.h"
#include "content/PageObjects.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// A 4 x 2 grey picture and a 50-point square form group, for pages to show.
const QStringList objectsXObjects = {
    QStringLiteral("<< /Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceGray "
                   "/BitsPerComponent 8 >>stream\n01234567\nendstream"),
    QStringLiteral("<< /Type /XObject /Subtype /Form /BBox [0 0 50 50] >>stream\n0 g 0 0 50 50 re f\nendstream"),
};

// Wraps content in a document of one page. @0 and @1 refer to objectsXObjects by position, so the
// order of that list decides that /Im0 draws the picture and /Fm0 the form group.
QByteArray objectsPage(const QByteArray& content, int rotate = 0)
{
    TestPdf::Document document;
    document.objects = objectsXObjects;
    TestPdf::Page page;
    page.rotate = rotate;
    page.content = content;
    page.resources = QStringLiteral("<< /XObject << /Im0 @0 /Fm0 @1 >> >>");
    document.pages = {page};
    return TestPdf::build(document);
}

// Three filled squares: 0 at (100, 100), 1 at (200, 100), 2 at (300, 100),
// each 20 points in page space.
QByteArray objectsThreeSquares()
{
    // The squares are listed in the order they are painted, which is what makes their indexes 0, 1
    // and 2. In view points their tops lie at 792 - 120 = 672.
    return objectsPage("0 g 100 100 20 20 re f 200 100 20 20 re f 300 100 20 20 re f\n");
}

QList<int> objectsKinds(const QList<PageObject>& objects)
{
    QList<int> kinds;
    for (const PageObject& object : objects) {
        kinds.append(object.kind);
    }
    return kinds;
}

// Compares the four numbers one by one, so a rectangle with a zero side is checked like any other.
// A difference of exactly the tolerance or more fails.
bool objectsNear(const QRectF& a, const QRectF& b)
{
    const double tolerance = 0.1;
    return std::abs(a.left() - b.left()) < tolerance && std::abs(a.top() - b.top()) < tolerance &&
           std::abs(a.width() - b.width()) < tolerance && std::abs(a.height() - b.height()) < tolerance;
}

QString objectsText(const QRectF& r)
{
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

// QTest runs the private slots only, so boundsOf stays a plain helper. All tests share one engine
// and one folder, which is why a test closes its document when it is done.
class PageObjectsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after m_dir and so destroyed before it: the engine is gone by the time the folder
    // is removed.
    TestEngine m_engine;

    // Gives the bounds on page 0 in listing order, so entry i belongs to object i. A page that
    // lists nothing gives an empty list.
    QList<QRectF> boundsOf(int id)
    {
        QList<QRectF> bounds;
        for (const PageObject& object : m_engine.pageObjects(id, 0)) {
            bounds.append(object.bounds);
        }
        return bounds;
    }

private slots:
    // QTest calls this before the test of the same name and then runs that test once for each row.
    // The kinds are expected in painting order.
    void listingKeepsWhatCanBePicked_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("rotate");
        QTest::addColumn<QList<int>>("kinds");
        QTest::addColumn<QRectF>("firstBounds"); // view points; null: not compared

        // The matrix puts the picture between y 600 and 650 in page space, so its top in view
        // points is 792 - 650 = 142.
        QTest::newRow("a picture, a filled square, a form group; text is left out")
            << QByteArray("q 100 0 0 50 72 600 cm /Im0 Do Q 0 0 1 rg 100 100 50 40 re f "
                          "q 1 0 0 1 300 300 cm /Fm0 Do Q BT /F1 12 Tf 72 72 Td (Hi) Tj ET\n")
            << 0 << QList<int>{PageObject::Picture, PageObject::Drawing, PageObject::FormGroup}
            << QRectF(72, 142, 100, 50);
        // W n uses the path for clipping and ends it without painting, so nothing visible is there
        // to pick.
        QTest::newRow("a clipping path alone is no drawing")
            << QByteArray("q 0 0 100 100 re W n Q\n") << 0 << QList<int>{} << QRectF();
        // One zero side is not enough to drop an object: this one is still 10 points high, from y
        // 100 to 110, hence the top at 792 - 110 = 682.
        QTest::newRow("a zero-width filled shape is listed")
            << QByteArray("0 g 100 100 0 10 re f\n") << 0 << QList<int>{PageObject::Drawing}
            << QRectF(100, 682, 0, 10);
        QTest::newRow("a dot under half a point is not")
            << QByteArray("0 g 100 100 0.3 0.3 re f\n") << 0 << QList<int>{} << QRectF();
        // The first shape starts 1.5 points right of the 612-point-wide page; the second reaches
        // from y -12 to -1.5 and so ends 1.5 points below it.
        QTest::newRow("more than a point off the page is not listed")
            << QByteArray("0 g 613.5 100 10 10 re f 100 -12 10 10.5 re f\n") << 0 << QList<int>{} << QRectF();
        // This one starts only half a point beyond the right edge, inside the margin of one point.
        QTest::newRow("within the point around the page it is")
            << QByteArray("0 g 612.5 100 10 10 re f\n") << 0 << QList<int>{PageObject::Drawing}
            << QRectF(612.5, 682, 10, 10);
        // With a quarter turn, page y becomes view x and page x becomes view y: x 100 to 150 and y
        // 200 to 220 turn into a rectangle at (200, 100), 20 wide and 50 high.
        QTest::newRow("bounds are view points of the turned page")
            << QByteArray("0 g 100 200 50 20 re f\n") << 90 << QList<int>{PageObject::Drawing}
            << QRectF(200, 100, 20, 50);
    }
    void listingKeepsWhatCanBePicked()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, rotate);
        QFETCH(QList<int>, kinds);
        QFETCH(QRectF, firstBounds);
        const int id = m_engine.openFixture(m_dir, objectsPage(content, rotate));
        QVERIFY(id);
        const QList<PageObject> objects = m_engine.pageObjects(id, 0);
        // Comparing the kinds first ends the test on a wrong count, so first() below isn't reached
        // with an empty list when a row expects objects.
        QCOMPARE(objectsKinds(objects), kinds);
        // isNull asks for both sides to be zero, so the 0 x 10 row is still compared; isEmpty
        // would leave it out.
        if (!firstBounds.isNull()) {
            QVERIFY2(objectsNear(objects.first().bounds, firstBounds), qPrintable(objectsText(objects.first().bounds)));
            QCOMPARE(objects.first().corners.size(), 4);
            QVERIFY(objectsNear(objects.first().corners.boundingRect(), objects.first().bounds));
        }
        m_engine.close(id);
    }

    void picturesCarryTheirPixelsAndIndexes()
    {
        // The square is painted first to push the picture to index 1, so an index that counted
        // pictures alone would show up as 0.
        const int id = m_engine.openFixture(
            m_dir, objectsPage("0 g 10 10 5 5 re f q 100 0 0 50 72 600 cm /Im0 Do Q\n"));
        const QList<PageObject> objects = m_engine.pageObjects(id, 0);
        QCOMPARE(objects.size(), 2);
        QCOMPARE(objects.at(1).index, 1);
        QCOMPARE(objects.at(1).page, 0);
        QCOMPARE(objects.at(1).pixelSize, QSize(4, 2));
        QVERIFY(!objects.at(1).jpeg);
        // A default QSize is -1 x -1 and not valid; an object that is no picture must report such
        // a size rather than 0 x 0, which isn't valid only by being empty.
        QVERIFY(!objects.at(0).pixelSize.isValid());
        // A page past the end and an id that isn't open both give an empty list.
        QVERIFY(m_engine.pageObjects(id, 5).isEmpty());
        QVERIFY(m_engine.pageObjects(id + 100, 0).isEmpty());
        m_engine.close(id);
    }

    void aTurnedPictureHasItsOwnCorners()
    {
        // A 100-point square turned by 45 degrees: its corners enclose half
        // of its axis-aligned bounds.
        const int id = m_engine.openFixture(m_dir, objectsPage("q 70.7107 70.7107 -70.7107 70.7107 300 300 cm "
                                                               "/Im0 Do Q\n"));
        const QList<PageObject> objects = m_engine.pageObjects(id, 0);
        QCOMPARE(objects.size(), 1);
        const QPolygonF& corners = objects.first().corners;
        QCOMPARE(corners.size(), 4);
        // The shoelace sum gives twice the area, with a sign that depends on the direction the
        // corners run in, so the check takes the absolute value and halves it. The modulo joins
        // the last corner to the first.
        double area = 0;
        for (int i = 0; i < 4; ++i) {
            const QPointF& a = corners.at(i);
            const QPointF& b = corners.at((i + 1) % 4);
            area += a.x() * b.y() - b.x() * a.y();
        }
        const QRectF bounds = objects.first().bounds;
        // Corners that merely repeated the bounds would give 20000 here instead of 100 x 100 =
        // 10000. The bounds measure 2 x 70.7107 = 141.42 points each way.
        QVERIFY2(std::abs(std::abs(area) / 2 - 10000) < 50, qPrintable(QString::number(area)));
        QVERIFY(std::abs(bounds.width() * bounds.height() - 20000) < 100);
        m_engine.close(id);
    }

    void transformingMovesEachGroupAndUndoes_data()
    {
        QTest::addColumn<QList<QList<int>>>("groups");
        QTest::addColumn<QList<QTransform>>("transforms");
        QTest::addColumn<QList<QPointF>>("moves"); // of the three squares' view top left corners

        QTest::newRow("two groups, each its own move")
            << QList<QList<int>>{{0, 1}, {2}}
            << QList<QTransform>{QTransform::fromTranslate(10, 0), QTransform::fromTranslate(0, 20)}
            << QList<QPointF>{{10, 0}, {10, 0}, {0, 20}};
        // Object 2 is in both groups and takes only the (10, 0) of the first; object 1 takes the
        // (0, 20) of the second, and object 0 stays.
        QTest::newRow("an object in two groups moves by the first only")
            << QList<QList<int>>{{2}, {2, 1}}
            << QList<QTransform>{QTransform::fromTranslate(10, 0), QTransform::fromTranslate(0, 20)}
            << QList<QPointF>{{0, 0}, {0, 20}, {10, 0}};
        // Applying the transform for each mention would move the square by (10, 10).
        QTest::newRow("an index twice in one group moves once")
            << QList<QList<int>>{{0, 0}} << QList<QTransform>{QTransform::fromTranslate(5, 5)}
            << QList<QPointF>{{5, 5}, {0, 0}, {0, 0}};
    }
    void transformingMovesEachGroupAndUndoes()
    {
        QFETCH(QList<QList<int>>, groups);
        QFETCH(QList<QTransform>, transforms);
        QFETCH(QList<QPointF>, moves);
        const int id = m_engine.openFixture(m_dir, objectsThreeSquares());
        const QList<QRectF> before = boundsOf(id);
        const QByteArray content = m_engine.content(id);

        const PdfEngine::EditResult result = m_engine.transformObjects(id, 0, groups, transforms);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.changedPages, QList<int>{0});
        QVERIFY(result.undoToken > 0);
        const QList<QRectF> after = boundsOf(id);
        QCOMPARE(after.size(), 3);
        // Pairing by position also checks that moving objects leaves their order, and with it
        // their indexes, as it was.
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(objectsNear(after.at(i), before.at(i).translated(moves.at(i))), qPrintable(objectsText(after.at(i))));
        }

        // Undo is judged by the content, which must equal what was read before the edit, not by
        // the bounds alone.
        const PdfEngine::EditResult undone = m_engine.restoreSnapshot(id, result.undoToken);
        QVERIFY2(undone.ok, qPrintable(undone.message));
        QCOMPARE(m_engine.content(id), content);
        m_engine.close(id);
    }

    void aViewTransformIsAppliedAsSeenOnATurnedPage()
    {
        // On a page turned a quarter, scaling by 2 about the view origin
        // still doubles the object's view rectangle.
        const int id = m_engine.openFixture(m_dir, objectsPage("0 g 100 200 50 20 re f\n", 90));
        const QRectF before = boundsOf(id).value(0);
        const PdfEngine::EditResult result =
            m_engine.transformObjects(id, 0, {{0}}, {QTransform::fromScale(2, 2)});
        QVERIFY2(result.ok, qPrintable(result.message));
        const QRectF after = boundsOf(id).value(0);
        // The rectangle goes from (200, 100), 20 x 50, to (400, 200), 40 x 100. Both its place and
        // its size double, because the scale is about the view origin and not about the object.
        const QRectF expected(before.topLeft() * 2, before.size() * 2);
        QVERIFY2(objectsNear(after, expected), qPrintable(objectsText(after)));
        m_engine.close(id);
    }

    // The page has three squares, so 0 to 2 are the valid indexes and 3 is the first one past
    // them.
    void staleSelectionsAreRefusedAndChangeNothing_data()
    {
        QTest::addColumn<QList<QList<int>>>("groups");
        QTest::addColumn<int>("transformCount");
        QTest::addColumn<QList<int>>("deleted"); // empty: transform instead

        QTest::newRow("transform: an index equal to the object count") << QList<QList<int>>{{3}} << 1 << QList<int>{};
        // Index 0 is valid, but one bad index refuses the whole edit, so object 0 mustn't move
        // either.
        QTest::newRow("transform: a negative index") << QList<QList<int>>{{0, -1}} << 1 << QList<int>{};
        QTest::newRow("transform: two groups, one transform") << QList<QList<int>>{{0}, {1}} << 1 << QList<int>{};
        QTest::newRow("transform: no groups") << QList<QList<int>>{} << 0 << QList<int>{};
        // Two transforms are passed, so the counts agree and the empty group alone is the reason
        // to refuse.
        QTest::newRow("transform: an empty group") << QList<QList<int>>{{0}, {}} << 2 << QList<int>{};
        QTest::newRow("delete: an index equal to the object count")
            << QList<QList<int>>{} << 0 << QList<int>{0, 3};
        QTest::newRow("delete: a negative index") << QList<QList<int>>{} << 0 << QList<int>{-1};
    }
    void staleSelectionsAreRefusedAndChangeNothing()
    {
        QFETCH(QList<QList<int>>, groups);
        QFETCH(int, transformCount);
        QFETCH(QList<int>, deleted);
        const int id = m_engine.openFixture(m_dir, objectsThreeSquares());
        const QByteArray content = m_engine.content(id);
        // An empty deleted list chooses the transform. The transforms are identities, so the
        // outcome depends on the groups and the counts, not on a matrix.
        const PdfEngine::EditResult result =
            deleted.isEmpty()
                ? m_engine.transformObjects(id, 0, groups, QList<QTransform>(transformCount, QTransform()))
                : m_engine.deleteObjects(id, 0, deleted);
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("The objects changed on the page; select them again."));
        QCOMPARE(result.undoToken, 0);
        // A refusal must come before a snapshot is kept, or undo would offer a step that changed
        // nothing.
        QCOMPARE(m_engine.snapshotCount(id), 0);
        QCOMPARE(m_engine.content(id), content);
        m_engine.close(id);
    }

    void deletingRemovesEachListedObjectOnce()
    {
        const int id = m_engine.openFixture(
            m_dir, objectsPage("0 g 10 10 20 20 re f 60 10 20 20 re f 110 10 20 20 re f 160 10 20 20 re f "
                               "210 10 20 20 re f\n"));
        const QList<QRectF> before = boundsOf(id);
        const QByteArray content = m_engine.content(id);
        // The indexes are out of order and 3 comes twice; all refer to the listing before the
        // edit. Removing 1 and then taking index 3 of the shortened list would delete the old
        // object 4, while the right survivors are 0, 2 and 4.
        const PdfEngine::EditResult result = m_engine.deleteObjects(id, 0, {3, 1, 3});
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(boundsOf(id), (QList<QRectF>{before.at(0), before.at(2), before.at(4)}));

        QVERIFY(m_engine.restoreSnapshot(id, result.undoToken).ok);
        QCOMPARE(m_engine.content(id), content);
        m_engine.close(id);
    }

    void editsOfAnAbsentDocumentOrPage()
    {
        const int id = m_engine.openFixture(m_dir, objectsThreeSquares());
        const PdfEngine::EditResult notOpen = m_engine.deleteObjects(id + 100, 0, {0});
        QVERIFY(!notOpen.ok);
        QVERIFY(notOpen.message.isEmpty());
        // Both failures leave the message empty, unlike a stale selection; docId tells them apart,
        // being 0 when no document is open under the id and the document's own id when only the
        // page is absent.
        QCOMPARE(notOpen.info.docId, 0);
        const PdfEngine::EditResult noPage = m_engine.transformObjects(id, 4, {{0}}, {QTransform()});
        QVERIFY(!noPage.ok);
        QVERIFY(noPage.message.isEmpty());
        QCOMPARE(noPage.info.docId, id);
        m_engine.close(id);
    }

    void thePageSpaceMatrixConjugatesTheViewTransform()
    {
        // P maps page space to view points of a 792-point-high page.
        const QTransform p(1, 0, 0, -1, 0, 792);
        // Traced for (100, 100): p gives view (100, 692), the move gives (110, 712), and going
        // back through p gives (110, 792 - 712) = (110, 80). Moving down in the view lowers y in
        // page space.
        const QTransform m = PageObjects::pageSpaceMatrix(p, QTransform::fromTranslate(10, 20));
        QCOMPARE(m.map(QPointF(100, 100)), QPointF(110, 80));
    }
};

// The class is defined in this source file, so its moc output has to be included here, after the
// definition.
QUORVALE_TEST(PageObjectsTest)
#include "PageObjectsTest.moc"
