// Security: the envelope registry, the ciphers and digests, the byte search for certificate security.
#include "Security.h"

#include "qpdf/QpdfFailure.h"
#include "qpdf/QpdfTools.h"

#include <QIODevice>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace {

// Holds the pair of envelope functions for the process and provides the AES, digest and
// random-byte helpers, two token searches for certificate security, and the in-memory write of a
// qpdf document. One mutex guards the pair, so readers get a copy that later registrations don't
// change. Both AES entry points go through one block-chaining helper: encryption puts a fresh
// initialisation vector in front of its output, and decryption takes it from there. The other
// functions share no state of this code and ask for the crypto provider on each call.
const QByteArray securityPubSecToken = QByteArrayLiteral("/Adobe.PubSec");
const QByteArray securityEncryptToken = QByteArrayLiteral("/Encrypt");

constexpr qsizetype securityBlock = 16;

// Written once by the engine's constructor (or a test), read by engine jobs;
// the lock makes the pair change as one.
std::mutex securityEnvelopeLock;
Security::EnvelopeFunctions securityEnvelopes;

// AES-CBC over whole blocks of in, chained from iv, into out (same length).
void securityAesCbc(bool encrypt, const QByteArray& key, const unsigned char* iv, const unsigned char* in,
                    unsigned char* out, qsizetype length)
{
    // A 24-byte key is refused too. The exception passes through aesEncrypt and aesDecrypt, so a
    // wrong key length is not reported through *ok.
    if (key.size() != 16 && key.size() != 32) {
        throw std::invalid_argument("AES key of an unsupported length");
    }
    const std::shared_ptr<QPDFCryptoImpl> crypto = QPDFCryptoProvider::getImpl();
    // The provider chains through this block; it must outlive the processing.
    unsigned char chain[securityBlock];
    // When encrypting, iv points at the head of the output, so the provider gets a copy and the
    // stored vector stays as it was.
    std::memcpy(chain, iv, securityBlock);
    crypto->rijndael_init(encrypt, reinterpret_cast<const unsigned char*>(key.constData()), size_t(key.size()),
                          true, chain);
    // length must be a multiple of 16, or the last round would run past both buffers. The callers
    // ensure this by padding or by checking the size first.
    for (qsizetype at = 0; at < length; at += securityBlock) {
        crypto->rijndael_process(const_cast<unsigned char*>(in + at), out + at);
    }
    crypto->rijndael_finalize();
}

} // namespace

void Security::setEnvelopeFunctions(const EnvelopeFunctions& functions)
{
    std::scoped_lock lock(securityEnvelopeLock);
    securityEnvelopes = functions;
}

Security::EnvelopeFunctions Security::envelopeFunctions()
{
    std::scoped_lock lock(securityEnvelopeLock);
    return securityEnvelopes;
}

bool Security::setEnvelopeFunctionsIfNone(const EnvelopeFunctions& functions)
{
    std::scoped_lock lock(securityEnvelopeLock);
    // One function alone counts as a registered pair. Test and store happen under the same lock,
    // so two callers can't both find the registry empty.
    if (securityEnvelopes.maker || securityEnvelopes.opener) {
        return false;
    }
    securityEnvelopes = functions;
    return true;
}

bool Security::isCertificateSecured(const QByteArray& pdf)
{
    return pdf.contains(securityPubSecToken) && pdf.contains(securityEncryptToken);
}

bool Security::isCertificateSecured(QIODevice& device, qint64 chunkBytes)
{
    // The longer token has 13 bytes, so 12 are carried over: a token cut by a border has at most
    // 12 bytes in the earlier chunk.
    const qsizetype overlap = std::max(securityPubSecToken.size(), securityEncryptToken.size()) - 1;
    // A size of zero or less would read nothing and end the search at once.
    const qint64 chunk = std::max<qint64>(chunkBytes, 1);
    bool pubSec = false;
    bool encrypt = false;
    QByteArray window;
    while (!(pubSec && encrypt)) {
        const QByteArray next = device.read(chunk);
        if (next.isEmpty()) {
            break;
        }
        // The window is the tail of the previous chunk followed by this one.
        window = window.right(overlap) + next;
        // Each finding is kept, since the two tokens may lie in different windows. Even with
        // one-byte chunks the window grows to 12 + 1 = 13 bytes, enough for the longer token.
        pubSec = pubSec || window.contains(securityPubSecToken);
        encrypt = encrypt || window.contains(securityEncryptToken);
    }
    return pubSec && encrypt;
}

