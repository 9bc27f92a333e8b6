#pragma once

#include <QDialog>
#include <QList>

class DocumentTab;
class QCheckBox;
class QComboBox;

// The choice of two documents to compare: an old and a new one, each a
// document tab (by its title, in the order given) or "Choose a file…", the
// last entry, which carries no tab. The old list starts at the first entry;
// the new one at the second when there are two tabs or more, so that two
// open documents are proposed as they are. "Also compare images and
// graphics" starts checked. GUI thread; the tabs must outlive the dialog.
class CompareFilesDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CompareFilesDialog(const QList<DocumentTab*>& tabs, QWidget* parent = nullptr);

    // The tab chosen on either side; null for "Choose a file…".
    DocumentTab* oldTab() const;
    DocumentTab* newTab() const;
    bool graphics() const;

private:
    DocumentTab* tabOf(const QComboBox* list) const;

    QList<DocumentTab*> m_tabs;
    QComboBox* m_old = nullptr;
    QComboBox* m_new = nullptr;
    QCheckBox* m_graphics = nullptr;
};
