// A digital-ID file (PKCS #12) as the import opens it, with no password and
// with a wrong one: its key and certificates taken out, or the reason given.
// Covers: signatures/WinCrypto.cpp
#include "FuzzSupport.h"

#include "signatures/WinCrypto.h"
#include "signatures/WinCryptoOpenSsl.h"

namespace {

// OpenSSL's providers are loaded once per process, as in the program, before
// the first input: what they hold lives as long as the process.
const bool providersLoaded = (WinCrypto::Ssl::ensureProviders(), true);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray file = FuzzSupport::bytes(data, size);
    for (const QString& password : {QString(), QStringLiteral("secret")}) {
        QString error;
        WinCrypto::importPfx(file, password, &error);
    }
    return 0;
}
