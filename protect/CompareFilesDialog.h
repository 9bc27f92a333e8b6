#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class DocumentTab;
class QCheckBox;
class QComboBox;

// The choice of two documents to compare: an old and a new one, each a
// document tab (by its title, in the order given), a file chosen here, or
// "Choose a file…", the last entry. Choosing "Choose a file…" asks for the
// file at once ("Choose the old document", "Choose the new document"); the
// file's name then stands in the list, and nothing is compared before
// Compare is pressed. The new list starts at the current tab, the old one at
// the first other tab (at "Choose a file…" when there is none). "Also
// compare images and graphics" starts checked. GUI thread; the tabs must
// outlive the dialog.
class CompareFilesDialog : public QDialog
{
    Q_OBJECT

public:
    // chooseFile asks for one existing file under the title given; empty when
    // the user cancels.
    using FileChooser = std::function<QString(const QString& title)>;

    CompareFilesDialog(const QList<DocumentTab*>& tabs, const DocumentTab* current, FileChooser chooseFile,
                       QWidget* parent = nullptr);

    // The tab chosen on either side; null for a file or "Choose a file…".
    DocumentTab* oldTab() const;
    DocumentTab* newTab() const;
    // The file chosen on either side; empty for a tab or "Choose a file…".
    QString oldPath() const;
    QString newPath() const;
    bool graphics() const;

    // The pickers' titles, by side.
    static QString pickerTitle(bool newSide);

private:
    DocumentTab* tabOf(const QComboBox* list) const;
    // The user chose an entry of list: "Choose a file…" asks for the file.
    void chosen(QComboBox* list, bool newSide, int index);

    QList<DocumentTab*> m_tabs;
    FileChooser m_chooseFile;
    QComboBox* m_old = nullptr;
    QComboBox* m_new = nullptr;
    int m_oldAt = 0; // the entries chosen before, for a cancelled picker
    int m_newAt = 0;
    QCheckBox* m_graphics = nullptr;
};
