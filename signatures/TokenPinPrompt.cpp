/*
 * Asks for the PIN of a smart card or token in a modal password dialog; the certificate stores
 * reach it through the function pointer that install registers.
 */
#include "TokenPinPrompt.h"

#include "modules/CertStoreModule.h"
#include "program/App.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QThread>

namespace {

// Off the GUI thread and in test runs nobody can be asked: no PIN.
bool pinAsk(const QString& tokenName, const QString& note, QString* pin)
{
    if (App::testMode() || !qApp || QThread::currentThread() != qApp->thread()) {
        return false;
    }
    QString label = QStringLiteral("Enter the PIN of \"%1\":").arg(tokenName);
    if (!note.isEmpty()) {
        label = note + QLatin1Char('\n') + label;
    }
    QInputDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("TokenPinDialog"));
    dialog.setWindowTitle(QStringLiteral("Smart card or token"));
    dialog.setLabelText(label);
    dialog.setTextEchoMode(QLineEdit::Password);
    // A cancelled dialog and an empty entry count alike as no PIN: the answer is false and *pin
    // keeps the value it had.
    if (dialog.exec() != QDialog::Accepted || dialog.textValue().isEmpty()) {
        return false;
    }
    *pin = dialog.textValue();
    return true;
}

} // namespace

void TokenPinPrompt::install()
{
    CertStoreModule::setPinPrompt(&pinAsk);
}
