// CertificateEnvelopes: WinCrypto's envelopes handed to the security engine.
#include "CertificateEnvelopes.h"

#include "WinCrypto.h"

#include "security/Security.h"

void CertificateEnvelopes::install()
{
    Security::setEnvelopeFunctionsIfNone({&WinCrypto::makeEnvelope, &WinCrypto::openEnvelope});
}
