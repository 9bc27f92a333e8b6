/*
 * Encrypts content for a list of certificates and opens it again with the private keys of a small
 * set of self-made IDs. install() stores a wallet and hands the two envelope functions to
 * Security, which can then call them; the opener looks for a wallet entry whose certificate
 * matches a recipient of the envelope. IDs are made on first use and kept for the process, while
 * the wallet is replaced by each install() and guarded by a mutex. Failures come back as an empty
 * array with the reason in the output strings.
 */
#include "TestEnvelopes.h"

#include "security/Security.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <array>
#include <memory>
#include <mutex>

namespace {

// Sizes both the flags and the IDs, which share one index. Access goes through at(), so a number
// outside 0 to 3 throws instead of reading past the end.
constexpr int envelopesIdCount = 4;

struct EnvelopesKeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct EnvelopesCertFree
{
    void operator()(X509* cert) const { X509_free(cert); }
};
struct EnvelopesBioFree
{
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct EnvelopesCmsFree
{
    void operator()(CMS_ContentInfo* cms) const { CMS_ContentInfo_free(cms); }
};
struct EnvelopesStackFree
{
    // Frees the certificates together with the stack, which owns each one pushed onto it.
    void operator()(STACK_OF(X509) * certs) const { sk_X509_pop_free(certs, X509_free); }
};

struct EnvelopesId
{
    std::unique_ptr<EVP_PKEY, EnvelopesKeyFree> key;
    std::unique_ptr<X509, EnvelopesCertFree> cert;
    QByteArray der;
};

std::array<std::once_flag, envelopesIdCount> envelopesMade;
std::array<EnvelopesId, envelopesIdCount> envelopesIds;
std::mutex envelopesWalletLock;
QList<TestEnvelopes::WalletEntry> envelopesWallet;

// Reports the oldest error in OpenSSL's queue for this thread and drops the rest, so that
// leftovers don't show up in the message of a later failure.
QString envelopesOpenSslError(const char* step)
{
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    return QStringLiteral("%1: %2").arg(QLatin1String(step), QLatin1String(text));
}

void envelopesMakeId(int index, EnvelopesId& id)
{
    id.key.reset(EVP_RSA_gen(2048));
    id.cert.reset(X509_new());
    X509* cert = id.cert.get();
    // The field counts from zero: 2 stands for X.509 version 3.
    X509_set_version(cert, 2);
    // CMS names a recipient by issuer and serial number here, so both differ between IDs: ID 0 has
    // serial 1 and ID 3 has serial 4.
    ASN1_INTEGER_set(X509_get_serialNumber(cert), index + 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, id.key.get());
    X509_NAME* name = X509_get_subject_name(cert);
    const QByteArray common = QByteArrayLiteral("Test ID ") + QByteArray::number(index);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(common.constData()), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    // The signature covers the fields set above, so it has to come last; a later change would make
    // it invalid.
    X509_sign(cert, id.key.get(), EVP_sha256());
    unsigned char* der = nullptr;
    // With a null pointer passed in, OpenSSL allocates the buffer itself, and it has to be given
    // back with OPENSSL_free after the copy.
    const int length = i2d_X509(cert, &der);
    id.der = QByteArray(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
}

const EnvelopesId& envelopesId(int index)
{
    // An RSA key takes a moment to make: each only when first asked for.
    std::call_once(envelopesMade.at(index), [index] { envelopesMakeId(index, envelopesIds.at(index)); });
    return envelopesIds.at(index);
}

QByteArray envelopesMake(const QList<QByteArray>& certificates, const QByteArray& content, QString* error)
{
    std::unique_ptr<STACK_OF(X509), EnvelopesStackFree> certs(sk_X509_new_null());
    for (const QByteArray& der : certificates) {
        // d2i_X509 moves the pointer it is given past what it read, hence a pointer of its own for
        // each certificate.
        const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
        X509* cert = d2i_X509(nullptr, &bytes, der.size());
        if (!cert) {
            *error = QStringLiteral("A recipient's certificate couldn't be read.");
            return {};
        }
        sk_X509_push(certs.get(), cert);
    }
    // The BIO reads content in place without copying, so content must stay alive until the
    // encryption is done.
    std::unique_ptr<BIO, EnvelopesBioFree> in(BIO_new_mem_buf(content.constData(), int(content.size())));
    // CMS_BINARY keeps the bytes as they are; without it line endings would be converted as for
    // MIME text.
    std::unique_ptr<CMS_ContentInfo, EnvelopesCmsFree> cms(
        CMS_encrypt(certs.get(), in.get(), EVP_aes_256_cbc(), CMS_BINARY));
    if (!cms) {
        *error = envelopesOpenSslError("Encrypting for the recipients");
        return {};
    }
    unsigned char* der = nullptr;
    const int length = i2d_CMS_ContentInfo(cms.get(), &der);
    QByteArray envelope(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return envelope;
}

QByteArray envelopesOpen(const QByteArray& envelope, const QString& idPassword, QString* idName,
                         QString* passwordIdRef, QString* error)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(envelope.constData());
    std::unique_ptr<CMS_ContentInfo, EnvelopesCmsFree> cms(d2i_CMS_ContentInfo(nullptr, &bytes, envelope.size()));
    if (!cms) {
        *error = envelopesOpenSslError("Reading the envelope");
        return {};
    }
    STACK_OF(CMS_RecipientInfo)* infos = CMS_get0_RecipientInfos(cms.get());
    if (!infos || sk_CMS_RecipientInfo_num(infos) == 0) {
        *error = QStringLiteral("The envelope names no recipients.");
        return {};
    }
    // Works on a copy so that the lock isn't held during key making and decryption, and a new
    // install() doesn't disturb a running search.
    QList<TestEnvelopes::WalletEntry> wallet;
    {
        std::scoped_lock lock(envelopesWalletLock);
        wallet = envelopesWallet;
    }
    // The envelope's recipients lead and the wallet's order decides between entries that match the
    // same recipient.
    for (int i = 0; i < sk_CMS_RecipientInfo_num(infos); ++i) {
        CMS_RecipientInfo* info = sk_CMS_RecipientInfo_value(infos, i);
        for (const TestEnvelopes::WalletEntry& entry : std::as_const(wallet)) {
            const EnvelopesId& id = envelopesId(entry.id);
            // The type is checked first because the certificate comparison is defined only for key
            // transport recipients.
            if (CMS_RecipientInfo_type(info) != CMS_RECIPINFO_TRANS ||
                CMS_RecipientInfo_ktri_cert_cmp(info, id.cert.get()) != 0) {
                continue;
            }
            // A missing password isn't an error yet: the first such entry is remembered for the
            // caller to ask about, and the search goes on for an entry that opens without one.
            if (!entry.password.isEmpty() && idPassword.isEmpty()) {
                if (passwordIdRef->isEmpty()) {
                    *passwordIdRef = entry.reference;
                }
                continue;
            }
            // A wrong password doesn't end the search either, since another entry may still fit.
            if (!entry.password.isEmpty() && idPassword != entry.password) {
                *passwordIdRef = entry.reference;
                *error = QStringLiteral("The password isn't right.");
                continue;
            }
            std::unique_ptr<BIO, EnvelopesBioFree> out(BIO_new(BIO_s_mem()));
            if (CMS_decrypt(cms.get(), id.key.get(), id.cert.get(), nullptr, out.get(), CMS_BINARY) != 1) {
                *error = envelopesOpenSslError("Opening the envelope");
                return {};
            }
            char* data = nullptr;
            // data points into the BIO's own memory, so it is copied before the BIO goes.
            const long length = BIO_get_mem_data(out.get(), &data);
            *idName = entry.name;
            return QByteArray(data, qsizetype(length));
        }
    }
    // No entry opened the envelope. If one matched but lacked its password, passwordIdRef names
    // it; with no match at all, neither it nor error has been touched.
    return {};
}

} // namespace

QByteArray TestEnvelopes::certificate(int id)
{
    return envelopesId(id).der;
}

void TestEnvelopes::install(const QList<WalletEntry>& wallet)
{
    // Makes the keys now, so that the first opening doesn't have to wait for them.
    for (const WalletEntry& entry : wallet) {
        envelopesId(entry.id);
    }
    {
        std::scoped_lock lock(envelopesWalletLock);
        envelopesWallet = wallet;
    }
    Security::setEnvelopeFunctions({&envelopesMake, &envelopesOpen});
}

void TestEnvelopes::uninstall()
{
    // The functions go before the wallet is emptied, so Security no longer holds the opener by
    // then.
    Security::setEnvelopeFunctions({});
    std::scoped_lock lock(envelopesWalletLock);
    envelopesWallet.clear();
}
