// CommentsPanel: comments into threads, the filters and the search, the display order and the groups.

#include "CommentsPanel.h"

#include "CommentDisplay.h"
#include "CommentPlaces.h"
#include "ReplyLoops.h"
#include "syntax/PdfDate.h"

#include <QHash>
#include <QLocale>

#include <algorithm>
#include <vector>

namespace {

// How many links a reply's chain may pass through on its way to its root.
constexpr int threadsChainLimit = 50;
// Keys of the Date order count down from this many milliseconds.
constexpr qint64 threadsNewestMs = 9999999999999LL;

constexpr int threadsHiddenFlag = 2;

// How many threads of the last build are tried for each new one: the
// thread where the last match left off and the one after it, which is the
// same thread when the one before it went.
constexpr qsizetype threadsLookAhead = 2;

// When a reply was made: its creation date, else its modification date.
QDateTime threadsReplyTime(const AnnotInfo& reply)
{
    return PdfDate::parse(reply.creationDate.isEmpty() ? reply.modified : reply.creationDate);
}

// The threads of the document's comments (list, pages ascending), appended
// to out. A reply joins its root wherever the two are: keyed holds list with
// every name and target made a place of the document (CommentPlaces).
void threadsOfDocument(const QList<AnnotInfo>& list, const QList<AnnotInfo>& keyed, QList<CommentsPanel::Thread>* out)
{
    QHash<QString, qsizetype> roots; // root place -> index in out
    QHash<QString, qsizetype> links; // place -> first comment there that answers another
    struct Candidate
    {
        qsizetype index;
        QDateTime time;
    };
    std::vector<Candidate> candidates;
    roots.reserve(list.size());
    out->reserve(out->size() + list.size());
    const QSet<qsizetype> loops = ReplyLoops::roots(keyed);
    for (qsizetype i = 0; i < list.size(); ++i) {
        const AnnotInfo& comment = keyed.at(i);
        // A ring of replies is shown from its first member, hidden or not:
        // nothing else would show it.
        if (comment.inReplyTo.isEmpty() || loops.contains(i)) {
            if ((comment.flags & threadsHiddenFlag) == 0 || loops.contains(i)) {
                roots.insert(comment.name, out->size());
                out->append(CommentsPanel::Thread{list.at(i), {}, {}, false});
            }
            continue;
        }
        if (!links.contains(comment.name)) {
            links.insert(comment.name, i);
        }
        // A comment joined to its parent is part of it, not an answer.
        if (comment.replyType != QLatin1String("Group")) {
            candidates.push_back({i, threadsReplyTime(comment)});
        }
    }
    // Oldest first; unreadable times before all others, in list order.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return b.time.isValid() && (!a.time.isValid() || a.time < b.time);
    });
    for (const Candidate& candidate : candidates) {
        QString key = keyed.at(candidate.index).inReplyTo;
        for (int step = 0; step < threadsChainLimit && !roots.contains(key); ++step) {
            const auto link = links.constFind(key);
            if (link == links.constEnd()) {
                break;
            }
            key = keyed.at(*link).inReplyTo;
        }
        const auto root = roots.constFind(key);
        if (root == roots.constEnd()) {
            continue; // no root in the document, a Hidden one, or a chain too long
        }
        const AnnotInfo& reply = list.at(candidate.index);
        CommentsPanel::Thread& thread = (*out)[*root];
        if (reply.state.isEmpty()) {
            thread.replies.append(reply);
        } else if (reply.stateModel.compare(QLatin1String("Marked"), Qt::CaseInsensitive) == 0) {
            thread.marked = reply.state == QLatin1String("Marked");
        } else {
            thread.status = reply.state == QLatin1String("None") ? QString() : reply.state;
        }
    }
}

bool threadsFound(const QString& text, const QStringMatcher& search)
{
    return search.indexIn(text) >= 0;
}

} // namespace

QList<CommentsPanel::Thread> CommentsPanel::threads() const
{
    buildThreads();
    return builtThreads;
}

