#pragma once

#include "CommentPlaces.h"
#include "CommentRow.h"
#include "annotations/AnnotInfo.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringMatcher>
#include <QWidget>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class CommentTree;

// The Comments side panel: the current document's comments as threads, one
// card per root comment with its plain replies under it, grouped under header
// rows by the chosen order, searched and filtered.
//
// The panel never reads or changes the document. The window installs copies
// of the comments and installs them again after every edit; everything the
// user asks for (jump, reply, status, mark, delete, edit, import, export,
// summary) leaves as a signal. The threads are built once from the installed
// comments, again after each install, with what the order, the filters and
// the cards read of each; sorting, filtering, searching and selecting work on
// them. An install keeps what it didn't change: the facts of a thread that
// reads the same, and the tree's rows of the threads still listed where they
// were, so that an edit in a long list costs the rows it changed (and the
// tree's layout).
//
// Implemented in CommentsPanel.cpp (widgets, the selection, the menus),
// CommentsPanel_listing.cpp (the tree's rows) and CommentsPanel_threads.cpp
// (threads, filters, order and groups). GUI thread only.
class CommentsPanel : public QWidget
{
    Q_OBJECT

public:
    // One listed comment: the root with its plain replies, oldest first; the
    // latest review status (empty for none or "None") and check mark.
    struct Thread
    {
        AnnotInfo root;
        QList<AnnotInfo> replies;
        QString status;
        bool marked = false;
    };

    // The orders of the list; any other number gives every thread the empty
    // key and group.
    enum SortKey { Page = 0, Author = 1, Date = 2, Type = 3, Color = 4 };

    // Item data of the tree's rows.
    enum Role {
        PageRole = Qt::UserRole + 1,
        NameRole,
        KindRole, // RowKind
        TitleRole,
        ContentsRole,
        MetaRole,
        ColorRole,
        DateRole,
    };
    enum RowKind { HeaderRow = 0, CardRow = 1, ReplyRow = 2 };

    explicit CommentsPanel(QWidget* parent = nullptr);

    // Replaces every installed page; the selection stays while its thread is
    // still listed.
    void setComments(const QMap<int, QList<AnnotInfo>>& byPage);
    // Replaces one page's comments; an empty list removes the page.
    void setPageComments(int page, const QList<AnnotInfo>& list);
    // Replaces the comments of pages with what byPage has for them (a page
    // it lacks is removed), with one rebuild of the list.
    void setPagesComments(const QList<int>& pages, const QMap<int, QList<AnnotInfo>>& byPage);
    // Without a document the installed comments go; the selection goes in
    // both cases.
    void setDocumentOpen(bool open);
    // While the document's comments are being listed, an empty panel says
    // so instead of that there are none; setComments and closing end it.
    void setListing();
    // Shows (shown) or hides the threads with value for kind "type",
    // "author", "color" or "status" (exactly); false for any other kind.
    // A colour in any form QColor reads is compared as "#RRGGBB".
    bool setFilter(const QString& kind, const QString& value, bool shown);
    void clearFilters();
    // A SortKey; the sort menu's check marks stay as they are.
    void setSortOrder(int key);
    // Puts text in the search box, as if typed.
    void setSearchText(const QString& text);
    // Selects the card of that root comment without asking for a jump.
    void selectComment(int page, const QString& name);
    // Selects the n-th card in display order (from 1; headers and replies not
    // counted), which asks for a jump; false, changing nothing, without one.
    bool selectCommentAt(int n);
    // The selected thread's root name (empty for none); its page (-1 for
    // none) through page when given.
    QString selectedComment(int* page) const;
    // The names of the selected cards, in the tree's order; replies left out.
    QStringList selectedNames() const;
    // Asks for a reply with text, unchanged, to the selected comment; nothing
    // without a selection or with an empty text.
    void reply(const QString& text);
    // Asks for a review status on the selected comment.
    void setStatus(const QString& state);
    // Asks for the selected comment's check mark to be put on or taken off.
    void toggleMark();
    // The listing: "[header (n)]", then per card two spaces, its title, " | ",
    // its contents' first 40 characters on one line, " | ", its meta line,
    // and per reply four spaces, its title, ": " and its contents.
    QStringList lines() const;

    // Threads of every installed page, pages ascending, roots in list order;
    // a reply joins its root on whatever page each is.
    QList<Thread> threads() const;
    // Whether the hidden values and the search let the thread through.
    bool passesFilters(const Thread& thread) const;
    // The thread's key and group header under the current order.
    QString sortKey(const Thread& thread) const;
    QString groupText(const Thread& thread) const;

signals:
    void jumpTo(int page, QString name);
    void replyRequested(int page, QString parent, QString text);
    void statusRequested(int page, QString parent, QString state, QString model);
    void deleteRequested(int page, QString name);
    void editRequested(int page, QString name);
    void importRequested();
    void exportRequested(bool xfdf, bool selectedOnly);
    void summarizeRequested();
    void printRequested();

private:
    // What the order, the filters, the groups and the cards read of a
    // thread, worked out once for each thread built.
    struct Facts
    {
        QString type;
        QString colorName;
        QString statusText;
        QString typeLower;
        QString authorLower;
        QDateTime modified;
        // The local day of modified, for the Date order's groups.
        QDate day;
        // The keys of the Page and Date orders, and the Page order's group.
        QString pageKey;
        QString dateKey;
        QString pageGroup;
        // The card as listed by page, as listed by the other orders (its
        // meta line saying the page), and its replies; dates as they read
        // on factsDay.
        CommentRow::Fields card;
        CommentRow::Fields pagedCard;
        QList<CommentRow::Fields> replies;
    };
    static Facts factsOf(const Thread& thread);
    // Whether factsOf reads the same of both.
    static bool sameFacts(const Thread& a, const Thread& b);
    // What the card and its replies show of the thread.
    static void cardFacts(const Thread& thread, Facts* facts);
    // The card's and the replies' dates as they read today.
    static void dateFacts(const Thread& thread, Facts* facts);
    bool passes(const Thread& thread, const Facts& facts) const;
    QString keyOf(const Facts& facts) const;
    QString groupOf(const Thread& thread, const Facts& facts) const;
    // Builds the threads and their facts when the comments changed, and the
    // shown dates again once the day has changed.
    void buildThreads() const;

