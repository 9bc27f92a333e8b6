/*
 * Builds what the update tests feed in: zip files with freely chosen entries, and release lists
 * with an Ed25519 signature made from a seed. A list's bytes come from manifest, and signatureFile
 * signs exactly those bytes, so a list must not be changed after signing if it is to verify.
 * Failures come back as false or an empty array, never as an exception.
 */
#include "UpdateFixtures.h"

#include "Update.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/evp.h>
#include <zip.h>

#include <sys/stat.h>

#include <memory>

namespace {

struct FixtureKeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// The same seed gives the same key pair each time, so publicKey and sign fit together without
// storing a key. The result is null if OpenSSL refuses the seed, for instance because it isn't 32
// bytes long.
std::unique_ptr<EVP_PKEY, FixtureKeyFree> fixtureKey(const QByteArray& seed)
{
    return std::unique_ptr<EVP_PKEY, FixtureKeyFree>(EVP_PKEY_new_raw_private_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(seed.constData()), size_t(seed.size())));
}


} // namespace

// Names are stored just as given, with "..", backslashes or repeats. For a link, the data is the
// path it points to.
bool UpdateFixtures::writeZip(const QString& path, const QList<ZipEntry>& entries)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip) {
        return false;
    }
    bool ok = true;
    for (const ZipEntry& entry : entries) {
        zip_fileinfo info{};
        // Made on Unix (3), so that the upper half of the attributes is the
        // file mode.
        const mode_t mode = entry.link ? (S_IFLNK | 0777) : (S_IFREG | 0644);
        // A file's mode 0100644 is 0x81A4 and becomes 0x81A40000; a link's 0120777 becomes
        // 0xA1FF0000.
        info.external_fa = uLong(mode) << 16;
        // After a failure, ok skips all later entries. The negative window bits ask for raw
        // deflate data without a zlib header, as zip requires.
        ok = ok &&
             zipOpenNewFileInZip4_64(zip, entry.name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                     Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                                     0, (3 << 8) | 20, 0, 0) == ZIP_OK &&
             zipWriteInFileInZip(zip, entry.data.constData(), unsigned(entry.data.size())) == ZIP_OK &&
             zipCloseFileInZip(zip) == ZIP_OK;
    }
    // zipClose stands first so that it runs even after a failed entry and the handle is released.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

QByteArray UpdateFixtures::publicKey(const QByteArray& seed)
{
    const auto key = fixtureKey(seed);
    QByteArray raw(32, '\0');
    size_t size = 32;
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &size) != 1) {
        return {};
    }
    return raw;
}

QByteArray UpdateFixtures::sign(const QByteArray& seed, const QByteArray& message)
{
    const auto key = fixtureKey(seed);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    QByteArray signature(64, '\0');
    size_t size = 64;
    // Ed25519 does its own hashing, so no digest is named, and it signs the message in a single
    // call.
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size())) != 1) {
        return {};
    }
    return signature;
}

QByteArray UpdateFixtures::signatureFile(const QByteArray& seed, const QByteArray& manifest)
{
    // The context line goes in front of the list before signing, so a signature over the list
    // alone would not verify.
    const QByteArray signature = sign(seed, QByteArray(Update::signedContextLine) + manifest);
    const QJsonObject object{{"alg", "ed25519"}, {"sig", QString::fromLatin1(signature.toBase64())}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray UpdateFixtures::manifest(const QString& version, const QString& file, qint64 size,
                                    const QByteArray& sha256)
{
    // JSON numbers are doubles, which hold whole sizes exactly up to 2^53.
    const QJsonObject entry{{"name", file}, {"size", double(size)}, {"sha256", QString::fromLatin1(sha256)}};
    const QJsonObject list{{"format", "vantu-release-1"}, {"app", "quorvale"},     {"version", version},
                           {"title", "Quorvale " + version}, {"notes", "Fixes."}, {"files", QJsonArray{entry}}};
    // The compact form has no spaces or line breaks, and tests search and replace in this text.
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

QByteArray UpdateFixtures::sha256Hex(const QByteArray& bytes)
{
    // The result is 64 hex digits in small letters.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}
