// WinCrypto: opening a digital ID, detached CMS signatures and RFC 3161 time stamps.
#include "WinCrypto.h"
#include "WinCryptoOpenSsl.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ts.h>

#include <algorithm>

namespace {

constexpr int signTimestampMilliseconds = 20000;
constexpr qint64 signMaxTimestampAnswer = 1 << 20;
constexpr int signNonceBytes = 8;
const char* const signTimeStampingUsage = "1.3.6.1.5.5.7.3.8";

using SignTsRequest = std::unique_ptr<TS_REQ, WinCrypto::Ssl::Deleter<TS_REQ, TS_REQ_free>>;
using SignTsResponse = std::unique_ptr<TS_RESP, WinCrypto::Ssl::Deleter<TS_RESP, TS_RESP_free>>;
using SignTsVerify = std::unique_ptr<TS_VERIFY_CTX, WinCrypto::Ssl::Deleter<TS_VERIFY_CTX, TS_VERIFY_CTX_free>>;

QByteArray signSha256(const QList<QByteArray>& parts)
{
    WinCrypto::Ssl::DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return {};
    }
    for (const QByteArray& part : parts) {
        if (EVP_DigestUpdate(context.get(), part.constData(), size_t(part.size())) != 1) {
            return {};
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
        return {};
    }
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

bool signIsSelfIssued(X509* certificate)
{
    return X509_NAME_cmp(X509_get_subject_name(certificate), X509_get_issuer_name(certificate)) == 0;
}

// The certificates the signature carries: the signer's chain as far as it can
// be built, signer first, without a self-issued root (unless that is the
// signer itself).
std::vector<WinCrypto::Certificate> signIncluded(WinCrypto::Signer& signer)
{
    QList<X509*> stored;
    if (signer.store) {
        for (const WinCrypto::Certificate& certificate : signer.store->certificates) {
            stored.append(certificate.get());
        }
    }
    std::vector<WinCrypto::Certificate> chain = WinCrypto::Ssl::buildChain(signer.certificate.get(), stored);
    if (chain.size() > 1 && signIsSelfIssued(chain.back().get())) {
        chain.pop_back();
    }
    if (chain.empty() && X509_up_ref(signer.certificate.get()) == 1) {
        chain.emplace_back(signer.certificate.get());
    }
    return chain;
}

// SigningCertificateV2 with one ESSCertIDv2: the SHA-256 of the certificate,
// the hash algorithm left at its default, no issuer and serial, no policies.
QByteArray signSigningCertificate(X509* certificate)
{
    const QByteArray hash = signSha256({WinCrypto::certificateDer(certificate)});
    return WinCrypto::derElement(0x30, WinCrypto::derElement(0x30, WinCrypto::derElement(0x30, WinCrypto::derElement(0x04, hash))));
}

// The DER of the signed attributes as they are signed: a SET OF with its
// elements in DER order.
QByteArray signAttributeSet(CMS_SignerInfo* info)
{
    QList<QByteArray> attributes;
    for (int i = 0; i < CMS_signed_get_attr_count(info); ++i) {
        attributes.append(WinCrypto::Ssl::toDer<X509_ATTRIBUTE>(i2d_X509_ATTRIBUTE, CMS_signed_get_attr(info, i)));
    }
    std::sort(attributes.begin(), attributes.end());
    return WinCrypto::derElement(0x31, attributes.join());
}

QByteArray signWithKey(EVP_PKEY* key, const QByteArray& data)
{
    WinCrypto::Ssl::DigestContext context(EVP_MD_CTX_new());
    size_t length = 0;
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(data.constData()),
                       size_t(data.size())) != 1) {
        return {};
    }
    QByteArray signature(qsizetype(length), Qt::Uninitialized);
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size())) != 1) {
        return {};
    }
    signature.truncate(qsizetype(length));
    return signature;
}

