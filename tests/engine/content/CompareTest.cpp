/*
 * Checks the document comparison stage by stage: splitting page text into words, scoring and
 * aligning pages, diffing word lists, merging rectangles, finding changed picture regions, and
 * laying out the report with its summary. Small builders in the unnamed namespace turn strings and
 * pixel blocks into page profiles and images, and formatters turn results back into short strings
 * or lists that a table row can state. Most tests are driven by tables, while the rest build one
 * input and check its numbers directly. The tests share no state, so they can run in any order.
 */
#include "TestRegistry.h"

#include "content/Compare.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

#include <vector>

using PairList = QList<std::pair<int, int>>;
using RectList = QList<QRectF>;

namespace {

// A page whose words stand ten to a line, 40 points apart, lines 20 points
// apart; "" gives a page without words.
Compare::PageProfile compareProfile(const QString& words, QSizeF size = {612, 792})
{
    // The picture stays null here; tests that need one set it afterwards. Expected rectangles
    // elsewhere rest on this grid: word 1 lies at 112, 72 and word 10 starts the second line at
    // 72, 92, each 30 by 12 points. Changing the spacing breaks those numbers.
    Compare::PageProfile page;
    page.size = size;
    const QStringList texts = words.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < texts.size(); ++i) {
        page.words.append({texts.at(i), QRectF(72 + (i % 10) * 40, 72 + (i / 10) * 20, 30, 12)});
    }
    return page;
}

// Every page gets the default size of 612 by 792 points, so a test that needs another size must
// change the profile afterwards.
QList<Compare::PageProfile> compareProfiles(const QStringList& pages)
{
    QList<Compare::PageProfile> profiles;
    for (const QString& words : pages) {
        profiles.append(compareProfile(words));
    }
    return profiles;
}

QImage compareWhite(QSize size)
{
    // A new QImage holds uninitialised pixels, so the fill is needed before two such pictures can
    // count as equal.
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    return picture;
}

QImage compareWithBlocks(QSize size, const QList<QRect>& blocks, QRgb colour)
{
    QImage picture = compareWhite(size);
    for (const QRect& block : blocks) {
        // QRect::bottom() and right() name the last row and column inside the rectangle, hence the
        // <= in both loops: a block at 8, 8 of size 4 x 4 paints pixels 8 to 11. Blocks must lie
        // inside the picture, as setPixel rejects coordinates outside it.
        for (int y = block.top(); y <= block.bottom(); ++y) {
            for (int x = block.left(); x <= block.right(); ++x) {
                picture.setPixel(x, y, colour);
            }
        }
    }
    return picture;
}

// The view-point region of a cell range, as the picture comparison gives it.
QRectF compareCells(int column, int row, int columns, int rows)
{
    // A cell is 4 pixels square, and dividing by the pixels per point turns that into points.
    // Expected regions therefore follow the constant if it changes;
    // twoDiagonalCellsMakeARegionOfElevenPoints states the size as a plain number instead.
    const double k = 4 / Compare::pixelsPerPoint;
    return QRectF(column * k, row * k, columns * k, rows * k);
}

// Cell sizes in points are fractions that binary floating point can't hold exactly, so regions are
// compared with an absolute tolerance for each coordinate. It is far smaller than a cell, so a
// region that is off by one cell still fails.
bool compareNear(const QRectF& a, const QRectF& b)
{
    return qAbs(a.x() - b.x()) < 1e-6 && qAbs(a.y() - b.y()) < 1e-6 && qAbs(a.width() - b.width()) < 1e-6 &&
           qAbs(a.height() - b.height()) < 1e-6;
}

// The edits as "=0,0 -1 +1" (equal old,new; delete old; insert new).
QString compareScript(const QList<Compare::Edit>& edits)
{
    // Only the index that matters for an operation is printed, so a table row makes no demand on
    // the new index of a deletion or the old index of an insertion.
    QStringList parts;
    for (const Compare::Edit& e : edits) {
        if (e.op == Compare::Edit::Equal) {
            parts.append(QStringLiteral("=%1,%2").arg(e.oldIndex).arg(e.newIndex));
        } else if (e.op == Compare::Edit::Delete) {
            parts.append(QStringLiteral("-%1").arg(e.oldIndex));
        } else {
            parts.append(QStringLiteral("+%1").arg(e.newIndex));
        }
    }
    return parts.join(QLatin1Char(' '));
}

// Length of the longest common subsequence, the slow and obvious way.
int compareLcs(const QStringList& a, const QStringList& b)
{
    // t[i][j] is the length for the first i words of a and the first j words of b. The extra row
    // and column of zeros stand for an empty list and keep i - 1 and j - 1 in range. For "a b c"
    // and "a x c" the last cell holds 2.
    std::vector<std::vector<int>> t(size_t(a.size()) + 1, std::vector<int>(size_t(b.size()) + 1, 0));
    for (qsizetype i = 1; i <= a.size(); ++i) {
        for (qsizetype j = 1; j <= b.size(); ++j) {
            // Equal words extend the best result without either of them; otherwise one of the two
            // last words is left out, whichever costs less.
            t[i][j] = a.at(i - 1) == b.at(j - 1) ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
        }
    }
    return t[size_t(a.size())][size_t(b.size())];
}

// Keeps the order of result.changes, so a row's expected string also fixes the order in which
// changes are reported. No changes give an empty string.
QString compareKinds(const Compare::Result& result)
{
    QStringList kinds;
    for (const Compare::Change& change : result.changes) {
        kinds.append(Compare::kindName(change.kind));
    }
    return kinds.join(QLatin1Char(','));
}

