/*
 * Offers two lists of the same shape, the tabs first and the file entry last, and reads the
 * current entry of each as either a tab or a path. Which data role an entry fills tells its kind,
 * so the getters need no state beyond the lists. Picked files go in just before the last entry,
 * which keeps each tab's place in the list equal to its place in m_tabs.
 */
#include "CompareFilesDialog.h"

#include "DocumentTab.h"
#include "save/SafeWrite.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QPushButton>

#include <utility>

namespace {

// A chosen file's entry carries its path in this role; a tab's entry its
// place in the tab list in the default one.
constexpr int comparePathRole = Qt::UserRole + 1;

} // namespace

CompareFilesDialog::CompareFilesDialog(const QList<DocumentTab*>& tabs, const DocumentTab* current,
                                       FileChooser chooseFile, QWidget* parent)
    : QDialog(parent), m_tabs(tabs), m_chooseFile(std::move(chooseFile))
{
    setWindowTitle(QStringLiteral("Compare Files"));
    auto* form = new QFormLayout(this);
    const auto list = [this](const char* objectName) {
        auto* combo = new QComboBox;
        combo->setObjectName(QLatin1String(objectName));
        for (int i = 0; i < m_tabs.size(); ++i) {
            combo->addItem(m_tabs.at(i)->title(), i);
        }
        combo->addItem(QStringLiteral("Choose a file…"));
        return combo;
    };
    m_old = list("oldFile");
    m_new = list("newFile");
    const qsizetype currentAt = m_tabs.indexOf(const_cast<DocumentTab*>(current));
    m_newAt = currentAt >= 0 ? int(currentAt) : (m_tabs.size() > 1 ? 1 : 0);
    // The sides start on different entries where there are two. With three tabs and the third
    // current, new is 2 and old is 0; with one tab, new is 0 and old is 1, the file entry; without
    // tabs both are 0, again the file entry.
    m_oldAt = m_newAt == 0 ? (m_tabs.size() > 1 ? 1 : int(m_tabs.size())) : 0;
    m_new->setCurrentIndex(m_newAt);
    m_old->setCurrentIndex(m_oldAt);
    // activated comes only from the user's choice, so the setCurrentIndex() calls in chosen()
    // don't lead back into it.
    connect(m_old, &QComboBox::activated, this, [this](int index) { chosen(m_old, false, index); });
    connect(m_new, &QComboBox::activated, this, [this](int index) { chosen(m_new, true, index); });
    form->addRow(QStringLiteral("Old file:"), m_old);
    form->addRow(QStringLiteral("New file:"), m_new);
    m_graphics = new QCheckBox(QStringLiteral("Also compare images and graphics"));
    m_graphics->setObjectName(QStringLiteral("graphics"));
    m_graphics->setChecked(true);
    form->addRow(m_graphics);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    buttons->addButton(QStringLiteral("Compare"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

QString CompareFilesDialog::pickerTitle(bool newSide)
{
    return newSide ? QStringLiteral("Choose the new document") : QStringLiteral("Choose the old document");
}

void CompareFilesDialog::chosen(QComboBox* list, bool newSide, int index)
{
    int& before = newSide ? m_newAt : m_oldAt;
    if (index != list->count() - 1) {
        before = index;
        return;
    }
    // Without a chooser the path stays empty, which counts as a cancelled picker: the list returns
    // to the entry it showed before.
    const QString path = m_chooseFile ? m_chooseFile(pickerTitle(newSide)) : QString();
    if (path.isEmpty()) {
        list->setCurrentIndex(before);
        return;
    }
    // A path already in this list is selected again instead of being listed twice.
    int at = list->findData(path, comparePathRole);
    if (at < 0) {
        at = list->count() - 1;
        list->insertItem(at, SafeWrite::shownName(path));
        list->setItemData(at, path, comparePathRole);
        list->setItemData(at, path, Qt::ToolTipRole);
    }
    list->setCurrentIndex(at);
    before = at;
}

DocumentTab* CompareFilesDialog::oldTab() const
{
    return tabOf(m_old);
}

DocumentTab* CompareFilesDialog::newTab() const
{
    return tabOf(m_new);
}

QString CompareFilesDialog::oldPath() const
{
    return m_old->currentData(comparePathRole).toString();
}

QString CompareFilesDialog::newPath() const
{
    return m_new->currentData(comparePathRole).toString();
}

bool CompareFilesDialog::graphics() const
{
    return m_graphics->isChecked();
}

DocumentTab* CompareFilesDialog::tabOf(const QComboBox* list) const
{
    // A file's entry and the file entry at the end hold nothing in the default role, so both give
    // null.
    const QVariant index = list->currentData();
    return index.isValid() ? m_tabs.value(index.toInt()) : nullptr;
}