// Sends a time-stamp request and waits for the answer; false with the reason
// on the error queue. Only http and https addresses are asked.
bool signPost(const QString& address, const QByteArray& request, QByteArray* answer)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        WinCrypto::raiseFailure(QStringLiteral("the time-stamp address must begin with http:// or https://"));
        return false;
    }
    QNetworkAccessManager network;
    QNetworkRequest post(url);
    post.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/timestamp-query"));
    post.setTransferTimeout(signTimestampMilliseconds);
    QNetworkReply* reply = network.post(post, request);
    QEventLoop loop;
    bool tooLong = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, reply, &QNetworkReply::abort);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, &tooLong] {
        if (reply->bytesAvailable() > signMaxTimestampAnswer) {
            tooLong = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    limit.start(signTimestampMilliseconds);
    if (!reply->isFinished()) {
        loop.exec();
    }
    const bool timedOut = !limit.isActive();
    limit.stop();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (tooLong) {
        WinCrypto::raiseFailure(QStringLiteral("the time-stamp server's answer is too long"));
    } else if (timedOut) {
        WinCrypto::raiseFailure(QStringLiteral("no answer within 20 seconds"));
    } else if (reply->error() != QNetworkReply::NoError) {
        WinCrypto::raiseFailure(reply->errorString());
    } else if (status != 200) {
        WinCrypto::raiseFailure(QStringLiteral("the server answered with HTTP status %1").arg(status));
    } else {
        *answer = reply->readAll();
    }
    reply->deleteLater();
    return !answer->isEmpty();
}

SignTsRequest signTimestampRequest(const QByteArray& signatureValue)
{
    const QByteArray digest = signSha256({signatureValue});
    SignTsRequest request(TS_REQ_new());
    TS_MSG_IMPRINT* imprint = TS_MSG_IMPRINT_new();
    X509_ALGOR* algorithm = X509_ALGOR_new();
    unsigned char nonceBytes[signNonceBytes];
    BIGNUM* number = nullptr;
    ASN1_INTEGER* nonce = nullptr;
    const bool made =
        request && imprint && algorithm && !digest.isEmpty() &&
        X509_ALGOR_set0(algorithm, OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr) == 1 &&
        TS_MSG_IMPRINT_set_algo(imprint, algorithm) == 1 &&
        TS_MSG_IMPRINT_set_msg(imprint, reinterpret_cast<unsigned char*>(const_cast<char*>(digest.constData())),
                               int(digest.size())) == 1 &&
        TS_REQ_set_version(request.get(), 1) == 1 && TS_REQ_set_msg_imprint(request.get(), imprint) == 1 &&
        RAND_bytes(nonceBytes, signNonceBytes) == 1 &&
        (number = BN_bin2bn(nonceBytes, signNonceBytes, nullptr)) != nullptr &&
        (nonce = BN_to_ASN1_INTEGER(number, nullptr)) != nullptr && TS_REQ_set_nonce(request.get(), nonce) == 1 &&
        TS_REQ_set_cert_req(request.get(), 1) == 1;
    ASN1_INTEGER_free(nonce);
    BN_free(number);
    X509_ALGOR_free(algorithm);
    TS_MSG_IMPRINT_free(imprint);
    return made ? std::move(request) : nullptr;
}

// Checks the token of a response: granted, our nonce, the imprint of our
// signature value, and its own signature (the authority's trust is judged
// apart). Fills the outcome; the token's DER, or empty with the reason on the
// error queue.
QByteArray signCheckResponse(TS_REQ* request, const QByteArray& answer, WinCrypto::TimestampInfo* outcome)
{
    const auto* data = reinterpret_cast<const unsigned char*>(answer.constData());
    SignTsResponse response(d2i_TS_RESP(nullptr, &data, long(answer.size())));
    if (!response) {
        ERR_clear_error();
        WinCrypto::raiseFailure(QStringLiteral("the answer isn't a time-stamp response"));
        return {};
    }
    SignTsVerify verify(TS_REQ_to_TS_VERIFY_CTX(request, nullptr));
    if (!verify || TS_RESP_verify_response(verify.get(), response.get()) != 1) {
        return {};
    }
    const QByteArray token = WinCrypto::Ssl::toDer<PKCS7>(i2d_PKCS7, TS_RESP_get_token(response.get()));
    const auto* tokenData = reinterpret_cast<const unsigned char*>(token.constData());
    WinCrypto::Ssl::Cms message(d2i_CMS_ContentInfo(nullptr, &tokenData, long(token.size())));
    if (!message ||
        CMS_verify(message.get(), nullptr, nullptr, nullptr, nullptr, CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) != 1) {
        return {};
    }
    STACK_OF(X509)* signers = CMS_get0_signers(message.get());
    X509* authority = signers && sk_X509_num(signers) > 0 ? sk_X509_value(signers, 0) : nullptr;
    sk_X509_free(signers);
    if (!authority) {
        WinCrypto::raiseFailure(QStringLiteral("the time stamp names no authority"));
        return {};
    }
    WinCrypto::Ssl::CertificateStack carried(CMS_get1_certs(message.get()));
    QList<X509*> others;
    for (int i = 0; carried && i < sk_X509_num(carried.get()); ++i) {
        others.append(sk_X509_value(carried.get(), i));
    }
    outcome->time = WinCrypto::localTime(TS_TST_INFO_get_time(TS_RESP_get_tst_info(response.get())));
    WinCrypto::CertInfo described;
    WinCrypto::describeCertificate(authority, described);
    outcome->authority = described.name;
    outcome->authorityTrusted =
        WinCrypto::checkChain(authority, others, signTimeStampingUsage, &outcome->authorityProblem);
    return token;
}

// The time-stamp token for a signature value, or empty with outcome->error set.
QByteArray signFetchTimestamp(const QString& address, const QByteArray& signatureValue,
                              WinCrypto::TimestampInfo* outcome)
{
    ERR_clear_error();
    SignTsRequest request = signTimestampRequest(signatureValue);
    QByteArray answer;
    QByteArray token;
    if (request) {
        const QByteArray der = WinCrypto::Ssl::toDer<TS_REQ>(i2d_TS_REQ, request.get());
        if (!der.isEmpty() && signPost(address, der, &answer)) {
            token = signCheckResponse(request.get(), answer, outcome);
        }
    }
    if (token.isEmpty()) {
        // The reason stands in parentheses inside the sentence: without its own full stop.
        QString reason = WinCrypto::failureText(QStringLiteral("Getting the timestamp"));
        if (reason.endsWith(QLatin1Char('.'))) {
            reason.chop(1);
        }
        outcome->error = QStringLiteral("The timestamp server didn't answer (%1). The document is signed without a "
                                        "timestamp.")
                             .arg(reason);
    }
    ERR_clear_error();
    return token;
}

// The signature algorithm the signer info names, from the key.
void signSetAlgorithm(CMS_SignerInfo* info, EVP_PKEY* key)
{
    X509_ALGOR* algorithm = nullptr;
    CMS_SignerInfo_get0_algs(info, nullptr, nullptr, nullptr, &algorithm);
    if (!algorithm) {
        return;
    }
    if (EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA) {
        X509_ALGOR_set0(algorithm, OBJ_nid2obj(NID_rsaEncryption), V_ASN1_NULL, nullptr);
    } else if (EVP_PKEY_get_base_id(key) == EVP_PKEY_EC) {
        X509_ALGOR_set0(algorithm, OBJ_nid2obj(NID_ecdsa_with_SHA256), V_ASN1_UNDEF, nullptr);
    }
}

} // namespace

