#pragma once

#include "WinCrypto.h"
#include "signing/QpdfToolsSignatures.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "program/JobWatch.h"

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
    // The whole file as it was validated, one buffer shared by every report
    // of a validation: a signed version is cut from these bytes, never from
    // whatever the path holds later.
    QByteArray validated;
};

// What one validation was given: the file, its open password (none when
// empty) and the keys of the certificates the user trusts (see
// signatureTrustKey), read by the caller so that the validation reads no
// settings.
struct SignatureSource
{
    QString path;
    QByteArray password;
    QStringList trusted;
};

// Validates every signature of the file: one report per signature field, in
// the order of QpdfTools::readSignatures. A file the checked reader refuses
// gives no reports and its sentence in *error (when given); a document qpdf
// can't read to the end gives the reports of the fields it read and qpdf's
// text in *error. Signatures that can't be checked become reports, never
// errors. A validation stopped through watch gives no reports and sets
// *stopped (when given); watch looks at stop before each revision read and
// each signature checked, and counts those steps.
//
// Every signature is verified on every call and nothing is kept. Any thread;
// the window runs it on a thread of its own (SignatureCheck).
QList<SignatureReport> buildSignatureReports(const SignatureSource& source, const JobWatch& watch,
                                             QString* error, bool* stopped = nullptr);
// The same with the trusted certificates read from the settings, watched by
// nobody.
QList<SignatureReport> buildSignatureReports(const QString& path, const QByteArray& password, QString* error);

// The word for a status: "Valid", "Validity unknown", "Invalid" or "Not signed".
QString signatureStatusText(int status);

// The key under which the user trusts a certificate (the setting
// "signatures/trustedCertificates" lists them): the SHA-256 of its DER as 64
// lower-case hex digits; empty for no bytes. SHA-1 thumbprints are for
// display only: a certificate made to collide with a trusted one's SHA-1
// must not be trusted with it.
QString signatureTrustKey(const QByteArray& certificateDer);
