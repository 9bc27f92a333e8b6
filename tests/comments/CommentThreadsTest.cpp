/*
 * Feeds hand-made comments to a comments panel and compares what it makes of them with short
 * strings. The helpers build plain comments, states and page numbers by value, so each data row
 * can change its own copies. A panel first gets its comments as a map from page index to list;
 * after that a test may set a filter, a search text or a sort order, and reads back the threads or
 * the displayed lines. The last tests check sort keys and card texts directly, without any
 * comments in a panel.
 */
#include "TestRegistry.h"

#include "CommentDisplay.h"
#include "CommentsPanel.h"

#include <QTest>

#include <utility>

namespace {

// A comment on page 0 (subtype 1, a note, unless set otherwise).
AnnotInfo threadsComment(const QString& name, const QString& inReplyTo = {}, const QString& created = {})
{
    AnnotInfo info;
    info.name = name;
    info.subtype = AnnotSubtype::Text;
    info.inReplyTo = inReplyTo;
    info.creationDate = created;
    // The contents repeat the name, so a displayed line tells which comment it came from.
    info.contents = name;
    // Every comment starts at the same place. A test that depends on position has to set a rect of
    // its own; otherwise the order falls to dates or to the list.
    info.rect = QRectF(10, 10, 20, 20);
    return info;
}

// A state is a reply that also carries a state and a model. The expected threads never list it
// among the replies; it shows up as the thread's status or mark.
AnnotInfo threadsState(const QString& name, const QString& parent, const QString& created, const QString& state,
                       const QString& model)
{
    AnnotInfo info = threadsComment(name, parent, created);
    info.state = state;
    info.stateModel = model;
    return info;
}

// Sets the page field only. The caller also has to file the comment under the same key in the map.
AnnotInfo threadsOnPage(AnnotInfo info, int page)
{
    info.page = page;
    return info;
}

using ThreadsPages = QMap<int, QList<AnnotInfo>>;

// "root:reply,reply|status|*" per thread (the star when marked), joined by "; ".
QString threadsSummary(const QList<CommentsPanel::Thread>& threads)
{
    // For example "n:b,a|" is root n with two replies and no status, "n:|Done" has a status and no
    // replies, and "n:||*" is marked with an empty status between the bars.
    QStringList parts;
    for (const CommentsPanel::Thread& thread : threads) {
        QStringList replies;
        for (const AnnotInfo& reply : thread.replies) {
            replies.append(reply.name);
        }
        parts.append(thread.root.name + QLatin1Char(':') + replies.join(QLatin1Char(',')) + QLatin1Char('|') +
                     thread.status + (thread.marked ? QStringLiteral("|*") : QString()));
    }
    return parts.join(QStringLiteral("; "));
}

} // namespace

