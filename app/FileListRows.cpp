// FileListRows: the file lists of dialogs, their paths and the moving of their rows.
#include "FileListRows.h"

#include <QListWidget>

QStringList FileListRows::paths(const QListWidget* list)
{
    QStringList out;
    for (int row = 0; row < list->count(); ++row) {
        out.append(list->item(row)->data(Qt::UserRole).toString());
    }
    return out;
}

void FileListRows::moveCurrent(QListWidget* list, int step)
{
    const int from = list->currentRow();
    const int to = from + step;
    if (from < 0 || to < 0 || to >= list->count()) {
        return;
    }
    QListWidgetItem* item = list->takeItem(from);
    list->insertItem(to, item);
    list->setCurrentRow(to);
}
