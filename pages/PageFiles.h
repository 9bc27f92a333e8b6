#pragma once

#include "links/OutlineItem.h"

#include <QList>
#include <QString>
#include <QStringList>

// Names and page parts of the files that extracting and splitting write. Pure
// functions except existingFiles, which looks at the disk; any thread.
//
// Base names come from tab titles, and a title may come from another program
// (a printed document's title, a creator's file name): they are made into one
// harmless file name before anything is joined to a folder, and every file a
// command names itself must lie directly in the folder the user chose.
namespace PageFiles {

// The name with "/", "\" and control characters turned into "_" and leading
// dots removed; "Document" when nothing is left.
QString safeName(const QString& name);

// The name of the current document that new files are named after: the
// complete base name of path, or of title when there is no path, made safe.
QString baseName(const QString& path, const QString& title);

// The name suggested for extracted pages written to one file: base followed
// by " (page 7).pdf" for one page, " (pages 1-3, 6).pdf" for several.
QString extractedFileName(const QString& base, const QList<int>& pages);

// number in decimal, padded with leading zeros to as many digits as largest
// has, so that the names of a set of files sort in their order ("07" beside
// "12").
QString paddedNumber(int number, int largest);

// folder joined with name, when that lies directly inside folder; empty
// otherwise (name holds a separator, is "." or "..", or is empty).
QString fileIn(const QString& folder, const QString& name);

// The paths among these that already name something on the disk (a dangling
// symbolic link included).
QStringList existingFiles(const QStringList& paths);

// Consecutive parts of perFile pages (at least 1) from page 0 on; the last
// part may be shorter. None for a document without pages.
QList<QList<int>> partsByCount(int pageCount, int perFile);

// One part per distinct page that a top-level bookmark points to within the
// document, in page order; page 0 starts the first part whatever the
// bookmarks say. Each part runs to the page before the next start.
QList<QList<int>> partsByBookmarks(const QList<OutlineItem>& outline, int pageCount);

} // namespace PageFiles
