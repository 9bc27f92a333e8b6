/*
 * Works a panel on its own, with no window or PDF behind it: comments go in as plain AnnotInfo
 * lists, and results are read from the list, the count label and the signals. Before each test
 * init installs a note with a reply and two squares, three threads in all. The panel asks and does
 * not change comments itself, so a click ends in a signal and the list changes when comments are
 * installed again. Widgets are found by object name, which makes those names part of what the
 * tests fix.
 */
#include "TestRegistry.h"

#include "CommentsPanel.h"
#include "ManyComments.h"

#include <QAbstractItemDelegate>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

namespace {

using PanelPages = QMap<int, QList<AnnotInfo>>;

// Each comment gets the same rectangle, so a test that needs an order within a page moves the top
// edge. Author, color and date stay unset, which the panel lists as (no author), No color and (no
// date).
AnnotInfo panelComment(const QString& name, int page, const QString& contents, const QString& inReplyTo = {})
{
    AnnotInfo info;
    info.name = name;
    info.page = page;
    info.subtype = AnnotSubtype::Text;
    info.contents = contents;
    info.inReplyTo = inReplyTo;
    info.rect = QRectF(10, 10, 20, 20);
    return info;
}

// A note with a reply on page 1 and a red and a blue square on page 3.
PanelPages panelThree()
{
    AnnotInfo red = panelComment("red", 2, "Check the margin");
    red.subtype = AnnotSubtype::Square;
    red.color = QColor(255, 0, 0);
    AnnotInfo blue = panelComment("blue", 2, "Wrong font");
    blue.subtype = AnnotSubtype::Square;
    blue.color = QColor(0, 0, 255);
    // Cards of a page are listed by their top edge, smaller values first: red at 10 comes before
    // blue at 300.
    blue.rect.moveTop(300);
    AnnotInfo reply = panelComment("reply", 0, "Agreed", "note");
    reply.author = "Eve";
    // Four annotations make three threads, because the reply joins its note instead of having a
    // card of its own.
    return {{0, {panelComment("note", 0, "Budget looks high"), reply}}, {2, {red, blue}}};
}

} // namespace

// The Comments panel as the user works it: the list and its count, the
// selection and what acts on it, the filter menu, and the painted cards.
class CommentsPanelTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<CommentsPanel> m_panel;

    QTreeWidget* tree() const { return m_panel->findChild<QTreeWidget*>("commentTree"); }
    // The count label also carries the messages shown in place of a count, such as No document
    // open.
    QString count() const { return m_panel->findChild<QLabel*>("Muted")->text(); }
    // Both numbers start at 0 and the second counts within its group. selectCommentAt instead
    // counts cards from 1 across the groups, so card(1, 1) is its number 3.
    QTreeWidgetItem* card(int header, int index) const { return tree()->topLevelItem(header)->child(index); }
    int selectedPage() const
    {
        // The panel writes -1 when nothing is selected; starting at -2 tells that apart from a
        // page it never wrote.
        int page = -2;
        m_panel->selectedComment(&page);
        return page;
    }

