// CommentSummary: a page's comments into numbered threads, their display order and the scripted options.

#include "CommentSummary.h"

#include "CommentDisplay.h"
#include "CommentPlaces.h"
#include "ReplyLoops.h"
#include "syntax/PdfDate.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// How many links a reply's chain may pass through on its way to its root.
constexpr int summaryChainLimit = 50;
constexpr int summaryHiddenFlag = 2;
// Roots whose tops lie within this many points of each other share a line.
constexpr double summaryLineSlack = 4.0;

// Reading order of two roots: by top unless the tops lie within the slack,
// then by left edge. Not transitive (98, 100 and 102 can each share a line
// with a neighbour but not with each other), so it is applied pair by pair.
bool summaryReadsBefore(const CommentSummary::Thread& a, const CommentSummary::Thread& b)
{
    const double aTop = a.root.rect.top();
    const double bTop = b.root.rect.top();
    if (std::abs(aTop - bTop) > summaryLineSlack) {
        return aTop < bTop;
    }
    return a.root.rect.left() < b.root.rect.left();
}

// A stable insertion sort: each thread moves ahead only past those it reads
// before. std::stable_sort needs a strict weak order, which the reading
// order is not.
void summaryReadingOrder(QList<CommentSummary::Thread>* threads)
{
    for (qsizetype i = 1; i < threads->size(); ++i) {
        for (qsizetype j = i; j > 0 && summaryReadsBefore(threads->at(j), threads->at(j - 1)); --j) {
            threads->swapItemsAt(j, j - 1);
        }
    }
}

// The thread a reply belongs to: its target's chain followed through the
// first comment of each name, up to the limit; -1 when the chain ends at no
// root (a target nowhere, a Hidden root, a chain too long); a ring of
// replies has its root among its members. keyed holds the names and targets
// the chain follows.
qsizetype summaryRootOf(const AnnotInfo& reply, const QList<AnnotInfo>& keyed,
                        const QHash<QString, qsizetype>& roots, const QHash<QString, qsizetype>& firstByName)
{
    QString key = reply.inReplyTo;
    for (int step = 0; step < summaryChainLimit && !roots.contains(key); ++step) {
        const auto link = firstByName.constFind(key);
        if (link == firstByName.constEnd() || keyed.at(*link).inReplyTo.isEmpty()) {
            break;
        }
        key = keyed.at(*link).inReplyTo;
    }
    return roots.value(key, -1);
}

// The threads of list, roots in list order, neither ordered nor numbered:
// keyed is list with the names and targets the threads are built by (the
// same for one page, places of the document for several); the threads hold
// the comments of list. rootIndex, when given, gets each thread's index in
// list.
QList<CommentSummary::Thread> summaryThreadsOf(const QList<AnnotInfo>& list, const QList<AnnotInfo>& keyed,
                                               QList<qsizetype>* rootIndex = nullptr)
{
    QList<CommentSummary::Thread> threads;
    QHash<QString, qsizetype> roots;       // root name -> thread; a later root takes a shared name
    QHash<QString, qsizetype> firstByName; // name -> first comment of the list with it
    struct Candidate
    {
        qsizetype index;
        QDateTime time;
    };
    std::vector<Candidate> candidates;
    // A ring of replies is listed from its first member, as the panel shows it.
    const QSet<qsizetype> loops = ReplyLoops::roots(keyed);
    for (qsizetype i = 0; i < keyed.size(); ++i) {
        const AnnotInfo& comment = keyed.at(i);
        if (!firstByName.contains(comment.name)) {
            firstByName.insert(comment.name, i);
        }
        if (comment.inReplyTo.isEmpty() || loops.contains(i)) {
            if ((comment.flags & summaryHiddenFlag) == 0 || loops.contains(i)) {
                roots.insert(comment.name, threads.size());
                threads.append(CommentSummary::Thread{list.at(i), {}, {}, 0, {}});
                if (rootIndex) {
                    rootIndex->append(i);
                }
            }
        } else if (comment.replyType != QLatin1String("Group")) {
            candidates.push_back({i, PdfDate::parse(comment.modified)});
        }
    }
    // Oldest first; unreadable dates before all others, in list order.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return b.time.isValid() && (!a.time.isValid() || a.time < b.time);
    });
    for (const Candidate& candidate : candidates) {
        const qsizetype root = summaryRootOf(keyed.at(candidate.index), keyed, roots, firstByName);
        if (root < 0) {
            continue;
        }
        const AnnotInfo& reply = list.at(candidate.index);
        CommentSummary::Thread& thread = threads[root];
        if (reply.state.isEmpty()) {
            thread.replies.append(reply);
        } else if (reply.stateModel != QLatin1String("Marked")) {
            thread.status = reply.state == QLatin1String("None") ? QString() : reply.state;
            thread.statusBy = thread.status.isEmpty() ? QString() : reply.author;
        }
    }
    return threads;
}

