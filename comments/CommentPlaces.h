#pragma once

#include "annotations/AnnotInfo.h"

#include <QList>
#include <QMap>
#include <QString>

#include <algorithm>
#include <utility>

// A comment's name and its reply target are unique on their page only: the
// engine hands out keys page by page. Threads that cross pages (a reply on
// another page than its root, as files from elsewhere have them) are built
// over the whole document with every name and target made a place of the
// document, "page/key". The Comments panel and the comment summary build
// their threads, each by its own rules, over the same places.
namespace CommentPlaces {

// The document's comments (0-based page -> that page's list) as one list,
// pages ascending and each page in its own order.
struct Document
{
    QList<AnnotInfo> comments; // as the engine listed them
    QList<AnnotInfo> placed;   // the same, name and inReplyTo made places of the document
    QList<int> pages;          // the page each came from
};

// A key made unique in the document; empty for an empty key.
QString place(int page, const QString& key);

// The document's comments in one list. A reply's target is placed on the page
// the engine found it on (inReplyToPage), else on the reply's own page.
Document flatten(const QMap<int, QList<AnnotInfo>>& byPage);

// Puts list in the place of page's comments in document, as flatten would
// have listed it; the other pages' comments stay as they are.
void replacePage(Document* document, int page, const QList<AnnotInfo>& list);

// Puts with in the place of list's had items from at; the items after them
// move once, by the difference. For the lists kept in a document's order.
template <typename T>
void splice(QList<T>& list, qsizetype at, qsizetype had, QList<T> with)
{
    if (with.size() > had) {
        list.insert(at + had, with.size() - had, T());
    } else if (with.size() < had) {
        list.remove(at + with.size(), had - with.size());
    }
    std::move(with.begin(), with.end(), list.begin() + at);
}

} // namespace CommentPlaces
