/*
 * Checks how ThumbnailCache keeps to a budget in bytes. Each put stores a picture, is told which
 * rows are shown and returns the pages it dropped, farthest from those rows first. Staleness is
 * kept apart from holding: a stale page needs a render but keeps its old picture until the next
 * put replaces it.
 */
#include "TestRegistry.h"

#include "ThumbnailCache.h"

#include <QTest>

namespace {

// A picture of exactly bytes pixel bytes (32 bits a pixel, one row).
QPixmap cachePicture(int bytes)
{
    // The division drops a remainder, so sizes have to be multiples of 4: 100 bytes make a row of
    // 25 pixels.
    QPixmap picture(bytes / 4, 1);
    picture.fill(Qt::red);
    return picture;
}

} // namespace

// The pictures a page list holds: which go once the budget is passed, and
// which stay.
class ThumbnailCacheTest : public QObject
{
    Q_OBJECT

private slots:
    void picturesPastTheBudgetGoFarthestFirst_data()
    {
        QTest::addColumn<QList<int>>("pages"); // put in this order, 100 bytes each but the last
        QTest::addColumn<int>("lastBytes");
        QTest::addColumn<int>("budget");
        QTest::addColumn<int>("shownFrom");
        QTest::addColumn<int>("shownTo");
        QTest::addColumn<QList<int>>("held");
        QTest::addColumn<QList<int>>("dropped"); // by the last put
        QTest::newRow("within the budget")
            << QList<int>{1, 2, 3} << 100 << 300 << 2 << 2 << QList<int>{1, 2, 3} << QList<int>{};
        QTest::newRow("the farthest above")
            << QList<int>{0, 9, 10, 11} << 100 << 300 << 10 << 11 << QList<int>{9, 10, 11} << QList<int>{0};
        QTest::newRow("the farthest below")
            << QList<int>{30, 9, 10, 11} << 100 << 300 << 10 << 11 << QList<int>{9, 10, 11} << QList<int>{30};
        // The last picture fills the budget of 300 alone, so the other three must go. Their
        // distances from row 10 are 40, 10 and 9, which gives the order 50, 0, 1.
        QTest::newRow("as many as it takes")
            << QList<int>{0, 1, 50, 10} << 300 << 300 << 10 << 10 << QList<int>{10} << QList<int>{50, 0, 1};
        // The page just put is no exception: 80 lies 69 rows below the last shown row, farther
        // than the rest.
        QTest::newRow("a late picture far away goes at once")
            << QList<int>{9, 10, 11, 80} << 100 << 300 << 9 << 11 << QList<int>{9, 10, 11} << QList<int>{80};
        // All four rows are shown, so 400 bytes stay although the budget is 200.
        QTest::newRow("shown rows stay over the budget")
            << QList<int>{4, 5, 6, 7} << 100 << 200 << 4 << 7 << QList<int>{4, 5, 6, 7} << QList<int>{};
    }
    void picturesPastTheBudgetGoFarthestFirst()
    {
        QFETCH(QList<int>, pages);
        QFETCH(int, lastBytes);
        QFETCH(int, budget);
        QFETCH(int, shownFrom);
        QFETCH(int, shownTo);
        QFETCH(QList<int>, held);
        QFETCH(QList<int>, dropped);
        ThumbnailCache cache(budget);
        QList<int> last;
        for (qsizetype i = 0; i < pages.size(); ++i) {
            // Each put overwrites the list, so only what the last one dropped is compared.
            last = cache.put(pages.at(i), cachePicture(i + 1 == pages.size() ? lastBytes : 100), shownFrom, shownTo);
        }
        QList<int> kept;
        for (int page = 0; page <= 100; ++page) {
            if (cache.picture(page)) {
                kept.append(page);
            }
        }
        QCOMPARE(kept, held);
        QCOMPARE(last, dropped);
        QCOMPARE(cache.count(), held.size());
        const bool lastHeld = held.contains(pages.constLast());
        QCOMPARE(cache.bytes(), 100 * (held.size() - (lastHeld ? 1 : 0)) + (lastHeld ? lastBytes : 0));
    }

    void aStalePictureStaysUntilItsNewOneArrives()
    {
        ThumbnailCache cache(1000);
        QVERIFY(cache.needsRender(3));
        cache.put(3, cachePicture(100), 0, 5);
        QVERIFY(!cache.needsRender(3));
        cache.markStale(3);
        // Page 4 has no picture; marking it must not create one.
        cache.markStale(4);
        QVERIFY(cache.needsRender(3));
        QVERIFY(cache.picture(3));
        QVERIFY(!cache.picture(4));
        cache.put(3, cachePicture(200), 0, 5);
        QVERIFY(!cache.needsRender(3));
        QCOMPARE(cache.count(), 1);
        // The new picture replaces the old one in the sum too: 200 bytes, not 300.
        QCOMPARE(cache.bytes(), 200);
        cache.clear();
        QCOMPARE(cache.count(), 0);
        QCOMPARE(cache.bytes(), 0);
    }
};

QUORVALE_TEST(ThumbnailCacheTest)
#include "ThumbnailCacheTest.moc"
