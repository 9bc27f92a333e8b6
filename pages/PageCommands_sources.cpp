// PageCommands: what opens another file, or an open document, for taking its pages.

#include "PageCommands.h"

#include "DocumentTab.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "program/App.h"
#include "security/PagePermissions.h"

#include <QFileInfo>
#include <QInputDialog>

namespace {

// Passwords asked for one file before its pages count as out of reach.
constexpr int sourcesPasswordPrompts = 3;

// How long the refusal stays, as the permission gate's own refusals do.
constexpr int sourcesRefusalMs = 6000;

} // namespace

bool PageCommands::refusesPageEdit(DocumentTab* tab, const QString& category)
{
    MainWindow& window = mainWindow();
    return window.refusesEdit(tab, category) || !window.signaturesAllowPageChange(tab);
}

bool PageCommands::unlockPageSource(const QString& path, QByteArray* password, const QString& withoutPassword,
                                    bool tellCancelled)
{
    MainWindow& window = mainWindow();
    PdfEngine& e = engine();
    password->clear();
    QString access = e.pageSourceAccess(path, {});
    for (int asked = 0; access == QLatin1String("password") && asked < sourcesPasswordPrompts; ++asked) {
        const QByteArray typed = askFilePassword(path, asked > 0);
        if (typed.isEmpty()) {
            if (tellCancelled || App::testMode()) {
                window.showNote(withoutPassword, 4000);
            }
            return false;
        }
        *password = typed;
        access = e.pageSourceAccess(path, typed);
    }
    // Any other failure is the import's to report.
    if (access != PagePermissions::refused) {
        return true;
    }
    const QString name = QFileInfo(path).fileName();
    for (int asked = 0; asked < sourcesPasswordPrompts; ++asked) {
        const QByteArray typed = askPermissionsPassword(name, asked > 0);
        if (typed.isEmpty()) {
            break;
        }
        if (e.pageSourceAccess(path, typed).isEmpty()) {
            *password = typed;
            return true;
        }
        // Test mode's answer doesn't change when asked again.
        if (App::testMode()) {
            break;
        }
    }
    window.showNote(PagePermissions::refusal(name), sourcesRefusalMs);
    return false;
}

bool PageCommands::unlockOpenSource(int docId, const QString& name)
{
    PdfEngine& e = engine();
    if (PagePermissions::allowsTakingPages(e.effectivePermissions(docId))) {
        return true;
    }
    for (int asked = 0; asked < sourcesPasswordPrompts; ++asked) {
        const QByteArray typed = askPermissionsPassword(name, asked > 0);
        if (typed.isEmpty()) {
            break;
        }
        if (e.unlock(docId, typed).ok) {
            return true;
        }
        if (App::testMode()) {
            break;
        }
    }
    mainWindow().showNote(PagePermissions::refusal(name), sourcesRefusalMs);
    return false;
}

QByteArray PageCommands::askPermissionsPassword(const QString& name, bool again)
{
    if (App::testMode()) {
        return qEnvironmentVariable("QUORVALE_TEST_PERMISSIONS_PASSWORD").toUtf8();
    }
    const QString label =
        again ? QStringLiteral("That isn't the permissions password of %1. Enter it again:").arg(name)
              : QStringLiteral("%1 doesn't allow copying its pages. Enter its permissions password to use them:")
                    .arg(name);
    bool ok = false;
    const QString typed = QInputDialog::getText(&mainWindow(), QStringLiteral("Permissions password"), label,
                                                QLineEdit::Password, QString(), &ok);
    return ok ? typed.toUtf8() : QByteArray();
}

EditResult PageCommands::withSourceSentence(EditResult result, const QString& path)
{
    if (!result.ok && result.message == PagePermissions::refused) {
        result.message = PagePermissions::refusal(QFileInfo(path).fileName());
    }
    return result;
}
