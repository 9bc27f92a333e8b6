#pragma once

#include "TestCertificates.h"

#include <QString>
#include <QStringList>

// The user's certificate stores, made by a test in a temporary HOME: an NSS
// database ("sql:" + HOME/.pki/nssdb, no password) holding an ID with its key
// and another person's certificate, and SoftHSM tokens behind a PIN, their
// module added to that database's module list as a user adds a card's
// module (modutil), the one registration that is read whoever runs the
// program (p11-kit reads no user registration for root). One token is
// written through NSS's tools; two as card issuers and pkcs11-tool write
// them, each object with the CKA_ID 01, one with a public-key object and one
// with only its private key and certificate.
namespace TestStores {

inline const QString tokenName = QStringLiteral("Test token");
inline const QString cardName = QStringLiteral("Issued card");
inline const QString bareCardName = QStringLiteral("Bare card");
inline const QString tokenPin = QStringLiteral("1234");
inline const QString softHsm = QStringLiteral("/usr/lib/softhsm/libsofthsm2.so");

struct Stores
{
    TestCertificates::IssuedPtr databaseId;  // "Database Signer", in the database with its key
    TestCertificates::IssuedPtr tokenId;     // "Token Signer", on "Test token" through NSS's tools
    TestCertificates::IssuedPtr cardId;      // "Card Signer", on "Issued card" with a public-key object
    TestCertificates::IssuedPtr bareCardId;  // "Bare Signer", on "Bare card": key and certificate only
    TestCertificates::IssuedPtr otherPerson; // "Other Person", in the database without a key
    QString error;                           // why the stores couldn't be made; empty when they were
};

// Makes the stores under folder and points this process at them (HOME and
// SOFTHSM2_CONF, which the programs it starts inherit). Call it before
// anything opens the certificate-store module: the process reads the stores
// and their registrations once.
Stores make(const QString& folder);

// Adds a PKCS #11 module to the module list of the user's database (of this
// process's HOME) as "modutil -add" writes it, without loading the module
// first as modutil does (a module that never answers can't be added so);
// empty, or what went wrong.
QString registerModule(const QString& name, const QString& library);

} // namespace TestStores
