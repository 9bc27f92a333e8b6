/*
 * Tests the parts of the comment summary that need no document: grouping annotations into numbered
 * threads, ordering them, reading scripted options, placing markers beside comments, and the
 * options dialog. Most tests are tables whose rows build annotation records by hand with the small
 * helpers at the top and state the result as a compact string or a list of numbers. Threads are
 * numbered in reading order first, and sorting later moves them without changing those numbers,
 * which is how the ordering tests recognize them. The dialog tests answer a modal dialog from a
 * callback while the call that opened it is still waiting.
 */
#include "TestRegistry.h"

#include "CommentSummary.h"
#include "CommentSummaryDialog.h"
#include "ModalAnswers.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRectF>
#include <QStringList>
#include <QTest>

#include <algorithm>

namespace {

using CommentSummary::Options;
using CommentSummary::Thread;

// Leaves the rectangle empty, so roots made this way tie in position and are expected in list
// order. The reply target is given by name alone, without a page.
AnnotInfo summaryComment(const QString& name, const QString& inReplyTo = {}, const QString& modified = {})
{
    AnnotInfo info;
    info.name = name;
    info.subtype = 1;
    info.inReplyTo = inReplyTo;
    info.modified = modified;
    return info;
}

// A status is itself a reply, one that carries a state and a model. The expected threads show it
// between the square brackets and not among the replies.
AnnotInfo summaryState(const QString& name, const QString& parent, const QString& modified,
                       const QString& state, const QString& model)
{
    AnnotInfo info = summaryComment(name, parent, modified);
    info.state = state;
    info.stateModel = model;
    return info;
}

// For rows about reading order, which depends on the top and left edges; the size is the same for
// all.
AnnotInfo summaryRoot(const QString& name, double left, double top)
{
    AnnotInfo info = summaryComment(name);
    info.rect = QRectF(left, top, 20, 20);
    return info;
}

// Works on a copy and returns it, so it can wrap another helper inside a row. It sets both fields:
// leaving out the reply type clears one set before. Flag value 2 is Hidden, and 30 (16 + 8 + 4 +
// 2) contains it.
AnnotInfo summaryWith(AnnotInfo info, int flags, const QString& replyType = {})
{
    info.flags = flags;
    info.replyType = replyType;
    return info;
}

// "number.root(replies)[status]" per thread, joined by blanks.
QString summaryThreads(const QList<Thread>& threads)
{
    QStringList parts;
    for (const Thread& thread : threads) {
        QStringList replies;
        for (const AnnotInfo& reply : thread.replies) {
            replies.append(reply.name);
        }
        // For example "1.n(b,a)[Accepted]"; empty brackets mean no status. The three texts go in
        // with one arg() call, so a percent sign in a name would not be taken for a place marker.
        parts.append(QStringLiteral("%1.%2(%3)[%4]")
                         .arg(thread.number)
                         .arg(thread.root.name, replies.join(QLatin1Char(',')), thread.status));
    }
    return parts.join(QLatin1Char(' '));
}

// Threads numbered 1..n with these root fields.
QList<Thread> summaryNumbered(const QList<AnnotInfo>& roots)
{
    // Numbers follow the list, starting at 1, so a number in a result tells which root of the row
    // it was.
    QList<Thread> threads;
    for (const AnnotInfo& root : roots) {
        threads.append(Thread{root, {}, {}, int(threads.size() + 1), {}});
    }
    return threads;
}

AnnotInfo summaryByAuthor(const QString& author)
{
    AnnotInfo info;
    info.author = author;
    return info;
}

AnnotInfo summaryByDate(const QString& modified)
{
    AnnotInfo info;
    info.modified = modified;
    return info;
}

} // namespace

