#pragma once

#include "security/Security.h"

#include <QDialog>

class QCheckBox;
class QComboBox;

// Edits one recipient's permissions: a Full access box over the two levels
// and the two check boxes, which are enabled only while it is off. Toggling
// it never changes their values, so turning it off again brings them back.
// GUI thread.
class PermissionsDialog : public QDialog
{
    Q_OBJECT

public:
    PermissionsDialog(const Security::Permissions& permissions, QWidget* parent = nullptr);

    // Full access when its box is checked, else the controls' values.
    Security::Permissions permissions() const;
    // Enables the rows while Full access is unchecked.
    void syncFullAccess();

private:
    QComboBox* m_print = nullptr;
    QComboBox* m_changes = nullptr;
    QCheckBox* m_copy = nullptr;
    QCheckBox* m_screenReaders = nullptr;
    QCheckBox* m_fullAccess = nullptr;
};
