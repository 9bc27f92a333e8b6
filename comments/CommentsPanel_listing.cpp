// CommentsPanel: the tree's rows, made afresh or brought up to date after an install.

#include "CommentsPanel.h"

#include "CommentTree.h"
#include "program/Counted.h"

#include <QAbstractItemModel>
#include <QLabel>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>

namespace {

CommentRow* listingRow(QTreeWidgetItem* item)
{
    return static_cast<CommentRow*>(item);
}

// The places from front on where before and after differ, given how many
// items each has and whether before's i-th is after's j-th: the first that
// differs from the front, and how many match at the back before it.
struct ListingMiddle
{
    qsizetype front = 0;
    qsizetype back = 0;
};

ListingMiddle listingMiddle(qsizetype before, qsizetype after, const std::function<bool(qsizetype, qsizetype)>& same)
{
    ListingMiddle middle;
    while (middle.front < before && middle.front < after && same(middle.front, middle.front)) {
        ++middle.front;
    }
    while (middle.back < before - middle.front && middle.back < after - middle.front &&
           same(before - 1 - middle.back, after - 1 - middle.back)) {
        ++middle.back;
    }
    return middle;
}

} // namespace

QList<CommentsPanel::Group> CommentsPanel::groupsOf(const QList<qsizetype>& shown) const
{
    QList<Group> groups;
    for (const qsizetype at : shown) {
        QString title = groupOf(builtThreads.at(at), builtFacts.at(at));
        if (groups.isEmpty() || groups.constLast().title != title) {
            groups.append(Group{std::move(title), {}});
        }
        groups.last().threads.append(at);
    }
    return groups;
}

bool CommentsPanel::isSelected(const Thread& thread) const
{
    return thread.root.page == selectedPage && thread.root.name == selectedName;
}

CommentRow::Fields CommentsPanel::headerFields(const Group& group) const
{
    CommentRow::Fields caption;
    caption.kind = HeaderRow;
    caption.title = group.title;
    caption.text = QStringLiteral("%1 (%2)").arg(group.title).arg(group.threads.size());
    return caption;
}

const CommentRow::Fields& CommentsPanel::cardFields(const Facts& facts) const
{
    return sortOrder == Page ? facts.card : facts.pagedCard;
}

CommentRow* CommentsPanel::cardRow(const Facts& facts) const
{
    auto* card = new CommentRow(nullptr, cardFields(facts));
    for (const CommentRow::Fields& reply : facts.replies) {
        new CommentRow(card, reply);
    }
    return card;
}

CommentRow* CommentsPanel::headerRow(const Group& group, QTreeWidgetItem** remembered) const
{
    auto* header = new CommentRow(nullptr, headerFields(group));
    header->setFlags(Qt::ItemIsEnabled);
    QList<QTreeWidgetItem*> cards;
    cards.reserve(group.threads.size());
    for (const qsizetype at : group.threads) {
        cards.append(cardRow(builtFacts.at(at)));
        if (isSelected(builtThreads.at(at))) {
            *remembered = cards.constLast();
        }
    }
    header->addChildren(cards);
    return header;
}

void CommentsPanel::rebuild()
{
    rebuilding = true;
    tree->clear();
    const QList<qsizetype> shown = displayOrder();
    // Made outside the tree and added in one go: the tree then takes them in
    // once instead of announcing each card.
    QList<QTreeWidgetItem*> headers;
    QTreeWidgetItem* remembered = nullptr;
    for (const Group& group : groupsOf(shown)) {
        headers.append(headerRow(group, &remembered));
    }
    tree->addTopLevelItems(headers);
    expandHeaders(0, tree->topLevelItemCount());
    finishListing(remembered, shown.size());
}

void CommentsPanel::refresh()
{
    if (tree->topLevelItemCount() == 0) {
        rebuild();
        return;
    }
    rebuilding = true;
    // The selection comes back on its card below. Taken off now, while the
    // tree's layout stands, it costs nothing; left on a row that goes, the
    // tree would move it to the next row and lay out every row to find where
    // the two stand.
    tree->selectionModel()->clear();
    const QList<qsizetype> shown = displayOrder();
    const QList<Group> groups = groupsOf(shown);
    // The groups at the ends whose titles stay keep their headers; those
    // between go, in one step, and the new ones come in one.
    const int had = tree->topLevelItemCount();
    const ListingMiddle middle = listingMiddle(had, groups.size(), [this, &groups](qsizetype i, qsizetype j) {
        return listingRow(tree->topLevelItem(int(i)))->fields().title == groups.at(j).title;
    });
    const int gone = int(had - middle.front - middle.back);
    if (gone > 0) {
        tree->model()->removeRows(int(middle.front), gone);
    }
    QTreeWidgetItem* remembered = nullptr;
    QList<QTreeWidgetItem*> added;
    for (qsizetype g = middle.front; g < groups.size() - middle.back; ++g) {
        added.append(headerRow(groups.at(g), &remembered));
    }
    if (!added.isEmpty()) {
        tree->insertTopLevelItems(int(middle.front), added);
        expandHeaders(int(middle.front), int(added.size()));
    }
    for (qsizetype g = 0; g < groups.size(); ++g) {
        if (g < middle.front || g >= groups.size() - middle.back) {
            refreshGroup(listingRow(tree->topLevelItem(int(g))), groups.at(g), &remembered);
        }
    }
    finishListing(remembered, shown.size());
}

