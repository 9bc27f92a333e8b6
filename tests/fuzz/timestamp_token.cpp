// A time-stamp token as validation checks it: the signature value it dates,
// then the token (FuzzSupport::split). Its own
// signature, its imprint and its authority's chain are checked.
// Covers: signatures/WinCrypto_verify.cpp
#include "FuzzSupport.h"

#include "signatures/WinCrypto.h"
#include "signatures/WinCryptoOpenSsl.h"

namespace {

const bool providersLoaded = (WinCrypto::Ssl::ensureProviders(), true);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const WinCrypto::TrustRun run;
    const auto [value, token] = FuzzSupport::split(data, size);
    WinCrypto::TimestampInfo outcome;
    WinCrypto::checkTimestamp(token, value, &outcome);
    return 0;
}
