// SignCommands: the signing flow (a box, a field or invisibly, to a saved,
// signed file that replaces the document in its tab).
#include "SignCommands.h"

#include "DocumentTab.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "Prefs.h"
#include "SignDialog.h"
#include "Timestamps.h"
#include "WinCrypto.h"
#include "WindowWait.h"
#include "program/App.h"
#include "program/AppData.h"
#include "save/SafeWrite.h"
#include "signing/QpdfToolsSign.h"

#include <QDir>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>
#include <QUndoStack>

#include <algorithm>
#include <memory>

namespace {

constexpr int signingProgressDelayMs = 400;
// The largest document read for signing: qpdf's offsets and PDFium's reader
// stop there too.
constexpr qint64 signingMaxFileBytes = qint64(1) << 31;
constexpr int signingClosingNoteMs = 7000;
constexpr int signingFailureNoteMs = 2500;
constexpr int signingProtectedNoteMs = 4000;
constexpr int signingFieldNoteMs = 6000;

// The closing note: the four values put in at once, so that a "%1" inside a
// name or a path stays as it is. timestampProblem, when there is no time
// stamp, says why the settings that ask for one gave none.
QString signingClosingNote(bool certify, const QString& signer, const QString& field, const QString& target,
                           const WinCrypto::TimestampInfo& timestamp, const QString& timestampProblem)
{
    QString note = QStringLiteral("%1 as %2 (%3) and saved to %4.")
                       .arg(certify ? QStringLiteral("Certified") : QStringLiteral("Signed"), signer, field,
                            QDir::toNativeSeparators(target));
    if (timestamp.present) {
        if (timestamp.valid) {
            note += QStringLiteral(" Timestamp from %1%2.")
                        .arg(timestamp.authority, timestamp.authorityTrusted
                                                      ? QString()
                                                      : QStringLiteral(" (its certificate isn't trusted: %1)")
                                                            .arg(timestamp.authorityProblem));
        } else {
            note += QLatin1Char(' ') + timestamp.error;
        }
    } else if (!timestampProblem.isEmpty()) {
        note += QStringLiteral(" Signed without a timestamp: %1").arg(timestampProblem);
    }
    return note;
}

// Signs parts on a thread of its own while the window goes on painting
// behind a busy indicator; user input waits. Whatever the signing throws
// ends as empty bytes.
QByteArray signingRunWorker(WinCrypto::Signer& signer, const QList<QByteArray>& parts, const QString& url,
                            WinCrypto::TimestampInfo* timestamp, QString* error)
{
    QByteArray signature;
    QThread* worker = QThread::create([&] {
        try {
            signature = WinCrypto::sign(signer, parts, url, timestamp, error);
        } catch (...) {
            signature.clear();
            error->clear();
        }
    });
    QEventLoop loop;
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start(QThread::InheritPriority);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker->wait();
    delete worker;
    return signature;
}

} // namespace

