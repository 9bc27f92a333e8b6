// PermissionsDialog: one recipient's permissions.
#include "PermissionsDialog.h"

#include "PasswordSecurityDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>

// The controls are filled from the given permissions before anything is connected, so loading them
// triggers no slot. The caller's object is left alone; the result comes from permissions().
PermissionsDialog::PermissionsDialog(const Security::Permissions& permissions, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Permissions"));
    auto* form = new QFormLayout(this);

    // The stored level serves directly as the index, so it must be from 0 to 2 here and from 0 to
    // 4 for the changes.
    m_print = makeLevelCombo(printLevelNames, 3, permissions.print);
    m_print->setObjectName(QStringLiteral("printLevel"));
    m_changes = makeLevelCombo(changeLevelNames, 5, permissions.changes);
    m_changes->setObjectName(QStringLiteral("changeLevel"));
    m_copy = new QCheckBox(QStringLiteral("Enable copying of text, images and other content"));
    m_copy->setObjectName(QStringLiteral("allowCopy"));
    m_copy->setChecked(permissions.copy);
    m_screenReaders = new QCheckBox(QStringLiteral("Enable text access for screen readers"));
    m_screenReaders->setObjectName(QStringLiteral("allowScreenReaders"));
    m_screenReaders->setChecked(permissions.screenReaders);
    m_fullAccess = new QCheckBox(QStringLiteral("Full access (no restrictions)"));
    m_fullAccess->setObjectName(QStringLiteral("fullAccess"));
    m_fullAccess->setChecked(permissions.isFull());

    form->addRow(m_fullAccess);
    form->addRow(QStringLiteral("Printing allowed:"), m_print);
    form->addRow(QStringLiteral("Changes allowed:"), m_changes);
    form->addRow(m_copy);
    form->addRow(m_screenReaders);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);

    connect(m_fullAccess, &QCheckBox::toggled, this, &PermissionsDialog::syncFullAccess);
    // setChecked() ran before the connection existed, so the rows are matched to the box once by
    // hand.
    syncFullAccess();
}

Security::Permissions PermissionsDialog::permissions() const
{
    if (m_fullAccess->isChecked()) {
        // Default-constructed permissions stand for full access. The levels in the disabled rows
        // are ignored, even if they still show "None".
        return {};
    }
    Security::Permissions chosen;
    // The index is the level: "Low resolution (150 dpi)" gives 1.
    chosen.print = m_print->currentIndex();
    chosen.changes = m_changes->currentIndex();
    chosen.copy = m_copy->isChecked();
    chosen.screenReaders = m_screenReaders->isChecked();
    return chosen;
}

void PermissionsDialog::syncFullAccess()
{
    const bool rows = !m_fullAccess->isChecked();
    // Changes nothing but the enabled state. The casts bring combo and check boxes to the one type
    // the list needs.
    for (QWidget* row : {static_cast<QWidget*>(m_print), static_cast<QWidget*>(m_changes),
                         static_cast<QWidget*>(m_copy), static_cast<QWidget*>(m_screenReaders)}) {
        row->setEnabled(rows);
    }
}
