#pragma once

#include "SignatureReport.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>

class DocumentTab;
class DocumentView;
class MainWindow;
class JobProgress;
class PdfEngine;
class QToolBar;
class BackgroundJob;
class SignaturesPanel;

// The signing area of the main window, a base of MainWindow: callers write
// window->validateSignatures(...). It keeps the validation reports per tab,
// fills the Signatures panel and the tabs' signature bars from them, trusts
// signers and opens signed versions; it signs and certifies documents (the
// Sign bar, its actions and the signing flow) and places the saved
// hand-written signature and initials of Fill & Sign. Not a QObject; it
// reaches the window through window(). GUI thread only.
//
// Slices: SignCommands.cpp (the panel, trust, signed versions),
// SignCommands_checks.cpp (validation beside the window),
// SignCommands_signing.cpp (the signing flow), SignCommands_bar.cpp (actions,
// the Sign bar, the views' connections, saved signatures) and
// SignCommands_steps.cpp (the signing steps of screenshot runs).
class SignCommands
{
public:
    // Validates the signatures of the tab's file on disk (not the document in
    // memory) beside the window, with progress and Stop in the status bar,
    // and shows them when they arrive (SignCommands_checks.cpp). Without
    // force, only a document that has signatures, and only while
    // "signatures/validateOnOpen" is on; a tab without a file never. The
    // reports (an empty list too) then replace the tab's entry in
    // signatureReports; a stopped validation leaves the entry as it was and
    // says so. A newer validation of the tab supersedes a running one.
    void validateSignatures(DocumentTab* tab, bool force);
    // Stops the tab's running validation, if any; its outcome is dropped.
    // The tab's closing calls it.
    void forgetSignatureCheck(DocumentTab* tab);
    // Stops every running validation and waits for their threads: the
    // window's shutdown.
    void stopSignatureChecks();
    // Whether a validation of the tab runs.
    bool signatureCheckRuns(DocumentTab* tab) const { return signatureChecks.contains(tab); }
    // Lets events through until no validation runs, for at most limitMs
    // (scripted steps and tests).
    void waitForSignatureChecks(int limitMs);
    // Wires the panel's requests to the window; once, after the panel is made.
    void connectSignaturesPanel();
    // Adds the signer certificate of report index of the current tab to the
    // user's trusted list (asking first, except in test mode) and validates
    // every tab that has reports again.
    void trustSignatureCertificate(int index);
    // After the user's trusted list changed (a certificate trusted, or one no
    // longer trusted in the preferences): validates again every tab whose
    // signatures are shown, so that none still reads as trusted by a list
    // that no longer holds.
    void revalidateForTrust();
    // Writes the bytes that signature index of the current tab covers as a
    // file of its own in the private temp folder and opens it in a tab.
    void openSignedVersion(int index);

    // The signing steps of screenshot runs: "sigreport:" path, "validate",
    // "trustcert:" index and "signedversion:" index (indices 0-based into the
    // current tab's reports), then those of SignCommands_steps.cpp. *handled
    // is false, and the result false, for a step that is not the area's.
    bool runSignTestStep(const QString& step, bool* handled);

    // Signs or certifies the tab's file as saved on disk (saving unsaved
    // changes first, when the user agrees) into box on page (view points; an
    // empty box signs invisibly) or into the empty signature field fieldName
    // (its widget index among page's annotations when the user clicked it,
    // else -1: then the name must be the field's alone), writes the signed
    // file where the user chooses, shows it in the tab and
    // validates it. Every outcome is reported; nothing is written on failure.
    // Test runs take the dialog's answers from testSignAnswer and the target
    // from nextPath (empty: the file itself). True when the signed file
    // was written and shown.
    bool signDocument(DocumentTab* tab, int page, QRectF box, const QString& fieldName, bool certify,
                      int widget = -1);
    // A click on signature field widget index of page in the current tab:
    // a signed field shows its state, an empty one is signed.
    void activateSignatureField(int page, int index);

    // The sign actions; while the window builds its actions.
    void registerSignActions();
    // The Sign bar, hidden; by the window's constructor.
    void buildSignBar();
    // Shows the Sign bar (closing the other feature bars and the organiser)
    // or hides it, leaving the signature-box tool.
    void showSignBar(bool on);
    // The bar's Close button.
    void closeSignBar();
    // Wires a new view's signature boxes, signature-field clicks and Fill &
    // Sign signature and initials clicks to the window.
    void connectSigning(DocumentView* view);