// Comments into threads, the filters and the search, the display order and
// the group headers, and the type, colour and date texts the cards show.
class CommentThreadsTest : public QObject
{
    Q_OBJECT

private slots:
    void commentsBecomeThreads_data()
    {
        QTest::addColumn<ThreadsPages>("pages");
        QTest::addColumn<QString>("threads");

        AnnotInfo highlight = threadsComment("hl");
        highlight.subtype = AnnotSubtype::Highlight;
        // A reply of type Group is part of its parent and not an answer to it, so "note" is
        // missing from the expected replies, while "r", which answers it, moves up to the
        // highlight.
        AnnotInfo joined = threadsComment("note", "hl");
        joined.replyType = "Group";
        QTest::newRow("a reply to a highlight's joined note lands under the highlight")
            << ThreadsPages{{0, {highlight, joined, threadsComment("r", "note")}}} << "hl:r|";

        // Replies form one flat list sorted by date. Here b answers a but is dated a day earlier,
        // so it comes first: b, a, c.
        QTest::newRow("a reply to a reply joins the root's replies in date order")
            << ThreadsPages{{0,
                             {threadsComment("n"), threadsComment("a", "n", "D:20240102"),
                              threadsComment("b", "a", "D:20240101"), threadsComment("c", "n", "D:20240103")}}}
            << "n:b,a,c|";
        // An empty date and the unreadable "xx" count alike: b and c keep their list order and
        // both precede the dated a.
        QTest::newRow("unreadable times come first, in list order")
            << ThreadsPages{{0,
                             {threadsComment("n"), threadsComment("a", "n", "D:20240101"), threadsComment("b", "n"),
                              threadsComment("c", "n", "xx")}}}
            << "n:b,c,a|";
        QTest::newRow("equal times keep the page's order")
            << ThreadsPages{{0,
                             {threadsComment("n"), threadsComment("b", "n", "D:20240101"),
                              threadsComment("a", "n", "D:20240101")}}}
            << "n:b,a|";
        // The list has a before b, so b, a can only result if a is placed by its modification
        // date, 5 January, after b's creation date, 3 January.
        AnnotInfo modifiedOnly = threadsComment("a", "n");
        modifiedOnly.modified = "D:20240105";
        QTest::newRow("without a creation date the modification date orders")
            << ThreadsPages{{0, {threadsComment("n"), modifiedOnly, threadsComment("b", "n", "D:20240103")}}}
            << "n:b,a|";

        QTest::newRow("a reply whose target is on another page is dropped")
            << ThreadsPages{{0, {threadsComment("n")}}, {1, {threadsOnPage(threadsComment("r", "n"), 1)}}} << "n:|";
        AnnotInfo hiddenRoot = threadsComment("n");
        hiddenRoot.flags = 2;
        QTest::newRow("a Hidden root and its replies are not listed")
            << ThreadsPages{{0, {hiddenRoot, threadsComment("r", "n"), threadsComment("m")}}} << "m:|";
        // Hidden matters for roots only. The flags value 30 is 2 + 4 + 8 + 16, so it includes the
        // same bit 2 that removes the root in the row above.
        AnnotInfo hiddenReply = threadsComment("r", "n");
        hiddenReply.flags = 30;
        QTest::newRow("a Hidden reply is listed") << ThreadsPages{{0, {threadsComment("n"), hiddenReply}}} << "n:r|";
        // Replies that answer each other reach no root: the ring is a thread
        // of its own, from its first member in page order, hidden or not.
        QTest::newRow("two replies answering each other")
            << ThreadsPages{{0, {threadsComment("n"), threadsComment("b", "a"), threadsComment("a", "b")}}}
            << "n:|; b:a|";
        QTest::newRow("a reply to itself") << ThreadsPages{{0, {threadsComment("s", "s"), threadsComment("n")}}}
                                           << "s:|; n:|";
        // a and c answer each other, and r answers c. The ring's root is a, the first in the list.
        // c has no date, so it comes before the dated r even though r stands earlier in the list.
        AnnotInfo ringFirst = threadsComment("a", "c");
        ringFirst.flags = 30;
        AnnotInfo ringLast = threadsComment("c", "a");
        ringLast.flags = 30;
        QTest::newRow("a hidden ring, with a reply leading into it")
            << ThreadsPages{{0, {ringFirst, threadsComment("r", "c", "D:20240101"), ringLast}}} << "a:c,r|";
        // Names are looked up within one page. x and y would form a ring if pages were joined, but
        // each finds its target missing on its own page, so no thread is left.
        QTest::newRow("a chain ending in a ring of another page's names")
            << ThreadsPages{{0, {threadsComment("x", "y")}}, {1, {threadsOnPage(threadsComment("y", "x"), 1)}}}
            << "";
        QTest::newRow("a missing target is dropped")
            << ThreadsPages{{0, {threadsComment("n"), threadsComment("a", "gone")}}} << "n:|";
        // Two comments are named x: a Hidden root and a reply to n. r has to follow the one that
        // answers something; tied to the Hidden root it would disappear along with it.
        AnnotInfo hiddenX = threadsComment("x");
        hiddenX.flags = 2;
        QTest::newRow("the chain passes over a comment of the same name that answers none")
            << ThreadsPages{{0, {threadsComment("n"), hiddenX, threadsComment("x", "n"), threadsComment("r", "x")}}}
            << "n:x,r|";
        QTest::newRow("of two roots of one name the later takes the replies")
            << ThreadsPages{{0, {threadsComment("n"), threadsComment("n"), threadsComment("r", "n")}}}
            << "n:|; n:r|";

        const QString review = "Review";
        // The later state stands first in the list, so the result shows that the date decides and
        // not the position.
        QTest::newRow("the latest review state wins")
            << ThreadsPages{{0,
                             {threadsComment("n"), threadsState("s2", "n", "D:20240102", "Rejected", review),
                              threadsState("s1", "n", "D:20240101", "Accepted", review)}}}
            << "n:|Rejected";
        // "None" is a state like the others when the latest is chosen, but it leaves the status
        // empty.
        QTest::newRow("None clears the status")
            << ThreadsPages{{0,
                             {threadsComment("n"), threadsState("s1", "n", "D:20240101", "Accepted", review),
                              threadsState("s2", "n", "D:20240102", "None", review)}}}
            << "n:|";
        QTest::newRow("any other model sets the status")
            << ThreadsPages{{0, {threadsComment("n"), threadsState("s", "n", "D:20240101", "Done", "Custom")}}}
            << "n:|Done";
        // The marked model is compared without regard to case and sets the star, leaving the
        // status empty. Other models, such as "Custom" above, set the status.
        QTest::newRow("a mark in any case of the model")
            << ThreadsPages{{0, {threadsComment("n"), threadsState("m", "n", "D:20240101", "Marked", "MARKED")}}}
            << "n:||*";
        // The two models differ in case and still count as one, so the later Unmarked takes back
        // the earlier mark.
        QTest::newRow("Unmarked after Marked clears the mark")
            << ThreadsPages{{0,
                             {threadsComment("n"), threadsState("m1", "n", "D:20240101", "Marked", "marked"),
                              threadsState("m2", "n", "D:20240102", "Unmarked", "Marked")}}}
            << "n:|";
    }