void CommentsPanel::refreshGroup(CommentRow* header, const Group& group, QTreeWidgetItem** remembered)
{
    const int had = header->childCount();
    const qsizetype has = group.threads.size();
    const ListingMiddle middle = listingMiddle(had, has, [this, header, &group](qsizetype i, qsizetype j) {
        const CommentRow::Fields& card = listingRow(header->child(int(i)))->fields();
        const AnnotInfo& root = builtThreads.at(group.threads.at(j)).root;
        return card.page == root.page && card.name == root.name;
    });
    const int gone = int(had - middle.front - middle.back);
    QList<QTreeWidgetItem*> cards;
    for (qsizetype j = middle.front; j < has - middle.back; ++j) {
        cards.append(cardRow(builtFacts.at(group.threads.at(j))));
    }
    if (gone <= 1) {
        // An edit's own change: each row leaves and comes on its own.
        if (gone == 1) {
            delete header->takeChild(int(middle.front));
        }
        header->insertChildren(int(middle.front), cards);
    } else {
        // Rows leaving one by one would each be announced to the tree: all
        // leave in one step, and those kept come back with the new ones.
        QList<QTreeWidgetItem*> all = header->takeChildren();
        qDeleteAll(all.cbegin() + middle.front, all.cend() - middle.back);
        all.erase(all.cbegin() + middle.front, all.cend() - middle.back);
        all.insert(middle.front, cards.size(), nullptr);
        std::copy(cards.cbegin(), cards.cend(), all.begin() + middle.front);
        header->addChildren(all);
        // Every card came in again.
        for (QTreeWidgetItem* card : std::as_const(all)) {
            expandCard(card);
        }
    }
    for (qsizetype j = 0; j < has; ++j) {
        auto* card = listingRow(header->child(int(j)));
        const bool kept = j < middle.front || j >= has - middle.back;
        if (kept) {
            refreshCard(card, builtFacts.at(group.threads.at(j)));
        } else if (gone <= 1) {
            expandCard(card);
        }
        if (isSelected(builtThreads.at(group.threads.at(j)))) {
            *remembered = card;
        }
    }
    CommentRow::Fields caption = headerFields(group);
    if (!(header->fields() == caption)) {
        header->setFields(std::move(caption));
    }
}

void CommentsPanel::refreshCard(CommentRow* card, const Facts& facts)
{
    const CommentRow::Fields& shown = cardFields(facts);
    if (!(card->fields() == shown)) {
        card->setFields(shown);
    }
    if (card->childCount() == facts.replies.size()) {
        for (int k = 0; k < card->childCount(); ++k) {
            auto* reply = listingRow(card->child(k));
            if (!(reply->fields() == facts.replies.at(k))) {
                reply->setFields(facts.replies.at(k));
            }
        }
        return;
    }
    qDeleteAll(card->takeChildren());
    QList<QTreeWidgetItem*> replies;
    for (const CommentRow::Fields& reply : facts.replies) {
        replies.append(new CommentRow(nullptr, reply));
    }
    card->addChildren(replies);
    // A card left without replies is shut, as a fresh listing has it.
    card->setExpanded(!replies.isEmpty());
}

void CommentsPanel::expandCard(QTreeWidgetItem* card)
{
    // Only a card with replies has anything to open.
    if (card->childCount() > 0) {
        card->setExpanded(true);
    }
}

void CommentsPanel::expandHeaders(int first, int count)
{
    // Through the model's indexes: finding an item's row searches its
    // parent's children.
    const QAbstractItemModel* model = tree->model();
    for (int i = first; i < first + count; ++i) {
        const QModelIndex header = model->index(i, 0);
        tree->expand(header);
        const QTreeWidgetItem* headerItem = tree->topLevelItem(i);
        for (int j = 0; j < headerItem->childCount(); ++j) {
            if (headerItem->child(j)->childCount() > 0) {
                tree->expand(model->index(j, 0, header));
            }
        }
    }
}

void CommentsPanel::finishListing(QTreeWidgetItem* remembered, qsizetype shown)
{
    if (remembered) {
        // Whatever keys are down (an undo's Ctrl): the card alone.
        tree->setCurrentItem(remembered, 0, QItemSelectionModel::ClearAndSelect);
        tree->scrollTo(tree->indexFromItem(remembered), QAbstractItemView::EnsureVisible);
    } else {
        tree->selectionModel()->clear();
        selectedName.clear();
        selectedPage = -1;
    }

    const qsizetype total = builtThreads.size();
    if (!documentOpen) {
        countLabel->setText(QStringLiteral("No document open"));
    } else if (total == 0 && listing) {
        countLabel->setText(QStringLiteral("Listing the comments\u2026"));
    } else if (total == 0) {
        countLabel->setText(QStringLiteral("No comments yet. Use the Comment tools to add some."));
    } else if (shown == total) {
        countLabel->setText(Counted::text(total, "comment", "comments"));
    } else {
        countLabel->setText(
            QStringLiteral("%1 of %2 shown").arg(shown).arg(Counted::text(total, "comment", "comments")));
    }
    const bool filtered =
        !hiddenTypes.isEmpty() || !hiddenAuthors.isEmpty() || !hiddenColors.isEmpty() || !hiddenStatuses.isEmpty();
    filterButton->setToolTip(filtered ? QStringLiteral("Filter comments (some are hidden)")
                                      : QStringLiteral("Filter comments"));
    filterButton->setDown(false);
    rebuilding = false;
    updateActionBox();
}
