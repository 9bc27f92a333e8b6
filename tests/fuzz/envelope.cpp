// A certificate envelope from a document's /Recipients as opening a
// certificate-secured document reads it, with the digital ID of
// data/envelope-recipient.p12 (password "fuzz") among the user's IDs: the
// seeds are made for that ID, so their envelopes are decrypted too.
// Covers: signatures/WinCrypto_envelopes.cpp
#include "FuzzSupport.h"

#include "signatures/WinCrypto.h"
#include "signatures/WinCryptoOpenSsl.h"

#include <cstdio>
#include <cstdlib>

namespace {

const bool providersLoaded = (WinCrypto::Ssl::ensureProviders(), true);

// Imports the ID into this process's data folder, once, after the fuzzer's
// set-up has placed that folder.
void envelopeImportId()
{
    static const bool imported = [] {
        QString reference;
        QString error;
        if (!WinCrypto::importDigitalId(QStringLiteral(QUORVALE_FUZZ_DATA "/envelope-recipient.p12"),
                                        QStringLiteral("fuzz"), &reference, &error)) {
            std::fprintf(stderr, "the envelope's digital ID wasn't imported: %s\n", qPrintable(error));
            std::abort();
        }
        return true;
    }();
    (void)imported;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    envelopeImportId();
    const QByteArray envelope = FuzzSupport::bytes(data, size);
    for (const QString& password : {QString(), QStringLiteral("fuzz")}) {
        QString idName;
        QString passwordIdRef;
        QString error;
        WinCrypto::openEnvelope(envelope, password, &idName, &passwordIdRef, &error);
    }
    return 0;
}
