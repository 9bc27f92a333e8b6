// ProtectCommands: the security slice (password and certificate security,
// removing it, unlocking, the security report and bar, opening with a digital ID).
#include "ProtectCommands.h"

#include "CertificateSecurityDialog.h"
#include "DocumentTab.h"
#include "GateCategory.h"
#include "MainWindow.h"
#include "PasswordSecurityDialog.h"
#include "PdfEngine.h"
#include "SecurityTexts.h"
#include "StepSentences.h"
#include "WinCrypto.h"
#include "WindowWait.h"
#include "program/App.h"
#include "save/SafeWrite.h"

#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <memory>

namespace {

const QLatin1String idPasswordPrefix("idpassword:");

// The bar of tab, refreshed once the current event has been handled: after
// the runner has applied the result and pushed the command. Nothing when the
// tab went in between.
void securityBarLater(MainWindow* window, DocumentTab* tab)
{
    WindowWait::afterWait(window, [window, guard = QPointer<DocumentTab>(tab)] {
        if (guard) {
            window->showSecurityBar(guard);
        }
    });
}

} // namespace

bool ProtectCommands::securityEdit(DocumentTab* tab, const QString& label, std::function<EditResult()> change)
{
    MainWindow* w = &window();
    PdfEngine* e = &engine();
    const int docId = tab ? tab->doc.docId : 0;
    auto snapshot = std::make_shared<int>(0);
    const QPointer<DocumentTab> guard(tab);
    auto run = [w, guard, snapshot, change] {
        EditResult result = change ? change() : EditResult{};
        *snapshot = result.undoToken;
        if (result.ok) {
            securityBarLater(w, guard);
        }
        return result;
    };
    auto undo = [w, e, guard, docId, snapshot] {
        EditResult result = e->restoreSnapshot(docId, *snapshot);
        securityBarLater(w, guard);
        return result;
    };
    // An id that an undo used up is gone already; dropping it again changes
    // nothing, since ids are never given twice.
    auto release = [e, docId, snapshot] {
        if (*snapshot != 0) {
            e->dropSnapshot(docId, *snapshot);
        }
    };
    return w->formEdit(tab, GateCategory::protect, label, run, undo, run, release);
}

void ProtectCommands::protectWithPassword()
{
    DocumentTab* tab = window().currentTab();
    // Security rewrites every byte: a certified document is asked about
    // before the dialog, not after it.
    if (!tab || !window().certificationAllows(tab, GateCategory::protect)) {
        return;
    }
    PasswordSecurityDialog dialog(&window());
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    const Security::PasswordOptions options = dialog.options();
    securityEdit(tab, QStringLiteral("Password security applied (save to keep it)"),
                 [e, docId, options] { return e->applyPasswordSecurity(docId, options); });
}

void ProtectCommands::protectWithCertificate()
{
    DocumentTab* tab = window().currentTab();
    // Security rewrites every byte: a certified document is asked about
    // before the dialog, not after it.
    if (!tab || !window().certificationAllows(tab, GateCategory::protect)) {
        return;
    }
    CertificateSecurityDialog dialog(&window());
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    const QList<Security::Recipient> recipients = dialog.recipients;
    securityEdit(tab, QStringLiteral("Certificate security applied (save to keep it)"),
                 [e, docId, recipients] { return e->applyCertificateSecurity(docId, recipients); });
}

bool ProtectCommands::protectPassword(const char* variable, const QString& title, const QString& label,
                                      QByteArray* password)
{
    if (App::testMode()) {
        *password = qEnvironmentVariable(variable).toUtf8();
        return true;
    }
    bool ok = false;
    const QString text = QInputDialog::getText(&window(), title, label, QLineEdit::Password, QString(), &ok);
    if (!ok) {
        return false;
    }
    *password = text.toUtf8();
    return true;
}

