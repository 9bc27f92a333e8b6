// CommentsPanel: the widgets, the tree of cards, the selection and the menus.

#include "CommentsPanel.h"

#include "CommentDisplay.h"
#include "CommentTree.h"
#include "Theme.h"
#include "syntax/PdfDate.h"

#include <QActionGroup>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Joins the parts of a card's title and of its meta line. Reply titles and group headers do
// without it.
const QString panelDot = QStringLiteral("  \u00B7  ");

// For display alone: the filter menu and its hidden set keep the author as it stands in the
// comment, so an empty author stays an empty string there.
QString panelAuthor(const AnnotInfo& comment)
{
    return comment.author.isEmpty() ? QStringLiteral("(no author)") : comment.author;
}

// Tells headers, cards and replies apart; the slots below rely on it before they read a page or a
// name from a row. A row without the role would read as 0, since toInt of an invalid QVariant is
// 0.
int panelKind(const QTreeWidgetItem* item)
{
    return item->data(0, CommentsPanel::KindRole).toInt();
}

} // namespace

// The panel.

CommentsPanel::CommentsPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CommentsPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(4);
    column->addWidget(new QLabel(QStringLiteral("<b>Comments</b>")));

    auto* toolRow = new QWidget;
    buildToolRow(toolRow);
    column->addWidget(toolRow);

    countLabel = new QLabel;
    countLabel->setObjectName(QStringLiteral("Muted"));
    countLabel->setWordWrap(true);
    column->addWidget(countLabel);

    tree = new CommentTree;
    tree->setObjectName(QStringLiteral("commentTree"));
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    // Each card is as tall as its own text. With uniform heights the view would take one row's
    // height for all the rows, and the measuring in CommentTree would be lost.
    tree->setUniformRowHeights(false);
    tree->setRootIsDecorated(false);
    tree->setIndentation(14);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Cards can be tall; scrolling by item would jump a whole card at a time.
    tree->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    tree->setFrameShape(QFrame::NoFrame);
    connect(tree, &QTreeWidget::itemSelectionChanged, this, &CommentsPanel::onSelectionChanged);
    // A reply passes its own page and name here, so that the reply itself is edited. Selecting a
    // reply is different: onSelectionChanged takes the card above it.
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (panelKind(item) != HeaderRow) {
            emit editRequested(item->data(0, PageRole).toInt(), item->data(0, NameRole).toString());
        }
    });
    column->addWidget(tree, 1);

    actionBox = buildActionBox();
    column->addWidget(actionBox);

    // The side area may be narrower than the rows of controls: showing the
    // panel widens it, and the user may narrow it again. The panel then gives
    // way rather than widen the side area, and the window, for every panel.
    setMinimumWidth(1);

    // Comes after buildActionBox because it uses actionBox, markButton and statusButton without
    // checking them.
    updateActionBox();
    rebuild();
}

// The button has no parent until the caller adds it to a layout. With InstantPopup a press opens
// the menu at once, so the caller has to set a menu for the button to do anything.
QToolButton* CommentsPanel::makeToolButton(const QString& iconName, const QString& toolTip)
{
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setIcon(Theme::icon(iconName));
    button->setToolTip(toolTip);
    return button;
}

