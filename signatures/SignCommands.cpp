// SignCommands: validation per tab, the panel's requests, trust, signed
// versions and the signing steps of screenshot runs.
#include "SignCommands.h"

#include "DocumentTab.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "Prefs.h"
#include "SignaturesPanel.h"
#include "WinCrypto.h"
#include "program/App.h"
#include "program/AppData.h"
#include "save/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace {

constexpr int signNoteMs = 2500;
// How long a scripted step waits for the signatures to be checked.
constexpr int signStepCheckMs = 120000;
// Room kept in a signed version's name for " <n>", the number a later
// version of the same name gets.
constexpr qsizetype signVersionNumberBytes = 12;


} // namespace

MainWindow& SignCommands::window()
{
    // The downcast holds because SignCommands is only meant to exist as a base of MainWindow: its
    // constructor is protected. Don't call this while that base is being constructed or destroyed,
    // when the window's own members aren't there.
    return static_cast<MainWindow&>(*this);
}

PdfEngine& SignCommands::engine()
{
    // Dereferenced without a check, so the window must have its engine before any method here asks
    // for it.
    return *window().m_engine;
}

// The pointer leads into the list held in signatureReports. It is good only until that tab's entry
// is replaced or removed, so callers copy what they need before they validate again or let events
// run.
const SignatureReport* SignCommands::currentReport(int index)
{
    DocumentTab* tab = window().currentTab();
    if (!tab) {
        return nullptr;
    }
    const auto found = signatureReports.constFind(tab);
    if (found == signatureReports.constEnd() || index < 0 || index >= found->size()) {
        return nullptr;
    }
    return &found->at(index);
}

// The worst status decides the text: one report with status 2 outweighs any number with 1, and one
// with 1 outweighs those with 0. Statuses 0, 1 and 2 together give kind 2; 0 and 0 give kind 0 and
// the plural sentence.
QString SignCommands::signatureBannerText(const QList<SignatureReport>& reports, int* kind)
{
    int invalid = 0;
    int unknown = 0;
    int valid = 0;
    QString certifier;
    for (const SignatureReport& report : reports) {
        // Each comparison adds 0 or 1. A report with status 3 adds to none of the counts, so a
        // list of nothing else gives the empty text, and statuses 0 and 3 read as a single valid
        // signature.
        invalid += report.status == 2;
        unknown += report.status == 1;
        valid += report.status == 0;
        // When several reports match, the last one's name stays.
        if (report.info.docMdpP != 0 && report.status != 3) {
            certifier = report.displayName;
        }
    }
    *kind = 0;
    if (invalid + unknown + valid == 0) {
        return {};
    }
    QString text;
    if (invalid > 0) {
        *kind = 2;
        text = QStringLiteral("<b>At least one signature is invalid.</b>");
    } else if (unknown > 0) {
        *kind = 1;
        text = QStringLiteral("<b>At least one signature has problems:</b> the signer's identity is unknown or "
                              "couldn't be checked.");
    } else if (valid == 1) {
        text = QStringLiteral("<b>Signed and the signature is valid.</b>");
    } else {
        text = QStringLiteral("<b>Signed and all signatures are valid.</b>");
    }
    if (!certifier.isEmpty()) {
        // The banner carries <b> markup, so the name, which comes from the certificate, is
        // escaped; a "<" or "&" in it would otherwise be read as markup.
        text.prepend(QStringLiteral("Certified by %1. ").arg(certifier.toHtmlEscaped()));
    }
    return text;
}

