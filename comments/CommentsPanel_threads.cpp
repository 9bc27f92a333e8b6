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

bool threadsFound(const QString& text, const QString& search)
{
    return text.contains(search, Qt::CaseInsensitive);
}

} // namespace

QList<CommentsPanel::Thread> CommentsPanel::threads() const
{
    if (!threadsBuilt) {
        const CommentPlaces::Document document = CommentPlaces::flatten(comments);
        builtThreads.clear();
        threadsOfDocument(document.comments, document.placed, &builtThreads);
        threadsBuilt = true;
    }
    return builtThreads;
}

void CommentsPanel::commentsChanged()
{
    threadsBuilt = false;
    builtThreads.clear();
}

bool CommentsPanel::passesFilters(const Thread& thread) const
{
    const AnnotInfo& root = thread.root;
    const QString type = CommentDisplay::commentTypeName(root);
    if (hiddenTypes.contains(type) || hiddenAuthors.contains(root.author) ||
        hiddenColors.contains(CommentDisplay::commentColorName(root.color)) ||
        hiddenStatuses.contains(CommentDisplay::commentStatusText(thread.status))) {
        return false;
    }
    if (searchText.isEmpty()) {
        return true;
    }
    if (threadsFound(root.contents, searchText) || threadsFound(root.author, searchText) ||
        threadsFound(type, searchText)) {
        return true;
    }
    return std::any_of(thread.replies.cbegin(), thread.replies.cend(), [this](const AnnotInfo& reply) {
        return threadsFound(reply.contents, searchText) || threadsFound(reply.author, searchText);
    });
}

QString CommentsPanel::sortKey(const Thread& thread) const
{
    const AnnotInfo& root = thread.root;
    switch (sortOrder) {
    case Page:
        return QStringLiteral("%1").arg(root.page, 6, 10, QLatin1Char('0'));
    case Author:
        return root.author.toLower();
    case Date: {
        // Dates before 1970 and after the year 2286 are brought to the ends
        // of the range, so that every key has 13 digits and compares as text.
        const QDateTime modified = PdfDate::parse(root.modified);
        const qint64 ms = modified.isValid() ? std::clamp(modified.toMSecsSinceEpoch(), qint64(0), threadsNewestMs) : 0;
        return QStringLiteral("%1").arg(threadsNewestMs - ms, 13, 10, QLatin1Char('0'));
    }
    case Type:
        return CommentDisplay::commentTypeName(root).toLower();
    case Color:
        return CommentDisplay::commentColorName(root.color);
    default:
        return {};
    }
}

QString CommentsPanel::groupText(const Thread& thread) const
{
    const AnnotInfo& root = thread.root;
    switch (sortOrder) {
    case Page:
        return QStringLiteral("Page %1").arg(root.page + 1);
    case Author:
        return root.author.isEmpty() ? QStringLiteral("(no author)") : root.author;
    case Date: {
        const QDateTime modified = PdfDate::parse(root.modified);
        return modified.isValid() ? QLocale::system().toString(modified.toLocalTime().date(), QLocale::LongFormat)
                                  : QStringLiteral("(no date)");
    }
    case Type:
        return CommentDisplay::commentTypeName(root);
    case Color:
        return CommentDisplay::commentColorName(root.color);
    default:
        return {};
    }
}

QList<const CommentsPanel::Thread*> CommentsPanel::displayOrder(const QList<Thread>& all) const
{
    struct Entry
    {
        QString key;
        const Thread* thread;
    };
    std::vector<Entry> kept;
    for (const Thread& thread : all) {
        if (passesFilters(thread)) {
            kept.push_back({sortKey(thread), &thread});
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) {
        if (a.key != b.key) {
            return a.key < b.key;
        }
        if (a.thread->root.page != b.thread->root.page) {
            return a.thread->root.page < b.thread->root.page;
        }
        return a.thread->root.rect.top() < b.thread->root.rect.top();
    });
    QList<const Thread*> sorted;
    sorted.reserve(qsizetype(kept.size()));
    for (const Entry& entry : kept) {
        sorted.append(entry.thread);
    }
    return sorted;
}
