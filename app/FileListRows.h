#pragma once

#include <QStringList>

class QListWidget;

// The lists of files that dialogs keep in a QListWidget: one row per file,
// its full path as the row's user data, the rows in the order the files are
// used. GUI thread only.
namespace FileListRows {

// The full paths of all rows, top to bottom.
QStringList paths(const QListWidget* list);

// Moves the current row by step (-1 up, +1 down) and keeps it current;
// nothing without a current row or when it would leave the list.
void moveCurrent(QListWidget* list, int step);

} // namespace FileListRows