void SignCommands::connectSignaturesPanel()
{
    MainWindow& w = window();
    SignaturesPanel* panel = signaturesPanel;
    if (!panel) {
        return;
    }
    // With the window as context object, the connections end with the panel or the window,
    // whichever goes first. Calling this method twice would run every request twice.
    QObject::connect(panel, &SignaturesPanel::validateRequested, &w,
                     [&w] { w.validateSignatures(w.currentTab(), true); });
    QObject::connect(panel, &SignaturesPanel::certificateRequested, &w, [this, &w](int index) {
        // The index is looked up when the request arrives, against whatever tab is current then.
        // An index that no longer fits gives null and the request is dropped.
        if (const SignatureReport* report = currentReport(index)) {
            WinCrypto::showCertificate(report->verification.signerCertificate, &w);
        }
    });
    QObject::connect(panel, &SignaturesPanel::trustRequested, &w,
                     [&w](int index) { w.trustSignatureCertificate(index); });
    QObject::connect(panel, &SignaturesPanel::signedVersionRequested, &w,
                     [&w](int index) { w.openSignedVersion(index); });
    QObject::connect(panel, &SignaturesPanel::signatureActivated, &w, [this, &w](int index) {
        const SignatureReport* report = currentReport(index);
        DocumentView* view = w.currentView();
        // A report whose page is negative has no place to jump to.
        if (report && report->info.page >= 0 && view) {
            view->jumpToPage(report->info.page);
        }
    });
}

// Runs in this order: copy what is needed from the report, ask, extend the stored list, validate
// again, tell the user. A report without a signer certificate has nothing to trust and ends it at
// once.
void SignCommands::trustSignatureCertificate(int index)
{
    const SignatureReport* report = currentReport(index);
    if (!report || report->verification.signerCertificate.isEmpty()) {
        return;
    }
    // The report goes when its tab is validated again below.
    const QString signer = report->displayName;
    const QString key = signatureTrustKey(report->verification.signerCertificate);
    MainWindow& w = window();
    if (!App::testMode()) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Trust certificate"),
                        QStringLiteral("Trust signatures made with this certificate, on this computer?\n\n%1\nIssued "
                                       "by %2\nSHA-256 fingerprint: %3\n\nOnly do this if you know the certificate is "
                                       "the signer's (for example, they told you its fingerprint). You can remove "
                                       "it in Preferences > Signatures.")
                            .arg(signer, report->verification.issuer, key.toUpper()),
                        QMessageBox::Yes | QMessageBox::No, &w);
        // The signer and issuer names are free text from the certificate. Left to guess the
        // format, the box could take them for rich text and show something other than what they
        // say.
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(static_cast<QPushButton*>(nullptr));
        // Closing the box counts as No, so only an explicit Yes goes on to change the list.
        if (box.exec() != QMessageBox::Yes) {
            return;
        }
    }

    // Read after the question, not before it: the box runs an event loop, and a list fetched
    // earlier could write back entries that were changed meanwhile.
    QStringList trusted = Prefs::value(Prefs::signatures::trustedCertificates).toStringList();
    // Case is ignored because the fingerprint is shown in capitals but stored in small letters; an
    // entry in either form counts as the same certificate and isn't added twice.
    const bool known = std::any_of(trusted.cbegin(), trusted.cend(), [&key](const QString& entry) {
        return entry.compare(key, Qt::CaseInsensitive) == 0;
    });
    if (!known) {
        trusted.append(key.toLower());
        Prefs::setValue(Prefs::signatures::trustedCertificates, trusted);
    }
    // Done even when the certificate was listed already, so that reports made with an older list
    // catch up.
    revalidateForTrust();
    w.showNote(QStringLiteral("You trust %1's certificate now.").arg(signer), signNoteMs);
}

void SignCommands::revalidateForTrust()
{
    // A copy of the keys: validateSignatures may insert into signatureReports at once (for a tab
    // without a file), which would upset a loop over the hash itself.
    const QList<DocumentTab*> tabs = signatureReports.keys();
    for (DocumentTab* tab : tabs) {
        // A check under way read the old list: it starts again too.
        if (!signatureReports.value(tab).isEmpty() || signatureCheckRuns(tab)) {
            validateSignatures(tab, true);
        }
    }
}