CommandOutcome ProtectCommands::removeSecurityUi()
{
    DocumentTab* tab = window().currentTab();
    if (!tab) {
        return CommandOutcome::refusal(StepSentences::noDocument());
    }
    const int docId = tab->doc.docId;
    const Security::Info info = engine().securityInfo(docId);
    if (!info.encrypted) {
        // What the command is for holds already.
        window().showNote(QStringLiteral("This document has no security."), 2500);
        return {};
    }
    const QString title = QStringLiteral("Remove security");
    QByteArray password;
    if (info.certificate || info.ownerRights) {
        if (!App::testMode() &&
            QMessageBox::question(&window(), title,
                                  QStringLiteral("Remove the security from this document? Save it to keep the "
                                                 "change."),
                                  QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
            return {};
        }
    } else if (!protectPassword("QUORVALE_TEST_PERMISSIONS_PASSWORD", title,
                                QStringLiteral("Enter the document's permissions password:"), &password)) {
        return {};
    }
    PdfEngine* e = &engine();
    // A refusal or a failure has said why in its note.
    return securityEdit(tab, QStringLiteral("Security removed (save to keep it)"),
                 [e, docId, password] { return e->removeSecurity(docId, password); })
               ? CommandOutcome()
               : CommandOutcome::failure();
}

CommandOutcome ProtectCommands::unlockDocument()
{
    DocumentTab* tab = window().currentTab();
    if (!tab) {
        return CommandOutcome::refusal(StepSentences::noDocument());
    }
    QByteArray password;
    if (!protectPassword("QUORVALE_TEST_PERMISSIONS_PASSWORD", QStringLiteral("Permissions password"),
                         QStringLiteral("Enter the permissions password to unlock this document:"), &password)) {
        return {};
    }
    // No edit: nothing to undo, and the document keeps its pages and info.
    const EditResult result = engine().unlock(tab->doc.docId, password);
    if (!result.ok) {
        window().showNote(result.message, 5000);
        return CommandOutcome::failure(result.message);
    }
    showSecurityBar(tab);
    window().showNote(QStringLiteral("Unlocked: every action is allowed until you close the document."), 2500);
    return {};
}

void ProtectCommands::showSecurityProperties()
{
    DocumentTab* tab = window().currentTab();
    if (!tab) {
        return;
    }
    const int docId = tab->doc.docId;
    const Security::Info info = engine().securityInfo(docId);
    const QString openedWith = info.certificate ? engine().certificateOpenedWith(docId) : QString();
    const QStringList lines = SecurityTexts::securityPropertiesLines(info, openedWith);
    if (App::testMode()) {
        MainWindow::printTestLine("SECURITYPROPS<<" + lines.join(QLatin1String(" | ")).toUtf8() + ">>");
        return;
    }
    window().showInformation(QStringLiteral("Security properties"), lines.join(QLatin1Char('\n')));
}

void ProtectCommands::showSecurityBar(DocumentTab* tab)
{
    if (!tab) {
        return;
    }
    const int docId = tab->doc.docId;
    const QStringList words = SecurityTexts::securityBarWords(engine().effectivePermissions(docId));
    const QString idName = engine().certificateOpenedWith(docId);
    QList<QWidget*> buttons;
    if (!words.isEmpty() && idName.isEmpty()) {
        auto* unlock = new QPushButton(QStringLiteral("Enter permissions password"));
        unlock->setObjectName(QStringLiteral("unlockButton"));
        MainWindow* w = &window();
        QObject::connect(unlock, &QPushButton::clicked, w, [w] { w->unlockDocument(); });
        buttons.append(unlock);
    }
    tab->setSecurityBar(SecurityTexts::securityBarText(words, idName), buttons);
}

namespace {

// The question for the digital ID that opens a certificate-encrypted file:
// its password, or the PIN of the token its key is on. After a wrong answer
// it says so first, with what the token says of the tries left.
QString digitalIdPrompt(const QString& fileName, const QString& idName, const QString& reference, bool wrongBefore)
{
    const QString encrypted = QStringLiteral("%1 was encrypted for your digital ID \"%2\".").arg(fileName, idName);
    QString tokenName;
    QString pinNote;
    if (!WinCrypto::idToken(reference, &tokenName, &pinNote)) {
        return (wrongBefore ? QStringLiteral("The password isn't right.\n") : QString()) + encrypted +
               QStringLiteral(" Enter the ID's password:");
    }
    QStringList before;
    if (wrongBefore) {
        before.append(QStringLiteral("The PIN isn't right."));
    }
    if (!pinNote.isEmpty()) {
        before.append(pinNote);
    }
    return (before.isEmpty() ? QString() : before.join(QLatin1Char(' ')) + QLatin1Char('\n')) + encrypted +
           QStringLiteral(" Enter the PIN of \"%1\":").arg(tokenName);
}

} // namespace

DocInfo ProtectCommands::openWithDigitalId(const QString& path)
{
    DocInfo info = engine().openCertificate(path, QString());
    for (int tries = 0; info.error.startsWith(idPasswordPrefix) && tries < 3; ++tries) {
        const QString reference = info.error.mid(idPasswordPrefix.size());
        QString password;
        if (App::testMode()) {
            if (tries > 0) {
                break;
            }
            password = qEnvironmentVariable("QUORVALE_TEST_ID_PASSWORD");
        } else {
            // The ID's own certificate names it: one small read, where
            // listing every ID could wait on each store.
            QString name = WinCrypto::certificateInfo(WinCrypto::certificateBytes(reference)).name;
            if (name.isEmpty()) {
                name = reference;
            }
            bool ok = false;
            password = QInputDialog::getText(&window(), QStringLiteral("Certificate security"),
                                             digitalIdPrompt(SafeWrite::shownName(path), name, reference, tries > 0),
                                             QLineEdit::Password, QString(), &ok);
            if (!ok) {
                info.error = QStringLiteral("Opening was canceled.");
                return info;
            }
        }
        info = engine().openCertificate(path, password);
    }
    if (info.error.startsWith(idPasswordPrefix)) {
        info.error = QStringLiteral("The digital ID's password wasn't right.");
    }
    return info;
}
