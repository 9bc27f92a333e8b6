// The program's WinCrypto: every call goes to the crypto module, opened on the
// first of them, so that OpenSSL is loaded only once a certificate, an ID or
// a signature is handled. Without the module each call fails as it would on
// its own failure, with the sentence naming what is missing (in *error or the
// verification's error, and in "signing.log" where the call has no place for
// it). The program links this file in place of the OpenSSL files, which make
// up the module.
#include "WinCrypto.h"

#include "modules/CryptoModule.h"
#include "program/AppData.h"

namespace {

// The module, or null with the sentence in *error and in the log.
CryptoModule::Module* cryptoModule(QString* error = nullptr)
{
    QString missing;
    CryptoModule::Module* module = CryptoModule::module(&missing);
    if (!module) {
        AppData::appendLog(QStringLiteral("signing.log"), missing);
        if (error) {
            *error = missing;
        }
    }
    return module;
}

} // namespace

QList<WinCrypto::CertInfo> WinCrypto::digitalIds()
{
    CryptoModule::Module* module = cryptoModule();
    return module ? module->digitalIds() : QList<CertInfo>();
}

QList<WinCrypto::CertInfo> WinCrypto::windowsCertificates()
{
    CryptoModule::Module* module = cryptoModule();
    return module ? module->windowsCertificates() : QList<CertInfo>();
}

WinCrypto::CertInfo WinCrypto::certificateInfo(const QByteArray& der)
{
    CertInfo info;
    if (CryptoModule::Module* module = cryptoModule()) {
        module->certificateInfo(der, &info);
    }
    return info;
}

QByteArray WinCrypto::certificateBytes(const QString& reference)
{
    CryptoModule::Module* module = cryptoModule();
    return module ? module->certificateBytes(reference) : QByteArray();
}

WinCrypto::CertificateDetails WinCrypto::certificateDetails(const QByteArray& der)
{
    CertificateDetails details;
    if (CryptoModule::Module* module = cryptoModule(&details.problem)) {
        module->certificateDetails(der, &details);
    }
    return details;
}

QList<QByteArray> WinCrypto::readCertificateFile(const QString& path, QString* error)
{
    CryptoModule::Module* module = cryptoModule(error);
    return module ? module->readCertificateFile(path, error) : QList<QByteArray>();
}

bool WinCrypto::createDigitalId(const QString& name, const QString& organization, const QString& email,
                                const QString& password, QString* reference, QString* error)
{
    CryptoModule::Module* module = cryptoModule(error);
    return module && module->createDigitalId(name, organization, email, password, reference, error);
}

bool WinCrypto::importDigitalId(const QString& path, const QString& password, QString* reference, QString* error)
{
    CryptoModule::Module* module = cryptoModule(error);
    return module && module->importDigitalId(path, password, reference, error);
}

bool WinCrypto::removeDigitalId(const QString& reference, QString* error)
{
    CryptoModule::Module* module = cryptoModule(error);
    return module && module->removeDigitalId(reference, error);
}

QString WinCrypto::digitalIdsFolder()
{
    CryptoModule::Module* module = cryptoModule();
    return module ? module->digitalIdsFolder() : QString();
}

std::shared_ptr<WinCrypto::Signer> WinCrypto::openSigner(const QString& reference, const QString& password,
                                                         QString* error)
{
    CryptoModule::Module* module = cryptoModule(error);
    return module ? module->openSigner(reference, password, error) : nullptr;
}

QByteArray WinCrypto::sign(Signer& signer, const QList<QByteArray>& parts, const QString& timestampUrl,
                           TimestampInfo* timestamp, QString* error)
{
    // Only an opened ID reaches here, and only the module opens one.
    return CryptoModule::module(nullptr)->sign(signer, parts, timestampUrl, timestamp, error);
}

WinCrypto::Verification WinCrypto::verify(const QByteArray& signature, const QList<QByteArray>& parts)
{
    Verification verification;
    if (CryptoModule::Module* module = cryptoModule(&verification.error)) {
        module->verify(signature, parts, &verification);
    }
    return verification;
}

WinCrypto::TrustRun::TrustRun()
{
    if (CryptoModule::Module* module = cryptoModule()) {
        module->beginTrustRun();
        m_outermost = true;
    }
}

WinCrypto::TrustRun::~TrustRun()
{
    // Only a run that was begun is ended.
    if (m_outermost) {
        CryptoModule::module(nullptr)->endTrustRun();
    }
}

QByteArray WinCrypto::makeEnvelope(const QList<QByteArray>& recipients, const QByteArray& content, QString* error)
{
    CryptoModule::Module* module = cryptoModule(error);
    return module ? module->makeEnvelope(recipients, content, error) : QByteArray();
}

QByteArray WinCrypto::openEnvelope(const QByteArray& envelope, const QString& password, QString* idName,
                                   QString* passwordIdRef, QString* error)
{
    CryptoModule::Module* module = cryptoModule(error);
    return module ? module->openEnvelope(envelope, password, idName, passwordIdRef, error) : QByteArray();
}
