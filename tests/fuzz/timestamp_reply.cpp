// A time-stamp server's answer as signing reads it: the signature value that
// was sent to be dated, then the answer (FuzzSupport::split). The request carries the nonce the answer's token echoes
// (or 1 when it echoes none), so that the token itself is checked too.
// Covers: signatures/WinCrypto_reply.cpp
#include "FuzzSupport.h"

#include "signatures/WinCrypto.h"
#include "signatures/WinCryptoOpenSsl.h"

#include <openssl/err.h>
#include <openssl/ts.h>

namespace {

const bool providersLoaded = (WinCrypto::Ssl::ensureProviders(), true);

// A request with the nonce the answer echoes.
TS_REQ* replyRequest(const QByteArray& answer)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(answer.constData());
    TS_RESP* response = d2i_TS_RESP(nullptr, &bytes, long(answer.size()));
    TS_TST_INFO* info = response ? TS_RESP_get_tst_info(response) : nullptr;
    const ASN1_INTEGER* echoed = info ? TS_TST_INFO_get_nonce(info) : nullptr;
    ASN1_INTEGER* nonce = echoed ? ASN1_INTEGER_dup(echoed) : ASN1_INTEGER_new();
    if (nonce && !echoed) {
        ASN1_INTEGER_set(nonce, 1);
    }
    TS_REQ* request = TS_REQ_new();
    if (request && nonce) {
        TS_REQ_set_nonce(request, nonce);
    }
    ASN1_INTEGER_free(nonce);
    TS_RESP_free(response);
    ERR_clear_error();
    return request;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const WinCrypto::TrustRun run;
    const auto [value, answer] = FuzzSupport::split(data, size);
    TS_REQ* request = replyRequest(answer);
    if (request) {
        WinCrypto::TimestampInfo outcome;
        WinCrypto::Ssl::checkResponse(request, answer, value, &outcome);
        ERR_clear_error();
    }
    TS_REQ_free(request);
    return 0;
}