    void commentsBecomeThreads()
    {
        QFETCH(ThreadsPages, pages);
        QFETCH(QString, threads);
        CommentsPanel panel;
        panel.setComments(pages);
        QCOMPARE(threadsSummary(panel.threads()), threads);
    }

    void aChainOfFiftyLinksIsTheLongestFollowed()
    {
        // n <- r0 <- r1 <- ... : reply rK reaches the root through K links.
        QList<AnnotInfo> chain{threadsComment("n")};
        // Makes 52 replies, r0 to r51. The number k also becomes the seconds of the creation time,
        // so r50 is dated 00:00:50, and date order equals chain order.
        for (int k = 0; k <= 51; ++k) {
            chain.append(threadsComment(QStringLiteral("r%1").arg(k),
                                        k == 0 ? QStringLiteral("n") : QStringLiteral("r%1").arg(k - 1),
                                        QStringLiteral("D:20240101%1").arg(k, 6, 10, QLatin1Char('0'))));
        }
        CommentsPanel panel;
        panel.setComments({{0, chain}});
        // value(0) gives an empty thread if the panel made none, so the size check fails instead
        // of the access going out of range.
        const QList<AnnotInfo> replies = panel.threads().value(0).replies;
        // r0 to r50 make 51 replies. r51 would need 51 links, one more than is followed, and is
        // dropped.
        QCOMPARE(replies.size(), 51);
        QCOMPARE(replies.constLast().name, QStringLiteral("r50"));
    }

    void filtersAndSearch_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("listed");

