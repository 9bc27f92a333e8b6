// CommentPlaces: a document's comments in one list, their names made unique in the document.
#include "CommentPlaces.h"

#include <algorithm>

QString CommentPlaces::place(int page, const QString& key)
{
    // An empty key stays empty, so a comment without a reply target doesn't come out as a reply to
    // "3/".
    return key.isEmpty() ? QString() : QStringLiteral("%1/%2").arg(page).arg(key);
}

CommentPlaces::Document CommentPlaces::flatten(const QMap<int, QList<AnnotInfo>>& byPage)
{
    Document document;
    for (auto it = byPage.cbegin(); it != byPage.cend(); ++it) {
        for (const AnnotInfo& comment : it.value()) {
            // The three lists grow together, one item each, so an index means the same comment in
            // all of them; replacePage relies on it.
            document.comments.append(comment);
            AnnotInfo placed = comment;
            placed.name = place(it.key(), comment.name);
            placed.inReplyTo = place(comment.inReplyToPage >= 0 ? comment.inReplyToPage : it.key(), comment.inReplyTo);
            document.placed.append(std::move(placed));
            document.pages.append(it.key());
        }
    }
    return document;
}

void CommentPlaces::replacePage(Document* document, int page, const QList<AnnotInfo>& list)
{
    // Pages ascending: the page's comments stand together, where it belongs.
    const auto first = std::lower_bound(document->pages.cbegin(), document->pages.cend(), page);
    // A page without comments gives an empty range at its sorted position: with pages 0, 0, 2,
    // page 1 gives at 2 and had 0, so its comments go in before those of page 2.
    const auto last = std::upper_bound(first, document->pages.cend(), page);
    const qsizetype at = first - document->pages.cbegin();
    const qsizetype had = last - first;
    const Document fresh = list.isEmpty() ? Document() : flatten({{page, list}});
    splice(document->comments, at, had, fresh.comments);
    splice(document->placed, at, had, fresh.placed);
    splice(document->pages, at, had, fresh.pages);
}
