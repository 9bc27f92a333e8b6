// A signature as validation reads it from a signed document's /Contents:
// checked over the signed byte ranges, its signer described and its chain
// judged, and the time-stamp tokens among its signer's unsigned attributes
// checked against its signature value. The seeds sign the ranges below.
// Covers: signatures/WinCrypto_verify.cpp
#include "FuzzSupport.h"

#include "signatures/WinCrypto.h"
#include "signatures/WinCryptoOpenSsl.h"

namespace {

const bool providersLoaded = (WinCrypto::Ssl::ensureProviders(), true);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QList<QByteArray> ranges{QByteArrayLiteral("%PDF-1.7 the first signed range "),
                                          QByteArrayLiteral(" the second signed range %%EOF")};
    // Validation reads the roots once for all signatures of a document.
    static const WinCrypto::TrustRun run;
    WinCrypto::verify(FuzzSupport::bytes(data, size), ranges);
    return 0;
}
