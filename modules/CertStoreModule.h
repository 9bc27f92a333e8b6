#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The user's certificate database and tokens: the NSS database that desktop
// programs share ("sql:" + $HOME/.pki/nssdb) and the tokens of the PKCS #11
// modules registered for the user, in that database's own module list or
// with p11-kit (the modules p11-kit's proxy offers NSS programs), from the
// program's certificate-store module (libquorvale-certstore.so, on NSS). The
// program opens it when the list of IDs is first needed, never at start.
//
// The database and every module have a thread of their own, so that a module
// that doesn't answer holds up nothing but itself. Callers wait a limited
// time: a listing asks every store at once and waits once for them all, and
// a store that didn't answer is named and never waited for again in this
// process (its thread stays with it). Keys never leave their token or the
// database: signing and opening envelopes happen there. Any thread.
namespace CertStoreModule {

// One certificate of the database or of a token.
struct Entry
{
    QByteArray der;
    bool hasKey = false;   // its private key is in the database or on its token
    bool onToken = false;  // kept on a token of a PKCS #11 module, not in the database
    bool caTrust = false;  // the database trusts it as a certificate authority
};

// How long a listing waits for the stores, all of them together.
inline constexpr int listLimitMs = 10000;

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

    // Every certificate, database first, then each module's in the order of
    // the registrations, each once (by its bytes). The stores are asked at
    // once and waited for at most listLimitMs together; *unanswered gets one
    // sentence for each store whose certificates aren't listed because it
    // didn't answer (now or earlier). *error gets what couldn't be read (NSS
    // itself, a module that doesn't load), for the log; a database that
    // doesn't exist is no error.
    virtual QList<Entry> certificates(QStringList* unanswered, QString* error) = 0;
    // How the key of the certificate of der can be used.
    virtual KeyAccess keyAccess(const QByteArray& der, QString* error) = 0;
    // Logs in to the token holding the key of der with pin (UTF-8). False
    // with *error "The PIN isn't right." or another sentence.
    virtual bool logIn(const QByteArray& der, const QByteArray& pin, QString* error) = 0;
    // The signature of data (hashed with SHA-256 there) made with the key of
    // der: PKCS #1 v1.5 for RSA, DER-encoded ECDSA; empty with *error.
    virtual QByteArray sign(const QByteArray& der, const QByteArray& data, QString* error) = 0;
    // The content of a CMS EnvelopedData opened with the key of der, one of
    // its recipients, where that key is kept; empty with *error. Only an
    // envelope of data is opened, as every /Recipients envelope is.
    virtual QByteArray openEnvelope(const QByteArray& der, const QByteArray& envelope, QString* error) = 0;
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
