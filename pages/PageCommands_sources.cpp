// PageCommands: what opens another file, or an open document, for taking its pages.

#include "PageCommands.h"

#include "DocumentTab.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "program/App.h"
#include "WindowWait.h"
#include "save/SafeWrite.h"
#include "security/PagePermissions.h"

#include <QFileInfo>
#include <QInputDialog>
#include <QStatusBar>

namespace {

// Passwords asked for one file before its pages count as out of reach.
constexpr int sourcesPasswordPrompts = 3;

// How long the refusal stays, as the permission gate's own refusals do.
constexpr int sourcesRefusalMs = 6000;

} // namespace

// True means the edit must not go on. The signature question is put only when refusesEdit has let
// the tab through, because || stops at the first refusal.
bool PageCommands::refusesPageEdit(DocumentTab* tab, const QString& category)
{
    MainWindow& window = mainWindow();
    return window.refusesEdit(tab, category) || !window.signaturesAllowPageChange(tab);
}

// Works in two stages: first the password that opens the file, then, if the file opens but
// withholds its pages, the permissions password. On true, *password holds the last password that
// was tried and kept, or nothing when none was asked for. An answer that is neither a stop nor the
// permissions refusal also gives true.
bool PageCommands::unlockPageSource(const QString& path, QByteArray* password, const QString& withoutPassword,
                                    bool tellCancelled)
{
    MainWindow& window = mainWindow();
    PdfEngine& e = engine();
    password->clear();
    // The answer is a text: empty when the pages may be taken, "password" when one is needed,
    // PagePermissions::refused when permissions forbid it, the engine's stop text, or some other
    // failure. access is filled by reference and read straight after readPageSources, so the work
    // must have ended by then.
    const auto accessWith = [this, &e, &path](const QByteArray& typed) {
        QString access;
        readPageSources(readingText(path),
                        [&](const JobWatch& watch) { access = e.pageSourceAccess(path, typed, watch); });
        return access;
    };
    const QString nothingTaken = QStringLiteral("the pages of %1 weren't taken").arg(SafeWrite::shownName(path));
    QString access = accessWith({});
    // A wrong password leaves access at "password" and the loop asks again, now with the "again"
    // flag set. With the third try right, the flags are false, true, true and the loop ends
    // because access has changed.
    for (int asked = 0; access == QLatin1String("password") && asked < sourcesPasswordPrompts; ++asked) {
        const QByteArray typed = askFilePassword(path, asked > 0);
        if (typed.isEmpty()) {
            if (tellCancelled || App::testMode()) {
                window.showNote(withoutPassword, 4000);
            }
            return false;
        }
        *password = typed;
        access = accessWith(typed);
    }
    // Has to come before the comparison with refused: a stopped read is no refusal either and
    // would otherwise return true below.
    if (sourceReadStopped(access, nothingTaken)) {
        return false;
    }
    // Any other failure is the import's to report.
    if (access != PagePermissions::refused) {
        return true;
    }
    const QString name = SafeWrite::shownName(path);
    // Leaving this loop, by an empty answer or after three wrong ones, leads to the refusal note.
    // *password is replaced only once a typed password has brought an empty answer.
    for (int asked = 0; asked < sourcesPasswordPrompts; ++asked) {
        const QByteArray typed = askPermissionsPassword(name, asked > 0);
        if (typed.isEmpty()) {
            break;
        }
        const QString withPermissions = accessWith(typed);
        if (withPermissions.isEmpty()) {
            *password = typed;
            return true;
        }
        // A stop ends the asking at once, since the read gave no verdict on the password just
        // typed.
        if (sourceReadStopped(withPermissions, nothingTaken)) {
            return false;
        }
        // Test mode's answer doesn't change when asked again.
        if (App::testMode()) {
            break;
        }
    }
    window.showNote(PagePermissions::refusal(name), sourcesRefusalMs);
    return false;
}

void PageCommands::readPageSources(const QString& text, const std::function<void(const JobWatch&)>& work)
{
    WindowWait::runStoppable(mainWindow().statusBar(), text, QStringLiteral("pageSourceProgress"), work,
                             mainWindow().openProgressDelayMs);
}

QString PageCommands::readingText(const QString& path)
{
    return QStringLiteral("Reading \u201c%1\u201d\u2026").arg(SafeWrite::shownName(path));
}

// Shows its note only when answer is the engine's stop text, so callers can put any answer through
// it and return false when it says true.
bool PageCommands::sourceReadStopped(const QString& answer, const QString& what)
{
    if (answer != PdfEngine::openStoppedText()) {
        return false;
    }
    mainWindow().showNote(QStringLiteral("Stopped: %1.").arg(what), sourcesRefusalMs);
    return true;
}

// The counterpart of unlockPageSource for a document the engine already holds: the password is
// tried on the document itself through unlock, so there is none to hand back to the caller.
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

// An empty result means "stop asking" to both callers. Cancelling, confirming an empty box and, in
// test mode, an unset variable all give it.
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

// Replaces the bare refusal marker with the full sentence naming the file. Successes and other
// failures pass through unchanged.
EditResult PageCommands::withSourceSentence(EditResult result, const QString& path)
{
    if (!result.ok && result.message == PagePermissions::refused) {
        result.message = PagePermissions::refusal(SafeWrite::shownName(path));
    }
    return result;
}
