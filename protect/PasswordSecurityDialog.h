#pragma once

#include "security/Security.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The print and change level names, in level order: a combo box's current
// index is the level itself. Shared with PermissionsDialog.
extern const char* const printLevelNames[3];
extern const char* const changeLevelNames[5];

// A new combo box holding the first count names, in order, as plain items,
// with current as its current index.
QComboBox* makeLevelCombo(const char* const* names, int count, int current);

// "Strong" (12 UTF-16 units or more and three character classes or more),
// "Medium" (8 or more and two or more), "Weak" for any other password, empty
// for an empty one. The classes: a-z, A-Z, 0-9 and everything else.
QString passwordStrength(const QString& password);

// Where the user sets up password security: an open password, a permissions
// password with the levels it guards, and whether metadata is encrypted.
// validate() checks the entries on every change and enables OK only when they
// can be applied; options() is read after exec() returned Accepted. GUI thread.
class PasswordSecurityDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PasswordSecurityDialog(QWidget* parent = nullptr);

    // The passwords as PDF keeps them (PdfPassword) and the levels. Without the permissions box
    // checked everything is granted, whatever the disabled controls show; the
    // confirmation fields never count.
    Security::PasswordOptions options() const;
    // Enables the rows of the two boxes, puts the first message that applies
    // into the message label (red unless it rates the open password) and
    // enables OK when the message is empty or a rating.
    void validate();

private:
    QCheckBox* m_requireOpen = nullptr;
    QLineEdit* m_openPassword = nullptr;
    QLineEdit* m_openConfirm = nullptr;
    QCheckBox* m_restrict = nullptr;
    QLineEdit* m_permissionsPassword = nullptr;
    QLineEdit* m_permissionsConfirm = nullptr;
    QComboBox* m_print = nullptr;
    QComboBox* m_changes = nullptr;
    QCheckBox* m_copy = nullptr;
    QCheckBox* m_screenReaders = nullptr;
    QCheckBox* m_encryptMetadata = nullptr;
    QLabel* m_message = nullptr;
    // Below the message: how much of a password longer than PDF keeps counts.
    QLabel* m_kept = nullptr;
    QPushButton* m_ok = nullptr;
};
