/*
 * Checks the cache of page texts, which is keyed by document and page and limited by a budget in
 * bytes. The tests state the budget as a multiple of one text's size, so they hold whatever that
 * size is, and count on texts of equal length having equal size. They cover which page has to go
 * when room runs out, removal by page and by document, and the counts in the statistics.
 */
#include "TestRegistry.h"

#include "text/PageTextCache.h"

#include <QTest>

#include <memory>

namespace {

// A text of count characters.
PageTextPtr cacheText(int count)
{
    // The codes run through a to z, and each character gets both kinds of box, so the length alone
    // decides the size.
    auto text = std::make_shared<PageText>();
    for (int i = 0; i < count; ++i) {
        text->codes.append(uint('a' + i % 26));
        text->boxes.append(QRectF(i, 0, 1, 1));
        text->glyphBoxes.append(QRectF(i, 0, 1, 1));
    }
    return text;
}

} // namespace

class PageTextCacheTest : public QObject
{
    Q_OBJECT

private slots:
    void theLeastRecentlyUsedPageGoesFirst()
    {
        const PageTextPtr a = cacheText(100);
        const PageTextPtr b = cacheText(100);
        const PageTextPtr c = cacheText(100);
        const qint64 size = PageTextCache::sizeOf(*a);
        // Room for exactly two of the three texts.
        PageTextCache cache(2 * size);
        cache.insert(1, 0, a);
        cache.insert(1, 1, b);
        QCOMPARE(cache.find(1, 0), a); // a is now the more recently used
        cache.insert(2, 0, c);
        // Page 1 of document 1 was not asked for after its insertion, so it had to make room for
        // c.
        QCOMPARE(cache.find(1, 1), PageTextPtr());
        QCOMPARE(cache.find(1, 0), a);
        QCOMPARE(cache.find(2, 0), c);
        // The hits are the find before the third insertion and the two after it; the page that
        // went is the miss.
        const PageTextCache::Stats stats = cache.stats();
        QCOMPARE(stats.pages, 2);
        QCOMPARE(stats.bytes, 2 * size);
        QCOMPARE(stats.hits, quint64(3));
        QCOMPARE(stats.misses, quint64(1));
    }

    void entriesGoWithTheirPageOrDocument()
    {
        PageTextCache cache;
        const PageTextPtr kept = cacheText(10);
        cache.insert(1, 0, cacheText(10));
        cache.insert(1, 1, cacheText(10));
        cache.insert(2, 0, kept);
        cache.dropPage(1, 0);
        QVERIFY(!cache.find(1, 0));
        QVERIFY(cache.find(1, 1));
        // Dropping a page leaves the others of its document in place.
        QCOMPARE(cache.texts(1).keys(), QList<int>{1});
        cache.dropDocument(1);
        QVERIFY(cache.texts(1).isEmpty());
        // The pointers are compared, so the very same text has to come back, not an equal one.
        QCOMPARE(cache.find(2, 0), kept);
        QCOMPARE(cache.stats().bytes, PageTextCache::sizeOf(*kept));
    }

    void theBudgetHolds()
    {
        const PageTextPtr small = cacheText(10);
        const qint64 size = PageTextCache::sizeOf(*small);
        PageTextCache cache(3 * size);
        // Larger than the whole budget: not kept, and nothing else goes for it.
        cache.insert(1, 0, small);
        cache.insert(1, 1, cacheText(1000));
        QVERIFY(!cache.find(1, 1));
        QCOMPARE(cache.find(1, 0), small);
        // A page's new text takes the place of its old one.
        cache.insert(1, 0, cacheText(10));
        // The second insertion under one key must neither add a page nor count its bytes twice.
        cache.insert(1, 0, small);
        QCOMPARE(cache.stats().pages, 1);
        QCOMPARE(cache.stats().bytes, size);
        // With pages 2 and 3 the budget of three is full.
        cache.insert(1, 2, cacheText(10));
        cache.insert(1, 3, cacheText(10));
        // A smaller budget takes effect at once, without waiting for an insertion. Page 3, the
        // last one put in, is the one that stays.
        cache.setBudget(size);
        QCOMPARE(cache.stats().pages, 1);
        QVERIFY(cache.find(1, 3));
        // A null text is not stored, and it pushes nothing out.
        cache.insert(1, 4, nullptr);
        QCOMPARE(cache.stats().pages, 1);
    }
};

QUORVALE_TEST(PageTextCacheTest)
#include "PageTextCacheTest.moc"
