/*
 * Builds small pages from lists of character codes, searches them and checks that hits come back
 * as page character indexes, even where the string matched on has a different length. Character i
 * gets the box from x = i to i + 1, so the box of a hit follows from its first character and count
 * alone. The later tests look at the match string with its index mapping, then at the limit and at
 * empty input.
 */
#include "TestRegistry.h"

#include "text/TextSearch.h"

#include <QTest>

namespace {

// A page of one line whose characters are the given codes, each a box one
// point wide at its index.
PageText searchPage(const QList<uint>& codes)
{
    PageText text;
    for (int i = 0; i < codes.size(); ++i) {
        text.codes.append(codes.at(i));
        text.boxes.append(QRectF(i, 0, 1, 10));
    }
    return text;
}

QList<uint> codesOf(const QString& ascii)
{
    // This takes one code per UTF-16 unit, so a character beyond the first plane has to be put in
    // by index afterwards.
    QList<uint> codes;
    for (QChar c : ascii) {
        codes.append(c.unicode());
    }
    return codes;
}

} // namespace

class TextSearchTest : public QObject
{
    Q_OBJECT

private slots:
    void hitsNameThePageCharacters_data()
    {
        QTest::addColumn<QList<uint>>("codes");
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<bool>("wholeWord");
        // Both lists run in parallel and in page order: hit n starts at firsts[n] and covers
        // counts[n] page characters.
        QTest::addColumn<QList<int>>("firsts");
        QTest::addColumn<QList<int>>("counts");

        QTest::newRow("plain") << codesOf("the tide and the Tide") << "tide" << false << false << QList<int>{4, 17}
                               << QList<int>{4, 4};
        QTest::newRow("case") << codesOf("the tide and the Tide") << "Tide" << true << false << QList<int>{17}
                              << QList<int>{4};
        // The "tide" at 0 is refused because an s follows it; only the one at 6 stands alone.
        QTest::newRow("whole word") << codesOf("tides tide") << "tide" << false << true << QList<int>{6}
                                    << QList<int>{4};
        QList<uint> hyphens = codesOf("sea-wall sea-wall");
        hyphens[3] = 0xAD;    // soft hyphen
        hyphens[12] = 0x2011; // non-breaking hyphen
        QTest::newRow("hyphens read as -") << hyphens << "sea-wall" << false << false << QList<int>{0, 9}
                                           << QList<int>{8, 8};
        QList<uint> broken = codesOf("low tide");
        broken[3] = 10;
        QTest::newRow("line break read as a blank") << broken << "low tide" << false << false << QList<int>{0}
                                                    << QList<int>{8};
        // A character beyond the first plane takes two units of the string
        // matched on; the hits still name page characters.
        QList<uint> wide = codesOf("x tide y tide");
        // The wide x takes units 0 and 1, so the first "tide" starts at unit 3 but at character 2.
        // With the second wide character before it, the next starts at unit 11 but at character 9.
        wide[0] = 0x1D400;
        wide[7] = 0x1F30A;
        QTest::newRow("after a wide character") << wide << "tide" << false << false << QList<int>{2, 9}
                                                << QList<int>{4, 4};
        QList<uint> inside = codesOf("ab c");
        // The phrase is five units long, yet the hit counts four page characters.
        inside[1] = 0x1F30A;
        QTest::newRow("a wide character in the hit")
            << inside << QString(QStringLiteral("a") + QString::fromUcs4(U"\U0001F30A") + QStringLiteral(" c"))
            << true << false << QList<int>{0} << QList<int>{4};
        QList<uint> invalid = codesOf("a? tide");
        invalid[1] = 0xD800; // a lone surrogate stands as one replacement character
        QTest::newRow("after a lone surrogate") << invalid << "tide" << false << false << QList<int>{3}
                                                << QList<int>{4};
    }

    void hitsNameThePageCharacters()
    {
        QFETCH(QList<uint>, codes);
        QFETCH(QString, phrase);
        QFETCH(bool, matchCase);
        QFETCH(bool, wholeWord);
        QFETCH(QList<int>, firsts);
        QFETCH(QList<int>, counts);

        const PageText text = searchPage(codes);
        const QList<FindMatch> matches = TextSearch::find(text, phrase, matchCase, wholeWord, 100);
        QList<int> gotFirsts;
        QList<int> gotCounts;
        for (const FindMatch& match : matches) {
            gotFirsts.append(match.firstChar);
            gotCounts.append(match.charCount);
            // The boxes span exactly the hit's characters, on one line.
            QCOMPARE(match.boxes.size(), 1);
            QCOMPARE(match.boxes.first(), QRectF(match.firstChar, 0, match.charCount, 10));
        }
        QCOMPARE(gotFirsts, firsts);
        QCOMPARE(gotCounts, counts);
    }

    void theMatchStringFollowsTheCodes()
    {
        QList<uint> codes = codesOf("a-b");
        codes.append(0x1F30A);
        codes.append('c');
        const TextSearch::PageString page = TextSearch::pageString(searchPage(codes));
        // Five codes make six units: units 3 and 4 both belong to character 3, and c at unit 5 is
        // character 4.
        QCOMPARE(page.string.size(), 6);
        QCOMPARE(page.charAt(0), 0);
        QCOMPARE(page.charAt(3), 3);
        QCOMPARE(page.charAt(4), 3);
        QCOMPARE(page.charAt(5), 4);
        const TextSearch::PageString plain = TextSearch::pageString(searchPage(codesOf("plain")));
        QCOMPARE(plain.string, QStringLiteral("plain"));
        QCOMPARE(plain.charAt(4), 4);
    }

    void maxMatchesStopsTheSearch()
    {
        const PageText text = searchPage(codesOf("aa aa aa aa"));
        // The page holds four hits, so a result of 2 comes from the limit.
        QCOMPARE(TextSearch::find(text, QStringLiteral("aa"), false, false, 2).size(), 2);
        // An empty phrase matches nowhere rather than at every position.
        QVERIFY(TextSearch::find(text, QString(), false, false, 2).isEmpty());
        QVERIFY(TextSearch::find(PageText(), QStringLiteral("aa"), false, false, 2).isEmpty());
    }
};

QUORVALE_TEST(TextSearchTest)
#include "TextSearchTest.moc"