    // Puts the saved signature (or initials) centred on point (view points)
    // of page as a stamp, one undoable command; makes one first with
    // SignatureMakerDialog when none is saved (test runs: from
    // testMakerAnswer, used once). True when the stamp was added; false
    // after a refusal, a cancel or an empty signature.
    bool placeSavedSignature(DocumentTab* tab, int page, QPointF point, bool initials);
    // Forgets the saved signature and initials, after asking (not in test runs).
    void forgetSavedSignature();

    // Scripted answers of test runs: "id|password|reason|look|P" for the sign
    // dialog, "mode|text" for the signature maker.
    QString testSignAnswer;
    QString testMakerAnswer;
    // Whether the next box drawn with the signature-box tool certifies.
    bool certifyNextBox = false;
    QToolBar* signBar = nullptr;

    // The signature bar's text for reports, with its kind (0 valid, 1
    // problems, 2 invalid) in *kind; empty when no report holds a signature.
    static QString signatureBannerText(const QList<SignatureReport>& reports, int* kind);
    // The report file of "sigreport:", UTF-8 with LF line ends.
    static QByteArray signatureReportText(const QList<SignatureReport>& reports);
    // "<base> (as signed by <signer>).pdf", with the characters that can't
    // be in a file name on every system replaced by "_", its parts cut at a
    // whole character so that the name and a number after it fit the file
    // system's limit (SafeWrite::maxNameBytes).
    static QString signedVersionName(const QString& baseName, const QString& signer);

    // The panel; made when the side panels are built.
    SignaturesPanel* signaturesPanel = nullptr;
    // The reports of each document tab's last validation; a tab's entry goes
    // with the tab.
    QHash<DocumentTab*, QList<SignatureReport>> signatureReports;
    // The running validation of each tab, from its start until its outcome
    // was taken; a superseded or forgotten one is no longer listed and goes
    // once its thread ends.
    QHash<DocumentTab*, BackgroundJob*> signatureChecks;

protected:
    SignCommands() = default;
    ~SignCommands() = default;
    SignCommands(const SignCommands&) = delete;
    SignCommands& operator=(const SignCommands&) = delete;

private:
    // The Signatures panel's place among the side panels.
    static constexpr int signaturesPanelIndex = 5;

    MainWindow& window();
    PdfEngine& engine();
    // Shows the tab's reports in the panel (when the tab is current) and its
    // signature bar.
    void showSignatureReports(DocumentTab* tab, const QList<SignatureReport>& reports);
    // Takes the outcome of a validation: shown when check is still the tab's,
    // dropped otherwise.
    void signatureCheckFinished(DocumentTab* key, const QPointer<DocumentTab>& tab, BackgroundJob* check,
                                JobProgress* row);
    // The current tab's report at index; null without a tab or out of range.
    const SignatureReport* currentReport(int index);
    // Where the signed version of bytes goes for name: the first of name,
    // "… 2", "… 3" that no tab shows, or the one whose tab shows these very
    // bytes. Empty when the folder can't be had.
    QString signedVersionPath(const QString& name, const QByteArray& bytes, bool* alreadyOpen);

    // Lets a scripted step wait for the validations under way; false, the
    // step failed, when one still runs after the limit.
    bool waitForStepChecks();
    // The steps "signid:" to "fillsig:", "timestamp:" and the dialog pictures.
    bool runSigningTestStep(const QString& step, bool* handled);
    // A failed signing: a warning box titled title, or a note in test runs.
    void reportSignFailure(const QString& title, const QString& sentence);
    // The ID of a test answer: "last" or empty is the remembered one.
    static QString signAnswerId(const QString& field);
    // The steps of signDocument. Whether signing may begin: the file isn't in
    // Protected View, its security allows it, the field edits are committed
    // and its unsaved changes saved (asked first outside test runs).
    bool signReady(DocumentTab* tab, bool certify, const QString& title);
    // The file the signed document goes to: asked for, or the scripted answer,
    // else the tab's own file; empty when the user cancelled.
    QString signTarget(DocumentTab* tab, bool certify);
    // Writes the signed bytes next to target and has the engine put them in
    // place and reopen the tab's document from them; false (said) on failure.
    bool installSigned(DocumentTab* tab, const QByteArray& bytes, const QString& target, const QString& title);
};
