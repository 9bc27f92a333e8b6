#pragma once

#include <QString>

// Digital-ID references ("file:" + a path, "store:" or "cert:" + a
// thumbprint, as WinCrypto gives them) compared as what they name. Plain
// text work, outside the crypto module.
namespace DigitalIdRef {

// Whether a and b name one ID: a path compared exactly (two files whose names
// differ only in case are two IDs), a thumbprint without regard to case.
bool isSame(const QString& a, const QString& b);

} // namespace DigitalIdRef
