#pragma once

// The signing component's side of certificate security: WinCrypto makes and
// opens the CMS envelopes that the security engine (Security) asks for
// through its envelope functions, which keeps the engine free of OpenSSL.
namespace CertificateEnvelopes {

// Registers WinCrypto's envelope maker and opener as the security engine's
// certificate envelopes, unless a pair is registered already (as a test's own
// may be). The program entry calls it once, before it makes the engine.
void install();

} // namespace CertificateEnvelopes
