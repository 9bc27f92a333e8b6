/*
 * Checks the page list helpers from tables: the text for a list of pages, the plural ending, the
 * inverse of a page order and the size taken from a neighbouring page. Each data function feeds
 * the test of the same name, which makes one call and compares the result with the row's last
 * column. No window or document is needed.
 */
#include "TestRegistry.h"

#include "PageLists.h"

#include <QTest>

class PageListsTest : public QObject
{
    Q_OBJECT

private slots:
    void pageListTextJoinsRunsInTheGivenOrder_data()
    {
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<QString>("text");
        QTest::newRow("one page") << QList<int>{4} << "5";
        QTest::newRow("one run") << QList<int>{0, 1} << "1-2";
        // Indices are zero-based and the text one-based. A run grows only while the next index is
        // the previous plus one, so 0 stands alone and 2, 3, 4 become 3-5.
        QTest::newRow("a single page and a run") << QList<int>{0, 2, 3, 4} << "1, 3-5";
        QTest::newRow("runs and singles") << QList<int>{0, 1, 2, 5, 7, 8} << "1-3, 6, 8-9";
        QTest::newRow("unsorted, taken as it comes") << QList<int>{3, 2} << "4, 3";
        QTest::newRow("a repeat breaks the run") << QList<int>{1, 1, 2} << "2, 2-3";
        QTest::newRow("no pages") << QList<int>{} << "";
        // The largest int plus one doesn't fit an int, so the page number has to be worked out in
        // a wider type.
        QTest::newRow("the largest index") << QList<int>{2147483646, 2147483647} << "2147483647-2147483648";
    }
    void pageListTextJoinsRunsInTheGivenOrder()
    {
        QFETCH(QList<int>, pages);
        QTEST(pageListText(pages), "text");
    }

    void pluralSuffixIsEmptyOnlyForOne_data()
    {
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<QString>("suffix");
        // Row values must have exactly the column's type, hence the casts: a bare 0 would be an
        // int.
        QTest::newRow("none") << qsizetype(0) << "s";
        QTest::newRow("one") << qsizetype(1) << "";
        QTest::newRow("two") << qsizetype(2) << "s";
    }
    void pluralSuffixIsEmptyOnlyForOne()
    {
        QFETCH(qsizetype, count);
        QTEST(PageLists::pluralSuffix(count), "suffix");
    }

    void inverseOrderUndoesAMove_data()
    {
        QTest::addColumn<QList<int>>("order");
        QTest::addColumn<QList<int>>("inverse");
        // The inverse holds, for each old index, its new position: order 1, 2, 0 puts page 0 at
        // position 2, page 1 at 0 and page 2 at 1.
        QTest::newRow("first page to the end") << QList<int>{1, 2, 0} << QList<int>{2, 0, 1};
        QTest::newRow("unchanged") << QList<int>{0, 1, 2} << QList<int>{0, 1, 2};
        QTest::newRow("reversed") << QList<int>{3, 2, 1, 0} << QList<int>{3, 2, 1, 0};
        // Not a permutation: entries out of range write nothing.
        QTest::newRow("out of range") << QList<int>{5, -1, 0} << QList<int>{2, 0, 0};
        QTest::newRow("empty") << QList<int>{} << QList<int>{};
    }
    void inverseOrderUndoesAMove()
    {
        QFETCH(QList<int>, order);
        QTEST(PageLists::inverseOrder(order), "inverse");
    }

    void neighbourSizeIsThePageBeforeTheInsertion_data()
    {
        const QList<QSizeF> sizes{{595, 842}, {612, 792}, {300, 400}};
        QTest::addColumn<QList<QSizeF>>("sizes");
        QTest::addColumn<int>("at");
        QTest::addColumn<QSizeF>("size");
        // Nothing comes before position 0, so the first page stands in.
        QTest::newRow("at the start: the first page") << sizes << 0 << QSizeF(595, 842);
        QTest::newRow("after the first page") << sizes << 1 << QSizeF(595, 842);
        // A position equal to the page count is still valid and takes the last page. Only
        // positions past it fall back to letter.
        QTest::newRow("at the end: the last page") << sizes << 3 << QSizeF(300, 400);
        QTest::newRow("beyond the end: letter") << sizes << 9 << QSizeF(612, 792);
        QTest::newRow("before the start: letter") << sizes << -1 << QSizeF(612, 792);
        QTest::newRow("no pages: letter") << QList<QSizeF>{} << 0 << QSizeF(612, 792);
    }
    void neighbourSizeIsThePageBeforeTheInsertion()
    {
        QFETCH(QList<QSizeF>, sizes);
        QFETCH(int, at);
        QTEST(PageLists::neighbourSize(sizes, at), "size");
    }
};

QUORVALE_TEST(PageListsTest)
#include "PageListsTest.moc"
