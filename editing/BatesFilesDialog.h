#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QLineEdit;
class QListWidget;

// The first step of Bates numbering several files: the files in numbering
// order and the suffix their numbered copies get. "Next…" accepts only with
// at least one file and a suffix that keeps each copy beside its source
// (BatesFiles::isUsableSuffix); otherwise the dialog stays open without a
// message. GUI thread only.
class BatesFilesDialog : public QDialog
{
public:
    explicit BatesFilesDialog(QWidget* parent = nullptr);

    // Appends one row per path, in order, duplicates included.
    void addFiles(const QStringList& paths);
    // The full paths of all rows, top to bottom.
    QStringList files() const;
    // The suffix field, trimmed.
    QString suffix() const;

    void accept() override;

private:
    QListWidget* m_list = nullptr;
    QLineEdit* m_suffix = nullptr;
};