QByteArray Security::randomBytes(int n)
{
    QByteArray bytes(std::max(n, 0), Qt::Uninitialized);
    if (n > 0) {
        QPDFCryptoProvider::getImpl()->provideRandomData(reinterpret_cast<unsigned char*>(bytes.data()),
                                                         size_t(n));
    }
    return bytes;
}

QByteArray Security::sha256(const QByteArray& bytes)
{
    const std::shared_ptr<QPDFCryptoImpl> crypto = QPDFCryptoProvider::getImpl();
    crypto->SHA2_init(256);
    crypto->SHA2_update(reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()));
    crypto->SHA2_finalize();
    // The digest is 32 raw bytes that may include zeros, so its size is passed on explicitly.
    const std::string digest = crypto->SHA2_digest();
    return QByteArray(digest.data(), qsizetype(digest.size()));
}

QByteArray Security::md5(const QByteArray& bytes)
{
    const std::shared_ptr<QPDFCryptoImpl> crypto = QPDFCryptoProvider::getImpl();
    crypto->MD5_init();
    crypto->MD5_update(reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()));
    crypto->MD5_finalize();
    QPDFCryptoImpl::MD5_Digest digest;
    crypto->MD5_digest(digest);
    return QByteArray(reinterpret_cast<const char*>(digest), sizeof digest);
}

QByteArray Security::aesEncrypt(const QByteArray& key, const QByteArray& data)
{
    // Data of 20 bytes gets 12 bytes of padding and gives 48 bytes with the vector; data of 32
    // bytes gets a whole block of 16, so there is always padding to remove.
    const qsizetype pad = securityBlock - data.size() % securityBlock;
    QByteArray plain = data;
    plain.append(pad, char(pad));
    QByteArray out = randomBytes(int(securityBlock));
    out.resize(securityBlock + plain.size());
    // Taken only after the resize, which may move the buffer; the vector in the first 16 bytes
    // survives it.
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    securityAesCbc(true, key, bytes, reinterpret_cast<const unsigned char*>(plain.constData()),
                   bytes + securityBlock, plain.size());
    return out;
}

QByteArray Security::aesDecrypt(const QByteArray& key, const QByteArray& data, bool* ok)
{
    *ok = false;
    // The smallest valid input is 32 bytes: the vector and one block, as even empty data is padded
    // to a block. This also keeps plain from being empty when its last byte is read.
    if (data.size() < 2 * securityBlock || data.size() % securityBlock != 0) {
        return {};
    }
    QByteArray plain(data.size() - securityBlock, Qt::Uninitialized);
    const auto* in = reinterpret_cast<const unsigned char*>(data.constData());
    securityAesCbc(false, key, in, in + securityBlock, reinterpret_cast<unsigned char*>(plain.data()),
                   plain.size());
    const int pad = uchar(plain.back());
    if (pad < 1 || pad > securityBlock) {
        return {};
    }
    // Every padding byte must repeat the count: a final 3 needs 3, 3, 3 at the end.
    for (qsizetype i = plain.size() - pad; i < plain.size(); ++i) {
        if (uchar(plain.at(i)) != pad) {
            return {};
        }
    }
    plain.chop(pad);
    *ok = true;
    return plain;
}

QByteArray Security::writeToMemory(QPDFWriter& writer)
{
    writer.setOutputMemory();
    {
        const std::scoped_lock lock(QpdfTools::writeLock());
        writer.write();
    }
    // The buffer exists only once write() has finished. Its bytes are copied into the result,
    // which therefore doesn't depend on the writer's lifetime.
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

QString Security::failureSentence(const std::exception& e)
{
    return QpdfFailure::logged(QStringLiteral("protect.log"), QStringLiteral("security"), e,
                               QStringLiteral("nothing was changed"));
}
