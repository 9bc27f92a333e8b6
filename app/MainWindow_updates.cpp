// MainWindow: update checks at start and daily, and what the window does with the checker's answers.

#include "MainWindow.h"

#include "Prefs.h"
#include "UpdateChecker.h"
#include "program/App.h"
#include "program/AppVersion.h"
#include "save/SafeWrite.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

namespace {

// A start-up check is skipped when the last one is younger than this.
constexpr qint64 updateSkipSeconds = 3600;
// Milliseconds between the start and its check, which gives the window time to come up first; a
// scripted run uses 0 instead.
constexpr int updateStartDelayMs = 5000;
// 24 × 60 × 60 × 1000 ms, one day; it still fits the int that QTimer takes as its interval.
constexpr int updateDailyMs = 86400000;
// A declined release is not offered again by quiet checks for this long.
constexpr qint64 updateDeclineSeconds = 86400;
// The release notes shown in the question, at most.
constexpr int updateNotesShown = 600;

// The stored form of every time here. UTC keeps ages right when the time zone or summer time
// changes, and the readers parse it with the same Qt::ISODate.
QString updateNow()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

// Whether the stored decline ("version|UTC time") holds for version: the
// same version, declined less than a day ago. A time in the future (a clock
// set back since) does not hold, or the release would never be offered again.
bool updateDeclineHolds(const QString& version)
{
    // Nothing stored gives a single empty part. value(1) is then an empty string rather than an
    // access out of range, the time is invalid, and the decline doesn't hold.
    const QStringList parts = Prefs::value(Prefs::general::declinedUpdate).toString().split(QLatin1Char('|'));
    const QDateTime when = QDateTime::fromString(parts.value(1), Qt::ISODate);
    if (parts.value(0) != version || !when.isValid()) {
        return false;
    }
    // Declined 23 hours ago, age is 82800 and the decline holds; at exactly 86400 it has run out.
    const qint64 age = when.secsTo(QDateTime::currentDateTimeUtc());
    return age >= 0 && age < updateDeclineSeconds;
}

} // namespace

// May be called again: the daily timer is made once, while the age of the last check is weighed at
// each call. With the preference off it returns before making the timer, so switching the
// preference on needs a new call to start the daily checks.
void MainWindow::startUpdateChecks()
{
    if ((App::testMode() && !startupCheckInTest) || !Prefs::value(Prefs::general::checkUpdates).toBool()) {
        return;
    }
    if (!m_dailyUpdateTimer) {
        m_dailyUpdateTimer = new QTimer(this);
        m_dailyUpdateTimer->setObjectName(QStringLiteral("dailyUpdateCheck"));
        m_dailyUpdateTimer->setInterval(updateDailyMs);
        connect(m_dailyUpdateTimer, &QTimer::timeout, this, [this] {
            // Read at each tick, so that switching checks off works without stopping the timer.
            if (Prefs::value(Prefs::general::checkUpdates).toBool()) {
                timedUpdateCheck(0);
            }
        });
        m_dailyUpdateTimer->start();
    }
    const QDateTime last =
        QDateTime::fromString(Prefs::value(Prefs::general::lastUpdateCheck).toString(), Qt::ISODate);
    // -1 stands for no readable last check. A last check in the future gives a negative age too,
    // and both lead to a check now. An age of 3599 skips it, 3600 doesn't.
    const qint64 age = last.isValid() ? last.secsTo(QDateTime::currentDateTimeUtc()) : -1;
    if (age < 0 || age >= updateSkipSeconds) {
        if (App::testMode()) {
            showNote(QStringLiteral("Update check at start: checking"), 2500);
        }
        QTimer::singleShot(App::testMode() ? 0 : updateStartDelayMs, this, [this] { timedUpdateCheck(0); });
    } else if (App::testMode()) {
        showNote(QStringLiteral("Update check at start: skipped (checked %1 minutes ago)").arg(age / 60), 2500);
    }
}

// Starts one check and returns; the answer comes later through one of the two signals. Both are
// connected before check() runs, so an early answer isn't missed. Whichever handler runs must end
// the receiver, or it would answer the next check as well.
void MainWindow::checkForUpdates(bool quiet, int attempt)
{
    // The receiver is the context of both connections: deleting it ends them.
    UpdateCheck check{quiet, attempt, new QObject(this)};
    connect(m_updateChecker, &Update::Checker::failed, check.receiver,
            [this, check](const QString& message) { onUpdateFailed(check, message); });
    connect(m_updateChecker, &Update::Checker::checked, check.receiver,
            [this, check](bool newer, const Update::Release& release) { onUpdateChecked(check, newer, release); });
    m_updateChecker->check();
}

// A check that finds the checker busy is dropped, not postponed. For a retry this ends its series,
// and the daily timer begins a new one at attempt 0.
void MainWindow::timedUpdateCheck(int attempt)
{
    if (!m_updateChecker->isDownloading() && !m_updateChecker->isChecking()) {
        checkForUpdates(true, attempt);
    }
}

// deleteLater waits for the event loop, so the connections are cut at once: a signal sent before
// the deletion finds nobody. Deleting directly would destroy the receiver while its own slot is
// still running.
void MainWindow::endUpdateReceiver(QObject* receiver)
{
    disconnect(m_updateChecker, nullptr, receiver, nullptr);
    receiver->deleteLater();
}

// Milliseconds to wait after the given attempt failed, counted from 0; 0 means no further try.
int MainWindow::updateRetryDelay(int attempt)
{
    constexpr int minute = 60000;
    switch (attempt) {
    case 0:
        return minute;
    case 1:
        return 5 * minute;
    case 2:
        return 30 * minute;
    default:
        return 0;
    }
}

