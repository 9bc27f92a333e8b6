#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace NetworkModule {
class Module;
}

namespace CertStoreModule {
class Module;
}

namespace SafeWrite {
struct Attributes;
struct Outcome;
}

namespace WinCrypto {
struct CertInfo;
struct CertificateDetails;
struct Signer;
struct TimestampInfo;
struct Verification;
}

// The program's cryptography (WinCrypto, on OpenSSL's libcrypto) and the
// update list's signature check, from the program's crypto module
// (libquorvale-crypto.so): the program opens it when a certificate, an ID,
// a signature or an update list is first handled instead of loading OpenSSL
// at every start. The calls are WinCrypto's own (see WinCrypto.h). Any thread.
namespace CryptoModule {

// What the module takes from the program: its data folder and logs, whether
// it runs for a test, its checked file reads and writes and its network
// module. The module keeps no copy of the program's state of its own. Its
// certificate database and tokens and the PIN prompt are the program's too.
struct Host
{
    void (*appendLog)(const QString& fileName, const QString& text);
    QString (*subfolder)(const QString& name);
    bool (*testMode)();
    bool (*writeNewFile)(const QString& path, const QByteArray& bytes, const SafeWrite::Attributes& attributes,
                         int* error);
    SafeWrite::Outcome (*readFile)(const QString& path, qint64 limit, QByteArray* bytes);
    NetworkModule::Module* (*network)(QString* error);
    CertStoreModule::Module* (*certificateStores)(QString* error);
    bool (*askPin)(const QString& tokenName, const QString& note, QString* pin);
};

class Module
{
public:
    virtual ~Module() = default;

    // Called once, before any other call.
    virtual void setHost(const Host& host) = 0;

    virtual QList<WinCrypto::CertInfo> digitalIds(QStringList* storeNotes) = 0;
    virtual QList<WinCrypto::CertInfo> windowsCertificates(QStringList* storeNotes) = 0;
    virtual bool idToken(const QString& reference, QString* tokenName, QString* pinNote) = 0;
    virtual void certificateInfo(const QByteArray& der, WinCrypto::CertInfo* info) = 0;
    virtual QByteArray certificateBytes(const QString& reference) = 0;
    virtual void certificateDetails(const QByteArray& der, WinCrypto::CertificateDetails* details) = 0;
    virtual QList<QByteArray> readCertificateFile(const QString& path, QString* error) = 0;
    virtual bool createDigitalId(const QString& name, const QString& organization, const QString& email,
                                 const QString& password, QString* reference, QString* error) = 0;
    virtual bool importDigitalId(const QString& path, const QString& password, QString* reference,
                                 QString* error) = 0;
    virtual bool removeDigitalId(const QString& reference, QString* error) = 0;
    virtual QString digitalIdsFolder() = 0;

    virtual std::shared_ptr<WinCrypto::Signer> openSigner(const QString& reference, const QString& password,
                                                          QString* error) = 0;
    virtual QByteArray sign(WinCrypto::Signer& signer, const QList<QByteArray>& parts, const QString& timestampUrl,
                            WinCrypto::TimestampInfo* timestamp, QString* error) = 0;
    virtual void verify(const QByteArray& signature, const QList<QByteArray>& parts,
                        WinCrypto::Verification* verification) = 0;
    // A validation run on the calling thread (WinCrypto::TrustRun): begun
    // and ended in pairs, innermost first.
    virtual void beginTrustRun() = 0;
    virtual void endTrustRun() = 0;

    virtual QByteArray makeEnvelope(const QList<QByteArray>& recipients, const QByteArray& content,
                                    QString* error) = 0;
    virtual QByteArray openEnvelope(const QByteArray& envelope, const QString& password, QString* idName,
                                    QString* passwordIdRef, QString* error) = 0;

    // Whether signature (64 bytes) is publicKey's (32 bytes) Ed25519
    // signature of message.
    virtual bool ed25519Verify(const QByteArray& publicKey, const QByteArray& message,
                               const QByteArray& signature) = 0;
};

// The module's object, handed the program's Host; null with the sentence in
// *error when the module, or the OpenSSL library it needs, can't be loaded.
// Opened on the first call.
Module* module(QString* error);

} // namespace CryptoModule
