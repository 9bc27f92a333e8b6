#pragma once

#include "SignatureReport.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

class DocumentTab;
class MainWindow;
class PdfEngine;
class SignaturesPanel;

// The signing area of the main window, a base of MainWindow: callers write
// window->validateSignatures(...). It keeps the validation reports per tab,
// fills the Signatures panel and the tabs' signature bars from them, trusts
// signers and opens signed versions. Not a QObject; it reaches the window
// through window(). GUI thread only.
class SignCommands
{
public:
    // Validates the signatures of the tab's file on disk (not the document in
    // memory) and shows them. Without force, only a document that has
    // signatures, and only while "signatures/validateOnOpen" is on; a tab
    // without a file never. The reports (an empty list too) replace the tab's
    // entry in signatureReports. Blocks behind the wait cursor.
    void validateSignatures(DocumentTab* tab, bool force);
    // Wires the panel's requests to the window; once, after the panel is made.
    void connectSignaturesPanel();
    // Adds the signer certificate of report index of the current tab to the
    // user's trusted list (asking first, except in test mode) and validates
    // every tab that has reports again.
    void trustSignatureCertificate(int index);
    // Writes the bytes that signature index of the current tab covers as a
    // file of its own in the private temp folder and opens it in a tab.
    void openSignedVersion(int index);

    // The signing steps of screenshot runs: "sigreport:" path, "validate",
    // "trustcert:" index and "signedversion:" index (indices 0-based into the
    // current tab's reports). *handled is false, and the result false, for a
    // step that is not the area's.
    bool runSignTestStep(const QString& step, bool* handled);

    // The signature bar's text for reports, with its kind (0 valid, 1
    // problems, 2 invalid) in *kind; empty when no report holds a signature.
    static QString signatureBannerText(const QList<SignatureReport>& reports, int* kind);
    // The report file of "sigreport:", UTF-8 with LF line ends.
    static QByteArray signatureReportText(const QList<SignatureReport>& reports);
    // "<base> (as signed by <signer>).pdf", with the characters that can't
    // be in a file name on every system replaced by "_".
    static QString signedVersionName(const QString& baseName, const QString& signer);

    // The panel; made when the side panels are built.
    SignaturesPanel* signaturesPanel = nullptr;
    // The reports of each document tab's last validation; a tab's entry goes
    // with the tab.
    QHash<DocumentTab*, QList<SignatureReport>> signatureReports;

protected:
    SignCommands() = default;
    ~SignCommands() = default;
    SignCommands(const SignCommands&) = delete;
    SignCommands& operator=(const SignCommands&) = delete;

private:
    MainWindow& window();
    PdfEngine& engine();
    // The current tab's report at index; null without a tab or out of range.
    const SignatureReport* currentReport(int index);
    // Where the signed version of bytes goes for name: the first of name,
    // "… 2", "… 3" that no tab shows, or the one whose tab shows these very
    // bytes. Empty when the folder can't be had.
    QString signedVersionPath(const QString& name, const QByteArray& bytes, bool* alreadyOpen);
};