    QToolButton* makeToolButton(const QString& iconName, const QString& toolTip);
    void buildToolRow(QWidget* row);
    QWidget* buildActionBox();
    // The passing threads in display order, each run under one group header.
    struct Group
    {
        QString title;
        QList<qsizetype> threads; // places in builtThreads
    };
    QList<Group> groupsOf(const QList<qsizetype>& shown) const;
    // Lists the passing threads in display order under their headers.
    void rebuild();
    // The same list, made from the rows there are: those of the threads
    // still listed in their place stay (their text brought up to date), the
    // others go and new ones come.
    void refresh();
    // Brings header's cards up to group's threads.
    void refreshGroup(CommentRow* header, const Group& group, QTreeWidgetItem** remembered);
    // Brings the card of a thread still listed up to its facts.
    void refreshCard(CommentRow* card, const Facts& facts);
    // A group's header with its cards, not yet in the tree.
    CommentRow* headerRow(const Group& group, QTreeWidgetItem** remembered) const;
    CommentRow::Fields headerFields(const Group& group) const;
    // What the thread's card shows under the current order.
    const CommentRow::Fields& cardFields(const Facts& facts) const;
    // The thread's card with its replies, not yet in the tree.
    CommentRow* cardRow(const Facts& facts) const;
    // Whether the thread is the selected one.
    bool isSelected(const Thread& thread) const;
    // Opens the card's replies, the card in the tree.
    void expandCard(QTreeWidgetItem* card);
    // Opens headers from first on, and their cards with replies.
    void expandHeaders(int first, int count);
    // The selection back on remembered (none without), the count and the
    // filter button brought up to date, the list shown.
    void finishListing(QTreeWidgetItem* remembered, qsizetype shown);
    void onSelectionChanged();
    void updateActionBox();
    // The reply box's text, trimmed, as a reply; the box is emptied.
    void sendReply();
    void rebuildFilterMenu();
    void addFilterSubmenu(const QString& title, const QString& kind, QStringList values);
    // The last of all threads whose root is the selection; null for none.
    // threads keeps them alive for the pointer.
    const Thread* selectedThread(const QList<Thread>& all) const;
    // The places in builtThreads of the passing threads, in display order.
    QList<qsizetype> displayOrder() const;
    // The installed comments changed: the threads are built again.
    void commentsChanged();
    // Only pages' comments changed: while no reply answers a comment on
    // another page, only their threads are built again.
    void pagesChanged(const QList<int>& pages);
    // Builds the threads of the pages changed, in their places among the
    // others'; false, doing nothing, when a reply of the document answers a
    // comment on another page, or did when the threads were built (threads
    // then cross pages).
    bool buildChangedPages() const;
    // Whether a reply of the installed comments answers a comment on another
    // page (or a comment says another page than the one it was installed for).
    bool commentsCrossPages() const;
    // The new threads of one page's comments, each with its facts: those of
    // the thread that read the same among was, else worked out.
    void buildPage(int page, QList<Thread>* threads, QList<Facts>* facts, qsizetype wasFrom,
                   qsizetype wasTo) const;
    QSet<QString>* hiddenSet(const QString& kind);

    // The installed comments.
    CommentPlaces::Document document;
    // The threads of document once built; threadsBuilt is false until then
    // (the last ones stay to lend their facts to the next).
    mutable QList<Thread> builtThreads;
    mutable QList<Facts> builtFacts;
    mutable QDate factsDay;
    mutable bool threadsBuilt = false;
    // Pages whose comments changed since the threads were built, and whether
    // a reply then answered a comment on another page.
    mutable QList<int> changedPages;
    mutable bool threadsCrossPages = true;
    // Date group headers by day.
    mutable QHash<QDate, QString> dayGroups;
    bool documentOpen = false;
    bool listing = false;
    int sortOrder = Page;
    QString searchText;
    QStringMatcher searchMatcher;
    QSet<QString> hiddenTypes;
    QSet<QString> hiddenAuthors;
    QSet<QString> hiddenColors;
    QSet<QString> hiddenStatuses;
    QString selectedName;
    int selectedPage = -1;
    // The panel itself is changing the tree or its selection: no jumps.
    bool rebuilding = false;

    QLineEdit* searchBox = nullptr;
    QToolButton* filterButton = nullptr;
    QToolButton* sortButton = nullptr;
    QToolButton* moreButton = nullptr;
    QMenu* filterMenu = nullptr;
    QLabel* countLabel = nullptr;
    CommentTree* tree = nullptr;
    QWidget* actionBox = nullptr;
    QLineEdit* replyBox = nullptr;
    QToolButton* statusButton = nullptr;
    QPushButton* markButton = nullptr;
    QToolButton* deleteButton = nullptr;
};
