#pragma once

#include "WinCrypto.h"
#include "signing/QpdfToolsSignatures.h"

#include <QByteArray>
#include <QList>
#include <QString>

// One validated signature field: what was read from the document, what the
// cryptographic check found, and what the user is told about it.
struct SignatureReport
{
    QpdfTools::SignatureInfo info;
    WinCrypto::Verification verification; // defaults when the signature wasn't checked
    int status = 3;                       // 0 valid, 1 identity unknown, 2 invalid, 3 empty field
    bool trustedByUser = false;           // the signer certificate is on the user's trusted list
    QString displayName;                  // the signer's name, else /Name, else the field name
    QString summary;                      // one sentence explaining the status
    QList<QString> details;               // the detail lines, in their fixed order
};

// Validates every signature of the file at path, opened under password (none
// when empty): one report per signature field, in the order of
// QpdfTools::readSignatures. An unreadable file gives no reports and "The file
// couldn't be read." in *error (when given); a document qpdf can't read to the
// end gives the reports of the fields it read and qpdf's text in *error.
// Signatures that can't be checked become reports, never errors.
//
// Every signature is verified on every call and nothing is kept: GUI thread,
// behind the caller's wait cursor.
QList<SignatureReport> buildSignatureReports(const QString& path, const QByteArray& password, QString* error);

// The word for a status: "Valid", "Validity unknown", "Invalid" or "Not signed".
QString signatureStatusText(int status);

// The key under which the user trusts a certificate (the setting
// "signatures/trustedCertificates" lists them): the SHA-256 of its DER as 64
// lower-case hex digits; empty for no bytes. SHA-1 thumbprints are for
// display only: a certificate made to collide with a trusted one's SHA-1
// must not be trusted with it.
QString signatureTrustKey(const QByteArray& certificateDer);