// Fills the row with the search box and three menu buttons. The sort and more menus are built once
// here, while the filter menu stays empty until it is about to open.
void CommentsPanel::buildToolRow(QWidget* rowWidget)
{
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);

    searchBox = new QLineEdit;
    searchBox->setObjectName(QStringLiteral("commentSearch"));
    searchBox->setPlaceholderText(QStringLiteral("Search comments"));
    searchBox->setClearButtonEnabled(true);
    // Runs for typing and for setSearchText alike. Blanks around the text are dropped, and the
    // matcher is made anew from the trimmed text before rebuild, so the two stay in step.
    connect(searchBox, &QLineEdit::textChanged, this, [this](const QString& text) {
        searchText = text.trimmed();
        searchMatcher = QStringMatcher(searchText, Qt::CaseInsensitive);
        rebuild();
    });
    row->addWidget(searchBox, 1);

    filterButton = makeToolButton(QStringLiteral("filter"), QStringLiteral("Filter comments"));
    filterButton->setObjectName(QStringLiteral("commentFilter"));
    filterMenu = new QMenu(filterButton);
    // Filled again at each opening, because the types, authors, colors and statuses it offers come
    // from the comments held at that moment.
    connect(filterMenu, &QMenu::aboutToShow, this, &CommentsPanel::rebuildFilterMenu);
    filterButton->setMenu(filterMenu);
    row->addWidget(filterButton);

    sortButton = makeToolButton(QStringLiteral("sort"), QStringLiteral("Sort comments"));
    sortButton->setObjectName(QStringLiteral("commentSort"));
    auto* sortMenu = new QMenu(sortButton);
    auto* sortGroup = new QActionGroup(sortMenu);
    sortGroup->setExclusive(true);
    // Indexed by the sort key, so the names must stand in the same order as the enumerators from
    // Page to Color, with Page being 0. A new key needs its name here, or the loop reads the wrong
    // entry.
    const char* const sortNames[] = {"Page", "Author", "Date", "Type", "Color"};
    for (int key = Page; key <= Color; ++key) {
        QAction* entry = sortMenu->addAction(QStringLiteral("Sort by ") + QLatin1String(sortNames[key]));
        entry->setCheckable(true);
        entry->setChecked(key == Page);
        sortGroup->addAction(entry);
        connect(entry, &QAction::triggered, this, [this, key] {
            sortOrder = key;
            rebuild();
        });
    }
    sortButton->setMenu(sortMenu);
    row->addWidget(sortButton);

    moreButton = makeToolButton(QStringLiteral("more"), QStringLiteral("More options"));
    moreButton->setObjectName(QStringLiteral("commentMore"));
    auto* more = new QMenu(moreButton);
    connect(more->addAction(QStringLiteral("Import comments…")), &QAction::triggered, this,
            &CommentsPanel::importRequested);
    // The first argument chooses XFDF (true) or FDF (false), the second limits the export to the
    // selected comments. "Export selected" therefore sends true, true: selected comments, as XFDF.
    connect(more->addAction(QStringLiteral("Export all to data file (XFDF)…")), &QAction::triggered, this,
            [this] { emit exportRequested(true, false); });
    connect(more->addAction(QStringLiteral("Export all to data file (FDF)…")), &QAction::triggered, this,
            [this] { emit exportRequested(false, false); });
    connect(more->addAction(QStringLiteral("Export selected to data file…")), &QAction::triggered, this,
            [this] { emit exportRequested(true, true); });
    more->addSeparator();
    connect(more->addAction(QStringLiteral("Summarize comments…")), &QAction::triggered, this,
            &CommentsPanel::summarizeRequested);
    connect(more->addAction(QStringLiteral("Print with comments summary…")), &QAction::triggered, this,
            &CommentsPanel::printRequested);
    more->addSeparator();
    connect(more->addAction(QStringLiteral("Expand all")), &QAction::triggered, this, [this] { tree->expandAll(); });
    connect(more->addAction(QStringLiteral("Collapse replies")), &QAction::triggered, this, [this] {
        // Collapses the cards and not the headers above them, so every group that was open still
        // shows its cards and just the replies fold away.
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* header = tree->topLevelItem(i);
            for (int j = 0; j < header->childCount(); ++j) {
                header->child(j)->setExpanded(false);
            }
        }
    });
    moreButton->setMenu(more);
    row->addWidget(moreButton);
}