// Page indexes count from 0, and -1 marks the side that has no page: {-1, 1} is a page found only
// in the new document.
PairList comparePairs(const Compare::Result& result)
{
    PairList pairs;
    for (const Compare::PagePair& pair : result.pages) {
        pairs.append({pair.oldPage, pair.newPage});
    }
    return pairs;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name, which then runs once per row. The names and types in QFETCH must
// match those given to addColumn, or the fetch fails at run time.
class CompareTest : public QObject
{
    Q_OBJECT

private slots:
    void pageWordsSplitAtBlanksAndCharactersWithoutABox_data()
    {
        // The boxless column lists the positions of characters that get an empty rectangle. Such a
        // character ends the word and is itself dropped: in "onextwo" position 3 is the x, which
        // leaves "one" and "two".
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("boxless");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("blank") << "one two" << QList<int>{} << QStringList{"one", "two"};
        QTest::newRow("no-break space") << "one\u00A0two" << QList<int>{} << QStringList{"one", "two"};
        QTest::newRow("tab, line feed, return") << "a\tb\nc\rd" << QList<int>{} << QStringList{"a", "b", "c", "d"};
        // QChar::isSpace() would also accept a form feed, so this row keeps the separators to a
        // narrower set than Qt's notion of white space.
        QTest::newRow("form feed stays in the word") << "one\ftwo" << QList<int>{} << QStringList{"one\ftwo"};
        QTest::newRow("punctuation stays") << "end. (next)" << QList<int>{} << QStringList{"end.", "(next)"};
        QTest::newRow("a character without a box") << "onextwo" << QList<int>{3} << QStringList{"one", "two"};
        QTest::newRow("repeated separators make no empty words") << "  a  \n b " << QList<int>{}
                                                                 << QStringList{"a", "b"};
        QTest::newRow("no text") << "" << QList<int>{} << QStringList{};
    }
    void pageWordsSplitAtBlanksAndCharactersWithoutABox()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, boxless);
        QFETCH(QStringList, words);
        PageText page;
        for (qsizetype i = 0; i < text.size(); ++i) {
            // Codes and boxes run in parallel, box i belonging to code i, so both lists must grow
            // in the same step. The boxes are 8 wide and start 10 apart, which leaves a gap of 2
            // between neighbours that must not split a word.
            page.codes.append(text.at(i).unicode());
            page.boxes.append(boxless.contains(int(i)) ? QRectF() : QRectF(10.0 * i, 100, 8, 10));
        }
        QStringList found;
        for (const Compare::Word& word : Compare::pageWords(page)) {
            found.append(word.text);
        }
        QCOMPARE(found, words);
    }

    void pageWordsUniteTheBoxesAndReadFullCodePoints()
    {
        PageText page;
        // 0x1D400 lies beyond the 16-bit range and takes two QChars in a QString, so a word built
        // by cutting the code down to 16 bits would fail the text check.
        page.codes = {'a', 0x1D400, ' ', 'b'};
        page.boxes = {QRectF(0, 10, 5, 10), QRectF(6, 8, 5, 14)}; // shorter than the codes: the rest has none
        const QList<Compare::Word> words = Compare::pageWords(page);
        // The b has no box and so yields no word. The remaining boxes span 0 to 11 across and 8 to
        // 22 down, which gives the united rectangle 0, 8, 11, 14.
        QCOMPARE(words.size(), 1);
        QCOMPARE(words.at(0).text, QString::fromUcs4(U"a\U0001D400"));
        QCOMPARE(words.at(0).rect, QRectF(0, 8, 11, 14));
    }

    void similarityCountsExactWordsOrComparesBlankPages_data()
    {
        // With words, the expected score is twice the number of shared words over the words of
        // both pages, whatever their order. "a a b" and "a c" share one a, since the second a has
        // no partner, so the score is 2 * 1 / 5 = 0.4. Pictures count only when both pages are
        // without words, and a missing picture on either side gives the middle value 0.5.
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QColor>("pictureA"); // invalid: no picture
        QTest::addColumn<QColor>("pictureB");
        QTest::addColumn<double>("similarity");
        QTest::newRow("same words") << "a b c" << "c b a" << QColor() << QColor() << 1.0;
        QTest::newRow("repeated words count as often as both have them")
            << "a a b" << "a c" << QColor() << QColor() << 2.0 * 1 / 5;
        QTest::newRow("case counts") << "Word" << "word" << QColor() << QColor() << 0.0;
        // Both pictures are white and would match fully, so this row fails if pictures are
        // consulted while one page has words.
        QTest::newRow("words against none") << "a" << "" << QColor(Qt::white) << QColor(Qt::white) << 0.0;
        QTest::newRow("two blank pages without pictures") << "" << "" << QColor() << QColor() << 0.5;
        QTest::newRow("one blank page without a picture") << "" << "" << QColor(Qt::white) << QColor() << 0.5;
        QTest::newRow("two white pictures") << "" << "" << QColor(Qt::white) << QColor(Qt::white) << 1.0;
        QTest::newRow("white against black") << "" << "" << QColor(Qt::white) << QColor(Qt::black) << 0.0;
    }
    void similarityCountsExactWordsOrComparesBlankPages()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QColor, pictureA);
        QFETCH(QColor, pictureB);
        QFETCH(double, similarity);
        Compare::PageProfile pa = compareProfile(a);
        Compare::PageProfile pb = compareProfile(b);
        // The profiles go into the list as pointers because the loop has to change pa and pb
        // themselves. An invalid colour leaves the picture null, which is how a row asks for a
        // page without one.
        for (auto [profile, colour] : {std::pair{&pa, pictureA}, std::pair{&pb, pictureB}}) {
            if (colour.isValid()) {
                profile->picture = QImage(100, 130, QImage::Format_RGB32);
                profile->picture.fill(colour);
            }
        }
        // QCOMPARE allows doubles a small relative error, which helps 0.4 but not 0.0: rows that
        // expect zero need exactly zero.
        QCOMPARE(Compare::pageSimilarity(pa, pb), similarity);
    }

    void pagesAlignAroundInsertedAndDeletedPages_data()
    {
        // Pairs are expected in reading order, with unpaired pages placed between their
        // neighbours. Where nothing matches, pages found only in the new document come before
        // those found only in the old one.
        QTest::addColumn<QStringList>("oldPages");
        QTest::addColumn<QStringList>("newPages");
        QTest::addColumn<PairList>("pairs");
        QTest::newRow("identical") << QStringList{"a b", "c d", "e f"} << QStringList{"a b", "c d", "e f"}
                                   << PairList{{0, 0}, {1, 1}, {2, 2}};
        QTest::newRow("a page inserted in the middle")
            << QStringList{"a b", "c d"} << QStringList{"a b", "x y", "c d"} << PairList{{0, 0}, {-1, 1}, {1, 2}};
        QTest::newRow("a page deleted") << QStringList{"a b", "c d", "e f"} << QStringList{"a b", "e f"}
                                        << PairList{{0, 0}, {1, -1}, {2, 1}};
        // Four of five words are shared, so the similarity is 2 * 4 / 10 = 0.8: high enough to
        // pair the pages instead of reporting one deleted and one inserted.
        QTest::newRow("a slightly edited page still pairs")
            << QStringList{"a b c d e"} << QStringList{"a b c d z"} << PairList{{0, 0}};
        QTest::newRow("text pages never pair with blank ones")
            << QStringList{"a b", "c d"} << QStringList{"", ""} << PairList{{-1, 0}, {-1, 1}, {0, -1}, {1, -1}};
        QTest::newRow("a text page against a blank one") << QStringList{"a"} << QStringList{""}
                                                         << PairList{{-1, 0}, {0, -1}};
        // These profiles have neither words nor pictures, so their similarity is the 0.5 of the
        // test above. That must be enough for a pair, or blank pages would show up as deleted and
        // inserted again.
        QTest::newRow("blank pages pair") << QStringList{"", ""} << QStringList{"", ""} << PairList{{0, 0}, {1, 1}};
        QTest::newRow("no old pages") << QStringList{} << QStringList{"a"} << PairList{{-1, 0}};
        QTest::newRow("no pages at all") << QStringList{} << QStringList{} << PairList{};
    }
    void pagesAlignAroundInsertedAndDeletedPages()
    {
        QFETCH(QStringList, oldPages);
        QFETCH(QStringList, newPages);
        QFETCH(PairList, pairs);
        QCOMPARE(Compare::alignPages(compareProfiles(oldPages), compareProfiles(newPages)), pairs);
    }

    void wordDifferenceGivesTheShortestScript_data()
    {
        QTest::addColumn<QString>("oldWords");
        QTest::addColumn<QString>("newWords");
        QTest::addColumn<QString>("script");
        // A replaced word is a deletion followed by an insertion, in that order: "=0,0 -1 +1 =2,2"
        // keeps a, drops old word 1, adds new word 1 and keeps c. The script format is the one
        // compareScript writes.
        QTest::newRow("one word replaced") << "a b c" << "a x c" << "=0,0 -1 +1 =2,2";
        QTest::newRow("equal") << "a b" << "a b" << "=0,0 =1,1";
        QTest::newRow("both empty") << "" << "" << "";
        QTest::newRow("all new") << "" << "a b" << "+0 +1";
        QTest::newRow("all gone") << "a b" << "" << "-0 -1";
        QTest::newRow("a word inserted at the front") << "b c" << "a b c" << "+0 =0,1 =1,2";
        QTest::newRow("a word dropped at the end") << "a b c" << "a b" << "=0,0 =1,1 -2";
    }
    void wordDifferenceGivesTheShortestScript()
    {
        QFETCH(QString, oldWords);
        QFETCH(QString, newWords);
        QFETCH(QString, script);
        const QStringList a = oldWords.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QStringList b = newWords.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QCOMPARE(compareScript(Compare::diffWords(a, b)), script);
    }

    // Random word lists over a small vocabulary: the script must walk both
    // lists in order, pair only equal words, and be as short as the longest
    // common subsequence allows.
    void wordDifferenceIsMinimalOnRandomLists()
    {
        // The fixed seed makes every run use the same lists, so a failure can be repeated.
        QRandomGenerator random(29);
        for (int round = 0; round < 300; ++round) {
            QStringList a;
            QStringList b;
            // The random length is drawn once, in the loop's initialiser, and counted down to 0.
            // It runs from 0 to 11, so empty lists can occur, and with just four different words
            // most longer lists repeat some, which gives the search several equally short ways.
            for (int i = int(random.bounded(12)); i > 0; --i) {
                a.append(QString(QChar('a' + random.bounded(4))));
            }
            for (int i = int(random.bounded(12)); i > 0; --i) {
                b.append(QString(QChar('a' + random.bounded(4))));
            }
            const QList<Compare::Edit> edits = Compare::diffWords(a, b);
            // x and y are the next positions due in the old and the new list. An equal edit
            // advances both, a deletion x, an insertion y, so an index that is skipped, repeated
            // or out of order fails at once.
            int x = 0;
            int y = 0;
            int equal = 0;
            for (const Compare::Edit& e : edits) {
                if (e.op == Compare::Edit::Equal) {
                    QCOMPARE(e.oldIndex, x++);
                    QCOMPARE(e.newIndex, y++);
                    QCOMPARE(a.at(e.oldIndex), b.at(e.newIndex));
                    ++equal;
                } else if (e.op == Compare::Edit::Delete) {
                    QCOMPARE(e.oldIndex, x++);
                } else {
                    QCOMPARE(e.newIndex, y++);
                }
            }
            // Reaching both ends shows that no trailing words were left out of the script.
            QCOMPARE(x, int(a.size()));
            QCOMPARE(y, int(b.size()));
            // A script has a.size() + b.size() - 2 * equal deletions and insertions, so it is
            // shortest exactly when equal reaches the longest common subsequence. For "a b c" and
            // "a x c" that is 3 + 3 - 2 * 2 = 2.
            QCOMPARE(equal, compareLcs(a, b));
        }
    }

    void unrelatedLongPagesFallBackWithinTheMemoryCap()
    {
        // No word occurs in both lists, so the shortest script has 120000 edits, the worst case
        // for a search whose work grows with the number of edits. A band of 2d + 1 ints for each
        // step d up to there would come to about 57.6 GB with 4-byte ints.
        QStringList a;
        QStringList b;
        for (int i = 0; i < 60000; ++i) {
            a.append(QStringLiteral("old%1").arg(i));
            b.append(QStringLiteral("new%1").arg(i));
        }
        Compare::DiffStats stats;
        const QList<Compare::Edit> edits = Compare::diffWords(a, b, &stats);
        QVERIFY(stats.gaveUp);
        QVERIFY(stats.keptBytes <= Compare::maxDiffBandBytes);
        // The cap is what stopped it: one more band would not have fitted.
        QVERIFY(stats.keptBytes + (2 * qint64(stats.steps + 1) + 1) * qint64(sizeof(int)) >
                Compare::maxDiffBandBytes);
        // The fallback script is plain: all 60000 deletions, then all 60000 insertions. Entry
        // 59999 is thus the last deletion and entry 60000 the first insertion, and the script
        // still covers both lists in full.
        QCOMPARE(edits.size(), 120000);
        QCOMPARE(edits.first().op, int(Compare::Edit::Delete));
        QCOMPARE(edits.at(59999).oldIndex, 59999);
        QCOMPARE(edits.at(60000).op, int(Compare::Edit::Insert));
        QCOMPARE(edits.last().newIndex, 59999);
    }

    void rectanglesMergeAlongALine_data()
    {
        QTest::addColumn<RectList>("rects");
        QTest::addColumn<RectList>("merged");
        // Merged rectangles come back grown by 1 point a side. These three span 10 to 75 across
        // and 10 to 20 down, so the result runs from 9 to 76 and from 9 to 21, that is 9, 9, 67,
        // 12.
        QTest::newRow("words running on along a line")
            << RectList{{10, 10, 20, 10}, {35, 10, 20, 10}, {60, 11, 15, 9}} << RectList{{9, 9, 67, 12}};
        QTest::newRow("two lines") << RectList{{10, 10, 20, 10}, {10, 30, 20, 10}}
                                   << RectList{{9, 9, 22, 12}, {9, 29, 22, 12}};
        // The first rectangle ends at 30 and the next begins at 60: a gap of 30 against a height
        // of 10. The words in the first row, only 5 points apart, do merge.
        QTest::newRow("a gap of three heights starts a new one")
            << RectList{{10, 10, 20, 10}, {60, 10, 20, 10}} << RectList{{9, 9, 22, 12}, {59, 9, 22, 12}};
        QTest::newRow("a word left of the last one starts a new one")
            << RectList{{50, 10, 20, 10}, {40, 10, 5, 10}} << RectList{{49, 9, 22, 12}, {39, 9, 7, 12}};
        QTest::newRow("empty rectangles are skipped") << RectList{{10, 10, 0, 10}, {10, 10, 20, 10}, {}}
                                                      << RectList{{9, 9, 22, 12}};
        // The rectangles are 1 point apart across, so only their heights decide: 10 to 20 and 15
        // to 25 share 5 of 10 points, which must not count as the same line.
        QTest::newRow("half an overlap is not enough")
            << RectList{{10, 10, 20, 10}, {31, 15, 20, 10}} << RectList{{9, 9, 22, 12}, {30, 14, 22, 12}};
    }
    void rectanglesMergeAlongALine()
    {
        QFETCH(RectList, rects);
        QFETCH(RectList, merged);
        QCOMPARE(Compare::mergeRects(rects), merged);
    }

    void comparisonListsPageAndWordChanges_data()
    {
        QTest::addColumn<QStringList>("oldPages");
        QTest::addColumn<QStringList>("newPages");
        QTest::addColumn<PairList>("pairs");
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<QList<int>>("counts"); // replaced, inserted, deleted, pages inserted, pages deleted
        QTest::newRow("identical") << QStringList{"a b", "c d"} << QStringList{"a b", "c d"}
                                   << PairList{{0, 0}, {1, 1}} << "" << QList<int>{0, 0, 0, 0, 0};
        QTest::newRow("one word replaced") << QStringList{"a b c"} << QStringList{"a x c"} << PairList{{0, 0}}
                                           << "Replaced" << QList<int>{1, 0, 0, 0, 0};
        // The pages share three of five words, a similarity of 0.6, and must still pair. The
        // unchanged c between the two edits keeps them from becoming one change.
        QTest::newRow("two words apart are two changes")
            << QStringList{"a b c d e"} << QStringList{"a x c y e"} << PairList{{0, 0}} << "Replaced,Replaced"
            << QList<int>{2, 0, 0, 0, 0};
        // The neighbouring words c, d and e make one change, while the count holds words: one
        // Deleted entry, but 3 deleted words.
        QTest::newRow("a run of words lost") << QStringList{"a b c d e f"} << QStringList{"a b f"}
                                             << PairList{{0, 0}} << "Deleted" << QList<int>{0, 0, 3, 0, 0};
        QTest::newRow("words added") << QStringList{"a b c"} << QStringList{"a b n1 n2 c"} << PairList{{0, 0}}
                                     << "Inserted" << QList<int>{0, 2, 0, 0, 0};
        QTest::newRow("words differing only in case") << QStringList{"one two three four"}
                                                      << QStringList{"one Two three four"} << PairList{{0, 0}}
                                                      << "Replaced" << QList<int>{1, 0, 0, 0, 0};
        QTest::newRow("a text page against a blank one")
            << QStringList{"a b"} << QStringList{""} << PairList{{-1, 0}, {0, -1}} << "Page inserted,Page deleted"
            << QList<int>{0, 0, 0, 1, 1};
    }
    void comparisonListsPageAndWordChanges()
    {
        QFETCH(QStringList, oldPages);
        QFETCH(QStringList, newPages);
        QFETCH(PairList, pairs);
        QFETCH(QString, kinds);
        QFETCH(QList<int>, counts);
        const Compare::Result result = Compare::compare(compareProfiles(oldPages), compareProfiles(newPages), false);
        QCOMPARE(comparePairs(result), pairs);
        QCOMPARE(compareKinds(result), kinds);
        // The extra parentheses keep the commas inside the braces from being read as separate
        // arguments of the QCOMPARE macro.
        QCOMPARE((QList<int>{result.replaced, result.insertedWords, result.deletedWords, result.pagesInserted,
                             result.pagesDeleted}),
                 counts);
        QCOMPARE(result.imageChanges, 0);
        // Every change is listed under its pair, in order.
        QList<int> listed;
        // Changes and pairs refer to each other by index, and both directions must agree: a pair
        // lists positions in result.changes, and each of those changes names that pair and repeats
        // its page numbers.
        for (qsizetype p = 0; p < result.pages.size(); ++p) {
            for (int index : result.pages.at(p).changes) {
                QCOMPARE(result.changes.at(index).pair, int(p));
                QCOMPARE(result.changes.at(index).oldPage, result.pages.at(p).oldPage);
                QCOMPARE(result.changes.at(index).newPage, result.pages.at(p).newPage);
                listed.append(index);
            }
        }
        // A change that no pair lists would pass the loop unseen, but it leaves this count short.
        QCOMPARE(listed.size(), result.changes.size());
    }

    void aReplacedWordIsMarkedOnBothPagesWithItsTexts()
    {
        const Compare::Result result =
            Compare::compare(compareProfiles({"keep this word"}), compareProfiles({"keep that word"}), false);
        QCOMPARE(result.changes.size(), 1);
        const Compare::Change& change = result.changes.first();
        QCOMPARE(change.oldText, QStringLiteral("this"));
        QCOMPARE(change.newText, QStringLiteral("that"));
        // The second word's box is 112, 72, 30 x 12, and marks are grown by 1 point a side as in
        // mergeRects. Both words stand at the same place on their pages, so the two marks are
        // equal.
        QCOMPARE(change.oldRects, RectList{QRectF(111, 71, 32, 14)});
        QCOMPARE(change.newRects, RectList{QRectF(111, 71, 32, 14)});
    }

    void anInsertedPageCarriesTheWholePageAndItsFirstFortyWords()
    {
        QStringList words;
        for (int i = 0; i < 45; ++i) {
            words.append(QStringLiteral("w%1").arg(i));
        }
        QList<Compare::PageProfile> newPages = compareProfiles({"a b", words.join(QLatin1Char(' ')), "c d"});
        // A size unlike that of the other pages shows that the mark comes from the inserted page
        // itself and not from a neighbour or a default.
        newPages[1].size = QSizeF(595, 842);
        const Compare::Result result = Compare::compare(compareProfiles({"a b", "c d"}), newPages, false);
        // The inserted page is the second pair, so the change must carry pair 1 even though it is
        // change 0. Mixing up the two indexes fails in the checks below.
        QCOMPARE(comparePairs(result), (PairList{{0, 0}, {-1, 1}, {1, 2}}));
        QCOMPARE(result.changes.size(), 1);
        const Compare::Change& change = result.changes.first();
        QCOMPARE(change.kind, int(Compare::PageInserted));
        QCOMPARE(change.pair, 1);
        QCOMPARE(change.newRects, RectList{QRectF(0, 0, 595, 842)});
        QVERIFY(change.oldRects.isEmpty());
        // The page has 45 words, so w0 to w39 remain and the last five are cut.
        QCOMPARE(change.newText, words.mid(0, 40).join(QLatin1Char(' ')));
        QCOMPARE(result.pages.at(1).changes, QList<int>{0});
    }

    void pictureRegionsGroupChangedCells_data()
    {
        // Pixel positions divided by 4 give the cell: pixels 8 and 12 fall in cells 2 and 3. A
        // single changed pixel is enough to mark its cell, touching corners join cells into one
        // region, and a region of just one cell is dropped as a speck.
        QTest::addColumn<QSize>("oldSize");
        QTest::addColumn<QSize>("newSize");
        QTest::addColumn<QList<QRect>>("blocks"); // pixels changed on the new picture
        QTest::addColumn<int>("delta");           // how far the red channel moves
        QTest::addColumn<RectList>("regions");
        const QSize size(60, 60);
        QTest::newRow("identical") << size << size << QList<QRect>{} << 0 << RectList{};
        QTest::newRow("a single cell is a speck") << size << size << QList<QRect>{{8, 8, 4, 4}} << 255 << RectList{};
        QTest::newRow("two cells touching diagonally")
            << size << size << QList<QRect>{{8, 8, 1, 1}, {12, 12, 1, 1}} << 255 << RectList{compareCells(2, 2, 2, 2)};
        // This row and the next change the same two cells and differ by one step in the red
        // channel, which pins the threshold: a difference must exceed 48 to count.
        QTest::newRow("48 is no change") << size << size << QList<QRect>{{8, 8, 8, 4}} << 48 << RectList{};
        QTest::newRow("49 is a change") << size << size << QList<QRect>{{8, 8, 8, 4}} << 49
                                        << RectList{compareCells(2, 2, 2, 1)};
        QTest::newRow("cells apart are two regions") << size << size << QList<QRect>{{0, 0, 8, 4}, {40, 40, 4, 8}}
                                                     << 255
                                                     << RectList{compareCells(0, 0, 2, 1), compareCells(10, 10, 1, 2)};
        // The pictures share 20 x 20 pixels, or 5 x 5 cells. The block at 30, 30 lies outside that
        // area and is ignored; the one at 16, 0 fills column 4 in rows 0 and 1.
        QTest::newRow("only the common area counts")
            << QSize(20, 20) << QSize(60, 60) << QList<QRect>{{30, 30, 20, 20}, {16, 0, 4, 8}} << 255
            << RectList{compareCells(4, 0, 1, 2)};
        // 18 pixels make four full cells and a fifth one 2 pixels wide. The expected region still
        // counts that cell at full size, so it reaches to pixel 20, past the picture's edge.
        QTest::newRow("a partial last cell counts") << QSize(18, 18) << QSize(18, 18)
                                                    << QList<QRect>{{16, 16, 2, 2}, {12, 16, 1, 1}} << 255
                                                    << RectList{compareCells(3, 4, 2, 1)};
    }
    void pictureRegionsGroupChangedCells()
    {
        QFETCH(QSize, oldSize);
        QFETCH(QSize, newSize);
        QFETCH(QList<QRect>, blocks);
        QFETCH(int, delta);
        QFETCH(RectList, regions);
        const QImage before = compareWhite(oldSize);
        // Taking delta from the red of white leaves the other channels alone, so the difference in
        // one channel is exactly delta.
        const QImage after = compareWithBlocks(newSize, blocks, qRgb(255 - delta, 255, 255));
        const RectList found = Compare::pictureChanges(before, after);
        // QCOMPARE leaves the test when the sizes differ, so the loop below can't index past the
        // end of the shorter list.
        QCOMPARE(found.size(), regions.size());
        for (qsizetype i = 0; i < found.size(); ++i) {
            QVERIFY2(compareNear(found.at(i), regions.at(i)), qPrintable(QStringLiteral("region %1").arg(i)));
        }
    }

    void twoDiagonalCellsMakeARegionOfElevenPoints()
    {
        const RectList found = Compare::pictureChanges(
            compareWhite({40, 40}), compareWithBlocks({40, 40}, {{0, 0, 1, 1}, {4, 4, 1, 1}}, qRgb(0, 0, 0)));
        QCOMPARE(found.size(), 1);
        // Two cells are 8 pixels, and 8 pixels at 425 pixels to 612 points are 11.52 points.
        // Stating the number here catches a changed scale, which compareCells would simply follow.
        QVERIFY(qAbs(found.first().width() - 11.52) < 1e-9);
        QVERIFY(qAbs(found.first().height() - 11.52) < 1e-9);
        // With a null picture there is no common area to compare, so no change is reported rather
        // than a change of the whole page.
        QVERIFY(Compare::pictureChanges(QImage(), compareWhite({40, 40})).isEmpty());
    }

    void regionsAreMostlyCoveredFromHalfTheirArea_data()
    {
        QTest::addColumn<RectList>("rects");
        QTest::addColumn<bool>("covered");
        // The region is 0, 0, 10, 10; rectangles count grown by 2 a side.
        QTest::newRow("exactly half") << RectList{{0, 0, 3, 10}} << true;
        QTest::newRow("just under half") << RectList{{0, 0, 2.9, 10}} << false;
        // Each rectangle covers 3 x 10 = 30 once grown, so the two add up to 60 although they lie
        // on the same spot. The areas are summed, not united.
        QTest::newRow("overlapping rectangles count twice") << RectList{{0, 0, 1, 10}, {0, 0, 1, 10}} << true;
        QTest::newRow("one of them alone") << RectList{{0, 0, 1, 10}} << false;
        QTest::newRow("far away") << RectList{{50, 50, 10, 10}} << false;
        QTest::newRow("nothing") << RectList{} << false;
    }
    void regionsAreMostlyCoveredFromHalfTheirArea()
    {
        QFETCH(RectList, rects);
        QFETCH(bool, covered);
        QCOMPARE(Compare::mostlyCovered(QRectF(0, 0, 10, 10), rects), covered);
    }

    void pictureChangesUnderChangedWordsAreDropped_data()
    {
        QTest::addColumn<QString>("newWords");
        QTest::addColumn<QRect>("block"); // changed pixels on the new page's picture
        QTest::addColumn<QString>("kinds");
        // The second word's box is 112, 72, 30 x 12 points: pixels 77..98, 50..58.
        QTest::newRow("under a replaced word") << "keep that word" << QRect(78, 50, 20, 8) << "Replaced";
        // The text is the same on both pages here, so there is no word change to hide the region,
        // and it must be dropped all the same: lying under a word is enough.
        QTest::newRow("under an unchanged word") << "keep this word" << QRect(78, 50, 20, 8) << "";
        QTest::newRow("away from the words") << "keep that word" << QRect(200, 300, 30, 30)
                                             << "Replaced,Images and graphics";
    }
    void pictureChangesUnderChangedWordsAreDropped()
    {
        QFETCH(QString, newWords);
        QFETCH(QRect, block);
        QFETCH(QString, kinds);
        Compare::PageProfile before = compareProfile("keep this word");
        Compare::PageProfile after = compareProfile(newWords);
        // 612 x 792 points at the comparison's scale, so that pixels and word boxes describe the
        // same places.
        const QSize pixels(425, 550);
        before.picture = compareWhite(pixels);
        after.picture = compareWithBlocks(pixels, {block}, qRgb(0, 0, 0));
        const Compare::Result withGraphics = Compare::compare({before}, {after}, true);
        QCOMPARE(compareKinds(withGraphics), kinds);
        QCOMPARE(withGraphics.imageChanges, int(kinds.count(QStringLiteral("Images"))));
        if (withGraphics.imageChanges > 0) {
            const Compare::Change& change = withGraphics.changes.last();
            // A graphics change marks the same region on both pages, since one comparison of the
            // two pictures finds it.
            QCOMPARE(change.oldRects, change.newRects);
            QVERIFY(change.oldText.isEmpty() && change.newText.isEmpty());
        }
        // Without graphics the pictures are not looked at.
        QCOMPARE(Compare::compare({before}, {after}, false).imageChanges, 0);
    }

    void kindsHaveTheirNames()
    {
        const QStringList names{"Inserted", "Deleted", "Replaced", "Images and graphics", "Page inserted",
                                "Page deleted"};
        // The position in the list is the numeric value of the kind, so reordering the kinds
        // breaks this test. Values just outside the range at either end must give an empty name.
        for (int kind = 0; kind < names.size(); ++kind) {
            QCOMPARE(Compare::kindName(kind), names.at(kind));
        }
        QCOMPARE(Compare::kindName(6), QString());
        QCOMPARE(Compare::kindName(-1), QString());
    }

    void reportTakesTheLargestWidthAndHeightApart()
    {
        QList<Compare::PageProfile> letter{compareProfile("", {612, 792})};
        QList<Compare::PageProfile> a4{compareProfile("", {595.28, 841.89})};
        // The width comes from one page and the height from the other, so that every page fits the
        // half. Without any pages the size falls back to 612 x 792.
        QCOMPARE(Compare::reportHalfSize(letter, a4), QSizeF(612, 841.89));
        QCOMPARE(Compare::reportHalfSize({}, {}), QSizeF(612, 792));

        const QSizeF half(612, 841.89);
        const QTransform oldSide = Compare::reportPlacement({612, 792}, half, false);
        QCOMPARE(oldSide.m11(), 1.0);
        QCOMPARE(oldSide.dx(), 0.0);
        // The Letter page fits the width exactly and is 49.89 points shorter than the half, so it
        // is centred 24.945 points down. For the new page the horizontal offset is its own margin
        // of 8.36 plus the old half's width of 612.
        QVERIFY(qAbs(oldSide.dy() - (841.89 - 792) / 2) < 1e-9);
        const QTransform newSide = Compare::reportPlacement({595.28, 841.89}, half, true);
        QCOMPARE(newSide.m11(), 1.0);
        QVERIFY(qAbs(newSide.dx() - ((612 - 595.28) / 2 + 612)) < 1e-9);
        QCOMPARE(newSide.dy(), 0.0);
        // A landscape page is scaled down to the half's width and centred down it.
        const QTransform wide = Compare::reportPlacement({1224, 612}, {612, 792}, false);
        QCOMPARE(wide.m11(), 0.5);
        QCOMPARE(wide.m22(), 0.5);
        // At half scale the 612 points of height become 306, which leaves 486 to share above and
        // below: 243 on each side.
        QCOMPARE(wide.dy(), (792 - 306) / 2.0);
    }

    void summaryWithoutChangesSaysSo()
    {
        Compare::Result result;
        result.pages = {Compare::PagePair{0, 0, {}}};
        // The page counts are passed in rather than taken from the result, which holds a single
        // pair while both documents are said to have 3 pages.
        const QList<Compare::SummaryLine> lines =
            Compare::summaryLines(result, QStringLiteral("a.pdf"), 3, QStringLiteral("(not saved)"), 3, 792);
        QStringList texts;
        for (const Compare::SummaryLine& line : lines) {
            texts.append(line.text);
            QCOMPARE(line.x, 54.0);
        }
        QCOMPARE(texts, (QStringList{"Compare report", "Old document: a.pdf (3 pages)",
                                     "New document: (not saved) (3 pages)", "No differences were found."}));
        QCOMPARE(lines.at(0).y, 732.0);
        QCOMPARE(lines.at(0).size, 20.0);
        QVERIFY(lines.at(0).bold);
        // Each line moves down by 1.45 times the size of the line above: 20 * 1.45 = 29 after the
        // title, plus a gap of 6, gives 697. The two document lines take 15.95 each, and another
        // gap of 6 puts the last line at 659.1.
        QCOMPARE(lines.at(1).y, 732 - 29 - 6.0);
        QVERIFY(!lines.at(1).bold);
        QVERIFY(qAbs(lines.at(3).y - (697 - 2 * 15.95 - 6)) < 1e-9);
        QCOMPARE(lines.at(3).size, 13.0);
        QVERIFY(lines.at(3).bold);
    }

    void summaryListsEveryChangedPairAndItsChanges()
    {
        Compare::Result result;
        // The second pair has no changes and must get no heading, yet it still takes up a report
        // page. Pair p appears on report page p + 2, so the headings run 2, 4, 5.
        result.pages = {{0, 0, {0, 1, 2, 3}}, {1, 1, {}}, {-1, 2, {4}}, {2, -1, {5}}};
        const QString longText(150, QLatin1Char('x'));
        result.changes = {{Compare::Replaced, 0, 0, 0, {}, {}, QString(70, 'o'), QString(70, 'n')},
                          {Compare::Inserted, 0, 0, 0, {}, {}, {}, longText},
                          {Compare::Deleted, 0, 0, 0, {}, {}, QStringLiteral("gone %1"), {}},
                          {Compare::Graphics, 0, 0, 0, {}, {}, {}, {}},
                          {Compare::PageInserted, 2, -1, 2, {}, {}, {}, QStringLiteral("fresh page")},
                          {Compare::PageDeleted, 3, 2, -1, {}, {}, QStringLiteral("old page"), {}}};
        result.replaced = 1;
        result.insertedWords = 1;
        result.deletedWords = 2;
        result.imageChanges = 1;
        result.pagesInserted = 1;
        result.pagesDeleted = 1;
        const QList<Compare::SummaryLine> lines =
            Compare::summaryLines(result, QStringLiteral("old.pdf"), 3, QStringLiteral("new.pdf"), 3, 792);
        QStringList texts;
        for (const Compare::SummaryLine& line : lines.mid(3)) {
            texts.append(line.text);
        }
        const QStringList expected{
            "6 changes",
            "Replaced text: 1   Inserted words: 1   Deleted words: 2",
            "Images and graphics: 1   Pages inserted: 1   Pages deleted: 1",
            "Each following page shows the old page (left) and the new page (right). Red: deleted, green: "
            "inserted, blue: replaced, orange: images and graphics.",
            "Report page 2 (old page 1, new page 1): 4 changes",
            "Replaced: \"" + QString(60, 'o') + "\" -> \"" + QString(60, 'n') + "\"",
            "Inserted: \"" + longText.left(100) + "\"",
            "Deleted: \"gone %1\"",
            "Images and graphics",
            "Report page 4 (old page -, new page 3): 1 change",
            "Page inserted: \"fresh page\"",
            "Report page 5 (old page 3, new page -): 1 change",
            "Page deleted: \"old page\"",
        };
        QCOMPARE(texts, expected);
        QCOMPARE(lines.at(7).x, 54.0);
        QVERIFY(lines.at(7).bold);
        QCOMPARE(lines.at(7).size, 10.0);
        QCOMPARE(lines.at(8).x, 68.0);
        QVERIFY(!lines.at(8).bold);
        QCOMPARE(lines.at(8).size, 9.0);
        // The legend is followed by a gap of 8 points.
        QVERIFY(qAbs(lines.at(7).y - (lines.at(6).y - 9 * 1.45 - 8)) < 1e-9);
    }

    void aLongChangeListStopsAboveTheBottomMargin()
    {
        Compare::Result result;
        Compare::PagePair pair{0, 0, {}};
        // 200 lines of size 9 would need 200 * 13.05 = 2610 points, far more than the page height
        // of 792, so the list has to be cut.
        for (int i = 0; i < 200; ++i) {
            pair.changes.append(i);
            result.changes.append({Compare::Inserted, 0, 0, 0, {}, {}, {}, QStringLiteral("word%1").arg(i)});
        }
        result.pages = {pair};
        result.insertedWords = 200;
        const QList<Compare::SummaryLine> lines =
            Compare::summaryLines(result, QStringLiteral("a.pdf"), 1, QStringLiteral("b.pdf"), 1, 792);
        QVERIFY(lines.size() < 200);
        for (const Compare::SummaryLine& line : lines) {
            QVERIFY(line.y >= 40);
        }
        // The next line would have gone below 40 points.
        QVERIFY(lines.last().y - lines.last().size * 1.45 < 40);
        // Eight lines come before the changes, so change i stands at index i + 8 and the last line
        // shows word size - 9. This proves the list is cut at its end, with no change skipped on
        // the way.
        QCOMPARE(lines.last().text, QStringLiteral("Inserted: \"word%1\"").arg(lines.size() - 9));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included after the class
// definition, at the end of the file, or its meta-object code is missing at link time.
QUORVALE_TEST(CompareTest)
#include "CompareTest.moc"
