/*
 * Checks the search that turns the text of a page into redaction hits. findPage lays a string out
 * on a fixed grid, so that character numbers and rectangles can be worked out by hand, while
 * findPatterns and findPhrases build the options. Cases that need just the label and text of a hit
 * go through findFound, which turns the hits into strings for the data tables. The others call
 * findMatches themselves to look at positions, context, rectangles and order.
 */
#include "TestRegistry.h"

#include "security/RedactorFind.h"

#include <QTest>

namespace {

// The text laid out as a page: each character a 5 × 10 box, 6 points on from
// the one before (leftwards when rightToLeft), each line 14 points below the
// last; a line feed is a character without a box, as generated ones are.
PageText findPage(const QString& text, bool rightToLeft = false)
{
    PageText page;
    int line = 0;
    int column = 0;
    // Works on code points rather than UTF-16 units, so codes and boxes get one entry per
    // character and a surrogate pair such as U+1D49C moves the column on by one, not two.
    for (char32_t code : text.toUcs4()) {
        page.codes.append(uint(code));
        if (code == U'\n') {
            // The null box keeps boxes as long as codes; without it, the boxes after a line feed
            // would belong to the wrong characters.
            page.boxes.append(QRectF());
            ++line;
            column = 0;
            continue;
        }
        const double x = rightToLeft ? 500 - column * 6 : 72 + column * 6;
        page.boxes.append(QRectF(x, 100 + line * 14, 5, 10));
        ++column;
    }
    return page;
}

Redactor::FindOptions findPatterns(QList<int> patterns)
{
    Redactor::FindOptions options;
    options.patterns = patterns;
    return options;
}

Redactor::FindOptions findPhrases(QStringList phrases, bool matchCase = false, bool wholeWords = false,
                                  QList<int> patterns = {})
{
    Redactor::FindOptions options;
    options.phrases = phrases;
    options.matchCase = matchCase;
    options.wholeWords = wholeWords;
    options.patterns = patterns;
    return options;
}

// Each hit as "label: text", in the order found.
QStringList findFound(const QString& text, const Redactor::FindOptions& options)
{
    QStringList found;
    // The page number 3 doesn't show in the strings; aHitNamesItsCharacters checks that it is
    // passed on.
    for (const Redactor::Hit& hit : Redactor::findMatches(findPage(text), 3, options)) {
        found.append(hit.label + QStringLiteral(": ") + hit.text);
    }
    return found;
}

} // namespace

// Test data columns carry their values by meta type, and the macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Redactor::FindOptions)

