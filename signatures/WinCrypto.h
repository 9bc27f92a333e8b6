#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <openssl/types.h>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

// The program's cryptography layer: certificates and digital IDs, detached CMS
// signatures with RFC 3161 time stamps, certificate chains and the CMS
// envelopes of certificate security. It stands where the platform's
// certificate and cryptography services would be, built on OpenSSL 3 (with its
// default and legacy providers, so that old ID files still open) and, for the
// time-stamp request, Qt Network.
//
// Where things are kept, all in the data folder:
// - "DigitalIDs": the user's own IDs, each a password-protected PKCS #12 file
//   "<name>.pfx" beside its certificate alone (DER) in "<name>.pfx.cer".
// - "CertStore/Root": root certificates the user trusts on top of the system's
//   (Debian's CA bundle through OpenSSL's default paths).
// - "CertStore/CA": intermediate certificates used to complete chains.
// - "CertStore/AddressBook": other people's certificates, the recipients
//   certificate security can encrypt for.
// Certificate files there may be DER, PEM (several per file) or PKCS #7.
// Besides: the user's certificate database and tokens (CertStoreModule), the
// platform's own store: "store:" IDs are its certificates with a key, kept
// there, and other people's certificates in the database are recipients.
//
// Digital-ID references: "file:" + the absolute path of a .pfx file in
// "DigitalIDs"; "store:" + a SHA-1 thumbprint; "cert:" + a thumbprint (a
// certificate alone, which can't sign).
//
// Every function keeps no state (apart from the log file), runs on its
// caller's thread and reports failures as one plain sentence, never as an
// exception. Failures of OpenSSL calls go through failureText, which also
// leaves a line in "signing.log". Passwords and keys are never logged or
// written anywhere in the clear.
//
// The program itself has OpenSSL only in its crypto module (CryptoModule),
// opened on first use: its calls of the functions used outside these files
// go there (WinCrypto_module.cpp).
namespace WinCrypto {

struct CertificateFree
{
    void operator()(X509* certificate) const;
};
using Certificate = std::unique_ptr<X509, CertificateFree>;

struct PrivateKeyFree
{
    void operator()(EVP_PKEY* key) const;
};
using PrivateKey = std::unique_ptr<EVP_PKEY, PrivateKeyFree>;

// What a PKCS #12 file holds once opened: its certificates in file order, and
// the private key with the certificate it belongs to (one of them), when the
// file has one. The key lives only as long as the store.
struct Store
{
    std::vector<Certificate> certificates;
    PrivateKey key;
    X509* keyCertificate = nullptr;
};

// An opened digital ID, held through a shared pointer: the last holder
// releases the key. One thread at a time.
struct Signer
{
    std::unique_ptr<Store> store; // where the certificate came from, for its chain
    Certificate certificate;      // the signing certificate
    PrivateKey key;               // its private key; for a kept key, the certificate's public key
    // A key kept in the certificate database or on a token ("store:" IDs):
    // signs data (SHA-256) there, returning the signature value, or empty
    // with the sentence in *error. Empty for an ID file, whose key is key.
    std::function<QByteArray(const QByteArray& data, QString* error)> keptKeySign;
};

// The outcome of a time stamp: asked for and attached when signing, found and
// checked when verifying.
struct TimestampInfo
{
    bool present = false;
    bool valid = false;
    QDateTime time; // the token's time, local, whole seconds
    QString authority;
    bool authorityTrusted = false;
    QString authorityProblem;
    QString error;
};

// One certificate or digital ID as lists show it.
struct CertInfo
{
    QString ref;
    QString name;
    QString email;
    QString organization;
    QString issuer;
    QDateTime validFrom; // local
    QDateTime validTo;   // local
    bool selfSigned = false;
    bool needsPassword = false;
    // "Quorvale", "Certificate database", "Smart card or token", "Other people" or
    // "Other people (your certificate store)"
    QString keptIn;
    QByteArray der; // filled by windowsCertificates, and for the IDs of the database and tokens
};

// The common ground.

// The sentence for the user after a failed operation ("Signing", "Opening the
// digital ID", ...): OpenSSL's text for the first error on this thread's
// error queue, made a sentence, or "%1 failed (0x%2)." when it has none.
// Appends "%1 failed: 0x%2 %3" (the code as 8 lower-case hex digits, then the
// text) to "signing.log" and empties the queue.
QString failureText(const QString& operation);

// Puts a failure of our own, with its text, on this thread's error queue for
// failureText to report.
void raiseFailure(const QString& text);

// Whether certificate's chain is trusted now, from the system's roots, the
// trusted roots and intermediates of "CertStore" and the additional
// certificates, without any network access and without revocation checks.
// usageOid, when given, is an extended key usage that every certificate of the
// chain that lists usages must allow. When false, *problem gets the reasons
// joined by "; ".
bool checkChain(X509* certificate, const QList<X509*>& additional, const char* usageOid, QString* problem);

// The chain status bits of a check and the reasons they stand for, in their
// fixed order; the bits are those of the platform's chain status (0x20 untrusted
// root, 0x10000 partial chain, 0x1 time, 0x4 revoked, 0x8 signature, 0x10
// usage). Another bit alone gives "Linux couldn't confirm its certificate
// chain (0x<status>)".
QString chainReasons(quint32 status);

// Opens PKCS #12 bytes with password. Null with *error "The password isn't
// right.", "This file isn't a digital ID Quorvale can read (.pfx or .p12)."
// for bytes that aren't PKCS #12, or the failure report of "Opening the
// digital ID".
std::unique_ptr<Store> importPfx(const QByteArray& pkcs12, const QString& password, QString* error);

// The store's certificate that has a private key (a new reference), or null.
Certificate certificateWithKey(const Store& store);

// The SHA-1 of the certificate's DER, 40 lower-case hex digits; empty for null.
QString thumbprint(X509* certificate);

// A certificate time as local time, whole seconds; invalid for null.
QDateTime localTime(const ASN1_TIME* time);

// tag, the DER length of contents and contents.
QByteArray derElement(quint8 tag, const QByteArray& contents);

// The certificate of DER bytes, or null; its DER bytes again.
Certificate parseCertificate(const QByteArray& der);
QByteArray certificateDer(X509* certificate);

// Everything a certificate dialog shows of a certificate.
struct CertificateDetails
{
    bool valid = false;        // the bytes are a certificate
    QString subject;           // the whole distinguished name, one line
    QString issuer;
    QString serial;            // hex bytes separated by ":"
    QDateTime validFrom;       // local
    QDateTime validTo;
    QStringList keyUsages;     // "Digital signature", ...; empty without the extension
    QStringList extendedUsages; // names, or dotted numbers of unnamed usages
    QString sha1;              // fingerprints, hex bytes separated by ":"
    QString sha256;
    QStringList chain;         // display names from the certificate up, as far as the chain reaches
    bool trusted = false;
    QString problem;           // checkChain's reasons when not trusted
};
CertificateDetails certificateDetails(const QByteArray& der);

// Signing.

// Opens a digital ID for signing: "file:" IDs with their password. Null with
// *error set: "The digital ID file is missing.", "The password isn't right.",
// "The digital ID wasn't found." or a failure report.
std::shared_ptr<Signer> openSigner(const QString& reference, const QString& password, QString* error);

// A detached CMS SignedData (DER) over parts in order, with exactly the signed
// attributes content type, message digest (SHA-256) and signing certificate v2,
// the signer's chain (without a self-issued root unless it is the signer) and,
// when timestampUrl (http or https) and timestamp are given, an RFC 3161 time
// stamp over the signature value. A time stamp that can't be had leaves the
// signature without one and says why in timestamp->error. Empty with *error on
// failure. Blocks up to 20 s on the time-stamp server: call it off the GUI
// thread.
QByteArray sign(Signer& signer, const QList<QByteArray>& parts, const QString& timestampUrl,
                TimestampInfo* timestamp, QString* error);

// Verifying.

// What checking one detached signature found. It draws no conclusion: the
// validation report weighs it. The signer fields stay empty when no signer
// certificate was found in the message.
struct Verification
{
    bool decoded = false;         // the bytes are a CMS signed message
    bool signatureValid = false;  // digest and signature value match the signed bytes
    QString signerName;
    QString signerEmail;
    QString signerOrganization;
    QString issuer;
    QByteArray signerCertificate; // DER
    QString thumbprint;           // SHA-1, for display
    bool selfSigned = false;
    bool chainTrusted = false;    // checkChain passed, now
    QString chainProblem;         // its reasons when it didn't
    QDateTime validFrom;          // local
    QDateTime validTo;            // local
    bool timestamped = false;     // the signer carries a time-stamp token
    TimestampInfo timestamp;      // the outcome of checking it
    QString error;                // why the signature wasn't confirmed, or no signer was found
};

// One validation run: while one lives on a thread, every chain check on that
// thread (signatures and time stamps alike) uses one trust store, read when
// the first check needs it, instead of reading the roots again for each.
// Runs nest; the outermost one owns the store. Not copyable.
class TrustRun
{
public:
    TrustRun();
    ~TrustRun();
    TrustRun(const TrustRun&) = delete;
    TrustRun& operator=(const TrustRun&) = delete;

private:
    bool m_outermost = false;
};

// Checks signature (the DER of a detached CMS signed message, cut to its own
// length) over parts (the signed byte ranges in file order): the signature of
// its first signer, that signer's certificate and chain (judged now, without
// revocation) and a time-stamp token among its unsigned attributes. Failures
// come back as sentences in the record, each with a line in "signing.log".
Verification verify(const QByteArray& signature, const QList<QByteArray>& parts);

// Checks a time-stamp token (the DER of the token attribute's value) over
// signatureValue, the value it stamps: the token's own signature, its
// imprint, and its authority's chain for time stamping. Fills valid, time,
// authority, authorityTrusted and authorityProblem, or error.
void checkTimestamp(const QByteArray& token, const QByteArray& signatureValue, TimestampInfo* outcome);

// Digital IDs.

// The user's IDs: the files of "DigitalIDs" (with their certificate beside
// them), sorted by name, then those of the certificate database and tokens.
// Waits for the database and tokens (CertStoreModule::listLimitMs at most):
// call it beside the window (IdListing). *storeNotes, when given, gets one
// sentence for each store that didn't answer, whose IDs are missing.
QList<CertInfo> digitalIds(QStringList* storeNotes = nullptr);
// The certificates certificate security can encrypt for: the RSA certificates
// of "CertStore/AddressBook", der filled, then the database's. Waits as
// digitalIds does.
QList<CertInfo> windowsCertificates(QStringList* storeNotes = nullptr);
// For an ID whose key is on a smart card or token that wants its PIN: the
// token's name and what it said of earlier wrong PINs (may be empty). False
// for any other ID.
bool idToken(const QString& reference, QString* tokenName, QString* pinNote);
// Fills name, email, organization, issuer, validity and selfSigned.
void describeCertificate(X509* certificate, CertInfo& info);
// A "cert:" record of DER bytes; a default record when they aren't a certificate.
CertInfo certificateInfo(const QByteArray& der);
// The DER certificate of a "file:" ID (its .cer file, unchecked); empty otherwise.
QByteArray certificateBytes(const QString& reference);
// The largest certificate or ID file read: such files are small, and a
// larger one is refused before a byte of it is read.
inline constexpr qint64 maxIdFileBytes = 16 * 1024 * 1024;
// The certificates of a .cer, .crt, .pem, .p7b or .p7c file (DER, PEM,
// Base64 or hex), in file order; empty with a sentence on failure. Only a
// regular file of at most maxIdFileBytes is read (as for importDigitalId).
QList<QByteArray> readCertificateFile(const QString& path, QString* error);
// Makes a self-signed ID (RSA 3072, five years) and keeps it in "DigitalIDs"
// under the password.
bool createDigitalId(const QString& name, const QString& organization, const QString& email,
                     const QString& password, QString* reference, QString* error);
// The end of a new ID's validity: five years after now (UTC), the same date
// and time; 29 February becomes 28 February.
QDateTime endOfValidity(const QDateTime& now);
// Copies a PKCS #12 file that opens with password and has a key into
// "DigitalIDs", bytes unchanged. Only a regular file of at most
// maxIdFileBytes is read ("This file is too large to be a digital ID.").
bool importDigitalId(const QString& path, const QString& password, QString* reference, QString* error);
// Removes a "file:" ID of "DigitalIDs" with its certificate file.
bool removeDigitalId(const QString& reference, QString* error);
// The "DigitalIDs" folder, made when missing.
QString digitalIdsFolder();
// One of "Root", "CA" and "AddressBook" of the data folder's "CertStore".
QString certStoreFolder(const QString& name);
// Shows the certificate in a dialog (not in test mode); returns when it closes.
void showCertificate(const QByteArray& der, QWidget* owner);

// Certificate envelopes (the security engine's two envelope functions).

// content encrypted for every recipient (AES-256-CBC, key transport per
// recipient), as the DER of a CMS EnvelopedData; empty with *error.
QByteArray makeEnvelope(const QList<QByteArray>& recipients, const QByteArray& content, QString* error);
// The content of an envelope opened with one of the user's IDs. Empty when
// none opened it: *passwordIdRef then names an ID that needs its password
// (none given, or a wrong one) and *error says what failed ("The
// certificate security can't be read: it is damaged." for bytes that are no
// envelope). *idName gets the name of the ID that opened it.
QByteArray openEnvelope(const QByteArray& envelope, const QString& password, QString* idName,
                        QString* passwordIdRef, QString* error);

} // namespace WinCrypto
