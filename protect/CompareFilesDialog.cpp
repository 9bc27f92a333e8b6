#include "CompareFilesDialog.h"

#include "DocumentTab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>

CompareFilesDialog::CompareFilesDialog(const QList<DocumentTab*>& tabs, QWidget* parent)
    : QDialog(parent), m_tabs(tabs)
{
    setWindowTitle(QStringLiteral("Compare Files"));
    auto* form = new QFormLayout(this);
    const auto list = [this](const char* objectName) {
        auto* combo = new QComboBox;
        combo->setObjectName(QLatin1String(objectName));
        // Each tab's entry carries its place in m_tabs.
        for (int i = 0; i < m_tabs.size(); ++i) {
            combo->addItem(m_tabs.at(i)->title(), i);
        }
        combo->addItem(QStringLiteral("Choose a file…"));
        return combo;
    };
    m_old = list("oldFile");
    m_new = list("newFile");
    if (m_new->count() > 2) {
        m_new->setCurrentIndex(1);
    }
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

DocumentTab* CompareFilesDialog::oldTab() const
{
    return tabOf(m_old);
}

DocumentTab* CompareFilesDialog::newTab() const
{
    return tabOf(m_new);
}

bool CompareFilesDialog::graphics() const
{
    return m_graphics->isChecked();
}

DocumentTab* CompareFilesDialog::tabOf(const QComboBox* list) const
{
    const QVariant index = list->currentData();
    return index.isValid() ? m_tabs.value(index.toInt()) : nullptr;
}
