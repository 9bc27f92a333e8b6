// The program's WinCrypto: every call goes to the crypto module, opened on the
// first of them, so that OpenSSL is loaded only once a certificate, an ID or
// a signature is handled. Without the module each call fails as it would on
// its own failure, with the sentence naming what is missing (in *error or the
// record's own field where the call has one, and always in "signing.log").
// The program links this file in place of the OpenSSL files, which make up
// the module.
#include "WinCrypto.h"

#include "modules/CryptoModule.h"
#include "program/AppData.h"

#include <utility>

namespace {

using CryptoModule::Module;

// The module, or null with the sentence in *error and in the log.
Module* cryptoModule(QString* error)
{
    QString missing;
    Module* module = CryptoModule::module(&missing);
    if (!module) {
        AppData::appendLog(QStringLiteral("signing.log"), missing);
        if (error) {
            *error = missing;
        }
    }
    return module;
}

// What the module's call answers; without the module, the call's empty
// answer (its failure), with the sentence in *error.
template <typename Result, typename... Params, typename... Args>
Result viaModule(QString* error, Result (Module::*call)(Params...), Args&&... args)
{
    Module* module = cryptoModule(error);
    return module ? (module->*call)(std::forward<Args>(args)...) : Result();
}

// The record the module's call fills in (its last argument); without the
// module, an empty record with the sentence in its field problem, where it
// has one.
template <typename Record, typename... Params, typename... Args>
Record filledByModule(QString Record::*problem, void (Module::*fill)(Params...), Args&&... args)
{
    Record record;
    if (Module* module = cryptoModule(problem ? &(record.*problem) : nullptr)) {
        (module->*fill)(std::forward<Args>(args)..., &record);
    }
    return record;
}

} // namespace

QList<WinCrypto::CertInfo> WinCrypto::digitalIds(QStringList* storeNotes)
{
    return viaModule(nullptr, &Module::digitalIds, storeNotes);
}

QList<WinCrypto::CertInfo> WinCrypto::windowsCertificates(QStringList* storeNotes)
{
    return viaModule(nullptr, &Module::windowsCertificates, storeNotes);
}

bool WinCrypto::idToken(const QString& reference, QString* tokenName, QString* pinNote)
{
    return viaModule(nullptr, &Module::idToken, reference, tokenName, pinNote);
}

WinCrypto::CertInfo WinCrypto::certificateInfo(const QByteArray& der)
{
    return filledByModule<CertInfo>(nullptr, &Module::certificateInfo, der);
}

QByteArray WinCrypto::certificateBytes(const QString& reference)
{
    return viaModule(nullptr, &Module::certificateBytes, reference);
}

WinCrypto::CertificateDetails WinCrypto::certificateDetails(const QByteArray& der)
{
    return filledByModule<CertificateDetails>(&CertificateDetails::problem, &Module::certificateDetails, der);
}

QList<QByteArray> WinCrypto::readCertificateFile(const QString& path, QString* error)
{
    return viaModule(error, &Module::readCertificateFile, path, error);
}

bool WinCrypto::createDigitalId(const QString& name, const QString& organization, const QString& email,
                                const QString& password, QString* reference, QString* error)
{
    return viaModule(error, &Module::createDigitalId, name, organization, email, password, reference, error);
}

bool WinCrypto::importDigitalId(const QString& path, const QString& password, QString* reference, QString* error)
{
    return viaModule(error, &Module::importDigitalId, path, password, reference, error);
}

bool WinCrypto::removeDigitalId(const QString& reference, QString* error)
{
    return viaModule(error, &Module::removeDigitalId, reference, error);
}

QString WinCrypto::digitalIdsFolder()
{
    return viaModule(nullptr, &Module::digitalIdsFolder);
}

std::shared_ptr<WinCrypto::Signer> WinCrypto::openSigner(const QString& reference, const QString& password,
                                                         QString* error)
{
    return viaModule(error, &Module::openSigner, reference, password, error);
}

QByteArray WinCrypto::sign(Signer& signer, const QList<QByteArray>& parts, const QString& timestampUrl,
                           TimestampInfo* timestamp, QString* error)
{
    return viaModule(error, &Module::sign, signer, parts, timestampUrl, timestamp, error);
}

WinCrypto::Verification WinCrypto::verify(const QByteArray& signature, const QList<QByteArray>& parts)
{
    return filledByModule<Verification>(&Verification::error, &Module::verify, signature, parts);
}

WinCrypto::TrustRun::TrustRun()
{
    if (Module* module = cryptoModule(nullptr)) {
        module->beginTrustRun();
        m_outermost = true;
    }
}

WinCrypto::TrustRun::~TrustRun()
{
    // Only a run that was begun is ended, and the module stays once opened.
    if (m_outermost) {
        CryptoModule::module(nullptr)->endTrustRun();
    }
}

QByteArray WinCrypto::makeEnvelope(const QList<QByteArray>& recipients, const QByteArray& content, QString* error)
{
    return viaModule(error, &Module::makeEnvelope, recipients, content, error);
}

QByteArray WinCrypto::openEnvelope(const QByteArray& envelope, const QString& password, QString* idName,
                                   QString* passwordIdRef, QString* error)
{
    return viaModule(error, &Module::openEnvelope, envelope, password, idName, passwordIdRef, error);
}
