#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class QListWidget;

// "Combine files": the files to join, in an order the user arranges by
// dragging or with the buttons beside the list. Rows carry their path as
// data; the same file may be listed more than once.
class CombineFilesDialog : public QDialog
{
    Q_OBJECT

public:
    // chooseFiles asks for files to add (empty when cancelled).
    CombineFilesDialog(std::function<QStringList()> chooseFiles, QWidget* parent = nullptr);

    // Appends a row showing text for path.
    void addFile(const QString& text, const QString& path);
    // The paths in the rows' order.
    QStringList paths() const;

    QListWidget* list;

private:
    void addChosenFiles();
    void removeCurrent();
    // Moves the current row by step (-1 up, +1 down) when there is a row there.
    void moveCurrent(int step);

    std::function<QStringList()> m_chooseFiles;
};