// The fixed part, " (as signed by ).pdf", takes 20 bytes. With a limit of 255, for example, room
// would be 255 - 12 - 20 = 223. A document name of 200 bytes then leaves the signer max(111, 23) =
// 111, and the document gets the 112 left after a signer that uses them all. Sizes are counted in
// encoded bytes, not characters, since one letter may take several.
QString SignCommands::signedVersionName(const QString& baseName, const QString& signer)
{
    // Cut to the file system's limit, with room for the number a second
    // version of the name gets: the signer's name gives way first, down to
    // half the room, then the document's.
    const qsizetype room = SafeWrite::maxNameBytes - signVersionNumberBytes -
                           QFile::encodeName(QStringLiteral(" (as signed by ).pdf")).size();
    const QString who =
        SafeWrite::cutToNameBytes(signer, std::max(room / 2, room - QFile::encodeName(baseName).size()));
    // Measured against the signer's name as cut, so bytes a short signer leaves unused go to the
    // document's name.
    const QString base = SafeWrite::cutToNameBytes(baseName, room - QFile::encodeName(who).size());
    QString name = QStringLiteral("%1 (as signed by %2).pdf").arg(base, who);
    for (QChar& c : name) {
        // A "/" in a name would otherwise be taken for a folder when the path is built. Each
        // replaced character is one byte and so is "_", so the size worked out above still holds.
        if (QStringView(u"\\/:*?\"<>|").contains(c)) {
            c = QLatin1Char('_');
        }
    }
    return name;
}

// With "plan (as signed by Ann).pdf" open and holding other bytes, the next try is "plan (as
// signed by Ann) 2.pdf", then "… 3.pdf". A path no tab shows is returned even if a file lies
// there, and the caller replaces that file.
QString SignCommands::signedVersionPath(const QString& name, const QByteArray& bytes, bool* alreadyOpen)
{
    *alreadyOpen = false;
    QString error;
    // The error text is filled in for the log; the caller sees just the empty path and tells the
    // user.
    const QString temp = AppData::tempFolder(&error);
    if (temp.isEmpty()) {
        AppData::appendLog(QStringLiteral("signing.log"), QStringLiteral("signed version: %1").arg(error));
        return {};
    }
    const QDir folder(temp + QStringLiteral("/Quorvale signed versions"));
    if (!folder.mkpath(QStringLiteral("."))) {
        return {};
    }
    // A tab showing an earlier version under this name keeps its file: the
    // new version takes the next free name, unless it is that very version.
    const QString stem = name.chopped(4);
    // The loop needs no upper bound: a further pass happens only when a tab shows the path just
    // tried, and the number of tabs is finite.
    for (int n = 1;; ++n) {
        const QString path =
            folder.filePath(n == 1 ? name : QStringLiteral("%1 %2.pdf").arg(stem, QString::number(n)));
        if (!window().tabOfFile(path)) {
            return path;
        }
        // Compared through the checked reader: only a regular file of that size is read.
        QByteArray shown;
        if (SafeWrite::readFile(path, bytes.size(), &shown).ok() && shown == bytes) {
            *alreadyOpen = true;
            return path;
        }
    }
}

void SignCommands::openSignedVersion(int index)
{
    const SignatureReport* report = currentReport(index);
    // Without a signed end there is no range to cut out, and a stale range no longer describes the
    // bytes.
    if (!report || report->info.signedEnd <= 0 || report->info.rangeStale) {
        return;
    }
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    // The bytes that were validated: the file at the path may have changed
    // since, and the version shown must be the one the report speaks of.
    if (report->validated.size() < report->info.signedEnd) {
        AppData::appendLog(QStringLiteral("signing.log"),
                           QStringLiteral("signed version: %1 holds fewer bytes than signed").arg(tab->path));
        return;
    }
    // Later changes to a signed PDF are appended after the signed part, so the first signedEnd
    // bytes are the document as it was signed: with signedEnd 5000 in a file of 8000 bytes, the
    // last 3000 are left out.
    const QByteArray bytes = report->validated.left(report->info.signedEnd);
    bool alreadyOpen = false;
    // completeBaseName drops just the last suffix: "plan.v2.pdf" gives "plan.v2".
    const QString path = signedVersionPath(
        signedVersionName(QFileInfo(tab->path).completeBaseName(), report->displayName), bytes, &alreadyOpen);
    if (!path.isEmpty() && !alreadyOpen) {
        // Written beside and renamed into place: an earlier file of that name
        // is replaced whole, a link keeps leading to it.
        const SafeWrite::Outcome written = SafeWrite::writeWhole(path, bytes);
        if (!written.ok()) {
            AppData::appendLog(QStringLiteral("signing.log"),
                               QStringLiteral("signed version: %1: %2")
                                   .arg(path, SafeWrite::targetRefusedText(written, path)));
            w.showNote(QStringLiteral("The signed version couldn't be written."), signNoteMs);
            return;
        }
    }
    if (path.isEmpty()) {
        w.showNote(QStringLiteral("The signed version couldn't be written."), signNoteMs);
        return;
    }
    // Also reached when the version is open already; nothing was written then, and the path is
    // that of its tab.
    w.openFile(path);
}