void CommentsPanel::buildThreads() const
{
    // A time of today reads as a time, of other days as a date.
    const QDate today = QDate::currentDate();
    if (threadsBuilt && !changedPages.isEmpty() && today == factsDay && !buildChangedPages()) {
        threadsBuilt = false;
    }
    changedPages.clear();
    if (!threadsBuilt) {
        QList<Thread> threads;
        threadsOfDocument(document.comments, document.placed, &threads);
        if (today != factsDay) {
            // The last facts' dates read as on another day.
            builtThreads.clear();
            builtFacts.clear();
            factsDay = today;
        }
        // Both lists go by pages ascending, roots in list order: a thread
        // that reads the same is found where the last one was, a step or two
        // on past threads that went.
        QList<Facts> facts;
        facts.reserve(threads.size());
        qsizetype last = 0;
        for (const Thread& thread : std::as_const(threads)) {
            while (last < builtThreads.size() && builtThreads.at(last).root.page < thread.root.page) {
                ++last;
            }
            const qsizetype end = std::min(last + threadsLookAhead, builtThreads.size());
            qsizetype same = last;
            while (same < end && !sameFacts(builtThreads.at(same), thread)) {
                ++same;
            }
            if (same < end) {
                facts.append(std::move(builtFacts[same]));
                last = same + 1;
            } else {
                facts.append(factsOf(thread));
            }
        }
        builtThreads = std::move(threads);
        builtFacts = std::move(facts);
        threadsBuilt = true;
        threadsCrossPages = commentsCrossPages();
    }
    if (today != factsDay) {
        for (qsizetype i = 0; i < builtThreads.size(); ++i) {
            dateFacts(builtThreads.at(i), &builtFacts[i]);
        }
        factsDay = today;
    }
}

void CommentsPanel::commentsChanged()
{
    threadsBuilt = false;
    changedPages.clear();
}

void CommentsPanel::pagesChanged(const QList<int>& pages)
{
    if (threadsBuilt) {
        changedPages.append(pages);
    }
}

bool CommentsPanel::commentsCrossPages() const
{
    for (qsizetype i = 0; i < document.comments.size(); ++i) {
        const AnnotInfo& comment = document.comments.at(i);
        const int page = document.pages.at(i);
        if (comment.page != page || (comment.inReplyToPage >= 0 && comment.inReplyToPage != page)) {
            return true;
        }
    }
    return false;
}

bool CommentsPanel::buildChangedPages() const
{
    // Each page's threads are then its own comments' alone, in page order,
    // before the change and after it.
    if (threadsCrossPages || commentsCrossPages()) {
        return false;
    }
    std::sort(changedPages.begin(), changedPages.end());
    changedPages.erase(std::unique(changedPages.begin(), changedPages.end()), changedPages.end());
    for (const int page : std::as_const(changedPages)) {
        const auto byPage = [](const Thread& thread, int p) { return thread.root.page < p; };
        const qsizetype from = std::lower_bound(builtThreads.cbegin(), builtThreads.cend(), page, byPage) -
                               builtThreads.cbegin();
        qsizetype to = from;
        while (to < builtThreads.size() && builtThreads.at(to).root.page == page) {
            ++to;
        }
        QList<Thread> threads;
        QList<Facts> facts;
        buildPage(page, &threads, &facts, from, to);
        CommentPlaces::splice(builtThreads, from, to - from, std::move(threads));
        CommentPlaces::splice(builtFacts, from, to - from, std::move(facts));
    }
    return true;
}

void CommentsPanel::buildPage(int page, QList<Thread>* threads, QList<Facts>* facts, qsizetype wasFrom,
                              qsizetype wasTo) const
{
    const qsizetype first =
        std::lower_bound(document.pages.cbegin(), document.pages.cend(), page) - document.pages.cbegin();
    qsizetype last = first;
    while (last < document.pages.size() && document.pages.at(last) == page) {
        ++last;
    }
    threadsOfDocument(document.comments.mid(first, last - first), document.placed.mid(first, last - first), threads);
    // The threads that stay are found in order, as a full build finds them.
    qsizetype was = wasFrom;
    for (const Thread& thread : std::as_const(*threads)) {
        const qsizetype end = std::min(was + threadsLookAhead, wasTo);
        qsizetype same = was;
        while (same < end && !sameFacts(builtThreads.at(same), thread)) {
            ++same;
        }
        if (same < end) {
            facts->append(std::move(builtFacts[same]));
            was = same + 1;
        } else {
            facts->append(factsOf(thread));
        }
    }
}

bool CommentsPanel::sameFacts(const Thread& a, const Thread& b)
{
    const auto same = [](const AnnotInfo& x, const AnnotInfo& y) {
        return x.page == y.page && x.name == y.name && x.author == y.author && x.contents == y.contents &&
               x.modified == y.modified;
    };
    const auto sameRoot = [&same](const AnnotInfo& x, const AnnotInfo& y) {
        return same(x, y) && x.subtype == y.subtype && x.subject == y.subject && x.color == y.color;
    };
    return a.status == b.status && a.marked == b.marked && sameRoot(a.root, b.root) &&
           std::equal(a.replies.cbegin(), a.replies.cend(), b.replies.cbegin(), b.replies.cend(), same);
}

