#pragma once

#include <QByteArray>
#include <QString>

// Password and certificate security of documents. Stateless functions over
// document bytes; they run on the calling thread (inside engine jobs).
namespace Security {

// What an open document carries of certificate (public-key) security. Active
// when both fileKey and encryptDictionary are non-empty.
struct PubSecState
{
    QByteArray fileKey;            // the file encryption key; empty when not certificate-secured
    QByteArray encryptDictionary;  // the encryption dictionary as written
    bool encryptMetadata = true;
    bool aes256 = true;
    qint32 permissions = -1;       // permission bits of the opened envelope
    QString certificateName;       // display name of the digital ID that opened it

    bool isActive() const { return !fileKey.isEmpty() && !encryptDictionary.isEmpty(); }
};

// Registers the platform's certificate-envelope maker and opener for
// certificate security. Called once by the engine's constructor, before the
// engine thread starts. Until a platform binding registers them, certificate
// security reports that it isn't available.
void installWindowsEnvelopes();

} // namespace Security
