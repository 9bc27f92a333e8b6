#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The user's certificate database and tokens: the NSS database that desktop
// programs share ("sql:" + $HOME/.pki/nssdb) and the tokens of the PKCS #11
// modules p11-kit registers (through its proxy module), from the program's
// certificate-store module (libquorvale-certstore.so, on NSS). The program
// opens it when the list of IDs is first needed, never at start.
//
// Every call runs on the module's own thread, one at a time, and its caller
// waits for it a limited time: a token that doesn't answer makes the call
// fail with a sentence, while the module's thread stays with the token (the
// calls after it then fail the same way until it answers). Keys never leave
// their token or the database: signing and opening envelopes happen there.
// Any thread.
namespace CertStoreModule {

// One certificate of the database or of a token.
struct Entry
{
    QByteArray der;
    bool hasKey = false;   // its private key is in the database or on its token
    bool onToken = false;  // kept on a token of a PKCS #11 module, not in the database
    bool caTrust = false;  // the database trusts it as a certificate authority
};

// What using a certificate's key takes.
struct KeyAccess
{
    bool found = false;    // the certificate and a token holding its key
    bool needsPin = false; // the token must be logged in to first
    QString tokenName;
    bool finalTry = false; // the token says one more wrong PIN locks it
    bool countLow = false; // the token says a wrong PIN was entered lately
    bool locked = false;   // the token refuses every PIN
};

class Module
{
public:
    virtual ~Module() = default;

    // Every certificate, database first, each once (by its bytes). Empty
    // with *error when neither the database nor any module could be read;
    // a database that doesn't exist is no error.
    virtual QList<Entry> certificates(QString* error) = 0;
    // How the key of the certificate of der can be used.
    virtual KeyAccess keyAccess(const QByteArray& der, QString* error) = 0;
    // Logs in to the token holding the key of der with pin (UTF-8). False
    // with *error "The PIN isn't right." or another sentence.
    virtual bool logIn(const QByteArray& der, const QByteArray& pin, QString* error) = 0;
    // The signature of data (hashed with SHA-256 there) made with the key of
    // der: PKCS #1 v1.5 for RSA, DER-encoded ECDSA; empty with *error.
    virtual QByteArray sign(const QByteArray& der, const QByteArray& data, QString* error) = 0;
    // The content of a CMS EnvelopedData opened with a key the database or a
    // token holds for one of its recipients; empty with *error.
    virtual QByteArray openEnvelope(const QByteArray& envelope, QString* error) = 0;
};

// The module's object; null with the sentence in *error when the module or
// NSS can't be loaded. Opened on the first call.
Module* module(QString* error);

// Asks the user for a token's PIN: tokenName names the token, note says what
// the token reported of earlier tries (may be empty). False when no PIN was
// given (canceled, or no prompt can be shown here).
using PinPrompt = bool (*)(const QString& tokenName, const QString& note, QString* pin);

// The program's PIN prompt (a dialog on the GUI thread); none until set, and
// then askPin gives no PIN.
void setPinPrompt(PinPrompt prompt);
bool askPin(const QString& tokenName, const QString& note, QString* pin);

} // namespace CertStoreModule
