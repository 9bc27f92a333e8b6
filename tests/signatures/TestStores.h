#pragma once

#include "TestCertificates.h"

#include <QString>

// The user's certificate stores, made by a test in a temporary HOME: an NSS
// database ("sql:" + HOME/.pki/nssdb, no password) holding an ID with its key
// and another person's certificate, and a SoftHSM token registered for
// p11-kit in HOME/.config/pkcs11/modules, holding an RSA ID behind a PIN.
namespace TestStores {

inline const QString tokenName = QStringLiteral("Test token");
inline const QString tokenPin = QStringLiteral("1234");

struct Stores
{
    TestCertificates::IssuedPtr databaseId; // "Database Signer", in the database with its key
    TestCertificates::IssuedPtr tokenId;    // "Token Signer", on the token
    TestCertificates::IssuedPtr otherPerson; // "Other Person", in the database without a key
    QString error;                          // why the stores couldn't be made; empty when they were
};

// Makes the stores under folder and points this process at them (HOME and
// SOFTHSM2_CONF, which the programs it starts inherit). Call it before
// anything opens the certificate-store module: the process reads the stores
// it first finds.
Stores make(const QString& folder);

} // namespace TestStores