void MainWindow::onUpdateFailed(const UpdateCheck& check, const QString& message)
{
    endUpdateReceiver(check.receiver);
    if (App::testMode()) {
        showNote(QStringLiteral("Update check failed (%1): %2")
                     .arg(check.quiet ? QStringLiteral("quiet") : QStringLiteral("asked"), message),
                 2500);
    } else if (!check.quiet) {
        showInformation(QStringLiteral("Check for updates"), message);
    }
    // A quiet check tries again, silently, three times at most.
    const int delay = updateRetryDelay(check.attempt);
    // If every try fails, attempts 1, 2 and 3 follow after 1, 5 and 30 minutes; attempt 3 gets a
    // delay of 0 and ends the series. A check the user asked for isn't repeated, as its failure
    // was shown.
    if (check.quiet && !App::testMode() && delay > 0) {
        auto* retry = new QTimer(this);
        retry->setObjectName(QStringLiteral("updateRetry"));
        retry->setSingleShot(true);
        retry->setInterval(delay);
        const int next = check.attempt + 1;
        // The timer serves one retry and removes itself; as a child of the window it goes with it,
        // and the retry too.
        connect(retry, &QTimer::timeout, this, [this, retry, next] {
            retry->deleteLater();
            timedUpdateCheck(next);
        });
        retry->start();
    }
}

void MainWindow::onUpdateChecked(const UpdateCheck& check, bool newer, const Update::Release& release)
{
    endUpdateReceiver(check.receiver);
    // Stored for any answer, newer or not. A failed check leaves the old time, so it doesn't make
    // the next start skip its check.
    Prefs::setValue(Prefs::general::lastUpdateCheck, updateNow());

    if (!newer) {
        if (App::testMode()) {
            showNote(release.version.isEmpty()
                         ? QStringLiteral("Update check: nothing published yet, up to date")
                         : QStringLiteral("Update check: signed list OK, %1 is not newer").arg(release.version),
                     2500);
        } else if (!check.quiet) {
            showInformation(QStringLiteral("Check for updates"),
                            QStringLiteral("You're up to date. Quorvale %1 is the newest version.")
                                .arg(AppVersion::appVersionText()));
        }
        return;
    }

    // Only quiet checks respect a decline: a user who asks is offered the release again.
    if (check.quiet && updateDeclineHolds(release.version)) {
        if (App::testMode()) {
            showNote(QStringLiteral("Update check: %1 is newer, declined earlier today, not asked again")
                         .arg(release.version),
                     2500);
        }
        return;
    }
    if (App::testMode()) {
        showNote(QStringLiteral("Update check: signed list OK, %1 is newer; downloading").arg(release.version), 2500);
    } else {
        // The three-argument arg() fills all places in one pass, so a "%1" inside the release
        // notes stays as it is.
        QMessageBox question(
            QMessageBox::Question, QStringLiteral("Update available"),
            QStringLiteral("Quorvale %1 is available (you have %2).\n\n%3\n\nDownload it now? "
                           "Quorvale checks it and tells you how to install it.")
                .arg(release.version, AppVersion::appVersionText(), release.notes.left(updateNotesShown)),
            QMessageBox::Yes | QMessageBox::No, this);
        question.setDefaultButton(QMessageBox::Yes);
        // The notes are text from outside the program and are shown as written, never as markup.
        question.setTextFormat(Qt::PlainText);
        // Anything but Yes, closing the box included, counts as a decline. It replaces the one
        // stored before, so just the latest declined version is remembered.
        if (question.exec() != QMessageBox::Yes) {
            Prefs::setValue(Prefs::general::declinedUpdate, release.version + QLatin1Char('|') + updateNow());
            return;
        }
    }

    // The download under way answers for this release too.
    if (m_updateChecker->isDownloading()) {
        return;
    }
    // A receiver of its own for the download, as the check's has ended. It is connected before
    // download() and ended by whichever outcome comes.
    QObject* receiver = new QObject(this);
    connect(m_updateChecker, &Update::Checker::downloadFailed, receiver,
            [this, receiver](const QString& message) { onUpdateDownloadFailed(receiver, message); });
    connect(m_updateChecker, &Update::Checker::downloaded, receiver,
            [this, receiver](const QString& setupPath) { onUpdateDownloaded(receiver, setupPath); });
    m_updateChecker->download(release);
}

void MainWindow::onUpdateDownloadFailed(QObject* receiver, const QString& message)
{
    endUpdateReceiver(receiver);
    if (App::testMode()) {
        showNote(QStringLiteral("Update download refused: %1").arg(message), 2500);
    } else {
        showWarning(QStringLiteral("Update"), message);
    }
}

void MainWindow::onUpdateDownloaded(QObject* receiver, const QString& setupPath)
{
    endUpdateReceiver(receiver);
    // The package is never started from here: the user installs it with the
    // system's package manager, and the program keeps running meanwhile.
    if (App::testMode()) {
        showNote(QStringLiteral("Update verified, setup ready: %1").arg(SafeWrite::shownName(setupPath)), 2500);
        return;
    }
    // Both places marked %1 take the same path, so the command can be copied as shown.
    showInformation(QStringLiteral("Update"),
                    QStringLiteral("Quorvale has downloaded and checked the update:\n%1\n\nInstall it with your "
                                   "package manager, for example: sudo apt install %1\nThen start Quorvale again.")
                        .arg(setupPath));
}
