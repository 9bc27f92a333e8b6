#pragma once

#include <QList>
#include <QSizeF>
#include <QString>

// The 1-based page list a message shows for 0-based pages: runs of pages that
// follow each other become "first-last", the pieces are joined with ", ", and
// the list is read in the order given (3, 2 gives "4, 3").
QString pageListText(const QList<int>& pages);

// Small pure helpers of the page commands. Any thread.
namespace PageLists {

// The ending of "%1 page%2": nothing for exactly one, "s" for every other
// count, 0 included.
QString pluralSuffix(qsizetype count);

// The order that undoes order (order[i] is the old index of the page that
// ends up at i): its entry at order[i] is i. Entries of order outside
// 0..size-1 write nothing, so a list that is no permutation gives a list
// that is none either (the engine refuses it), never a write out of bounds.
QList<int> inverseOrder(const QList<int>& order);

// The size for a page inserted at index at (not clamped): the page just
// before it, the first page when at is 0, US Letter when there is no such
// page.
QSizeF neighbourSize(const QList<QSizeF>& pageSizes, int at);

// Each page plus offset: where pages stand after offset pages went in before them.
QList<int> shifted(const QList<int>& pages, int offset);
// The count pages from at on: at, at + 1, ...
QList<int> run(int at, int count);
// Whether the page order leaves every page where it is.
bool isIdentity(const QList<int>& order);

} // namespace PageLists
