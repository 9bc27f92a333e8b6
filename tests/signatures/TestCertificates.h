#pragma once

#include "WinCrypto.h"
#include "signing/QpdfToolsSign.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QSemaphore>
#include <QThread>

#include <atomic>

#include <memory>

class QTcpServer;

// Certificates, PKCS #12 files and a time-stamp authority made by the tests
// with OpenSSL: EC keys by default (made at once), RSA where a test needs it.
namespace TestCertificates {

struct Options
{
    bool rsa = false;          // RSA 2048 instead of EC P-256
    bool ca = false;           // a CA: basic constraints and certificate signing
    int validFromDays = -1;    // days from now
    int validToDays = 365;
    QString extendedUsage;     // e.g. "emailProtection" or "critical,timeStamping"; none when empty
    QString email;             // an e-mail address in the subject
    QString organization;      // an organisation (O) in the subject
};

// A certificate with its key.
struct Issued
{
    WinCrypto::PrivateKey key;
    WinCrypto::Certificate certificate;
    QByteArray der;
};
using IssuedPtr = std::shared_ptr<Issued>;

// A certificate for commonName, issued by issuer (self-signed when null).
IssuedPtr make(const QString& commonName, const Issued* issuer = nullptr, const Options& options = {});

// A PKCS #12 file of id's key and certificate (or the certificate alone) and
// the others, under password. legacy: RC2 for the certificates and 3DES for
// the key with a SHA-1 MAC, as old files have them; else AES-256.
QByteArray pfx(const Issued& id, const QString& password, const QList<const Issued*>& others = {},
               bool legacy = false, bool withKey = true);

// PEM text of certificates.
QByteArray pem(const QList<const Issued*>& certificates);

// Keeps certificates in a PEM file of the data folder's "CertStore/<folder>"
// ("Root", "CA" or "AddressBook"); false when it couldn't be written. The
// tests empty "CertStore" after each case.
bool keep(const QString& folder, const QList<const Issued*>& certificates);

// A time-stamp authority on 127.0.0.1 in a thread of its own, answering
// every POST with a response for the request, made with OpenSSL. Its
// certificate is self-signed, or issued by issuer when one is given.
class TimestampServer : public QThread
{
    Q_OBJECT

public:
    enum class Answer {
        Granted,  // a fresh response for the request
        Replayed, // the response made for the first request answered
        Garbage,  // bytes that are no response
        Named,    // a fresh response whose token names the authority (TSTInfo tsa)
        Refused,  // HTTP status 500 without a response
    };

    explicit TimestampServer(Answer answer = Answer::Granted, const Issued* issuer = nullptr);
    ~TimestampServer() override;

    // The address to send requests to; empty when the server didn't start.
    QString url() const { return m_url; }
    const Issued& authority() const { return *m_authority; }
    int answered() const;

protected:
    void run() override;

private:
    QByteArray respond(const QByteArray& request);

    Answer m_answer;
    IssuedPtr m_authority;
    QString m_url;
    QByteArray m_first;
    std::atomic<int> m_answered{0};
    QSemaphore m_ready;
    int m_port = 0;
};

// An address on 127.0.0.1 where nothing listens.
QString deadUrl();

// Writes a PKCS #12 file of id and others to path under password; the
// digital-ID reference that opens it ("file:" and the path), empty when it
// couldn't be written.
QString writeId(const QString& path, const Issued& id, const QString& password,
                const QList<const Issued*>& others = {});

// A new digital ID of the system's own for "Signer Example", opened with the
// password "signing": its reference, empty (with why in *error) when it
// could not be made.
QString exampleSigner(QString* error);

// pdf prepared as request asks and signed with the digital ID reference
// (opened with password), with a time stamp from timestampUrl when given:
// the prepared file with its signature in place; empty bytes, and a warning
// saying why, when a step failed.
QpdfTools::PreparedSignature signPdf(const QByteArray& pdf, const QpdfTools::SignRequest& request,
                                     const QString& reference, const QString& password,
                                     const QString& timestampUrl = {}, WinCrypto::TimestampInfo* timestamp = nullptr);

// Of a CMS signature's first signer: its signature value; its time-stamp
// token (empty without one).
QByteArray signatureValue(const QByteArray& signature);
QByteArray timestampToken(const QByteArray& signature);
// The signature with token added to its first signer's unsigned attributes.
QByteArray withTimestampToken(const QByteArray& signature, const QByteArray& token);

// What another program said about a file.
struct Tool
{
    bool ran = false; // false as well when the program isn't installed
    int exitCode = -1;
    QByteArray output; // standard output and error
};
Tool runTool(const QString& program, const QStringList& arguments);

// pdfsig's verdict on each signature of the file by field name ("Signature
// is Valid.", "Digest Mismatch.", ...); empty when pdfsig isn't installed.
// options go before the path (such as "-nssdir" and a database of pdfsig's
// own, where the user's database has modules pdfsig can't load).
QMap<QString, QString> pdfsigVerdicts(const QString& path, const QStringList& options = {});

} // namespace TestCertificates
