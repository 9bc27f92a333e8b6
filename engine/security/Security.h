#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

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

// True when the raw bytes hold both "/Adobe.PubSec" and "/Encrypt" anywhere:
// a plain byte search, no parsing. Asked when the library reports a security
// handler it does not support.
bool isCertificateSecured(const QByteArray& pdf);

// The same search over what is left to read of device, chunk by chunk, so that
// a file of any size is never held in memory at once. Consecutive chunks
// overlap by the longest token less one byte, so a token across a chunk border
// is found. A read error ends the search with what was found so far.
bool isCertificateSecured(QIODevice& device, qint64 chunkBytes = 1 << 20);

// The plain (decrypted) document decryptedPdf encrypted again for the
// recipients of state, with its file key and encryption dictionary. Empty bytes
// and the reason in *error on failure.
QByteArray encryptAll(const QByteArray& decryptedPdf, const PubSecState& state, QString* error);

// The document pdf, encrypted for certificate recipients, without its
// encryption, decrypted with the file key of state. Empty bytes and the reason
// in *error on failure.
QByteArray decryptAll(const QByteArray& pdf, const PubSecState& state, QString* error);

} // namespace Security