        // Each row hides one value of one kind, or searches, and names the roots that are left.
        // The roots are a, a red note by Ann; b, a blue rectangle by Bob; and c, an oval without
        // colour or author that has a reply and a status.
        QTest::newRow("nothing hidden") << "" << "" << "" << "a b c";
        QTest::newRow("a colour in any form hides its upper-case name") << "color" << "red" << "" << "b c";
        QTest::newRow("no color") << "color" << "No color" << "" << "a b";
        // Filters look at the root's author and respect case: c stays listed although its reply is
        // by "bob".
        QTest::newRow("an author as written") << "author" << "Bob" << "" << "a c";
        QTest::newRow("the empty author") << "author" << "" << "" << "a b";
        QTest::newRow("a type name") << "type" << "Rectangle" << "" << "a c";
        // a and b have no state and so fall under "None"; c is Accepted and remains.
        QTest::newRow("the empty status as None") << "status" << "None" << "" << "c";
        // Search differs from the filters: it drops the spaces around the text, ignores case and
        // looks into replies, so it finds b by its root and c by its reply.
        QTest::newRow("search finds a reply's author in any case") << "" << "" << "  BOB  " << "b c";
        // c's reply is a sticky note as well, yet c is not found: type names are searched on the
        // root alone.
        QTest::newRow("search finds a type name") << "" << "" << "sticky" << "a";
        QTest::newRow("search finds reply text") << "" << "" << "fixed" << "c";
        QTest::newRow("search ignores colours and dates") << "" << "" << "FF0000" << "";
        QTest::newRow("search ignores statuses") << "" << "" << "accepted" << "";
    }

    void filtersAndSearch()
    {
        QFETCH(QString, kind);
        QFETCH(QString, value);
        QFETCH(QString, search);
        QFETCH(QString, listed);

        AnnotInfo a = threadsComment("a");
        a.color = QColor(255, 0, 0);
        a.author = "Ann";
        a.modified = "D:20240301";
        a.contents = "Budget";
        AnnotInfo b = threadsComment("b");
        b.subtype = AnnotSubtype::Square;
        b.author = "Bob";
        b.color = QColor(0, 0, 255);
        AnnotInfo c = threadsComment("c");
        c.subtype = AnnotSubtype::Circle;
        AnnotInfo reply = threadsComment("r", "c");
        reply.author = "bob";
        reply.contents = "Fixed in v2";
        CommentsPanel panel;
        // The state has an empty date, which does not matter while it is the only one on c.
        panel.setComments({{0, {a, b, c, reply, threadsState("s", "c", "", "Accepted", "Review")}}});
        if (!kind.isEmpty()) {
            // The false hides the value. setFilter has to report success, so a kind or value the
            // panel refused can't pass as a filter without effect.
            QVERIFY(panel.setFilter(kind, value, false));
        }
        panel.setSearchText(search);
        QStringList names;
        // threads() still holds the hidden ones; filters and search take effect through
        // passesFilters.
        for (const CommentsPanel::Thread& thread : panel.threads()) {
            if (panel.passesFilters(thread)) {
                names.append(thread.root.name);
            }
        }
        QCOMPARE(names.join(' '), listed);
    }

    void orderAndGroups_data()
    {
        QTest::addColumn<int>("order");
        QTest::addColumn<ThreadsPages>("pages");
        QTest::addColumn<QStringList>("lines");

        // Indexes 9 and 10 would swap if compared as text, since "10" sorts before "9". low comes
        // first in the list but lies at 500, below high at 50, so the list order must not win
        // either.
        AnnotInfo low = threadsOnPage(threadsComment("low"), 9);
        low.rect = QRectF(0, 500, 10, 10);
        AnnotInfo high = threadsOnPage(threadsComment("high"), 9);
        high.rect = QRectF(0, 50, 10, 10);
        // A line in brackets is a group header with its count; the indented ones are cards: type,
        // author, contents, page. In page order the last field stays empty, as the header already
        // names the page.
        QTest::newRow("pages 9 and 10 in page order, top to bottom within a page")
            << int(CommentsPanel::Page)
            << ThreadsPages{{10, {threadsOnPage(threadsComment("ten"), 10)}}, {9, {low, high}}}
            << QStringList{"[Page 10 (2)]", "  Sticky Note  ·  (no author) | high | ",
                           "  Sticky Note  ·  (no author) | low | ", "[Page 11 (1)]",
                           "  Sticky Note  ·  (no author) | ten | "};

        // The name joins author and page index, so "Bob0" is Bob's comment on page 0. The one
        // without an author is just "2".
        const auto by = [](const QString& author, int page) {
            AnnotInfo info = threadsOnPage(threadsComment(author + QString::number(page)), page);
            info.author = author;
            info.contents = info.name;
            return info;
        };
        // Sorting ignores the case of authors and then goes by page, but a header starts whenever
        // the exact spelling changes. Bob therefore gets two groups around bob, each counting its
        // own run.
        QTest::newRow("authors alike but for case keep page order under headers of their own")
            << int(CommentsPanel::Author)
            << ThreadsPages{{0, {by("Bob", 0)}}, {1, {by("bob", 1)}}, {2, {by("Bob", 2), by("", 2)}}}
            << QStringList{"[(no author) (1)]",     "  Sticky Note  ·  (no author) | 2 | Page 3",
                           "[Bob (1)]",             "  Sticky Note  ·  Bob | Bob0 | Page 1",
                           "[bob (1)]",             "  Sticky Note  ·  bob | bob1 | Page 2",
                           "[Bob (1)]",             "  Sticky Note  ·  Bob | Bob2 | Page 3"};

        const auto dated = [](const QString& name, const QString& modified) {
            AnnotInfo info = threadsComment(name);
            info.modified = modified;
            info.contents = name;
            return info;
        };
        // Headers use the system locale's long date format, so the expected text is built the same
        // way and the test doesn't depend on the machine's language.
        const QString day2024 = QLocale::system().toString(QDate(2024, 3, 5), QLocale::LongFormat);
        const QString day2023 = QLocale::system().toString(QDate(2023, 1, 1), QLocale::LongFormat);
        // The date from 1969 sorts together with the undated comments but keeps a header with its
        // real date, so it forms a group of its own after "(no date)".
        QTest::newRow("newest first, unreadable and pre-1970 dates last")
            << int(CommentsPanel::Date)
            << ThreadsPages{{0,
                             {dated("none", ""), dated("garbage", "D:garbage"), dated("old", "D:19691231120000"),
                              dated("new", "D:20240305"), dated("older", "D:20230101")}}}
            << QStringList{"[" + day2024 + " (1)]",
                           "  Sticky Note  ·  (no author) | new | Page 1",
                           "[" + day2023 + " (1)]",
                           "  Sticky Note  ·  (no author) | older | Page 1",
                           "[(no date) (2)]",
                           "  Sticky Note  ·  (no author) | none | Page 1",
                           "  Sticky Note  ·  (no author) | garbage | Page 1",
                           "[" + QLocale::system().toString(QDate(1969, 12, 31), QLocale::LongFormat) + " (1)]",
                           "  Sticky Note  ·  (no author) | old | Page 1"};

        AnnotInfo sixtyFive = dated("1965", "D:19650101");
        // Equal date keys fall back to the place on the page. This comment is first in the list,
        // but its top of 500 puts it below the undated one at 10.
        sixtyFive.rect.moveTop(500);
        QTest::newRow("a date before 1970 sorts with the undated, by place on the page")
            << int(CommentsPanel::Date)
            << ThreadsPages{{0, {sixtyFive, dated("undated", ""), dated("older", "D:20230101")}}}
            << QStringList{"[" + day2023 + " (1)]",
                           "  Sticky Note  ·  (no author) | older | Page 1",
                           "[(no date) (1)]",
                           "  Sticky Note  ·  (no author) | undated | Page 1",
                           "[" + QLocale::system().toString(QDate(1965, 1, 1), QLocale::LongFormat) + " (1)]",
                           "  Sticky Note  ·  (no author) | 1965 | Page 1"};

        AnnotInfo square = threadsComment("sq");
        square.subtype = AnnotSubtype::Square;
        AnnotInfo subject = threadsComment("subj");
        // A subject replaces the type name in both header and card. By character codes a capital R
        // would come before a small a, so "approved" ahead of "Rectangle" shows that the order
        // doesn't go by raw codes.
        subject.subject = "approved";
        QTest::newRow("type names, the subject first")
            << int(CommentsPanel::Type) << ThreadsPages{{0, {square, subject}}}
            << QStringList{"[approved (1)]", "  approved  ·  (no author) | subj | Page 1", "[Rectangle (1)]",
                           "  Rectangle  ·  (no author) | sq | Page 1"};

        AnnotInfo red = threadsComment("red");
        // The alpha of 128 must not show up in the colour's name.
        red.color = QColor(255, 0, 0, 128);
        QTest::newRow("colour names without alpha")
            << int(CommentsPanel::Color) << ThreadsPages{{0, {threadsComment("plain"), red}}}
            << QStringList{"[#FF0000 (1)]", "  Sticky Note  ·  (no author) | red | Page 1", "[No color (1)]",
                           "  Sticky Note  ·  (no author) | plain | Page 1"};
        // Here '1' sorts before 'D', and '#' before 'N', which is what puts "No color" at the end.
        AnnotInfo green = threadsComment("green");
        green.color = QColor(0x1E, 0x8E, 0x4A);
        AnnotInfo alsoRed = threadsComment("red");
        alsoRed.color = QColor(0xD9, 0x30, 0x25);
        QTest::newRow("colour names in code order, No color last")
            << int(CommentsPanel::Color) << ThreadsPages{{0, {alsoRed, threadsComment("plain"), green}}}
            << QStringList{"[#1E8E4A (1)]", "  Sticky Note  ·  (no author) | green | Page 1", "[#D93025 (1)]",
                           "  Sticky Note  ·  (no author) | red | Page 1", "[No color (1)]",
                           "  Sticky Note  ·  (no author) | plain | Page 1"};
        // 7 is not an order the panel knows. The threads fall into one group with an empty title,
        // in page order, and the cards still name their page.
        QTest::newRow("an unknown order lists everything under one empty header")
            << 7 << ThreadsPages{{0, {threadsComment("a")}}, {1, {threadsOnPage(threadsComment("b"), 1)}}}
            << QStringList{"[ (2)]", "  Sticky Note  ·  (no author) | a | Page 1",
                           "  Sticky Note  ·  (no author) | b | Page 2"};
    }

    void orderAndGroups()
    {
        QFETCH(int, order);
        QFETCH(ThreadsPages, pages);
        QFETCH(QStringList, lines);
        CommentsPanel panel;
        panel.setComments(pages);
        // Set after the comments, so the panel has to reorder the threads it already holds.
        panel.setSortOrder(order);
        QCOMPARE(panel.lines(), lines);
    }

    // Keys are compared as text, so a fixed width is needed for the text order to match the number
    // order. They count down from 9999999999999 by milliseconds since 1970, which puts the newest
    // first.
    void dateKeysHaveThirteenDigits()
    {
        CommentsPanel panel;
        panel.setSortOrder(CommentsPanel::Date);
        CommentsPanel::Thread thread;
        // A date before 1970 is treated as 0 milliseconds and gets the highest key, the end of the
        // list.
        thread.root.modified = "D:19000101";
        QCOMPARE(panel.sortKey(thread), QStringLiteral("9999999999999"));
        // The year 9999 has more milliseconds than 13 digits can hold, so the key stops at zero
        // instead of turning negative.
        thread.root.modified = "D:99991231";
        QCOMPARE(panel.sortKey(thread), QStringLiteral("0000000000000"));
        // One second after the epoch is 1000 milliseconds: 9999999999999 - 1000 = 9999999998999.
        // The Z fixes the time to UTC, so the machine's time zone can't shift the result.
        thread.root.modified = "D:19700101000001Z";
        QCOMPARE(panel.sortKey(thread), QStringLiteral("9999999998999"));
    }

    void cardDates()
    {
        // For today the card shows the time alone, on a 12-hour clock without a leading zero:
        // 14:05 becomes 2:05 PM.
        const QDateTime today(QDate::currentDate(), QTime(14, 5));
        QCOMPARE(CommentDisplay::commentDateText(today), QStringLiteral("2:05 PM"));
        QCOMPARE(CommentDisplay::commentDateText(QDateTime(QDate::currentDate(), QTime(9, 30))),
                 QStringLiteral("9:30 AM"));
        // 400 days back is more than a leap year, so the year is an earlier one and its 5 March
        // can't be today. The text carries no year even then.
        const QDate other = QDate::currentDate().addDays(-400);
        QCOMPARE(CommentDisplay::commentDateText(QDateTime(QDate(other.year(), 3, 5), QTime(1, 0))),
                 QStringLiteral("Mar 5"));
        // An invalid date gives an empty text, not a placeholder.
        QCOMPARE(CommentDisplay::commentDateText(QDateTime()), QString());
    }

    void typeColourAndStatusTexts()
    {
        AnnotInfo info;
        // Subtypes 16 and 0 have no name of their own and fall back to "Comment". The subject of
        // info stays empty during the loop, because a subject would take the place of each name.
        const QList<std::pair<int, QString>> names{{1, "Sticky Note"},     {3, "Text Box"},      {4, "Line"},
                                                   {5, "Rectangle"},       {6, "Oval"},          {7, "Polygon"},
                                                   {8, "Polygonal Line"},  {9, "Highlight"},     {10, "Underline"},
                                                   {11, "Squiggly"},       {12, "Strikethrough"}, {13, "Stamp"},
                                                   {14, "Inserted Text"},  {15, "Pencil"},       {17, "File Attachment"},
                                                   {16, "Comment"},        {0, "Comment"}};
        for (const auto& [subtype, name] : names) {
            info.subtype = subtype;
            QCOMPARE(CommentDisplay::commentTypeName(info), name);
        }
        info.subject = "Approved";
        QCOMPARE(CommentDisplay::commentTypeName(info), QStringLiteral("Approved"));
        // 10, 171 and 255 are 0A, AB and FF in hexadecimal. The small value keeps its leading
        // zero, and the alpha of 40 is left out.
        QCOMPARE(CommentDisplay::commentColorName(QColor(10, 171, 255, 40)), QStringLiteral("#0AABFF"));
        // A default QColor is invalid, which stands for a comment without a colour, unlike black.
        QCOMPARE(CommentDisplay::commentColorName(QColor()), QStringLiteral("No color"));
        // The empty status reads "None", the same word the status filter takes for it.
        QCOMPARE(CommentDisplay::commentStatusText(QString()), QStringLiteral("None"));
        QCOMPARE(CommentDisplay::commentStatusText("Accepted"), QStringLiteral("Accepted"));
    }
};

// As the class with Q_OBJECT is defined in this .cpp file, its moc output is included right after.
QUORVALE_TEST(CommentThreadsTest)
#include "CommentThreadsTest.moc"
