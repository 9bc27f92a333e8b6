#pragma once

#include "WinCrypto.h"

#include <QByteArray>
#include <QString>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <memory>

// What the WinCrypto files share of OpenSSL: owners of its objects and the
// conversions between its buffers and Qt's. Not for use outside WinCrypto.
namespace WinCrypto::Ssl {

template <typename T, void (*Free)(T*)>
struct Deleter
{
    void operator()(T* object) const { Free(object); }
};

inline void freeCertificates(STACK_OF(X509) * certificates)
{
    sk_X509_pop_free(certificates, X509_free);
}

using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Cms = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using CertificateStack = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeCertificates>>;
using TrustStore = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreContext = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using Pkcs12 = std::unique_ptr<PKCS12, Deleter<PKCS12, PKCS12_free>>;

// Loads OpenSSL's default and legacy providers once per process (the legacy
// one opens PKCS #12 files protected with RC2 or 3DES). Call before any use.
void ensureProviders();

// A read-only memory BIO over bytes, which must outlive it.
Bio readBio(const QByteArray& bytes);
// Everything written into a memory BIO.
QByteArray bioBytes(BIO* bio);

// The DER of any i2d function's object; empty on failure.
template <typename T>
QByteArray toDer(int (*i2d)(const T*, unsigned char**), const T* object)
{
    unsigned char* data = nullptr;
    const int length = object ? i2d(object, &data) : -1;
    if (length <= 0) {
        return {};
    }
    QByteArray der(reinterpret_cast<const char*>(data), length);
    OPENSSL_free(data);
    return der;
}

// A stack of new references to certificates.
CertificateStack certificateStack(const QList<X509*>& certificates);

// The chain of certificate as the trust store builds it (the certificate
// first), whether or not it is trusted.
std::vector<Certificate> buildChain(X509* certificate, const QList<X509*>& additional);

// The trusted roots (system and "CertStore/Root") and, in *intermediates, the
// certificates of "CertStore/CA".
TrustStore trustStore(std::vector<Certificate>* intermediates);

// Checks a time-stamp token (DER) over stamped, the bytes it dates: its own
// signature, made with the certificate it carries, and its imprint. Then
// fills time and authority, and judges the authority's chain for time
// stamping into authorityTrusted and authorityProblem. False with the reason
// on the error queue, the outcome's other fields untouched.
bool checkToken(const QByteArray& token, const QByteArray& stamped, TimestampInfo* outcome);

// Reads a time-stamp server's answer to request: a granted response carrying
// its nonce, with a token that dates signatureValue and is signed by the
// certificate it carries. Whether that authority is trusted is judged apart,
// into the outcome, and never refuses the token. The token's DER with the
// outcome's time and authority filled, or empty with the reason on the error
// queue.
QByteArray checkResponse(TS_REQ* request, const QByteArray& answer, const QByteArray& signatureValue,
                         TimestampInfo* outcome);

// text with its first letter in upper case and a full stop at its end.
QString sentence(const QString& text);

// password as UTF-8 bytes; wipe them with wipe() when done.
QByteArray passwordBytes(const QString& password);
void wipe(QByteArray& bytes);

} // namespace WinCrypto::Ssl
