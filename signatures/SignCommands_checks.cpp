// SignCommands: validating a tab's signatures beside the window.
#include "SignCommands.h"

#include "DocumentTab.h"
#include "JobProgress.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "Prefs.h"
#include "BackgroundJob.h"
#include "SignaturesPanel.h"

#include <QPushButton>
#include <QStatusBar>

namespace {

// What one validation answers.
struct SignatureCheckOutcome
{
    QList<SignatureReport> reports;
    // Kept apart from reports, since an empty list alone can't tell a stopped check from a
    // document without signatures.
    bool stopped = false;
};

constexpr int checksStoppedNoteMs = 4000;

} // namespace

void SignCommands::validateSignatures(DocumentTab* tab, bool force)
{
    if (!tab) {
        return;
    }
    // Comes first, so that an older check can't bring its reports after the empty ones set below.
    forgetSignatureCheck(tab);
    const int count = engine().signatureCount(tab->doc.docId);
    // A missing path wins over force, as there is no file to read. Without force, a document with
    // 0 signatures or the preference off ends here as well, with an empty entry stored at once.
    if (tab->path.isEmpty() ||
        !(force || (count > 0 && Prefs::value(Prefs::signatures::validateOnOpen).toBool()))) {
        signatureReports.insert(tab, {});
        showSignatureReports(tab, {});
        return;
    }
    MainWindow& w = window();
    // Everything the check needs is copied here on the GUI thread; the job captures just this copy
    // and never touches the tab or the preferences. A later change to the trusted list therefore
    // needs a new check.
    const SignatureSource source{tab->path, engine().password(tab->doc.docId),
                                 Prefs::value(Prefs::signatures::trustedCertificates).toStringList()};
    auto* check = new BackgroundJob(
        [source](const std::atomic<bool>& stop, const BackgroundJob::Progress& progress) {
            // What can't be read is in "signing.log" already; the tab then
            // simply has no signatures to show.
            SignatureCheckOutcome outcome;
            outcome.reports = buildSignatureReports(source, {&stop, progress}, nullptr, &outcome.stopped);
            return std::any(outcome);
        },
        &w);
    // Listed before it starts, since signatureCheckFinished accepts only the job it finds listed.
    signatureChecks.insert(tab, check);

    JobProgress* row = JobProgress::showFor(check, w.statusBar(), QStringLiteral("Checking signatures…"),
                                            QStringLiteral("signatureCheck"));
    const QPointer<DocumentTab> guard(tab);
    // A check deleted by the window's shutdown may leave its call queued.
    const QPointer<BackgroundJob> live(check);
    // The plain tab pointer serves as the hash key, which still works when the tab is gone; guard
    // tells whether it may be used as a tab.
    QObject::connect(check, &BackgroundJob::finished, &w, [this, tab, guard, live, row] {
        if (live) {
            signatureCheckFinished(tab, guard, live, row);
        }
    });
    // Started last, once the handler is connected, so that a quick end isn't missed.
    check->start();
}

void SignCommands::signatureCheckFinished(DocumentTab* key, const QPointer<DocumentTab>& tab, BackgroundJob* check,
                                          JobProgress* row)
{
    MainWindow& w = window();
    // The row and the job are cleaned up for every outcome, dropped ones included. deleteLater
    // waits for the event loop, so check->outcome() can still be read below.
    w.statusBar()->removeWidget(row);
    row->deleteLater();
    check->deleteLater();
    if (signatureChecks.value(key) != check) {
        return; // superseded, forgotten or the window is going
    }
    signatureChecks.remove(key);
    if (!tab) {
        return;
    }
    // Null when the job ended without leaving an outcome of this type; the earlier reports stay.
    const auto* outcome = std::any_cast<SignatureCheckOutcome>(&check->outcome());
    if (!outcome) {
        w.showNote(QStringLiteral("The signatures couldn't be checked."), checksStoppedNoteMs);
        return;
    }
    if (outcome->stopped) {
        w.showNote(QStringLiteral("Stopped: the signatures weren't checked, and nothing shown about them changed."),
                   checksStoppedNoteMs);
        return;
    }
    signatureReports.insert(tab, outcome->reports);
    showSignatureReports(tab, outcome->reports);
}

void SignCommands::showSignatureReports(DocumentTab* tab, const QList<SignatureReport>& reports)
{
    MainWindow& w = window();
    // The panel shows one tab at a time, so a check that ends for a tab in the background updates
    // that tab's bar alone.
    if (w.currentTab() == tab && signaturesPanel) {
        signaturesPanel->setSignatures(reports, true);
    }
    int kind = 0;
    const QString text = signatureBannerText(reports, &kind);
    if (text.isEmpty()) {
        tab->setSignatureBar(QString(), {}, 0);
        return;
    }
    auto* button = new QPushButton(QStringLiteral("Signature panel"));
    button->setObjectName(QStringLiteral("SignaturePanelButton"));
    QObject::connect(button, &QPushButton::clicked, &w, [&w] { w.showPanel(signaturesPanelIndex); });
    tab->setSignatureBar(text, {button}, kind);
}

void SignCommands::forgetSignatureCheck(DocumentTab* tab)
{
    // Unlisted before it is told to stop, which is how the finished handler knows to drop the
    // outcome.
    BackgroundJob* check = signatureChecks.take(tab);
    if (check) {
        // Its finished handler still comes, removes its row and deletes it.
        check->stop();
    }
}

void SignCommands::stopSignatureChecks()
{
    // The jobs are copied out and the list cleared before any is deleted, so nothing that runs
    // meanwhile finds a dying job listed.
    const QList<BackgroundJob*> checks = signatureChecks.values();
    signatureChecks.clear();
    // Each destructor stops its check and waits for its thread.
    qDeleteAll(checks);
}

void SignCommands::waitForSignatureChecks(int limitMs)
{
    // A job leaves the list in signatureCheckFinished, which stores the reports in the same call,
    // so they are in place when the wait ends. Events run meanwhile, so callers can't count on
    // their tab still being there.
    BackgroundJob::waitWhile([this] { return !signatureChecks.isEmpty(); }, limitMs);
}
