#pragma once

#include "annotations/AnnotInfo.h"

#include <QList>
#include <QSet>

// Replies that answer each other in a ring (r1 answers r2, r2 answers r1; a
// note that answers itself) reach no comment that answers none, so a thread
// built from the roots alone would leave them out, and a file could hide
// comments that way. Each such ring is shown as a thread of its own, rooted
// at its first member in page order; its other members, and every reply that
// leads into it, are its replies.
namespace ReplyLoops {

// The indices in list (one page's comments, in page order) of the first
// member of each ring of replies: following each comment's inReplyTo to the
// first comment of that name that answers another comes back to where it
// began. A plain value of its argument.
QSet<qsizetype> roots(const QList<AnnotInfo>& list);

} // namespace ReplyLoops
