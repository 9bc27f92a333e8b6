// ReplyLoops: the rings of replies on a page, each rooted at its first member.
#include "ReplyLoops.h"

#include <QHash>

#include <algorithm>

QSet<qsizetype> ReplyLoops::roots(const QList<AnnotInfo>& list)
{
    // Where each reply leads: the first comment named as its target that
    // answers another itself (the same step a thread's chain takes), or -1.
    QHash<QString, qsizetype> answering;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!list.at(i).inReplyTo.isEmpty() && !answering.contains(list.at(i).name)) {
            answering.insert(list.at(i).name, i);
        }
    }
    QList<qsizetype> next(list.size(), -1);
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!list.at(i).inReplyTo.isEmpty()) {
            next[i] = answering.value(list.at(i).inReplyTo, -1);
        }
    }
    // Every step leads to one place, so a walk from each comment either ends
    // or comes round to a ring; each comment is walked through once.
    enum : char { unseen, walking, done };
    QList<char> state(list.size(), unseen);
    QSet<qsizetype> found;
    for (qsizetype start = 0; start < list.size(); ++start) {
        QList<qsizetype> path;
        qsizetype at = start;
        while (at >= 0 && state.at(at) == unseen) {
            state[at] = walking;
            path.append(at);
            at = next.at(at);
        }
        if (at >= 0 && state.at(at) == walking) {
            // The ring is the part of the path from at on.
            const auto ring = std::find(path.cbegin(), path.cend(), at);
            found.insert(*std::min_element(ring, path.cend()));
        }
        for (qsizetype i : std::as_const(path)) {
            state[i] = done;
        }
    }
    return found;
}