// One page's threads in reading order, numbered 1..n.
QList<CommentSummary::Thread> summaryNumbered(QList<CommentSummary::Thread> threads)
{
    summaryReadingOrder(&threads);
    for (qsizetype i = 0; i < threads.size(); ++i) {
        threads[i].number = int(i + 1);
    }
    return threads;
}

} // namespace

QList<CommentSummary::Thread> CommentSummary::threadsOfPage(const QList<AnnotInfo>& list)
{
    return summaryNumbered(summaryThreadsOf(list, list));
}

QMap<int, QList<CommentSummary::Thread>> CommentSummary::threadsOfDocument(const QMap<int, QList<AnnotInfo>>& byPage)
{
    const CommentPlaces::Document document = CommentPlaces::flatten(byPage);
    QList<qsizetype> rootIndex;
    const QList<Thread> all = summaryThreadsOf(document.comments, document.placed, &rootIndex);
    QMap<int, QList<Thread>> threads;
    for (qsizetype i = 0; i < all.size(); ++i) {
        threads[document.pages.at(rootIndex.at(i))].append(all.at(i));
    }
    for (QList<Thread>& page : threads) {
        page = summaryNumbered(std::move(page));
    }
    return threads;
}

QString CommentSummary::sortKey(const Options& options, const Thread& thread)
{
    switch (options.sort) {
    case ByAuthor:
        return thread.root.author.toLower();
    case ByDate: {
        const QDateTime when = PdfDate::parse(thread.root.modified);
        return when.isValid() ? when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) : QString();
    }
    case ByType:
        return CommentDisplay::commentTypeName(thread.root).toLower();
    default:
        return {};
    }
}

QList<CommentSummary::Thread> CommentSummary::displayOrder(const Options& options, QList<Thread> threads)
{
    if (options.sort == ByPage) {
        return threads;
    }
    std::vector<std::pair<QString, Thread>> keyed;
    keyed.reserve(size_t(threads.size()));
    for (Thread& thread : threads) {
        keyed.emplace_back(sortKey(options, thread), std::move(thread));
    }
    // QString's operator< compares UTF-16 code units, case-sensitively.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<Thread> ordered;
    ordered.reserve(qsizetype(keyed.size()));
    for (auto& entry : keyed) {
        ordered.append(std::move(entry.second));
    }
    return ordered;
}

CommentSummary::Options CommentSummary::scriptedOptions(const QString& words)
{
    const QStringList list = words.split(QLatin1Char(','));
    Options options;
    const QString& first = list.constFirst();
    options.layout = first == QLatin1String("list")       ? CommentsOnly
                     : first == QLatin1String("separate") ? SeparatePages
                                                          : ConnectorLines;
    options.allPages = list.contains(QLatin1String("all"));
    options.sort = list.contains(QLatin1String("author")) ? ByAuthor
                   : list.contains(QLatin1String("date")) ? ByDate
                   : list.contains(QLatin1String("type")) ? ByType
                                                          : ByPage;
    return options;
}