// Builds the reply, status, mark and delete controls. They act on the comment in selectedPage and
// selectedName, not on the tree's rows, and updateActionBox enables or disables the box as a
// whole.
QWidget* CommentsPanel::buildActionBox()
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("commentActions"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);

    auto* replyRow = new QHBoxLayout;
    replyBox = new QLineEdit;
    replyBox->setObjectName(QStringLiteral("commentReply"));
    replyBox->setPlaceholderText(QStringLiteral("Add a reply…"));
    connect(replyBox, &QLineEdit::returnPressed, this, &CommentsPanel::sendReply);
    replyRow->addWidget(replyBox, 1);
    auto* replyButton = new QPushButton(QStringLiteral("Reply"));
    replyButton->setObjectName(QStringLiteral("commentReplyButton"));
    connect(replyButton, &QPushButton::clicked, this, &CommentsPanel::sendReply);
    replyRow->addWidget(replyButton);
    column->addLayout(replyRow);

    auto* statusRow = new QHBoxLayout;
    statusButton = new QToolButton;
    statusButton->setObjectName(QStringLiteral("commentStatus"));
    statusButton->setText(QStringLiteral("Set status"));
    statusButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    statusButton->setPopupMode(QToolButton::InstantPopup);
    auto* statusMenu = new QMenu(statusButton);
    for (const char* state : {"None", "Accepted", "Cancelled", "Completed", "Rejected"}) {
        // Made anew for each state and captured by value, so each entry keeps its own text. The
        // same text is both the label and the state that setStatus sends.
        const QString text = QLatin1String(state);
        connect(statusMenu->addAction(text), &QAction::triggered, this, [this, text] { setStatus(text); });
    }
    statusButton->setMenu(statusMenu);
    statusRow->addWidget(statusButton);
    markButton = new QPushButton(QStringLiteral("Mark"));
    markButton->setObjectName(QStringLiteral("commentMark"));
    markButton->setCheckable(true);
    markButton->setToolTip(QStringLiteral("Add or remove a check mark (for your own tracking)"));
    // Connected to clicked and not to toggled: updateActionBox calls setChecked, which emits
    // toggled, and that would ask for another change of the mark.
    connect(markButton, &QPushButton::clicked, this, [this] {
        toggleMark();
        // The check follows the comments, not the click: it changes once the
        // window has added the mark and installed the page again.
        updateActionBox();
    });
    statusRow->addWidget(markButton);
    statusRow->addStretch(1);
    deleteButton = new QToolButton;
    deleteButton->setObjectName(QStringLiteral("commentDelete"));
    deleteButton->setAutoRaise(true);
    deleteButton->setIcon(Theme::icon(QStringLiteral("close")));
    deleteButton->setToolTip(QStringLiteral("Delete the comment (Delete)"));
    connect(deleteButton, &QToolButton::clicked, this, [this] {
        if (!selectedName.isEmpty()) {
            emit deleteRequested(selectedPage, selectedName);
        }
    });
    statusRow->addWidget(deleteButton);
    column->addLayout(statusRow);
    return box;
}

// Installing and choosing what is listed.

void CommentsPanel::setComments(const QMap<int, QList<AnnotInfo>>& byPage)
{
    // Ends the state that setListing began, now that the whole document's comments are in. The
    // document is replaced before commentsChanged and refresh run, so that both work from the new
    // comments.
    listing = false;
    document = CommentPlaces::flatten(byPage);
    commentsChanged();
    refresh();
}

void CommentsPanel::setPageComments(int page, const QList<AnnotInfo>& list)
{
    // An empty list is left out of the map, but the page is still named in the call below. Its
    // value is then an empty list, which replaces the comments the page had.
    QMap<int, QList<AnnotInfo>> byPage;
    if (!list.isEmpty()) {
        byPage.insert(page, list);
    }
    setPagesComments({page}, byPage);
}

void CommentsPanel::setPagesComments(const QList<int>& pages, const QMap<int, QList<AnnotInfo>>& byPage)
{
    // The pages list decides what is replaced: a page in it but absent from byPage gets an empty
    // list, and a page in byPage but not in the list is ignored.
    for (int page : pages) {
        CommentPlaces::replacePage(&document, page, byPage.value(page));
    }
    pagesChanged(pages);
    refresh();
}

