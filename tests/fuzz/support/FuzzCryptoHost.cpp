// The crypto module as the fuzz targets have it: the module's own file,
// linked into the target instead of opened, with a host that keeps nothing:
// no log, no network, no certificate database, no file written.
#include "modules/CryptoModule.h"

#include "FuzzSupport.h"
#include "save/SafeWrite.h"

#include <cerrno>

extern "C" CryptoModule::Module* quorvale_crypto_module();

namespace {

void hostLog(const QString&, const QString&) {}

QString hostSubfolder(const QString& name)
{
    return FuzzSupport::scratchFolder() + QLatin1Char('/') + name;
}

bool hostTestMode()
{
    return true;
}

bool hostWriteNewFile(const QString&, const QByteArray&, const SafeWrite::Attributes&, int* error)
{
    if (error) {
        *error = EACCES;
    }
    return false;
}

SafeWrite::Outcome hostReadFile(const QString&, qint64, QByteArray*)
{
    return {SafeWrite::Refusal::missing, ENOENT};
}

NetworkModule::Module* hostNetwork(QString*)
{
    return nullptr;
}

CertStoreModule::Module* hostStores(QString*)
{
    return nullptr;
}

bool hostAskPin(const QString&, const QString&, QString*)
{
    return false;
}

} // namespace

CryptoModule::Module* CryptoModule::module(QString*)
{
    static Module* const module = [] {
        Module* made = quorvale_crypto_module();
        made->setHost(Host{&hostLog, &hostSubfolder, &hostTestMode, &hostWriteNewFile, &hostReadFile, &hostNetwork,
                           &hostStores, &hostAskPin});
        return made;
    }();
    return module;
}