QByteArray SignCommands::signatureReportText(const QList<SignatureReport>& reports)
{
    // One heading line per signature, then its summary and details indented by three spaces. An
    // empty list gives an empty file.
    QString text;
    for (const SignatureReport& report : reports) {
        // All three values go into a single arg call, so a "%1" inside a field or signer name
        // stays as it is instead of being filled in by a later one.
        text += QStringLiteral("== %1 | %2 | %3\n")
                    .arg(report.info.fieldName, signatureStatusText(report.status), report.displayName);
        text += QStringLiteral("   %1\n").arg(report.summary);
        for (const QString& line : report.details) {
            text += QStringLiteral("   %1\n").arg(line);
        }
    }
    return text.toUtf8();
}

bool SignCommands::waitForStepChecks()
{
    waitForSignatureChecks(signStepCheckMs);
    // Judged by what is still listed, not by the time that passed: a check that ends just at the
    // limit still counts as done.
    return signatureChecks.isEmpty() ||
           window().failStep(QStringLiteral("The signatures were still being checked after %1 s.")
                                 .arg(signStepCheckMs / 1000));
}

// Steps are tried from the prefixes here down to runSigningTestStep, which gets whatever is left
// over and then sets *handled itself if the step isn't its own.
bool SignCommands::runSignTestStep(const QString& step, bool* handled)
{
    *handled = true;
    MainWindow& w = window();
    const QLatin1String report("sigreport:");
    const QLatin1String trust("trustcert:");
    const QLatin1String version("signedversion:");
    if (step.startsWith(report)) {
        DocumentTab* tab = w.currentTab();
        if (!waitForStepChecks()) {
            return false;
        }
        const QString target = step.mid(report.size());
        // After the wait, which lets events through, tab serves purely as a key for the lookup and
        // isn't dereferenced. Without a tab or an entry, an empty report is written.
        const SafeWrite::Outcome written = SafeWrite::writeWhole(
            target, signatureReportText(tab ? signatureReports.value(tab) : QList<SignatureReport>()));
        return written.ok() || w.failStep(SafeWrite::targetRefusedText(written, target));
    }
    if (step == QLatin1String("validate")) {
        validateSignatures(w.currentTab(), true);
        return waitForStepChecks();
    }
    // Both name a signature by its place in the current tab's list.
    const auto listed = [this, &w](const QString& text, int* index) {
        bool ok = false;
        *index = text.trimmed().toInt(&ok);
        // Both tests are needed: text that is no number leaves *index at 0, which could be a real
        // signature. With one signature listed, "1" fails, as the places count from 0.
        if (ok && currentReport(*index)) {
            return true;
        }
        DocumentTab* tab = w.currentTab();
        const qsizetype count = tab ? signatureReports.value(tab).size() : 0;
        return w.failStep(QStringLiteral("There's no signature %1 in the list (it has %2).")
                              .arg(text.trimmed())
                              .arg(count));
    };
    int index = 0;
    if (step.startsWith(trust)) {
        if (!listed(step.mid(trust.size()), &index)) {
            return false;
        }
        trustSignatureCertificate(index);
        // Trusting starts new checks in the background; waiting here lets the next step see
        // reports made with the new list.
        return waitForStepChecks();
    }
    if (step.startsWith(version)) {
        if (!listed(step.mid(version.size()), &index)) {
            return false;
        }
        openSignedVersion(index);
        return true;
    }
    return runSigningTestStep(step, handled);
}