void CommentsPanel::setDocumentOpen(bool open)
{
    documentOpen = open;
    if (!open) {
        document = {};
        commentsChanged();
        listing = false;
    }
    // Dropped on opening as well as on closing, since a page and name chosen in one document mean
    // nothing in the next. An empty name is what the other methods take as "nothing selected".
    selectedName.clear();
    selectedPage = -1;
    rebuild();
}

void CommentsPanel::setListing()
{
    // Stays set until setComments brings the comments or the document is closed; setPagesComments
    // leaves it as it is.
    listing = true;
    rebuild();
}

// Gives the set itself, so that setFilter can change it in place, or null for an unknown kind. The
// four kinds are the strings rebuildFilterMenu hands to addFilterSubmenu.
QSet<QString>* CommentsPanel::hiddenSet(const QString& kind)
{
    if (kind == QLatin1String("type")) {
        return &hiddenTypes;
    }
    if (kind == QLatin1String("author")) {
        return &hiddenAuthors;
    }
    if (kind == QLatin1String("color")) {
        return &hiddenColors;
    }
    if (kind == QLatin1String("status")) {
        return &hiddenStatuses;
    }
    return nullptr;
}

// The sets hold what is hidden, not what is shown, so a value that turns up later is shown until
// someone hides it. An unknown kind returns false and changes nothing.
bool CommentsPanel::setFilter(const QString& kind, const QString& value, bool shown)
{
    QSet<QString>* hidden = hiddenSet(kind);
    if (!hidden) {
        return false;
    }
    QString compared = value;
    if (kind == QLatin1String("color")) {
        // Brings a color to the form the filter menu uses, so that "red" and "#ff0000", which
        // parse to the same color, reach the same entry of the set. Text that is no color is kept
        // as given.
        const QColor color(value);
        if (color.isValid()) {
            compared = CommentDisplay::commentColorName(color);
        }
    }
    if (shown) {
        hidden->remove(compared);
    } else {
        hidden->insert(compared);
    }
    rebuild();
    return true;
}

// Empties the sets directly instead of going through setFilter, which would rebuild the tree for
// every value. The search text and the sort order stay.
void CommentsPanel::clearFilters()
{
    hiddenTypes.clear();
    hiddenAuthors.clear();
    hiddenColors.clear();
    hiddenStatuses.clear();
    rebuild();
}

void CommentsPanel::setSortOrder(int key)
{
    sortOrder = key;
    rebuild();
}

void CommentsPanel::setSearchText(const QString& text)
{
    // Goes through the box, whose textChanged handler trims the text, sets the matcher and
    // rebuilds. Setting the text the box already has emits no signal, so nothing is rebuilt then.
    searchBox->setText(text);
}

// Turns a thread into the fields its rows show. The type, pageGroup and modified members of facts
// must be filled in beforehand, as they are read here and in dateFacts. An accepted, marked
// comment with two replies gets the meta line "Status: Accepted  ·  ✓ Marked  ·  2 replies".
void CommentsPanel::cardFacts(const Thread& thread, Facts* facts)
{
    const AnnotInfo& root = thread.root;
    QStringList meta;
    if (!thread.status.isEmpty()) {
        meta.append(QStringLiteral("Status: ") + thread.status);
    }
    if (thread.marked) {
        meta.append(QStringLiteral("\u2713 Marked"));
    }
    if (!thread.replies.isEmpty()) {
        // The ending follows the count: 1 gives "1 reply", 3 gives "3 replies".
        meta.append(QStringLiteral("%1 repl%2").arg(thread.replies.size()).arg(thread.replies.size() == 1 ? "y" : "ies"));
    }
    CommentRow::Fields& card = facts->card;
    card.kind = CardRow;
    card.text = facts->type + QLatin1Char(' ') + root.contents;
    card.page = root.page;
    card.name = root.name;
    card.title = facts->type + panelDot + panelAuthor(root);
    card.contents = root.contents;
    card.meta = meta.join(panelDot);
    card.color = root.color;
    // Prepended after card.meta was joined, so the page group appears in pagedCard's meta line and
    // not in card's.
    meta.prepend(facts->pageGroup);
    facts->pagedCard = card;
    facts->pagedCard.meta = meta.join(panelDot);
    // Facts may be filled a second time; without this the replies would be listed twice.
    facts->replies.clear();
    for (const AnnotInfo& reply : thread.replies) {
        CommentRow::Fields answer;
        answer.kind = ReplyRow;
        answer.text = QStringLiteral("Reply ") + reply.contents;
        answer.page = reply.page;
        answer.name = reply.name;
        answer.title = panelAuthor(reply) + QStringLiteral(" replied");
        answer.contents = reply.contents;
        facts->replies.append(answer);
    }
    // Has to follow the loop, since dateFacts writes into the replies just appended.
    dateFacts(thread, facts);
}