// The summary's threads, their order and the options that shape it.
class CommentSummaryTest : public QObject
{
    Q_OBJECT

private slots:
    void aPageBecomesNumberedThreads_data()
    {
        QTest::addColumn<QList<AnnotInfo>>("list");
        QTest::addColumn<QString>("threads");

        // The reply type Group ties the note to the highlight as part of the same comment: it is
        // neither listed as a reply nor given a thread of its own.
        QTest::newRow("a highlight with a Group note is one thread")
            << QList<AnnotInfo>{summaryComment("hl"), summaryWith(summaryComment("g1", "hl"), 0, "Group")}
            << "1.hl()[]";
        // Here "b" answers "a", but both land directly under "n", where the date decides: "b" of 1
        // January comes before "a" of 2 January, although it is the answer to it.
        QTest::newRow("a reply to a reply lands under the chain's root, oldest first")
            << QList<AnnotInfo>{summaryComment("n"), summaryComment("a", "n", "D:20240102"),
                                summaryComment("b", "a", "D:20240101")}
            << "1.n(b,a)[]";
        // The chain from "r" ends at a name that is not there. The reply is dropped and does not
        // become a root, so it takes no number either.
        QTest::newRow("a reply whose target is not on the page is left out")
            << QList<AnnotInfo>{summaryComment("n"), summaryComment("r", "elsewhere")} << "1.n()[]";
        // The Hidden root heads no thread and takes its reply with it. Numbers are given to the
        // threads that remain, so "m" is 1 and not 2.
        QTest::newRow("a reply under a Hidden root is left out")
            << QList<AnnotInfo>{summaryWith(summaryComment("h"), 2), summaryComment("r", "h"),
                                summaryComment("m")}
            << "1.m()[]";
        // Hidden matters for the root, not for a reply under a visible one.
        QTest::newRow("a Hidden reply still counts")
            << QList<AnnotInfo>{summaryComment("n"), summaryWith(summaryComment("r", "n"), 2)} << "1.n(r)[]";
        // Two comments are called "k": a Hidden root, and a reply to "n". The target of "r" is
        // taken to be the first in the list, the Hidden one, so "r" is left out, while the second
        // "k" stays under "n".
        QTest::newRow("the walk stops at the first comment of a name")
            << QList<AnnotInfo>{summaryWith(summaryComment("k"), 2), summaryComment("n"),
                                summaryComment("k", "n"), summaryComment("r", "k")}
            << "1.n(k)[]";
        // "b" and "a" point at each other, so following the targets would never reach a root. The
        // loop has to be noticed, and its first comment in the list, "b", then stands as the root
        // with "a" under it.
        QTest::newRow("replies answering each other are a thread from the first")
            << QList<AnnotInfo>{summaryComment("n"), summaryComment("b", "a"), summaryComment("a", "b")}
            << "1.n()[] 2.b(a)[]";
        // A loop of one. Its flags contain Hidden, yet it gets a thread, unlike the plain Hidden
        // root further up.
        QTest::newRow("a hidden reply to itself is a thread")
            << QList<AnnotInfo>{summaryWith(summaryComment("s", "s"), 30), summaryComment("n")} << "1.s()[] 2.n()[]";
        // The creation dates are set to give the opposite order: "a" was created first but
        // modified last. Any use of them would show as (a,b).
        QTest::newRow("replies go by their modification date, never their creation date")
            << QList<AnnotInfo>{summaryComment("n"),
                                [] {
                                    AnnotInfo a = summaryComment("a", "n", "D:20240102");
                                    a.creationDate = "D:20230101";
                                    return a;
                                }(),
                                [] {
                                    AnnotInfo b = summaryComment("b", "n", "D:20240101");
                                    b.creationDate = "D:20250101";
                                    return b;
                                }()}
            << "1.n(b,a)[]";
        // A date that can't be read counts as earlier than a readable one, so "a" moves ahead of
        // "b" against the list order.
        QTest::newRow("unreadable reply dates come first")
            << QList<AnnotInfo>{summaryComment("n"), summaryComment("b", "n", "D:20240101"),
                                summaryComment("a", "n", "xx")}
            << "1.n(a,b)[]";
        // The later state stands first in the list, so taking the last one listed would wrongly
        // give Accepted.
        QTest::newRow("the later of two states wins, whatever the list order")
            << QList<AnnotInfo>{summaryComment("n"),
                                summaryState("s2", "n", "D:20240102", "Rejected", "Review"),
                                summaryState("s1", "n", "D:20240101", "Accepted", "Review")}
            << "1.n()[Rejected]";
        // The later None wins like any state and leaves the status empty; it neither shows as
        // "None" nor lets the older Accepted through.
        QTest::newRow("a later None clears the status")
            << QList<AnnotInfo>{summaryComment("n"),
                                summaryState("s1", "n", "D:20240101", "Accepted", "Review"),
                                summaryState("s2", "n", "D:20240102", "None", "Review")}
            << "1.n()[]";
        // This row and the next differ in the model's first letter alone. The comparison minds
        // case: "Marked" is passed over, while "marked" is treated as an ordinary status and,
        // being later, replaces Accepted.
        QTest::newRow("the model Marked changes nothing")
            << QList<AnnotInfo>{summaryComment("n"),
                                summaryState("s1", "n", "D:20240101", "Accepted", "Review"),
                                summaryState("s2", "n", "D:20240102", "Marked", "Marked")}
            << "1.n()[Accepted]";
        QTest::newRow("the model marked is a status like any other")
            << QList<AnnotInfo>{summaryComment("n"),
                                summaryState("s1", "n", "D:20240101", "Accepted", "Review"),
                                summaryState("s2", "n", "D:20240102", "Marked", "marked")}
            << "1.n()[Marked]";
        // The tops 98, 100 and 102 lie within 4 points, so they count as one line and the left
        // edges 50, 200 and 300 give b, c, a.
        QTest::newRow("tops within 4 points read by their left edges")
            << QList<AnnotInfo>{summaryRoot("a", 300, 100), summaryRoot("b", 50, 102),
                                summaryRoot("c", 200, 98)}
            << "1.b()[] 2.c()[] 3.a()[]";
        // The tops 100 and 105 are 5 points apart, too far for one line, so "high" comes first
        // although "mid" starts much further left.
        QTest::newRow("tops further apart read top first")
            << QList<AnnotInfo>{summaryRoot("low", 10, 300), summaryRoot("high", 400, 100),
                                summaryRoot("mid", 10, 105)}
            << "1.high()[] 2.mid()[] 3.low()[]";
        QTest::newRow("no comments") << QList<AnnotInfo>{} << "";
    }