private slots:
    void init()
    {
        m_panel = std::make_unique<CommentsPanel>();
        m_panel->resize(320, 600);
        m_panel->setDocumentOpen(true);
        m_panel->setComments(panelThree());
    }
    void cleanup() { m_panel.reset(); }

    void theCountSaysWhatIsShown_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("listing"); // the document's comments are still being listed
        QTest::addColumn<PanelPages>("pages");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("count");

        AnnotInfo hidden = panelComment("h", 0, "x");
        // 2 is the Hidden bit of a PDF annotation's flags.
        hidden.flags = 2;
        QTest::newRow("all shown") << true << false << panelThree() << "" << "3 comments";
        // The word stands in a reply and differs in case: a match in a reply still shows its whole
        // thread. The total counts threads, so the reply is not a fourth comment.
        QTest::newRow("some searched away") << true << false << panelThree() << "agreed" << "1 of 3 comments shown";
        QTest::newRow("one") << true << false << PanelPages{{0, {panelComment("n", 0, "")}}} << "" << "1 comment";
        QTest::newRow("only Hidden comments") << true << false << PanelPages{{0, {hidden}}} << ""
                                              << "No comments yet. Use the Comment tools to add some.";
        QTest::newRow("no document") << false << false << panelThree() << "" << "No document open";
        // Not "no comments" while they are being listed; the list ends it.
        QTest::newRow("being listed") << true << true << PanelPages{} << "" << "Listing the comments\u2026";
    }

    void theCountSaysWhatIsShown()
    {
        QFETCH(bool, open);
        QFETCH(bool, listing);
        QFETCH(PanelPages, pages);
        QFETCH(QString, search);
        QFETCH(QString, count);
        // Every row starts as the window does: emptied, listing, then filled.
        m_panel->setComments({});
        m_panel->setListing();
        if (!listing) {
            m_panel->setComments(pages);
        }
        m_panel->setDocumentOpen(open);
        m_panel->setSearchText(search);
        QCOMPARE(this->count(), count);
    }

    void theListingShowsThreadsUnderTheirPages()
    {
        // Page indexes 0 and 2 read as Page 1 and Page 3, and the page between them, without
        // comments, gets no header. A header counts cards, so the reply doesn't add to the 1.
        QCOMPARE(m_panel->lines(), (QStringList{"[Page 1 (1)]", "  Sticky Note  ·  (no author) | Budget looks high | 1 reply",
                                                "    Eve replied: Agreed", "[Page 3 (2)]",
                                                "  Rectangle  ·  (no author) | Check the margin | ",
                                                "  Rectangle  ·  (no author) | Wrong font | "}));
        QTreeWidgetItem* header = tree()->topLevelItem(0);
        QVERIFY(!(header->flags() & Qt::ItemIsSelectable));
        QCOMPARE(card(0, 0)->text(0), QStringLiteral("Sticky Note Budget looks high"));
        QCOMPARE(card(0, 0)->child(0)->text(0), QStringLiteral("Reply Agreed"));
    }

    void aReplyRowActsOnItsCard()
    {
        QSignalSpy jumps(m_panel.get(), &CommentsPanel::jumpTo);
        QSignalSpy replies(m_panel.get(), &CommentsPanel::replyRequested);
        QSignalSpy deletions(m_panel.get(), &CommentsPanel::deleteRequested);
        QSignalSpy edits(m_panel.get(), &CommentsPanel::editRequested);
        QTreeWidgetItem* reply = card(0, 0)->child(0);
        // Making the reply current jumps to the thread's root: the signal names note, not reply.
        tree()->setCurrentItem(reply);
        QCOMPARE(jumps.size(), 1);
        QCOMPARE(jumps.at(0), (QVariantList{0, QStringLiteral("note")}));

        auto* box = m_panel->findChild<QLineEdit*>("commentReply");
        box->setText("  Thanks  ");
        // Return sends the text without its outer spaces to the selected thread and empties the
        // box.
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(replies.size(), 1);
        QCOMPARE(replies.at(0), (QVariantList{0, QStringLiteral("note"), QStringLiteral("Thanks")}));
        QVERIFY(box->text().isEmpty());

        m_panel->findChild<QToolButton*>("commentDelete")->click();
        QCOMPARE(deletions.size(), 1);
        QCOMPARE(deletions.at(0), (QVariantList{0, QStringLiteral("note")}));

        // A double click is the exception: it edits the very row it hits, so this time the signal
        // names the reply.
        emit tree()->itemDoubleClicked(reply, 0);
        QCOMPARE(edits.size(), 1);
        QCOMPARE(edits.at(0), (QVariantList{0, QStringLiteral("reply")}));
        emit tree()->itemDoubleClicked(tree()->topLevelItem(0), 0);
        QCOMPARE(edits.size(), 1);
    }

    void blankRepliesSendNothing()
    {
        QSignalSpy replies(m_panel.get(), &CommentsPanel::replyRequested);
        auto* box = m_panel->findChild<QLineEdit*>("commentReply");
        box->setText("   ");
        // With a comment selected, the blank text is the sole reason why nothing is sent.
        m_panel->selectComment(0, "note");
        QTest::keyClick(box, Qt::Key_Return);
        m_panel->reply(QString());
        QCOMPARE(replies.size(), 0);
        QVERIFY(box->text().isEmpty());
        // Without a selection nothing is sent either.
        m_panel->setDocumentOpen(true);
        // The call above drops the selection even though the document was already open; the
        // comments stay listed.
        m_panel->reply("text");
        m_panel->setStatus("Accepted");
        m_panel->toggleMark();
        QCOMPARE(replies.size(), 0);
    }

    void aSearchThatHidesTheSelectionClearsItForGood()
    {
        m_panel->selectComment(2, "blue");
        QCOMPARE(m_panel->selectedComment(nullptr), QStringLiteral("blue"));
        QVERIFY(m_panel->findChild<QWidget*>("commentActions")->isEnabled());
        // The search matches the red square alone, so the selected blue one is filtered out and
        // the actions have nothing left to work on.
        m_panel->setSearchText("margin");
        QCOMPARE(m_panel->selectedComment(nullptr), QString());
        QCOMPARE(selectedPage(), -1);
        QVERIFY(!m_panel->findChild<QWidget*>("commentActions")->isEnabled());
        m_panel->setSearchText("");
        QCOMPARE(m_panel->selectedComment(nullptr), QString());
        QVERIFY(tree()->selectedItems().isEmpty());
    }

    // selectComment and the install methods work on behalf of the window, so they stay silent; a
    // jump here would send the page view to a place the user didn't ask for.
    void rebuildsAndSelectionsByTheWindowAskForNoJump()
    {
        QSignalSpy jumps(m_panel.get(), &CommentsPanel::jumpTo);
        m_panel->selectComment(2, "red");
        QCOMPARE(m_panel->selectedComment(nullptr), QStringLiteral("red"));
        m_panel->setComments(panelThree());
        m_panel->setSortOrder(CommentsPanel::Color);
        // Taking page 0 away updates the list around red and removes note, which the last check
        // below then asks for in vain.
        m_panel->setPageComments(0, {});
        QCOMPARE(m_panel->selectedComment(nullptr), QStringLiteral("red"));
        QCOMPARE(tree()->currentItem()->data(0, CommentsPanel::NameRole).toString(), QStringLiteral("red"));
        QCOMPARE(jumps.size(), 0);
        // A comment that is not listed leaves the selection as it is.
        m_panel->selectComment(0, "note");
        QCOMPARE(m_panel->selectedComment(nullptr), QStringLiteral("red"));
    }

    // A rebuild around the selection shows its card once the list is laid
    // out, wherever the new order puts it: root-190 is halfway down by page
    // (page 11) and near the top by author (Reviewer 0).
    void theSelectedCardStaysInViewThroughARebuild()
    {
        m_panel->resize(320, 300);
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        m_panel->setComments(ManyComments::spread(200, 20));
        m_panel->selectComment(10, "root-190");
        // visualItemRect is in viewport coordinates, so a card scrolled out of view has a
        // rectangle outside the viewport's.
        const auto shown = [this] {
            const QTreeWidgetItem* current = tree()->currentItem();
            return current && tree()->viewport()->rect().intersects(tree()->visualItemRect(current));
        };
        // The scroll comes after the list is laid out, so the check retries while events run.
        QTRY_VERIFY(shown());
        m_panel->setSortOrder(CommentsPanel::Author);
        QCOMPARE(m_panel->selectedComment(nullptr), QStringLiteral("root-190"));
        QCOMPARE(tree()->currentItem()->data(0, CommentsPanel::NameRole).toString(), QStringLiteral("root-190"));
        QTRY_VERIFY(shown());
    }

    void cardsAreSelectedByTheirNumber()
    {
        QSignalSpy jumps(m_panel.get(), &CommentsPanel::jumpTo);
        // Numbers run on through the groups: note is 1, red 2 and blue 3, which makes 4 one too
        // many.
        QVERIFY(!m_panel->selectCommentAt(0));
        QVERIFY(!m_panel->selectCommentAt(4));
        QCOMPARE(m_panel->selectedComment(nullptr), QString());
        QVERIFY(m_panel->selectCommentAt(3));
        // Unlike selectComment, choosing a card by number counts as the user's own choice and asks
        // for a jump.
        QCOMPARE(jumps.size(), 1);
        QCOMPARE(jumps.at(0), (QVariantList{2, QStringLiteral("blue")}));
        QCOMPARE(m_panel->selectedNames(), QStringList{"blue"});
        QVERIFY(m_panel->selectCommentAt(1));
        QCOMPARE(m_panel->selectedNames(), QStringList{"note"});
    }

    void statusAndMarkFollowTheSelectedThread()
    {
        QList<AnnotInfo> page = panelThree().value(0);
        // Statuses and marks are annotations as well: replies to the note with a state and a state
        // model. They set the status and the check, and don't count among the replies, so the
        // summary still says 1 reply.
        AnnotInfo accepted = panelComment("s1", 0, "", "note");
        accepted.state = "Accepted";
        accepted.stateModel = "Review";
        AnnotInfo marked = panelComment("s2", 0, "", "note");
        marked.state = "Marked";
        marked.stateModel = "Marked";
        page << accepted << marked;
        m_panel->setPageComments(0, page);
        m_panel->selectComment(0, "note");
        auto* status = m_panel->findChild<QToolButton*>("commentStatus");
        auto* mark = m_panel->findChild<QPushButton*>("commentMark");
        QCOMPARE(status->text(), QStringLiteral("Status: Accepted"));
        QVERIFY(mark->isChecked());
        QCOMPARE(m_panel->lines().at(1),
                 QStringLiteral("  Sticky Note  ·  (no author) | Budget looks high | Status: Accepted  ·  ✓ Marked  ·  1 reply"));

        QSignalSpy states(m_panel.get(), &CommentsPanel::statusRequested);
        mark->click();
        QCOMPARE(states.size(), 1);
        QCOMPARE(states.at(0), (QVariantList{0, "note", "Unmarked", "Marked"}));
        // The check changes with the comments, not with the click.
        QVERIFY(mark->isChecked());
        // The status menu's fourth entry is Completed; it is sent under the Review model, while
        // marks use Marked.
        status->menu()->actions().at(3)->trigger();
        QCOMPARE(states.at(1), (QVariantList{0, "note", "Completed", "Review"}));

        m_panel->selectComment(2, "red");
        QCOMPARE(status->text(), QStringLiteral("Set status"));
        QVERIFY(!mark->isChecked());
        m_panel->toggleMark();
        QCOMPARE(states.at(2), (QVariantList{2, "red", "Marked", "Marked"}));
    }

    void theFilterMenuListsTheValuesPresent()
    {
        // The kind must be spelled color, in lower case. The last argument says whether the value
        // is shown, and a color can be given by name: red hides the thread listed as #FF0000.
        QVERIFY(!m_panel->setFilter("Color", "red", false));
        QVERIFY(!m_panel->setFilter("colour", "red", false));
        QVERIFY(m_panel->setFilter("color", "red", false));
        QCOMPARE(count(), QStringLiteral("2 of 3 comments shown"));
        QCOMPARE(m_panel->findChild<QToolButton*>("commentFilter")->toolTip(),
                 QStringLiteral("Filter comments (some are hidden)"));

        QMenu* menu = m_panel->findChild<QToolButton*>("commentFilter")->menu();
        // The menu is filled when it is about to show, so the signal is sent by hand in place of
        // opening it.
        emit menu->aboutToShow();
        const QList<QAction*> entries = menu->actions();
        QCOMPARE(entries.at(0)->text(), QStringLiteral("Show all comments"));
        QVERIFY(entries.at(0)->isEnabled());
        QStringList submenus;
        for (QAction* entry : entries) {
            if (entry->menu()) {
                submenus.append(entry->text());
            }
        }
        QCOMPARE(submenus, (QStringList{"Type", "Reviewer", "Color", "Status"}));
        const auto submenu = [&entries](int at) {
            QStringList texts;
            for (QAction* entry : entries.at(at)->menu()->actions()) {
                texts.append(entry->text() + (entry->isChecked() ? "+" : "-"));
            }
            return texts;
        };
        QCOMPARE(submenu(2), (QStringList{"Rectangle+", "Sticky Note+"}));
        // Reviewers are taken from the threads' roots: Eve wrote a reply and isn't offered.
        QCOMPARE(submenu(3), QStringList{"(none)+"});
        // The color hidden above stays in the menu, unticked, so it can be brought back; the
        // note's missing color comes last.
        QCOMPARE(submenu(4), (QStringList{"#0000FF+", "#FF0000-", "No color+"}));
        QCOMPARE(submenu(5), QStringList{"None+"});
        QVERIFY(!entries.at(4)->menu()->actions().at(0)->icon().isNull());
        QVERIFY(entries.at(4)->menu()->actions().at(2)->icon().isNull());

        // Ticking the value shows its threads again.
        entries.at(4)->menu()->actions().at(1)->trigger();
        QCOMPARE(count(), QStringLiteral("3 comments"));
        m_panel->setFilter("type", "Rectangle", false);
        entries.at(0)->trigger(); // the menu of before still clears every filter
        QCOMPARE(count(), QStringLiteral("3 comments"));
        QCOMPARE(m_panel->findChild<QToolButton*>("commentFilter")->toolTip(), QStringLiteral("Filter comments"));
    }

    void aSubmenuWithoutValuesIsDisabled()
    {
        // A closed document has no threads, so there are no values to offer and no filter to
        // clear. Entry 0 shows all comments and entry 2 is the Type submenu.
        m_panel->setDocumentOpen(false);
        QMenu* menu = m_panel->findChild<QToolButton*>("commentFilter")->menu();
        emit menu->aboutToShow();
        QVERIFY(!menu->actions().at(0)->isEnabled());
        QVERIFY(!menu->actions().at(2)->isEnabled());
    }

    void sortingFromTheMenuLeavesItsChecksToTheUser()
    {
        QMenu* menu = m_panel->findChild<QToolButton*>("commentSort")->menu();
        QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("Sort by Page"));
        QVERIFY(menu->actions().at(0)->isChecked());
        // Set from code, the order changes and the check stays on Page; the checks answer to
        // clicks. None of the comments has a date, so all three fall into one group.
        m_panel->setSortOrder(CommentsPanel::Date);
        QVERIFY(menu->actions().at(0)->isChecked());
        QCOMPARE(m_panel->lines().at(0), QStringLiteral("[(no date) (3)]"));
        menu->actions().at(3)->trigger();
        QCOMPARE(m_panel->lines().at(0), QStringLiteral("[Rectangle (2)]"));
    }

    // The cards.

    // The threads are built once a listing: every way of installing
    // comments shows the new ones, the threads having been read before.
    void everyInstallIsListed_data()
    {
        QTest::addColumn<int>("route");
        QTest::addColumn<QStringList>("roots");
        QTest::addColumn<int>("lines"); // headers and cards
        QTest::newRow("all pages") << 0 << QStringList{"fresh"} << 2;
        // Page 0 is replaced and page 2 stays: two headers and three cards make five lines.
        QTest::newRow("one page") << 1 << QStringList{"fresh", "red", "blue"} << 5;
        // Pages 0 and 2 are both named but comments are given for page 0 alone, so page 2 ends up
        // empty.
        QTest::newRow("some pages") << 2 << QStringList{"fresh"} << 2;
        QTest::newRow("the document closed") << 3 << QStringList() << 0;
    }
    void everyInstallIsListed()
    {
        QFETCH(int, route);
        QFETCH(QStringList, roots);
        QFETCH(int, lines);
        QCOMPARE(m_panel->threads().size(), 3);
        const QList<AnnotInfo> fresh{panelComment("fresh", 0, "New")};
        switch (route) {
        case 0:
            m_panel->setComments({{0, fresh}});
            break;
        case 1:
            m_panel->setPageComments(0, fresh);
            break;
        case 2:
            m_panel->setPagesComments({0, 2}, {{0, fresh}});
            break;
        default:
            m_panel->setDocumentOpen(false);
        }
        QStringList listed;
        for (const CommentsPanel::Thread& thread : m_panel->threads()) {
            listed.append(thread.root.name);
        }
        QCOMPARE(listed, roots);
        QCOMPARE(m_panel->lines().size(), lines);
    }

    // An install keeps the rows it didn't change and brings the others up
    // to date: the list, its groups and the selection read as a panel given
    // the same comments from the start.
    void anInstallListsWhatAFreshListingWould_data()
    {
        QTest::addColumn<PanelPages>("start");
        QTest::addColumn<int>("order");
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<PanelPages>("installed");
        QTest::addColumn<QString>("selected"); // on page 2 unless named on page 0

        const PanelPages three = panelThree();
        const QList<AnnotInfo> first = three.value(0);
        const QList<AnnotInfo> third = three.value(2);
        // A top edge of 150 puts the note between red at 10 and blue at 300, so its row goes into
        // the middle of the group.
        AnnotInfo added = panelComment("added", 2, "Figure 3 is blurred");
        added.author = "Ann";
        added.rect.moveTop(150);
        AnnotInfo answer = panelComment("answer", 2, "Fixed", "red");
        answer.author = "Bob";
        AnnotInfo accepted = panelComment("ok", 2, "", "blue");
        accepted.state = "Accepted";
        accepted.stateModel = "Review";
        // An answer on page 0 to the blue square on page 2.
        AnnotInfo across = panelComment("across", 0, "Seen", "blue");
        // The answer names the page of the comment it belongs to, since that is not its own page.
        across.inReplyToPage = 2;
        QList<AnnotInfo> edited = third;
        edited[0].contents = "Check the top margin";
        QList<AnnotInfo> dated = third;
        // Gives blue a date while red stays without one, so under the date order the two end up in
        // different groups.
        dated[1].modified = "D:20240301101500Z";
        QList<AnnotInfo> authors;
        for (int i = 0; i < 4; ++i) {
            AnnotInfo note = panelComment(QStringLiteral("ann-%1").arg(i), 2, QStringLiteral("Ann %1").arg(i));
            note.author = "Ann";
            authors.append(note);
        }

        QTest::newRow("a note added") << three << int(CommentsPanel::Page) << QList<int>{2} << PanelPages{{2, third + QList{added}}}
                                      << "blue";
        QTest::newRow("a note removed") << three << int(CommentsPanel::Page) << QList<int>{2} << PanelPages{{2, {third.at(1)}}}
                                        << "blue";
        // Here and in the row before, the page comes back with one square; what differs is whether
        // the selected one is left.
        QTest::newRow("the selected note removed")
            << three << int(CommentsPanel::Page) << QList<int>{2} << PanelPages{{2, {third.at(0)}}} << "blue";
        QTest::newRow("a reply") << three << int(CommentsPanel::Page) << QList<int>{2} << PanelPages{{2, third + QList{answer}}}
                                 << "red";
        QTest::newRow("a status") << three << int(CommentsPanel::Page) << QList<int>{2}
                                  << PanelPages{{2, third + QList{accepted}}} << "blue";
        // The install names page 0, yet the card that gains a reply is on page 2. The next row
        // takes such a reply away again.
        QTest::newRow("a reply from another page")
            << three << int(CommentsPanel::Page) << QList<int>{0} << PanelPages{{0, first + QList{across}}} << "blue";
        PanelPages answeredAcross = three;
        answeredAcross[0].append(across);
        QTest::newRow("a reply from another page taken away")
            << answeredAcross << int(CommentsPanel::Page) << QList<int>{0} << PanelPages{{0, first}} << "blue";
        // Each of the two answers the other, so neither is a root by itself; the install must
        // still list them as a fresh panel does.
        AnnotInfo ringA = panelComment("ring-a", 2, "Which one?", "ring-b");
        AnnotInfo ringB = panelComment("ring-b", 2, "That one", "ring-a");
        QTest::newRow("a ring of replies added")
            << three << int(CommentsPanel::Page) << QList<int>{2} << PanelPages{{2, third + QList{ringA, ringB}}}
            << "red";
        // Red goes but its answer stays, leaving a reply whose comment no longer exists.
        PanelPages answered = three;
        answered[2].append(answer);
        QTest::newRow("the comment of a reply removed")
            << answered << int(CommentsPanel::Page) << QList<int>{2} << PanelPages{{2, {third.at(1), answer}}}
            << "blue";
        QTest::newRow("a text edited") << three << int(CommentsPanel::Page) << QList<int>{2} << PanelPages{{2, edited}} << "red";
        // A page that is named but absent from the installed map loses its comments.
        QTest::newRow("the first page emptied") << three << int(CommentsPanel::Page) << QList<int>{0} << PanelPages{} << "red";
        // Page 1 goes between the groups of pages 0 and 2 and page 5 behind them, while page 0 is
        // installed unchanged.
        QTest::newRow("pages before, between and after")
            << three << int(CommentsPanel::Page) << QList<int>{0, 1, 5}
            << PanelPages{{0, first}, {1, {panelComment("one", 1, "a")}}, {5, {panelComment("five", 5, "b")}}}
            << "note";
        QTest::newRow("a new author") << three << int(CommentsPanel::Author) << QList<int>{2}
                                      << PanelPages{{2, third + QList{added}}} << "red";
        QTest::newRow("a note moved to another day")
            << three << int(CommentsPanel::Date) << QList<int>{2} << PanelPages{{2, dated}} << "blue";
        PanelPages withAuthors = three;
        withAuthors[2] << authors << added;
        QTest::newRow("many notes of one author removed")
            << withAuthors << int(CommentsPanel::Author) << QList<int>{2} << PanelPages{{2, third + QList{added}}}
            << "added";
    }
    void anInstallListsWhatAFreshListingWould()
    {
        QFETCH(PanelPages, start);
        QFETCH(int, order);
        QFETCH(QList<int>, pages);
        QFETCH(PanelPages, installed);
        QFETCH(QString, selected);
        const int selectedPage = selected == QLatin1String("note") ? 0 : 2;
        // Works out the comments the panel should now hold: the named pages are emptied, then
        // filled from the installed map. With pages 0, 1 and 5 named, page 2 keeps what it had.
        PanelPages after = start;
        for (int page : pages) {
            after.remove(page);
        }
        after.insert(installed);

        m_panel->setComments(start);
        m_panel->setSortOrder(order);
        m_panel->selectComment(selectedPage, selected);
        m_panel->setPagesComments(pages, installed);

        CommentsPanel fresh;
        fresh.setDocumentOpen(true);
        fresh.setSortOrder(order);
        fresh.setComments(after);
        // Selecting a comment that is gone does nothing, so the fresh panel ends without a
        // selection, as the first one should.
        fresh.selectComment(selectedPage, selected);
        QCOMPARE(m_panel->lines(), fresh.lines());
        QCOMPARE(m_panel->selectedComment(nullptr), fresh.selectedComment(nullptr));
        QCOMPARE(count(), fresh.findChild<QLabel*>("Muted")->text());
        const QTreeWidgetItem* current = tree()->currentItem();
        QCOMPARE(current ? current->data(0, CommentsPanel::NameRole).toString() : QString(),
                 fresh.selectedComment(nullptr));
        // Every card with replies is open, as a fresh listing opens them.
        for (int i = 0; i < tree()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* header = tree()->topLevelItem(i);
            QVERIFY(header->isExpanded());
            for (int j = 0; j < header->childCount(); ++j) {
                QCOMPARE(header->child(j)->isExpanded(), header->child(j)->childCount() > 0);
            }
        }
    }

    // An edit's install leaves the other threads' rows as they were: a long
    // list costs the rows the edit changed.
    void anEditKeepsTheRowsOfTheOtherThreads()
    {
        const PanelPages many = ManyComments::spread(200, 20);
        m_panel->setComments(many);
        // The item pointers serve as identity: a row that was rebuilt would be another object.
        // They are compared and not followed.
        const QTreeWidgetItem* before = card(3, 0);
        const QTreeWidgetItem* edited = card(7, 0);
        QList<AnnotInfo> page = many.value(7);
        page.append(ManyComments::note(200, 7));
        m_panel->setPageComments(7, page);
        QCOMPARE(card(3, 0), before);
        // The new note is the highest on its page.
        QCOMPARE(card(7, 1), edited);
        QCOMPARE(tree()->topLevelItem(7)->text(0), QStringLiteral("Page 8 (11)"));
        QCOMPARE(card(7, 0)->data(0, CommentsPanel::NameRole).toString(), QStringLiteral("root-200"));
    }

    // The window's selections and an undo's install come while Ctrl may
    // still be down: the card is selected, alone, whatever was before.
    void theWindowSelectsWhateverKeysAreDown()
    {
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        m_panel->selectComment(2, "blue");
        // Item views read the keyboard when they pick a selection command, and with Ctrl down a
        // row may be toggled or added instead of selected alone.
        QTest::keyPress(tree(), Qt::Key_Control, Qt::ControlModifier);
        QList<AnnotInfo> page = panelThree().value(2);
        page[1].contents = "Wrong font size";
        m_panel->setPageComments(2, page);
        // Results are kept and compared after the key is released, since a failed comparison
        // returns at once and would leave Ctrl down for later tests.
        const QStringList afterInstall = m_panel->selectedNames();
        m_panel->selectComment(2, "red");
        const QStringList afterRed = m_panel->selectedNames();
        // Selecting the same card twice shows up a toggle, which would deselect it.
        m_panel->selectComment(2, "red");
        QTest::keyRelease(tree(), Qt::Key_Control);
        QCOMPARE(afterInstall, QStringList{"blue"});
        QCOMPARE(afterRed, QStringList{"red"});
        QCOMPARE(m_panel->selectedNames(), QStringList{"red"});
    }

    // Cards come in with guessed heights and are measured as they come into
    // view: those shown stand at their wrapped heights, at the top and after
    // a jump to the last card. A line separator starts a line where a guess
    // from the characters' widths sees a space.
    void theCardsShownStandAtTheirWrappedHeights()
    {
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        QList<AnnotInfo> notes;
        // Even notes have two to eight separated lines, such as 2 + 6 % 7 = 8 for note 6; odd ones
        // are short. With mixed heights, a wrong guess for one card also shifts those below it.
        for (int i = 0; i < 80; ++i) {
            const QString text = i % 2 == 0 ? QStringLiteral("line\u2028").repeated(2 + i % 7)
                                            : QStringLiteral("A short note %1").arg(i);
            AnnotInfo note = panelComment(QStringLiteral("n%1").arg(i), 0, text);
            note.rect.moveTop(i);
            notes.append(note);
        }
        m_panel->setComments({{0, notes}});
        QTreeWidget* view = tree();
        const auto checkShown = [view] {
            // Repainting at once lets the cards in view be measured before their heights are read.
            view->viewport()->repaint();
            const QFontMetrics fm(view->font());
            const int width = view->viewport()->width() - view->indentation() - 22;
            int checked = 0;
            for (int i = 0; i < view->topLevelItem(0)->childCount(); ++i) {
                const QTreeWidgetItem* card = view->topLevelItem(0)->child(i);
                const QRect rect = view->visualItemRect(card);
                // Cards out of view may still stand at their guessed heights, so they aren't
                // compared.
                if (!rect.intersects(view->viewport()->rect())) {
                    continue;
                }
                const QString text = card->data(0, CommentsPanel::ContentsRole).toString();
                const int wrapped = fm.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text).height();
                // One line height comes before the text, and the text counts for eight lines at
                // most.
                QCOMPARE(rect.height(), fm.height() + std::min(8 * fm.height(), wrapped) + 10 + 6);
                ++checked;
            }
            // Guards against a pass in which hardly a card was in view.
            QVERIFY(checked > 2);
        };
        checkShown();
        QVERIFY(m_panel->selectCommentAt(80));
        checkShown();
    }

    // A refresh that takes the selected card away leaves nothing selected
    // and the actions off; one that keeps it keeps it the current row.
    void theSelectionFollowsItsCardThroughARefresh()
    {
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        m_panel->selectComment(2, "blue");
        m_panel->setPageComments(0, {});
        QCOMPARE(tree()->currentItem()->data(0, CommentsPanel::NameRole).toString(), QStringLiteral("blue"));
        QCOMPARE(m_panel->selectedNames(), QStringList{"blue"});
        // Page 2 comes back with red alone, so the selected blue is gone; its neighbour must not
        // take over the selection.
        m_panel->setPageComments(2, {panelThree().value(2).value(0)});
        QCOMPARE(m_panel->selectedComment(nullptr), QString());
        QCOMPARE(selectedPage(), -1);
        QVERIFY(m_panel->selectedNames().isEmpty());
        QVERIFY(!m_panel->findChild<QWidget*>("commentActions")->isEnabled());
    }

    void cardSizes()
    {
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        QTreeWidget* view = tree();
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The difference between the two widths is what surrounds the viewport, so adding it
        // leaves the viewport exactly 90 pixels.
        view->setFixedWidth(90 + view->width() - view->viewport()->width());
        QTRY_COMPARE(view->viewport()->width(), 90);
        QAbstractItemDelegate* delegate = view->itemDelegate();
        QStyleOptionViewItem option;
        option.initFrom(view);
        const QFontMetrics fm(option.font);
        const QModelIndex note = view->model()->index(0, 0, view->model()->index(0, 0));
        const QModelIndex reply = view->model()->index(0, 0, note);
        // By the rule checked at the end a card here would be 90 - 14 - 22 = 54 wide; the delegate
        // doesn't go below 80, for replies either.
        QCOMPARE(delegate->sizeHint(option, note).width(), 80);
        QCOMPARE(delegate->sizeHint(option, reply).width(), 80);
        QCOMPARE(delegate->sizeHint(option, view->model()->index(0, 0)), QSize(100, fm.height() + 10));

        QStringList thirty;
        for (int i = 0; i < 30; ++i) {
            thirty.append(QStringLiteral("line %1").arg(i));
        }
        m_panel->setComments({{0, {panelComment("bare", 0, ""), panelComment("long", 0, thirty.join('\n'))}}});
        const QModelIndex bare = view->model()->index(0, 0, view->model()->index(0, 0));
        const QModelIndex tall = view->model()->index(1, 0, view->model()->index(0, 0));
        QCOMPARE(delegate->sizeHint(option, bare).height(), fm.height() + 14);
        // Thirty lines count as eight, so a long comment can't fill the panel.
        QCOMPARE(delegate->sizeHint(option, tall).height(), fm.height() + 8 * fm.height() + 10 + 6);

        // Wider panels give wider cards.
        view->setFixedWidth(400 + view->width() - view->viewport()->width());
        QTRY_COMPARE(view->viewport()->width(), 400);
        QCOMPARE(delegate->sizeHint(option, bare).width(), 400 - 14 - 22);
    }

    void repliesAreDarkerAndHaveNoStrip()
    {
        // Both comments are red and without text, so what differs in the pictures below comes from
        // one being a reply.
        AnnotInfo red = panelComment("n", 0, "");
        red.color = QColor(255, 0, 0);
        AnnotInfo reply = panelComment("r", 0, "", "n");
        reply.color = QColor(255, 0, 0);
        m_panel->setComments({{0, {red, reply}}});
        QTreeWidget* view = tree();
        const QModelIndex card = view->model()->index(0, 0, view->model()->index(0, 0));
        const QModelIndex answer = view->model()->index(0, 0, card);

        // Paints one card into an image of its own. The black ground would show up a pixel the
        // delegate left unpainted, and the palette is set to known colors so the result doesn't
        // depend on the style.
        const auto paint = [view](const QModelIndex& index, bool selected) {
            QImage image(200, 60, QImage::Format_ARGB32);
            image.fill(Qt::black);
            QStyleOptionViewItem option;
            option.initFrom(view);
            option.rect = image.rect();
            option.palette.setColor(QPalette::AlternateBase, Qt::white);
            option.palette.setColor(QPalette::Highlight, QColor(80, 140, 220));
            option.state = selected ? QStyle::State_Selected : QStyle::State_None;
            QPainter painter(&image);
            view->itemDelegate()->paint(&painter, option, index);
            return image;
        };
        // x = 3 is within the color strip of a card; in the reply the same pixel shows the plain
        // background.
        QCOMPARE(paint(card, false).pixel(3, 40), QColor(Qt::red).rgb());
        QCOMPARE(paint(answer, false).pixel(3, 40), QColor(Qt::white).rgb());
        // darker takes a percentage: 130 gives a deeper shade than 110, so a selected reply can be
        // told from a selected card.
        QCOMPARE(paint(card, true).pixel(150, 55), QColor(80, 140, 220).darker(110).rgb());
        QCOMPARE(paint(answer, true).pixel(150, 55), QColor(80, 140, 220).darker(130).rgb());
    }
};

QUORVALE_TEST(CommentsPanelTest)
#include "CommentsPanelTest.moc"