// Sets nothing but the date texts, so it can be run again without building the other fields anew.
// Replies are matched by position: facts must come from the same thread, with its replies in the
// same order. If the two lists differ in length, the loop stops at the shorter one.
void CommentsPanel::dateFacts(const Thread& thread, Facts* facts)
{
    facts->card.date = CommentDisplay::commentDateText(facts->modified);
    for (qsizetype i = 0; i < facts->replies.size() && i < thread.replies.size(); ++i) {
        facts->replies[i].date = CommentDisplay::commentDateText(PdfDate::parse(thread.replies.at(i).modified));
    }
}

// Writes the tree out as text, in the order it stands: headers in brackets, cards indented by two
// spaces, replies by four. It walks the items and not the visible rows, so collapsed rows are
// included.
QStringList CommentsPanel::lines() const
{
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* header = tree->topLevelItem(i);
        out.append(QLatin1Char('[') + header->text(0) + QLatin1Char(']'));
        for (int j = 0; j < header->childCount(); ++j) {
            const QTreeWidgetItem* card = header->child(j);
            // Cards are cut to 40 characters and line breaks become spaces, which keeps each card
            // on one line. The contents of replies are given in full.
            QString contents = card->data(0, ContentsRole).toString().left(40);
            contents.replace(QLatin1Char('\n'), QLatin1Char(' '));
            out.append(QStringLiteral("  ") + card->data(0, TitleRole).toString() + QStringLiteral(" | ") + contents +
                       QStringLiteral(" | ") + card->data(0, MetaRole).toString());
            for (int k = 0; k < card->childCount(); ++k) {
                const QTreeWidgetItem* reply = card->child(k);
                out.append(QStringLiteral("    ") + reply->data(0, TitleRole).toString() + QStringLiteral(": ") +
                           reply->data(0, ContentsRole).toString());
            }
        }
    }
    return out;
}

// The selection and what acts on it.

void CommentsPanel::onSelectionChanged()
{
    QTreeWidgetItem* item = tree->currentItem();
    // With several rows selected, the current one counts. The current row can itself be
    // unselected, by a Ctrl-click for instance, hence the check. A header, or no selection, leaves
    // selectedPage and selectedName as they were.
    if (item && item->isSelected() && panelKind(item) != HeaderRow) {
        // A reply stands for its thread: replying, setting a status, marking and deleting then act
        // on the card it belongs to.
        const QTreeWidgetItem* card = panelKind(item) == ReplyRow ? item->parent() : item;
        selectedPage = card->data(0, PageRole).toInt();
        selectedName = card->data(0, NameRole).toString();
        // The flag is up while code, not the user, changes the selection; the view must not jump
        // then.
        if (!rebuilding) {
            emit jumpTo(selectedPage, selectedName);
        }
    }
    // A rebuild or a selection by the window updates the box once it is done.
    if (!rebuilding) {
        updateActionBox();
    }
}

