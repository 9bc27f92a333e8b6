#pragma once

#include "WinCrypto.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The user's certificate database and tokens as WinCrypto's "MY" and
// "AddressBook" stores, through the certificate-store module. Not for use
// outside WinCrypto.
namespace WinCrypto::Stores {

// A certificate of the database or a token.
struct Kept
{
    QByteArray der;
    bool hasKey = false;
    bool onToken = false;
    bool caTrust = false;
};

// Every certificate, database first; empty (with a line in the log) when
// the module or the stores can't be opened. *unanswered, when given, gets a
// sentence for each store that didn't answer, whose certificates are
// missing (also in the log).
QList<Kept> certificates(QStringList* unanswered = nullptr);

// Where an ID with a key is kept, as lists show it: "Smart card or token" or
// "Certificate database".
QString keptIn(const Kept& kept);

// The certificates with a key that may sign, as "store:" IDs.
QList<CertInfo> ids(QStringList* unanswered = nullptr);

// Recipient candidates, DER with their keptIn: other people's certificates
// of the database ("Other people"), then those with a key.
QList<QPair<QByteArray, QString>> recipients(QStringList* unanswered = nullptr);

// The DER certificate with a key whose SHA-1 thumbprint is thumbprintHex
// (either case); empty when there is none.
QByteArray idCertificate(const QString& thumbprintHex);

// Fills signer for the "store:" ID of thumbprintHex: its certificate, its
// public key and a signing call that uses the key where it is kept. When the
// token needs its PIN, password is the PIN, or, when it is empty, the user is
// asked once. False with *error.
bool openSigner(const QString& thumbprintHex, const QString& password, Signer* signer, QString* error);

// Whether the token of this ID's key needs a PIN before use (false when the
// key can be used at once, or isn't there).
bool needsPin(const QByteArray& der);

// For the key of der kept on a token: the token's name and what it said of
// earlier wrong PINs (see pinNote). False when it isn't on a token that
// wants a PIN, or isn't there.
bool token(const QByteArray& der, QString* tokenName, QString* pinNote);

// What a token said of earlier tries, for a PIN prompt; empty when nothing.
QString pinNote(bool finalTry, bool countLow);

// The content of an envelope opened where the key of der is kept, after
// logging in with password when its token needs a PIN; empty with *error.
QByteArray openEnvelope(const QByteArray& der, const QByteArray& envelope, const QString& password, QString* error);

} // namespace WinCrypto::Stores
