// Security: the certificate envelopes, made and opened by WinCrypto.
#include "WinCrypto.h"

#include "security/Security.h"

void Security::installWindowsEnvelopes()
{
    Security::setEnvelopeFunctionsIfNone({&WinCrypto::makeEnvelope, &WinCrypto::openEnvelope});
}
