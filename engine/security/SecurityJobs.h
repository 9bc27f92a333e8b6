#pragma once

#include "DocInfo.h"
#include "EditResult.h"
#include "security/Security.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class PdfEngine;
struct OpenDocument;

// The protect entry points of the engine, which PdfEngine derives from:
// password and certificate security, removing it, unlocking with the
// permissions password, the security report, the permissions in force and
// opening a certificate-secured file. Each is a blocking call whose body runs
// as one job on the engine thread; the work on bytes is Security's.
//
// The three security edits go through transformSecurity, which keeps the
// bytes, the password and the certificate-security state of before the edit
// under one undo token (PdfEngine::restoreSnapshot puts all three back). A
// failed edit shows the transform's own sentence and leaves one line in
// "protect.log"; passwords never reach the log.
class SecurityJobs
{
public:
    // A security change over the document's bytes, opened with password. On
    // entry *newPassword holds the current password and *state the current
    // certificate-security state; the transform leaves in them what the
    // document is to carry afterwards, and returns its new bytes (empty on
    // failure, with a sentence in *error or none).
    using SecurityTransform = std::function<QByteArray(const QByteArray& bytes, const QByteArray& password,
                                                       QByteArray* newPassword, Security::PubSecState* state,
                                                       QString* error)>;

    // Password security (AES-256); the engine then holds the document with the
    // permissions password, or the open password when there is none.
    EditResult applyPasswordSecurity(int docId, const Security::PasswordOptions& options);
    // Certificate security for the recipients; the engine holds the document
    // decrypted, with its key, and encrypts every file it writes of it.
    EditResult applyCertificateSecurity(int docId, const QList<Security::Recipient>& recipients);
    // Removes password security (with permissionsPassword, or the document's
    // own password when it is empty) or certificate security (which needs
    // full rights).
    EditResult removeSecurity(int docId, const QByteArray& permissionsPassword);
    // Holds the document with its permissions password until it is closed.
    // Not an edit: no undo token and no changed pages.
    EditResult unlock(int docId, const QByteArray& permissionsPassword);
    // The security report; the default report for an id that is not open.
    Security::Info securityInfo(int docId);
    // The PDF permission bits in force: the envelope's for a certificate-
    // secured document, PDFium's for a password-secured one, else every bit
    // (a document without security, saved or not, and an id that is not open).
    unsigned int effectivePermissions(int docId);
    // The display name of the digital ID that opened a certificate-secured
    // document; empty otherwise.
    QString certificateOpenedWith(int docId);
    // The changes the document's certification allows: 0 when it isn't
    // certified; 1 none, 2 filling in forms and signing, 3 also comments. Read
    // from the signatures of the document as open, so it follows a document
    // certified, or its certification undone, while open. 0 for an id that is
    // not open.
    int certificationLevel(int docId);
    // Opens a certificate-secured file with one of the user's digital IDs and
    // holds it decrypted in memory. The error is "idpassword:" followed by the
    // ID's reference when that ID needs its password (none given, or wrong).
    DocInfo openCertificate(const QString& path, const QString& idPassword);

protected:
    SecurityJobs() = default;
    ~SecurityJobs() = default;
    SecurityJobs(const SecurityJobs&) = delete;
    SecurityJobs& operator=(const SecurityJobs&) = delete;

private:
    PdfEngine& engine();
    EditResult transformSecurity(int docId, const QString& label, const SecurityTransform& transform);
    EditResult transformSecurityJob(OpenDocument& doc, const QString& label, const SecurityTransform& transform);
    EditResult unlockJob(OpenDocument& doc, const QByteArray& permissionsPassword);
    Security::Info securityInfoJob(OpenDocument& doc);
    DocInfo openCertificateJob(const QString& path, const QString& idPassword);
};