    void aPageBecomesNumberedThreads()
    {
        QFETCH(QList<AnnotInfo>, list);
        QFETCH(QString, threads);
        QCOMPARE(summaryThreads(CommentSummary::threadsOfPage(list)), threads);
    }

    void theDocumentsThreadsCrossPages_data()
    {
        QTest::addColumn<QList<QList<AnnotInfo>>>("pages"); // page n's list; an empty list is no page
        QTest::addColumn<QString>("threads");             // "page: threads" for each page listed, joined by " | "

        // Page numbers start at 0, like the positions in the row's list. The reply's own page is
        // the list it stands in; this sets the page its target is on.
        const auto from = [](AnnotInfo reply, int page) {
            reply.inReplyToPage = page;
            return reply;
        };
        // The name "r" exists on pages 0 and 2. The reply stands on page 2 but points to page 0,
        // and the page decides: the namesake beside it stays without replies.
        QTest::newRow("a reply on another page is listed under its root, not under a namesake")
            << QList<QList<AnnotInfo>>{{summaryComment("r")},
                                       {},
                                       {from(summaryComment("f", "r", "D:20240102"), 0), summaryComment("r")}}
            << "0: 1.r(f)[] | 2: 1.r()[]";
        // The chain runs from "d" on page 1 to "f" on page 2 and on to "r" on page 0. Pages 1 and
        // 2 have no root of their own and so do not appear in the result.
        QTest::newRow("a reply to that reply on a third page joins the same thread")
            << QList<QList<AnnotInfo>>{{summaryComment("r")},
                                       {from(summaryComment("d", "f", "D:20240103"), 2)},
                                       {from(summaryComment("f", "r", "D:20240102"), 0)}}
            << "0: 1.r(f,d)[]";
        // Without a page, "r" is looked for on page 1 alone. The comment of that name on page 0 is
        // no match, and "x" is left out.
        QTest::newRow("a target named without a page is looked for on the reply's own page")
            << QList<QList<AnnotInfo>>{{summaryComment("r")}, {summaryComment("x", "r")}} << "0: 1.r()[]";
        QTest::newRow("a status set from another page")
            << QList<QList<AnnotInfo>>{{summaryComment("r")},
                                       {from(summaryState("s", "r", "D:20240101", "Accepted", "Review"), 0)}}
            << "0: 1.r()[Accepted]";
        QTest::newRow("each page numbers its own threads")
            << QList<QList<AnnotInfo>>{{summaryRoot("a", 10, 10), summaryRoot("b", 10, 200)},
                                       {summaryRoot("c", 10, 10)}}
            << "0: 1.a()[] 2.b()[] | 1: 1.c()[]";
        // The page is missing from the result altogether; an entry with an empty list would read
        // "0: " instead of nothing.
        QTest::newRow("replies alone are no thread") << QList<QList<AnnotInfo>>{{summaryComment("x", "y")}} << "";
    }

