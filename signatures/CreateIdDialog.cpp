// The dialog that makes a self-signed digital ID.
#include "CreateIdDialog.h"

#include "Prefs.h"
#include "WinCrypto.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

// Builds the form and fills in the name, organization and e-mail address from stored values; they
// are only read here, and what the user types isn't written back. The Create button leads to
// tryCreate rather than to accept, so a refused attempt leaves the window open.
CreateIdDialog::CreateIdDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Create a digital ID"));
    const QSettings settings;
    m_name = new QLineEdit(Prefs::value(Prefs::commenting::author).toString());
    m_name->setObjectName(QStringLiteral("IdName"));
    m_organization = new QLineEdit(settings.value(QStringLiteral("identity/organization")).toString());
    m_email = new QLineEdit(settings.value(QStringLiteral("identity/email")).toString());
    m_password = new QLineEdit;
    m_password->setObjectName(QStringLiteral("IdPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_confirm = new QLineEdit;
    m_confirm->setObjectName(QStringLiteral("IdPassword2"));
    m_confirm->setEchoMode(QLineEdit::Password);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Name:"), m_name);
    form->addRow(QStringLiteral("Organization:"), m_organization);
    form->addRow(QStringLiteral("Email:"), m_email);
    form->addRow(QStringLiteral("Password:"), m_password);
    form->addRow(QStringLiteral("Confirm password:"), m_confirm);

    auto* note = new QLabel(QStringLiteral(
        "A self-signed digital ID: RSA 3072-bit, SHA-256, valid for 5 years. It is saved on this computer, "
        "protected by the password. Others see your signatures as valid only after they choose to trust your "
        "certificate; a certificate from a certificate authority is trusted everywhere."));
    note->setWordWrap(true);
    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("IdError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #D93025;"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Only the text changes: the button keeps its accept role, so a click still reaches tryCreate
    // through accepted.
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Create"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CreateIdDialog::tryCreate);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(m_error);
    layout->addWidget(buttons);
    resize(480, sizeHint().height());
}

// Runs on each press of Create and may run many times, since a failure only sets the red line and
// returns. accept is reached on the one path where the ID was made.
void CreateIdDialog::tryCreate()
{
    // Only equality is checked here. What else is wrong with the input is reported by
    // createDigitalId through its error text.
    if (m_password->text() != m_confirm->text()) {
        m_error->setText(QStringLiteral("The passwords don't match."));
        return;
    }
    QString error;
    // The call runs on the GUI thread, so the window doesn't respond until it returns. Override
    // cursors stack, so this one must be restored exactly once, and before the result is looked
    // at, so that both outcomes get the normal cursor back.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool made = WinCrypto::createDigitalId(m_name->text(), m_organization->text(), m_email->text(),
                                                 m_password->text(), &createdRef, &error);
    QApplication::restoreOverrideCursor();
    if (!made) {
        // The call was handed createdRef itself to write to; clearing it keeps the promise that it
        // is empty until an ID exists, whatever a failed call left there.
        createdRef.clear();
        m_error->setText(error);
        return;
    }
    accept();
}