// The result points into all, so the caller has to keep that list in a variable for as long as it
// uses the thread. Null when nothing is selected or the comment is no longer among the threads.
const CommentsPanel::Thread* CommentsPanel::selectedThread(const QList<Thread>& all) const
{
    if (selectedName.isEmpty()) {
        return nullptr;
    }
    // Searches from the end, so if two threads share a page and a name the later one is taken. The
    // page is compared too, as the same name may occur on another page.
    const auto last = std::find_if(all.crbegin(), all.crend(), [this](const Thread& thread) {
        return thread.root.page == selectedPage && thread.root.name == selectedName;
    });
    return last == all.crend() ? nullptr : &*last;
}

void CommentsPanel::updateActionBox()
{
    actionBox->setEnabled(!selectedName.isEmpty());
    // The threads are not gathered when nothing is selected. The list is held in a local because
    // thread points into it.
    const QList<Thread> all = selectedName.isEmpty() ? QList<Thread>() : threads();
    const Thread* thread = selectedThread(all);
    markButton->setChecked(thread && thread->marked);
    statusButton->setText(thread && !thread->status.isEmpty() ? QStringLiteral("Status: ") + thread->status
                                                              : QStringLiteral("Set status"));
}

void CommentsPanel::selectComment(int page, const QString& name)
{
    // setCurrentItem runs onSelectionChanged at once. The flag keeps that from emitting jumpTo and
    // from updating the box, which is done a single time at the end. If no card matches, the
    // selection stays as it was.
    rebuilding = true;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* header = tree->topLevelItem(i);
        for (int j = 0; j < header->childCount(); ++j) {
            QTreeWidgetItem* card = header->child(j);
            if (card->data(0, PageRole).toInt() == page && card->data(0, NameRole).toString() == name) {
                tree->setCurrentItem(card, 0, QItemSelectionModel::ClearAndSelect);
                tree->scrollTo(tree->indexFromItem(card), QAbstractItemView::EnsureVisible);
                // Set here as well as in onSelectionChanged, which does not run when the card was
                // already the selected one.
                selectedPage = page;
                selectedName = name;
            }
        }
    }
    rebuilding = false;
    updateActionBox();
}

// Counts cards from 1 across all headers, leaving out replies. With headers of 3 and 2 cards, n =
// 4 skips the first header (counted becomes 3) and takes child 4 - 3 - 1 = 0 of the second. Zero,
// a negative n or one past the last card returns false and leaves the selection alone.
bool CommentsPanel::selectCommentAt(int n)
{
    int counted = 0;
    for (int i = 0; i < tree->topLevelItemCount() && n > 0; ++i) {
        QTreeWidgetItem* header = tree->topLevelItem(i);
        if (counted + header->childCount() < n) {
            counted += header->childCount();
            continue;
        }
        QTreeWidgetItem* card = header->child(n - counted - 1);
        // Clearing first makes the selection change even if this card was already selected, so
        // onSelectionChanged runs. The rebuilding flag is not raised here, so jumpTo follows as it
        // would after a click.
        tree->clearSelection();
        tree->setCurrentItem(card);
        card->setSelected(true);
        return true;
    }
    return false;
}

QString CommentsPanel::selectedComment(int* page) const
{
    // Callers that want just the name may pass null.
    if (page) {
        *page = selectedPage;
    }
    return selectedName;
}

// Reads the tree's own selection, which may hold many rows, unlike selectedName, which holds one.
// Headers and replies in the selection are passed over.
QStringList CommentsPanel::selectedNames() const
{
    QStringList names;
    const QList<QTreeWidgetItem*> items = tree->selectedItems();
    for (const QTreeWidgetItem* item : items) {
        if (panelKind(item) == CardRow) {
            names.append(item->data(0, NameRole).toString());
        }
    }
    return names;
}

void CommentsPanel::reply(const QString& text)
{
    if (!selectedName.isEmpty() && !text.isEmpty()) {
        emit replyRequested(selectedPage, selectedName, text);
    }
}

void CommentsPanel::sendReply()
{
    // Trimmed here because reply refuses empty text but not blanks: a box holding nothing but
    // spaces sends nothing.
    reply(replyBox->text().trimmed());
    replyBox->clear();
}