    void theDocumentsThreadsCrossPages()
    {
        QFETCH(QList<QList<AnnotInfo>>, pages);
        QFETCH(QString, threads);
        QMap<int, QList<AnnotInfo>> byPage;
        for (qsizetype page = 0; page < pages.size(); ++page) {
            // An empty list stands for a page without an entry, which keeps the positions of the
            // pages after it.
            if (!pages.at(page).isEmpty()) {
                byPage.insert(int(page), pages.at(page));
            }
        }
        const QMap<int, QList<Thread>> made = CommentSummary::threadsOfDocument(byPage);
        QStringList parts;
        // A QMap is walked in ascending order of its keys, so the joined string lists the pages in
        // order.
        for (auto it = made.cbegin(); it != made.cend(); ++it) {
            parts.append(QStringLiteral("%1: %2").arg(it.key()).arg(summaryThreads(it.value())));
        }
        QCOMPARE(parts.join(" | "), threads);
    }

    void theKeysFollowTheChosenOrder_data()
    {
        QTest::addColumn<int>("sort");
        QTest::addColumn<AnnotInfo>("root");
        QTest::addColumn<QString>("key");

        AnnotInfo typed;
        typed.subtype = 9;
        typed.author = "Dana";
        typed.modified = "D:20240301100000";
        AnnotInfo subject = typed;
        // Keeps the subtype of the record it is copied from, so the row shows that a subject is
        // preferred to the subtype's name.
        subject.subject = "Needs Work";
        AnnotInfo unreadable;
        unreadable.modified = "xx";
        // A readable creation date, there to show that it does not stand in for a modification
        // date that can't be read: the key stays empty.
        unreadable.creationDate = "D:20240301100000";

        QTest::newRow("author in lower case") << 1 << typed << "dana";
        QTest::newRow("no author") << 1 << unreadable << "";
        // The date names no time zone and is taken as local time. Written from year to second with
        // fixed widths, the keys compare as text in the order of time.
        QTest::newRow("local date and time") << 2 << typed << "2024-03-01T10:00:00";
        QTest::newRow("an unreadable date, its creation date unread") << 2 << unreadable << "";
        QTest::newRow("the subtype's name") << 3 << typed << "highlight";
        QTest::newRow("the subject") << 3 << subject << "needs work";
        // Page order, and an order number that isn't known, give an empty key. All threads then
        // tie, which leaves them in reading order.
        QTest::newRow("page order") << 0 << typed << "";
        QTest::newRow("an unknown order") << 7 << typed << "";
    }

    void theKeysFollowTheChosenOrder()
    {
        QFETCH(int, sort);
        QFETCH(AnnotInfo, root);
        QFETCH(QString, key);
        Options options;
        options.sort = sort;
        QCOMPARE(CommentSummary::sortKey(options, Thread{root, {}, {}, 1, {}}), key);
    }

    void equalKeysKeepReadingOrder_data()
    {
        QTest::addColumn<int>("sort");
        QTest::addColumn<QList<AnnotInfo>>("roots");
        QTest::addColumn<QList<int>>("numbers");

        // The keys are "eve", "bob" and "eve". "bob" goes first, and the two equal ones keep their
        // order, 1 before 3; a sort that isn't stable could swap them.
        QTest::newRow("authors differing in case")
            << 1 << QList<AnnotInfo>{summaryByAuthor("Eve"), summaryByAuthor("bob"), summaryByAuthor("eve")}
            << QList<int>{2, 1, 3};
        // An empty key is smaller than any other text, which puts comments without an author or a
        // readable date at the front.
        QTest::newRow("no author comes first")
            << 1 << QList<AnnotInfo>{summaryByAuthor("Ann"), summaryByAuthor("")} << QList<int>{2, 1};
        QTest::newRow("unreadable dates come first")
            << 2
            << QList<AnnotInfo>{summaryByDate("D:20240101"), summaryByDate("xx"), summaryByDate("D:20230101")}
            << QList<int>{2, 3, 1};
        QTest::newRow("page order keeps reading order")
            << 0 << QList<AnnotInfo>{summaryByAuthor("z"), summaryByAuthor("a")} << QList<int>{1, 2};
    }

    void equalKeysKeepReadingOrder()
    {
        QFETCH(int, sort);
        QFETCH(QList<AnnotInfo>, roots);
        QFETCH(QList<int>, numbers);
        Options options;
        options.sort = sort;
        QList<int> shown;
        // Sorting moves the threads but leaves their numbers alone, so the numbers read in display
        // order show where each one went.
        for (const Thread& thread : CommentSummary::displayOrder(options, summaryNumbered(roots))) {
            shown.append(thread.number);
        }
        QCOMPARE(shown, numbers);
    }

