#pragma once

#include "TestHttpServer.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Fixtures of the update tests: zip archives, Ed25519 keys and signed feeds
// made in the test, and an HTTP server on the loopback interface.
namespace UpdateFixtures {

struct ZipEntry
{
    QByteArray name;
    QByteArray data;
    bool link = false; // a Unix symbolic link whose target is data
};

// Writes a zip of the entries (deflated); false when minizip fails.
bool writeZip(const QString& path, const QList<ZipEntry>& entries);

// The raw 32-byte public key of an Ed25519 key given by its 32-byte seed.
QByteArray publicKey(const QByteArray& seed);
// The 64-byte Ed25519 signature of message.
QByteArray sign(const QByteArray& seed, const QByteArray& message);
// "manifest.sig" for the list: the signature over the context line and the
// list, in the feed's JSON form.
QByteArray signatureFile(const QByteArray& seed, const QByteArray& manifest);
// A release list naming one archive.
QByteArray manifest(const QString& version, const QString& file, qint64 size, const QByteArray& sha256);

QByteArray sha256Hex(const QByteArray& bytes);

} // namespace UpdateFixtures
