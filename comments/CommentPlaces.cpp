// CommentPlaces: a document's comments in one list, their names made unique in the document.
#include "CommentPlaces.h"

QString CommentPlaces::place(int page, const QString& key)
{
    return key.isEmpty() ? QString() : QStringLiteral("%1/%2").arg(page).arg(key);
}

CommentPlaces::Document CommentPlaces::flatten(const QMap<int, QList<AnnotInfo>>& byPage)
{
    Document document;
    for (auto it = byPage.cbegin(); it != byPage.cend(); ++it) {
        for (const AnnotInfo& comment : it.value()) {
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