    void scriptedWordsSetTheOptions_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("sort");
        QTest::addColumn<bool>("allPages");

        QTest::newRow("separate, author and all") << "separate,author,all" << 2 << 1 << true;
        QTest::newRow("list alone") << "list" << 0 << 0 << false;
        // The unknown word "x" is passed over, and the layout stays at its fallback 1. Of two
        // orders "author" wins, although "date" is named first.
        QTest::newRow("author goes before date") << "x,date,author" << 1 << 1 << false;
        QTest::newRow("type") << "list,type" << 0 << 3 << false;
        // "list" in second place has no effect, so the layout is 1 and not 0, while "all" counts
        // where it stands.
        QTest::newRow("list only counts first") << "all,list" << 1 << 0 << true;
        QTest::newRow("nothing") << "" << 1 << 0 << false;
    }

    void scriptedWordsSetTheOptions()
    {
        QFETCH(QString, words);
        const Options options = CommentSummary::scriptedOptions(words);
        // QTEST compares with the column of the given name in the current row, so these three need
        // no QFETCH.
        QTEST(options.layout, "layout");
        QTEST(options.sort, "sort");
        QTEST(options.allPages, "allPages");
    }

    // A page's picture at (100, 60), half size (306 x 396 for a 612 x 792
    // page), unless the row says otherwise; comments in page points.
    void markersGoBesideTheirComment_data()
    {
        // box is where the page's picture lies on the sheet, scale is sheet points per page point,
        // and comment is in page points from the page's top left corner. roomBeside is false where
        // the comment leaves no free spot on the picture.
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QRectF>("comment");
        QTest::addColumn<bool>("roomBeside");
        const QRectF half(100, 60, 306, 396);
        QTest::newRow("a stamp in the middle") << half << 0.5 << QRectF(250, 350, 100, 60) << true;
        QTest::newRow("a note near the top left corner") << half << 0.5 << QRectF(10, 10, 40, 30) << true;
        QTest::newRow("a note at the top left corner") << half << 0.5 << QRectF(0, 0, 40, 30) << true;
        QTest::newRow("a note at the top right corner") << half << 0.5 << QRectF(572, 0, 40, 30) << true;
        QTest::newRow("a note at the bottom left corner") << half << 0.5 << QRectF(0, 762, 40, 30) << true;
        QTest::newRow("a note at the bottom right corner") << half << 0.5 << QRectF(572, 762, 40, 30) << true;
        // Half of it lies outside: at half size it starts at (380, 435) and would end at (440,
        // 480), but the picture ends at (406, 456). Only the 26 x 21 points that show have to stay
        // uncovered.
        QTest::newRow("a stamp partly past the bottom right edge")
            << half << 0.5 << QRectF(560, 750, 120, 90) << true;
        QTest::newRow("a band across the top") << half << 0.5 << QRectF(0, 0, 612, 40) << true;
        QTest::newRow("a band down the left edge") << half << 0.5 << QRectF(0, 0, 40, 792) << true;
        QTest::newRow("a point without a size") << half << 0.5 << QRectF(0, 0, 0, 0) << true;
        // Lands at (450, 510), beyond the picture's end at (406, 456). Nothing of it shows, so the
        // marker is expected at the bottom right corner.
        QTest::newRow("wholly past the page") << half << 0.5 << QRectF(700, 900, 20, 20) << true;
        QTest::newRow("at full size, at the corner")
            << QRectF(36, 36, 612, 792) << 1.0 << QRectF(0, 0, 20, 20) << true;
        // Wherever the marker goes it covers part of the comment, so the row asks only that it
        // stays on the picture.
        QTest::newRow("a comment over the whole page") << half << 0.5 << QRectF(0, 0, 612, 792) << false;
    }
    void markersGoBesideTheirComment()
    {
        QFETCH(QRectF, box);
        QFETCH(double, scale);
        QFETCH(QRectF, comment);
        QFETCH(bool, roomBeside);
        const double size = 14;
        const QPointF centre = CommentSummary::markerCentre(box, comment, scale);
        // The square around the marker, which is a little stricter than the round shape at the
        // corners.
        const QRectF disc(centre - QPointF(size / 2, size / 2), QSizeF(size, size));
        // A marker pushed against the edge of the picture may miss it by a rounding error; this
        // keeps such a case from failing.
        const double slack = 1e-6;
        QVERIFY2(box.adjusted(-slack, -slack, slack, slack).contains(disc),
                 qPrintable(QStringLiteral("marker at %1, %2").arg(centre.x()).arg(centre.y())));
        if (!roomBeside) {
            return;
        }
        // From page points to the sheet: the stamp at (250, 350) of 100 x 60 lands at (100 + 125,
        // 60 + 175) = (225, 235) with 50 x 30.
        const QRectF placed(box.topLeft() + comment.topLeft() * scale, comment.size() * scale);
        const QRectF shown = placed.intersected(box);
        QVERIFY2(!disc.intersects(shown), qPrintable(QStringLiteral("marker at %1, %2 covers the comment")
                                                         .arg(centre.x())
                                                         .arg(centre.y())));
        // Beside it: at most a couple of points from what the picture shows
        // of the comment (or from the picture's corner nearest to it).
        const QRectF near = shown.isEmpty() ? QRectF(std::clamp(placed.left(), box.left(), box.right()),
                                                     std::clamp(placed.top(), box.top(), box.bottom()), 0, 0)
                                            : shown;
        // The gap along each axis, 0 where the two overlap on it. A marker ending at 223 beside a
        // comment starting at 225 gives dx = 2, just within the limit.
        const double dx = std::max({0.0, near.left() - disc.right(), disc.left() - near.right()});
        const double dy = std::max({0.0, near.top() - disc.bottom(), disc.top() - near.bottom()});
        QVERIFY2(dx <= 2 && dy <= 2, qPrintable(QStringLiteral("marker %1, %2 points away").arg(dx).arg(dy)));
    }

    void cancellingTheDialogLeavesTheRecord()
    {
        // Values set on purpose, so that the dialog can be seen to start from the record it is
        // given and the record can be seen to survive.
        Options options;
        options.layout = CommentSummary::SeparatePages;
        options.sort = CommentSummary::ByDate;
        QStringList shown;
        // The callback runs while askOptions waits in the modal dialog. It first notes what the
        // dialog shows and then changes all three choices: without these changes, a dialog that
        // stored its state on Cancel would go unnoticed.
        ModalAnswers answers({[&shown](QWidget* dialog) {
            auto* only = dialog->findChild<QRadioButton*>("summaryCommentsOnly");
            shown.append(dialog->findChild<QRadioButton*>("summarySeparate")->isChecked() ? "separate"
                                                                                          : "other");
            shown.append(dialog->findChild<QComboBox*>("summarySort")->currentText());
            shown.append(dialog->findChild<QComboBox*>("summaryInclude")->currentText());
            shown.append(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->text());
            only->setChecked(true);
            dialog->findChild<QComboBox*>("summarySort")->setCurrentIndex(1);
            dialog->findChild<QComboBox*>("summaryInclude")->setCurrentIndex(1);
            qobject_cast<QDialog*>(dialog)->reject();
        }});
        // False tells the caller that nothing was chosen; the record must then be exactly as it
        // was passed in.
        QVERIFY(!CommentSummary::askOptions(nullptr, &options));
        QCOMPARE(answers.seen, QStringList{"Summarize comments"});
        QCOMPARE(shown, (QStringList{"separate", "Date", "Only pages with comments", "Create summary"}));
        QCOMPARE(options.layout, int(CommentSummary::SeparatePages));
        QCOMPARE(options.sort, int(CommentSummary::ByDate));
        QCOMPARE(options.allPages, false);
    }

    void acceptingStoresEveryChoice()
    {
        Options options;
        // Sets each control to something and presses OK through its button, the way a user would
        // leave the dialog. Entry 3 of the order box has to come back as ByType, and entry 1 of
        // the page box as all pages.
        ModalAnswers answers({[](QWidget* dialog) {
            dialog->findChild<QRadioButton*>("summaryCommentsOnly")->setChecked(true);
            dialog->findChild<QComboBox*>("summarySort")->setCurrentIndex(3);
            dialog->findChild<QComboBox*>("summaryInclude")->setCurrentIndex(1);
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        }});
        QVERIFY(CommentSummary::askOptions(nullptr, &options));
        QCOMPARE(options.layout, int(CommentSummary::CommentsOnly));
        QCOMPARE(options.sort, int(CommentSummary::ByType));
        QCOMPARE(options.allPages, true);
    }
};

QUORVALE_TEST(CommentSummaryTest)
#include "CommentSummaryTest.moc"