CommentsPanel::Facts CommentsPanel::factsOf(const Thread& thread)
{
    const AnnotInfo& root = thread.root;
    Facts facts;
    facts.type = CommentDisplay::commentTypeName(root);
    facts.colorName = CommentDisplay::commentColorName(root.color);
    facts.statusText = CommentDisplay::commentStatusText(thread.status);
    facts.typeLower = facts.type.toLower();
    facts.authorLower = root.author.toLower();
    facts.modified = PdfDate::parse(root.modified);
    if (facts.modified.isValid()) {
        facts.day = facts.modified.toLocalTime().date();
    }
    facts.pageKey = QStringLiteral("%1").arg(root.page, 6, 10, QLatin1Char('0'));
    facts.pageGroup = QStringLiteral("Page %1").arg(root.page + 1);
    // Dates before 1970 and after the year 2286 are brought to the ends of
    // the range, so that every key has 13 digits and compares as text.
    const qint64 ms =
        facts.modified.isValid() ? std::clamp(facts.modified.toMSecsSinceEpoch(), qint64(0), threadsNewestMs) : 0;
    facts.dateKey = QStringLiteral("%1").arg(threadsNewestMs - ms, 13, 10, QLatin1Char('0'));
    cardFacts(thread, &facts);
    return facts;
}

bool CommentsPanel::passesFilters(const Thread& thread) const
{
    return passes(thread, factsOf(thread));
}

bool CommentsPanel::passes(const Thread& thread, const Facts& facts) const
{
    const AnnotInfo& root = thread.root;
    if (hiddenTypes.contains(facts.type) || hiddenAuthors.contains(root.author) ||
        hiddenColors.contains(facts.colorName) || hiddenStatuses.contains(facts.statusText)) {
        return false;
    }
    if (searchText.isEmpty()) {
        return true;
    }
    if (threadsFound(root.contents, searchMatcher) || threadsFound(root.author, searchMatcher) ||
        threadsFound(facts.type, searchMatcher)) {
        return true;
    }
    return std::any_of(thread.replies.cbegin(), thread.replies.cend(), [this](const AnnotInfo& reply) {
        return threadsFound(reply.contents, searchMatcher) || threadsFound(reply.author, searchMatcher);
    });
}

QString CommentsPanel::sortKey(const Thread& thread) const
{
    return keyOf(factsOf(thread));
}

QString CommentsPanel::keyOf(const Facts& facts) const
{
    switch (sortOrder) {
    case Page:
        return facts.pageKey;
    case Author:
        return facts.authorLower;
    case Date:
        return facts.dateKey;
    case Type:
        return facts.typeLower;
    case Color:
        return facts.colorName;
    default:
        return {};
    }
}

QString CommentsPanel::groupText(const Thread& thread) const
{
    return groupOf(thread, factsOf(thread));
}

QString CommentsPanel::groupOf(const Thread& thread, const Facts& facts) const
{
    const AnnotInfo& root = thread.root;
    switch (sortOrder) {
    case Page:
        return facts.pageGroup;
    case Author:
        return root.author.isEmpty() ? QStringLiteral("(no author)") : root.author;
    case Date: {
        if (!facts.modified.isValid()) {
            return QStringLiteral("(no date)");
        }
        auto known = dayGroups.constFind(facts.day);
        if (known == dayGroups.cend()) {
            known = dayGroups.insert(facts.day, QLocale::system().toString(facts.day, QLocale::LongFormat));
        }
        return *known;
    }
    case Type:
        return facts.type;
    case Color:
        return facts.colorName;
    default:
        return {};
    }
}

QList<qsizetype> CommentsPanel::displayOrder() const
{
    buildThreads();
    struct Entry
    {
        QString key;
        qsizetype at;
        const AnnotInfo* root;
    };
    std::vector<Entry> kept;
    kept.reserve(size_t(builtThreads.size()));
    for (qsizetype i = 0; i < builtThreads.size(); ++i) {
        const Thread& thread = builtThreads.at(i);
        if (passes(thread, builtFacts.at(i))) {
            kept.push_back({keyOf(builtFacts.at(i)), i, &thread.root});
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) {
        if (const int order = QString::compare(a.key, b.key); order != 0) {
            return order < 0;
        }
        if (a.root->page != b.root->page) {
            return a.root->page < b.root->page;
        }
        return a.root->rect.top() < b.root->rect.top();
    });
    QList<qsizetype> sorted;
    sorted.reserve(qsizetype(kept.size()));
    for (const Entry& entry : kept) {
        sorted.append(entry.at);
    }
    return sorted;
}
