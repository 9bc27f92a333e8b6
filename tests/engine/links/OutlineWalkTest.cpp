/*
 * Checks that a walk over a tree of first-child and next-sibling links finds the bookmark at a
 * given path, and gives 0 instead of looping when a link is damaged. A row copies the sample tree,
 * redirects at most one link and seeks its paths in order on a single walk, so what one seek
 * leaves behind is tested by the next. The walk sees the tree through a small accessor that merely
 * points at the outline, so the outline must outlive the walk.
 */
#include "TestRegistry.h"

#include "links/OutlineWalk.h"

#include <QTest>

#include <climits>
#include <vector>

namespace {

// An outline held as first-child and next-sibling links between numbered
// bookmarks; 0 is both the root and "no bookmark".
struct FakeOutline
{
    std::vector<int> firsts;
    std::vector<int> nexts;
};

struct FakeLinks
{
    const FakeOutline* outline;
    // at() throws on a number outside the table, so a walk that strays ends in an exception, not
    // in a stray read.
    int first(int node) const { return outline->firsts.at(size_t(node)); }
    int next(int node) const { return outline->nexts.at(size_t(node)); }
    bool linked(int node) const { return node != 0; }
    bool found(int node) const { return node != 0; }
    // The number is its own key, so two nodes share a key exactly when they are the same bookmark.
    bool key(int node, int* key) const
    {
        *key = node;
        return true;
    }
};

//   1 A        (path 0)
//     2 A.a    (0.0)
//     3 A.b    (0.1)
//       4 A.b.i (0.1.0)
//   5 B        (1)
//     6 B.a    (1.0)
//   7 C        (2)
FakeOutline sample()
{
    // Column n holds the links of bookmark n: firsts[3] = 4 makes 4 the first child of 3, and
    // nexts[2] = 3 puts 3 after 2.
    FakeOutline outline;
    //                  0  1  2  3  4  5  6  7
    outline.firsts = {1, 2, 0, 4, 0, 6, 0, 0};
    outline.nexts = {0, 5, 3, 0, 0, 7, 0, 0};
    return outline;
}

} // namespace

class OutlineWalkTest : public QObject
{
    Q_OBJECT

private slots:
    // Paths sought one after the other on one walk, on the sample outline
    // or one with a damaged link ("node:first|next:target"); 0 where the
    // walk must not find one.
    void seeksEachPathOrGivesUp_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QList<QList<int>>>("paths");
        QTest::addColumn<QList<int>>("expected");

        QTest::newRow("reading order")
            << QString() << QList<QList<int>>{{0}, {0, 0}, {0, 1}, {0, 1, 0}, {1}, {1, 0}, {2}}
            << QList<int>{1, 2, 3, 4, 5, 6, 7};
        QTest::newRow("out of order") << QString() << QList<QList<int>>{{2}, {0, 1, 0}, {1, 0}, {0}, {0, 0}}
                                      << QList<int>{7, 4, 6, 1, 2};
        QTest::newRow("above the last, then below it again")
            << QString() << QList<QList<int>>{{0, 1, 0}, {0, 1}, {0, 1, 0}, {0}, {0, 1}}
            << QList<int>{4, 3, 4, 1, 3};
        QTest::newRow("the same path twice")
            << QString() << QList<QList<int>>{{1, 0}, {1, 0}} << QList<int>{6, 6};
        // The chain below bookmark 1 ends after 2 and 3, so {0, 2} gives 0; the failed seek must
        // not spoil {1}, which follows it.
        QTest::newRow("past a chain, then on")
            << QString() << QList<QList<int>>{{0, 2}, {1}, {3}, {0, 0, 0}, {2}} << QList<int>{0, 5, 0, 0, 7};
        QTest::newRow("negative and empty")
            << QString() << QList<QList<int>>{{-1}, {0, -1}, {}, {1, 0}} << QList<int>{0, 0, 0, 6};

        // The top level now runs 1, 5, 7, 5 and so on: plain counting would give 5 for {3} and 7
        // for {4}.
        QTest::newRow("siblings loop") << QStringLiteral("7:next:5")
                                       << QList<QList<int>>{{0}, {3}, {1, 0}, {4}} << QList<int>{1, 0, 6, 0};
        QTest::newRow("siblings loop, huge index")
            << QStringLiteral("7:next:1") << QList<QList<int>>{{INT_MAX}} << QList<int>{0};
        QTest::newRow("first child is itself")
            << QStringLiteral("6:first:6") << QList<QList<int>>{{1, 0}, {1, 0, 0}, {2}}
            << QList<int>{6, 0, 7};
        // Following the link from 3 back to 1 would give 1 for {0, 1, 0} and 5 for {0, 1, 1}; both
        // must be refused.
        QTest::newRow("first child is an ancestor")
            << QStringLiteral("3:first:1") << QList<QList<int>>{{0, 1}, {0, 1, 0}, {0, 1, 1}}
            << QList<int>{3, 0, 0};
    }

    void seeksEachPathOrGivesUp()
    {
        QFETCH(QString, damage);
        QFETCH(QList<QList<int>>, paths);
        QFETCH(QList<int>, expected);
        FakeOutline outline = sample();
        if (!damage.isEmpty()) {
            const QStringList parts = damage.split(QLatin1Char(':'));
            std::vector<int>& links = parts.at(1) == QLatin1String("first") ? outline.firsts : outline.nexts;
            links.at(size_t(parts.at(0).toInt())) = parts.at(2).toInt();
        }

        OutlineWalk<int, int, FakeLinks> walk(0, FakeLinks{&outline});
        QList<int> found;
        for (const QList<int>& path : paths) {
            found.append(walk.seek(path));
        }
        QCOMPARE(found, expected);
    }
};

QUORVALE_TEST(OutlineWalkTest)
#include "OutlineWalkTest.moc"