std::shared_ptr<WinCrypto::Signer> WinCrypto::openSigner(const QString& reference, const QString& password,
                                                         QString* error)
{
    Ssl::ensureProviders();
    auto signer = std::make_shared<Signer>();
    if (reference.startsWith(QLatin1String("file:"))) {
        QFile file(reference.mid(5));
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("The digital ID file is missing.");
            return nullptr;
        }
        signer->store = importPfx(file.readAll(), password, error);
        if (!signer->store) {
            return nullptr;
        }
        signer->certificate = certificateWithKey(*signer->store);
    }
    // "store:" names a certificate with a key kept outside the data folder,
    // of which there are none here; other prefixes name nothing.
    if (!signer->certificate) {
        if (error->isEmpty()) {
            *error = QStringLiteral("The digital ID wasn't found.");
        }
        return nullptr;
    }
    ERR_clear_error();
    EVP_PKEY* key = signer->store->key.get();
    if (X509_check_private_key(signer->certificate.get(), key) != 1 || EVP_PKEY_up_ref(key) != 1) {
        *error = failureText(QStringLiteral("Opening the private key"));
        return nullptr;
    }
    signer->key.reset(key);
    return signer;
}

QByteArray WinCrypto::sign(Signer& signer, const QList<QByteArray>& parts, const QString& timestampUrl,
                           TimestampInfo* timestamp, QString* error)
{
    Ssl::ensureProviders();
    ERR_clear_error();
    X509* certificate = signer.certificate.get();
    EVP_PKEY* key = signer.key.get();
    if (!certificate || !key) {
        raiseFailure(QStringLiteral("the digital ID has no key"));
        *error = failureText(QStringLiteral("Preparing the signature"));
        return {};
    }
    const std::vector<Certificate> included = signIncluded(signer);
    Ssl::Cms message(CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_PARTIAL | CMS_DETACHED | CMS_BINARY));
    CMS_SignerInfo* info =
        message ? CMS_add1_signer(message.get(), certificate, key, EVP_sha256(),
                                  CMS_PARTIAL | CMS_BINARY | CMS_NOSMIMECAP)
                : nullptr;
    if (!info) {
        *error = failureText(QStringLiteral("Preparing the signature"));
        return {};
    }
    for (const Certificate& other : included) {
        if (X509_cmp(other.get(), certificate) != 0 && CMS_add1_cert(message.get(), other.get()) != 1) {
            ERR_clear_error();
        }
    }

    const QByteArray digest = signSha256(parts);
    const QByteArray signingCertificate = signSigningCertificate(certificate);
    const bool attributes =
        !digest.isEmpty() &&
        CMS_signed_add1_attr_by_NID(info, NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_nid2obj(NID_pkcs7_data), -1) == 1 &&
        CMS_signed_add1_attr_by_NID(info, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, digest.constData(),
                                    int(digest.size())) == 1 &&
        CMS_signed_add1_attr_by_NID(info, NID_id_smime_aa_signingCertificateV2, V_ASN1_SEQUENCE,
                                    signingCertificate.constData(), int(signingCertificate.size())) == 1;
    const QByteArray value = attributes ? signWithKey(key, signAttributeSet(info)) : QByteArray();
    signSetAlgorithm(info, key);
    ASN1_OCTET_STRING* stored = CMS_SignerInfo_get0_signature(info);
    const QByteArray der =
        !value.isEmpty() && ASN1_STRING_set(stored, value.constData(), int(value.size())) == 1
            ? Ssl::toDer<CMS_ContentInfo>(i2d_CMS_ContentInfo, message.get())
            : QByteArray();
    if (der.isEmpty()) {
        *error = failureText(QStringLiteral("Signing"));
        return {};
    }
    if (timestampUrl.isEmpty() || !timestamp) {
        return der;
    }

    timestamp->present = true;
    const QByteArray token = signFetchTimestamp(timestampUrl, value, timestamp);
    if (token.isEmpty() || CMS_unsigned_add1_attr_by_NID(info, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE,
                                                         token.constData(), int(token.size())) != 1) {
        ERR_clear_error();
        return der;
    }
    const QByteArray stamped = Ssl::toDer<CMS_ContentInfo>(i2d_CMS_ContentInfo, message.get());
    timestamp->valid = !stamped.isEmpty();
    return timestamp->valid ? stamped : der;
}