void CommentsPanel::setStatus(const QString& state)
{
    if (!selectedName.isEmpty()) {
        // "Review" is the PDF state model that the states in the status menu belong to; check
        // marks go under the model "Marked" in toggleMark.
        emit statusRequested(selectedPage, selectedName, state, QStringLiteral("Review"));
    }
}

void CommentsPanel::toggleMark()
{
    if (selectedName.isEmpty()) {
        return;
    }
    // The present mark is read from the comments and not from markButton, which has already
    // flipped its check by the time clicked is emitted. A thread that is not found counts as
    // unmarked, so "Marked" is requested.
    const QList<Thread> all = threads();
    const Thread* thread = selectedThread(all);
    emit statusRequested(selectedPage, selectedName,
                         thread && thread->marked ? QStringLiteral("Unmarked") : QStringLiteral("Marked"),
                         QStringLiteral("Marked"));
}

// The filter menu.

void CommentsPanel::rebuildFilterMenu()
{
    filterMenu->clear();
    const QList<Thread> all = threads();
    QAction* showAll = filterMenu->addAction(QStringLiteral("Show all comments"));
    // Offered as soon as anything is hidden, even a value that no comment has any longer. Such a
    // value has no entry in the submenus, so this is how the user can clear it.
    showAll->setEnabled(!hiddenTypes.isEmpty() || !hiddenAuthors.isEmpty() || !hiddenColors.isEmpty() ||
                        !hiddenStatuses.isEmpty());
    connect(showAll, &QAction::triggered, this, &CommentsPanel::clearFilters);
    filterMenu->addSeparator();
    QSet<QString> types;
    QSet<QString> authors;
    QSet<QString> colors;
    QSet<QString> statuses;
    // Sets gather each value once. Colors go through commentColorName, the form setFilter stores,
    // so that the ticks can be looked up.
    for (const Thread& thread : all) {
        types.insert(CommentDisplay::commentTypeName(thread.root));
        authors.insert(thread.root.author);
        colors.insert(CommentDisplay::commentColorName(thread.root.color));
        statuses.insert(CommentDisplay::commentStatusText(thread.status));
    }
    addFilterSubmenu(QStringLiteral("Type"), QStringLiteral("type"), types.values());
    addFilterSubmenu(QStringLiteral("Reviewer"), QStringLiteral("author"), authors.values());
    addFilterSubmenu(QStringLiteral("Color"), QStringLiteral("color"), colors.values());
    addFilterSubmenu(QStringLiteral("Status"), QStringLiteral("status"), statuses.values());
}

// The kind must be one that hiddenSet knows, because its result is used without a check for null.
void CommentsPanel::addFilterSubmenu(const QString& title, const QString& kind, QStringList values)
{
    QMenu* submenu = filterMenu->addMenu(title);
    values.removeDuplicates();
    // The values come from a set, in no fixed order. Comparing in lower case puts "anna" before
    // "Bob"; names that differ just in case still get an entry each.
    std::sort(values.begin(), values.end(),
              [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    const QSet<QString>* hidden = hiddenSet(kind);
    for (const QString& value : std::as_const(values)) {
        // "(none)" is a label; the empty value itself is what is looked up and passed to
        // setFilter.
        QAction* entry = submenu->addAction(value.isEmpty() ? QStringLiteral("(none)") : value);
        entry->setCheckable(true);
        entry->setChecked(!hidden->contains(value));
        if (kind == QLatin1String("color")) {
            const QColor color(value);
            if (color.isValid()) {
                QPixmap swatch(14, 14);
                swatch.fill(color);
                entry->setIcon(QIcon(swatch));
            }
        }
        // Connected after setChecked: the other way round, the first tick would emit toggled and
        // rebuild the tree for each shown value while the menu is still being filled. A tick means
        // shown, as setFilter expects.
        connect(entry, &QAction::toggled, this, [this, kind, value](bool checked) { setFilter(kind, value, checked); });
    }
    submenu->setEnabled(!values.isEmpty());
}