void SignCommands::reportSignFailure(const QString& title, const QString& sentence)
{
    MainWindow& w = window();
    if (App::testMode()) {
        w.showNote(QStringLiteral("%1 failed: %2").arg(title, sentence), signingFailureNoteMs);
        return;
    }
    QMessageBox box(QMessageBox::Warning, title, sentence, QMessageBox::Ok, &w);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString SignCommands::signAnswerId(const QString& field)
{
    return field.isEmpty() || field == QLatin1String("last")
               ? Prefs::value(Prefs::signatures::lastDigitalId).toString()
               : field;
}

bool SignCommands::signDocument(DocumentTab* tab, int page, QRectF box, const QString& fieldName,
                                bool certify, int widget)
{
    MainWindow& w = window();
    if (!tab) {
        return false;
    }
    const QString title = certify ? QStringLiteral("Certify") : QStringLiteral("Sign");
    if (!signReady(tab, certify, title)) {
        return false;
    }
    // The dialogs below run event loops of their own, which may see the tab go.
    const QPointer<DocumentTab> guard(tab);

    SignDialog dialog(box.size(), certify, &w);
    const QStringList answer = testSignAnswer.split(QLatin1Char('|'));
    if (App::testMode()) {
        const QString wanted = signAnswerId(answer.value(0));
        dialog.setTestAnswers(wanted, answer.value(1), answer.value(2), answer.value(3));
        // An ID named and not found signs with none other.
        if (!wanted.isEmpty() && dialog.digitalId().isEmpty()) {
            reportSignFailure(title, QStringLiteral("The digital ID \u201c%1\u201d wasn't found.").arg(wanted));
            return false;
        }
    } else if (dialog.exec() != QDialog::Accepted || !guard) {
        return false;
    }
    int docMdpP = certify ? dialog.docMdpP() : 0;
    if (certify && App::testMode() && answer.size() >= 5) {
        docMdpP = answer.at(4).toInt();
    }

    const QString target = signTarget(tab, certify);
    if (!App::testMode() && (target.isEmpty() || !guard)) {
        return false;
    }

    // The file is read and prepared beside the window: both grow with the
    // document. An encrypted file is refused before its bytes are read:
    // signing it would need its keys, and qpdf's own words would say less.
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    const QString source = tab->path;
    const bool encrypted = WindowWait::value([e, docId] { return e->securityInfo(docId).encrypted; });
    if (!guard) {
        return false;
    }
    if (encrypted) {
        reportSignFailure(title, QpdfTools::signEncryptedText());
        return false;
    }
    QByteArray pdf;
    const SafeWrite::Outcome read =
        WindowWait::value([&source, &pdf] { return SafeWrite::readFile(source, signingMaxFileBytes, &pdf); });
    if (!guard) {
        return false;
    }
    if (!read.ok()) {
        reportSignFailure(title, SafeWrite::readFailedText(read, source, signingMaxFileBytes));
        return false;
    }
    // Whole seconds: the signature's date and the one its look shows are one.
    QDateTime time = QDateTime::currentDateTime();
    time = time.addMSecs(-time.time().msec());

    QpdfTools::SignRequest request;
    request.page = page;
    request.fieldName = fieldName;
    request.widget = fieldName.isEmpty() ? -1 : widget;
    request.name = dialog.signerName();
    request.reason = dialog.reason();
    request.location = dialog.location();
    request.time = time;
    request.docMdpP = docMdpP;
    if (!box.isEmpty()) {
        FieldDef def;
        def.page = page;
        def.rect = box;
        request.rect = engine().defsInPageSpace(tab->doc.docId, {def}, true).value(0).rect;
        request.appearance = dialog.appearance(time);
    }
    QpdfTools::PreparedSignature prepared;
    QString error;
    const bool made =
        WindowWait::value([&pdf, &request, &prepared, &error] {
            return QpdfTools::prepareSignature(pdf, request, &prepared, &error);
        });
    if (!guard) {
        return false;
    }
    if (!made) {
        reportSignFailure(title, error);
        return false;
    }
    std::shared_ptr<WinCrypto::Signer> signer =
        WinCrypto::openSigner(dialog.digitalId(), dialog.password(), &error);
    if (!signer) {
        reportSignFailure(title, error);
        return false;
    }

    const QString url = Timestamps::timestampUrl();
    QByteArray signature;
    WinCrypto::TimestampInfo timestamp;
    error.clear();
    {
        QProgressDialog progress(url.isEmpty()
                                     ? QStringLiteral("Signing\u2026")
                                     : QStringLiteral("Signing and getting a timestamp from %1\u2026")
                                           .arg(Timestamps::timestampServiceName()),
                                 QString(), 0, 0, &w);
        progress.setCancelButton(nullptr);
        progress.setWindowTitle(title);
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(signingProgressDelayMs);
        signature = signingRunWorker(*signer, prepared.signedBytes(), url, &timestamp, &error);
    }
    signer.reset();
    if (!guard) {
        return false;
    }
    if (signature.isEmpty()) {
        reportSignFailure(title, error.isEmpty() ? QStringLiteral("The signature couldn't be made.") : error);
        return false;
    }
    if (!prepared.insertSignature(signature, &error)) {
        reportSignFailure(title, error);
        return false;
    }

    if (!installSigned(tab, prepared.bytes, target, title)) {
        return false;
    }
    const QString note =
        signingClosingNote(certify, request.name, prepared.fieldName, target, timestamp,
                           url.isEmpty() ? Timestamps::timestampSettingsProblem() : QString());
    AppData::appendLog(QStringLiteral("signing.log"), note);
    w.showNote(note, signingClosingNoteMs);
    return true;
}

bool SignCommands::signReady(DocumentTab* tab, bool certify, const QString& title)
{
    MainWindow& w = window();
    if (tab->isProtected) {
        w.showNote(QStringLiteral("This file is in Protected View. Choose Enable editing first."),
                   signingProtectedNoteMs);
        return false;
    }
    const QString notDone = certify ? QStringLiteral("Nothing was certified") : QStringLiteral("Nothing was signed");
    if (!w.securityAllows(QStringLiteral("sign")) || !w.commitFieldEditsOrSay(tab, notDone, title)) {
        return false;
    }
    if (!tab->isModified()) {
        return true;
    }
    // The question runs an event loop of its own, which may see the tab go.
    const QPointer<DocumentTab> guard(tab);
    if (!App::testMode()) {
        QMessageBox question(QMessageBox::Question, title,
                             QStringLiteral("The document has unsaved changes. Save them before signing?"),
                             QMessageBox::Save | QMessageBox::Cancel, &w);
        question.setDefaultButton(static_cast<QPushButton*>(nullptr));
        if (question.exec() != QMessageBox::Save || !guard) {
            return false;
        }
    }
    return w.saveTab(tab, false);
}

QString SignCommands::signTarget(DocumentTab* tab, bool certify)
{
    MainWindow& w = window();
    if (App::testMode()) {
        const QString scripted = std::exchange(w.nextPath, {});
        return scripted.isEmpty() ? tab->path : scripted;
    }
    return w.chooseSaveFile(certify ? QStringLiteral("Save the certified document")
                                    : QStringLiteral("Save the signed document"),
                            tab->path);
}

bool SignCommands::installSigned(DocumentTab* tab, const QByteArray& bytes, const QString& target,
                                 const QString& title)
{
    MainWindow& w = window();
    // The checked temporary file: made exclusively with the target's mode and
    // forced to the disk before the engine moves it over the target. Writing
    // it and the engine's reading it back grow with the document: both run
    // beside the window.
    const QPointer<DocumentTab> guard(tab);
    const QString temporary = PdfEngine::tempFileFor(target);
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    bool written = false;
    PdfEngine::EditResult result;
    WindowWait::run([&] {
        int code = 0;
        written = SafeWrite::writeNewFile(temporary, bytes, SafeWrite::attributesForReplacing(target), &code);
        if (written) {
            result = e->installFile(docId, temporary, target);
        }
    });
    // A tab gone meanwhile has nothing left to show.
    if (!guard) {
        return false;
    }
    if (!written) {
        reportSignFailure(title, QStringLiteral("The signed file couldn't be written next to %1.")
                                     .arg(QDir::toNativeSeparators(target)));
        return false;
    }
    if (!result.ok) {
        reportSignFailure(title,
                          QStringLiteral("The signed document couldn't be saved: %1").arg(result.message));
        return false;
    }
    tab->setPath(target);
    tab->undoStack->clear();
    tab->setDocInfo(result.info);
    if (w.currentTab() == tab) {
        w.m_panelDocument = 0;
        w.syncToCurrentTab();
    }
    w.addRecent(target);
    w.updateTabTitle(tab);
    w.updateFormBar(tab);
    // The form bar's read lets other work run: the tab may have gone.
    if (guard) {
        validateSignatures(tab, true);
    }
    return true;
}

void SignCommands::activateSignatureField(int page, int index)
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    if (!tab) {
        return;
    }
    const QList<FormField> fields = engine().formFields(tab->doc.docId, page);
    const auto widget = std::find_if(fields.cbegin(), fields.cend(),
                                     [index](const FormField& field) { return field.widget == index; });
    if (widget == fields.cend()) {
        return;
    }
    // A signed field shows its state. The reports know fields by name: when
    // several share the clicked one's, the signing itself finds out whether
    // the field clicked is signed.
    const QList<SignatureReport> reports = signatureReports.value(tab);
    const auto named = [&widget](const SignatureReport& report) {
        return report.info.fieldName == widget->name;
    };
    if (std::count_if(reports.cbegin(), reports.cend(), named) == 1) {
        const SignatureReport& report = *std::find_if(reports.cbegin(), reports.cend(), named);
        if (report.status != 3) {
            w.showPanel(signaturesPanelIndex);
            w.showNote(QStringLiteral("%1: %2").arg(signatureStatusText(report.status), report.summary),
                       signingFieldNoteMs);
            return;
        }
    }
    signDocument(tab, page, widget->rect, widget->name, false, index);
}