class RedactorFindTest : public QObject
{
    Q_OBJECT

private slots:
    void phrasesAndPatternsAreFound_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Redactor::FindOptions>("options");
        QTest::addColumn<QStringList>("found");
        const QString phone = QStringLiteral("Phone numbers: ");
        // The hit's text has plain hyphens where the page has U+2011, so the dashes are folded
        // before matching and the folded form is what a hit reports.
        QTest::newRow("non-breaking hyphens") << QStringLiteral("Call 555\u2011123\u20114567 now")
                                              << findPatterns({0}) << QStringList{phone + "555-123-4567"};
        QTest::newRow("en dashes") << QStringLiteral("Call 555\u2013123\u20134567") << findPatterns({0})
                                   << QStringList{phone + "555-123-4567"};
        // Unlike the en dash above, an em dash doesn't count as a hyphen, so the digits don't join
        // up to a phone number.
        QTest::newRow("em dashes") << QStringLiteral("Call 555\u2014123\u20144567") << findPatterns({0})
                                   << QStringList{};
        // Two expressions match the same number, yet one hit is expected; the full stop after it
        // stays out.
        QTest::newRow("a number both phone expressions find")
            << QStringLiteral("Call +1 555 123 4567.") << findPatterns({0})
            << QStringList{phone + "+1 555 123 4567"};
        QTest::newRow("an international number")
            << QStringLiteral("Ring +44 20 7946 0958") << findPatterns({0})
            << QStringList{phone + "+44 20 7946 0958"};
        // Doubling every second digit from the right gives 8 for the 4 and 2 for seven of the
        // ones; with the eight ones left as they are, the sum is 8 + 14 + 8 = 30, a multiple of
        // 10. The next row ends in 2, which makes 31.
        QTest::newRow("a card passing the Luhn test")
            << QStringLiteral("Card 4111 1111 1111 1111 ok") << findPatterns({3})
            << QStringList{"Credit card numbers: 4111 1111 1111 1111"};
        QTest::newRow("a card failing the Luhn test")
            << QStringLiteral("Card 4111 1111 1111 1112 ok") << findPatterns({3}) << QStringList{};
        QTest::newRow("twelve digits")
            << QStringLiteral("4111-1111-1111") << findPatterns({3}) << QStringList{};
        // Both month-first and day-first order count, as do two-digit years, ordinal endings and
        // month names in any case. The hits are expected in text order although the notations are
        // mixed.
        QTest::newRow("dates")
            << QStringLiteral("12/31/2024; 31.12.2024; 2024-02-29; 12.31.99; 3rd March 2024; MAR. 3, 2024; "
                              "14th sep. 2023")
            << findPatterns({4})
            << QStringList{"Dates: 12/31/2024",    "Dates: 31.12.2024",     "Dates: 2024-02-29",
                           "Dates: 12.31.99",      "Dates: 3rd March 2024", "Dates: MAR. 3, 2024",
                           "Dates: 14th sep. 2023"};
        // Neither 13 in 13/13/2024 can be a month, 00 is neither day nor month, 2024-13-01 has
        // month 13, and "March 2024" lacks a day.
        QTest::newRow("no dates") << QStringLiteral("13/13/2024; 00/10/2024; 2024-13-01; March 2024")
                                  << findPatterns({4}) << QStringList{};
        QTest::newRow("social security numbers")
            << QStringLiteral("123-45-6789 or 123 45 6789") << findPatterns({2})
            << QStringList{"Social Security numbers (US): 123-45-6789",
                           "Social Security numbers (US): 123 45 6789"};
        // Each number has the right shape but a refused part: first group 000, 666 or starting
        // with 9, middle group 00, or last group 0000.
        QTest::newRow("refused social security numbers")
            << QStringLiteral("000-12-3456 666-12-3456 912-34-5678 123-00-4567 123-45-0000")
            << findPatterns({2}) << QStringList{};
        QTest::newRow("an e-mail address")
            << QStringLiteral("Write to jane.doe+cv@mail.example.org.") << findPatterns({1})
            << QStringList{"Email addresses: jane.doe+cv@mail.example.org"};
        // The phrase is trimmed, in its label too, and its inner blank matches the line feed,
        // which the hit's text shows as a blank.
        QTest::newRow("a phrase across a line break") << QStringLiteral("his social\nsecurity  number")
                                                      << findPhrases({QStringLiteral(" social security ")})
                                                      << QStringList{"social security: social security"};
        // The underscore counts as part of a word, so cat_1 is no hit, while the hyphen and the
        // brackets end a word. That leaves cat-1 and (cat).
        QTest::newRow("whole words") << QStringLiteral("concat cat_1 cat-1 (cat)")
                                     << findPhrases({QStringLiteral("cat")}, false, true)
                                     << QStringList{"cat: cat", "cat: cat"};
        // The label keeps the spelling asked for; the text is what the page has.
        QTest::newRow("any case") << QStringLiteral("Acme ACME") << findPhrases({QStringLiteral("ACME")})
                                  << QStringList{"ACME: Acme", "ACME: ACME"};
        QTest::newRow("matching case")
            << QStringLiteral("Acme ACME") << findPhrases({QStringLiteral("ACME")}, true)
            << QStringList{"ACME: ACME"};
        // Phrases are matched literally: read as an expression, "[x]" would match a lone x and
        // "(a+b)*2" would not need the brackets.
        QTest::newRow("characters that mean something in an expression")
            << QStringLiteral("cost (a+b)*2 [x]")
            << findPhrases({QStringLiteral("(a+b)*2"), QStringLiteral("[x]")})
            << QStringList{"(a+b)*2: (a+b)*2", "[x]: [x]"};
        QTest::newRow("a character beyond U+FFFF")
            << QStringLiteral("the \U0001D49C-set and \U0001D49Cx")
            << findPhrases({QStringLiteral("\U0001D49C-set")})
            << QStringList{QStringLiteral("\U0001D49C-set: \U0001D49C-set")};
        // Both searches cover the same 12 characters, so one hit remains and it carries the phrase
        // as its label.
        QTest::newRow("a phrase wins over a pattern on the same characters")
            << QStringLiteral("Tel 555-123-4567")
            << findPhrases({QStringLiteral("555-123-4567")}, false, false, {0})
            << QStringList{"555-123-4567: 555-123-4567"};
        // Here the stretches differ: the number starts four characters before the phrase. Both
        // hits stay, the earlier start first.
        QTest::newRow("a pattern over a longer stretch")
            << QStringLiteral("Tel 555-123-4567")
            << findPhrases({QStringLiteral("123-4567")}, false, false, {0})
            << QStringList{phone + "555-123-4567", "123-4567: 123-4567"};
        // A phrase of blanks is empty once trimmed and has to be dropped, as an empty expression
        // would match at every position.
        QTest::newRow("nothing asked")
            << QStringLiteral("Tel 555-123-4567") << findPhrases({QStringLiteral("  ")}) << QStringList{};
        // Categories outside the known range are passed over without an error.
        QTest::newRow("an unknown category")
            << QStringLiteral("Tel 555-123-4567") << findPatterns({5, -1}) << QStringList{};
    }
    void phrasesAndPatternsAreFound()
    {
        QFETCH(QString, text);
        QFETCH(Redactor::FindOptions, options);
        QFETCH(QStringList, found);
        QCOMPARE(findFound(text, options), found);
    }

    void aHitNamesItsCharacters()
    {
        // A character beyond U+FFFF takes two units of the string but is one
        // character of the page.
        const QString text = QStringLiteral("\U0001D49C Reach me on 555-123-4567 any day of the week, "
                                            "mornings preferably");
        const QList<Redactor::Hit> hits = Redactor::findMatches(findPage(text), 3, findPatterns({0}));
        QCOMPARE(hits.size(), 1);
        const Redactor::Hit& hit = hits.at(0);
        QCOMPARE(hit.page, 3);
        // The number starts at character 14 of the page but at unit 15 of the string, as U+1D49C
        // takes two units. An index left in string units would fail here.
        QCOMPARE(hit.firstChar, 14);
        QCOMPARE(hit.charCount, 12);
        QCOMPARE(hit.label, QStringLiteral("Phone numbers"));
        // The context holds all 14 characters before the number and 30 after it, which ends it at
        // "mornings" and leaves " preferably" out.
        QCOMPARE(hit.context,
                 QStringLiteral("\U0001D49C Reach me on 555-123-4567 any day of the week, mornings"));
        // Twelve boxes with their gaps span 11 * 6 + 5 = 71 points, and half a point more on each
        // side makes 72 by 11, starting at 155.5, 99.5. One rectangle also covers the gaps between
        // the characters.
        QCOMPARE(hit.rects, (QList<QRectF>{QRectF(72 + 14 * 6 - 0.5, 99.5, 12 * 6 - 1 + 1, 11)}));
    }

    void rectanglesFollowTheLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("rightToLeft");
        QTest::addColumn<int>("rects");
        QTest::newRow("one line with gaps") << QStringLiteral("secret   words") << false << 1;
        QTest::newRow("two lines") << QStringLiteral("secret\nwords") << false << 2;
        // Each box lies to the left of the one before, and boxes in that order aren't joined, so
        // the six letters give six rectangles.
        QTest::newRow("right to left") << QStringLiteral("secret") << true << 6;
    }
    void rectanglesFollowTheLines()
    {
        QFETCH(QString, text);
        QFETCH(bool, rightToLeft);
        QFETCH(int, rects);
        // The phrase is the text itself with blanks for line feeds, so the one hit covers the
        // whole page text in each row.
        const QString phrase = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
        const QList<Redactor::Hit> hits =
            Redactor::findMatches(findPage(text, rightToLeft), 0, findPhrases({phrase}));
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits.at(0).rects.size(), rects);
    }

    void charactersWithoutBoxesGiveNoHit()
    {
        PageText page = findPage(QStringLiteral("hidden"));
        for (QRectF& box : page.boxes) {
            // With no width the box has no area. The word still matches, but a hit without a
            // rectangle would have nothing to cover and is left out.
            box = QRectF(box.x(), box.y(), 0, 10);
        }
        QVERIFY(Redactor::findMatches(page, 0, findPhrases({QStringLiteral("hidden")})).isEmpty());
    }

    // A phrase longer than the matcher takes is refused before the search
    // with its limit; the search itself finds nothing for it, silently, and
    // still finds the others.
    void phrasesPastTheLimitAreRefused_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QStringList>("found");
        const QString limit = QStringLiteral("A phrase to find can be at most 1000 characters long.");
        // An empty refusal means the options are accepted. The long phrase isn't in the text, so
        // "again" is the one hit whichever side of the limit the length falls.
        QTest::newRow("at the limit") << 1000 << QString() << QStringList{QStringLiteral("again: again")};
        QTest::newRow("one past") << 1001 << limit << QStringList{QStringLiteral("again: again")};
        QTest::newRow("a hundred thousand") << 100000 << limit << QStringList{QStringLiteral("again: again")};
    }
    void phrasesPastTheLimitAreRefused()
    {
        QFETCH(int, length);
        const Redactor::FindOptions options = findPhrases({QString(length, 'x'), QStringLiteral("again")});
        // QTEST compares with the named column itself, which is why neither refusal nor found is
        // fetched.
        QTEST(Redactor::phrasesRefusal(options), "refusal");
        QTEST(findFound(QStringLiteral("once and again"), options), "found");
    }

    void hitsComeInPageOrder()
    {
        // Phone numbers are asked for before e-mail addresses, and the phrase comes from another
        // option, but the order follows the first characters: 0, 12 and 25.
        const QList<Redactor::Hit> hits =
            Redactor::findMatches(findPage(QStringLiteral("a@b.example 555-123-4567 again")), 0,
                                  findPhrases({QStringLiteral("again")}, false, false, {0, 1}));
        QCOMPARE(hits.size(), 3);
        QCOMPARE(hits.at(0).label, QStringLiteral("Email addresses"));
        QCOMPARE(hits.at(1).label, QStringLiteral("Phone numbers"));
        QCOMPARE(hits.at(2).label, QStringLiteral("again"));
    }

    void patternsHaveNames()
    {
        QCOMPARE(Redactor::patternName(2), QStringLiteral("Social Security numbers (US)"));
        // Numbers outside the known categories, on either side, give an empty name or list rather
        // than an error.
        QCOMPARE(Redactor::patternName(5), QString());
        QCOMPARE(Redactor::patternExpressions(4).size(), 3);
        QVERIFY(Redactor::patternExpressions(-1).isEmpty());
    }
};

QUORVALE_TEST(RedactorFindTest)
#include "RedactorFindTest.moc"
