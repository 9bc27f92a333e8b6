// WinCrypto: opening a digital ID, detached CMS signatures and RFC 3161 time stamps
// (a server's answer is read in WinCrypto_reply.cpp).
#include "WinCrypto.h"
#include "WinCryptoOpenSsl.h"
#include "WinCryptoStores.h"

#include "modules/NetworkModule.h"
#include "save/SafeWrite.h"

#include <QEventLoop>
#include <QTimer>
#include <QUrl>

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ts.h>

#include <algorithm>

namespace {

// Bounds the whole exchange in signPost, whose time-out sentence spells out "20 seconds" by hand:
// change both together.
constexpr int signTimestampMilliseconds = 20000;
// 1 << 20 is 1,048,576 bytes. An answer of exactly that size still passes, as signPost gives up
// only above it.
constexpr qint64 signMaxTimestampAnswer = 1 << 20;
constexpr int signNonceBytes = 8;

using SignTsRequest = std::unique_ptr<TS_REQ, WinCrypto::Ssl::Deleter<TS_REQ, TS_REQ_free>>;
using SignTsResponse = std::unique_ptr<TS_RESP, WinCrypto::Ssl::Deleter<TS_RESP, TS_RESP_free>>;

// The SHA-256 of the parts, fed in list order as if they were one run of bytes, so they needn't be
// joined first. A good result is 32 bytes; an empty one means failure. An empty list isn't a
// failure: it gives the hash of no bytes.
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

// Compares the two names only; the certificate's signature isn't checked here.
bool signIsSelfIssued(X509* certificate)
{
    return X509_NAME_cmp(X509_get_subject_name(certificate), X509_get_issuer_name(certificate)) == 0;
}

// The certificates the signature carries: the signer's chain as far as it can
// be built, signer first, without a self-issued root (unless that is the
// signer itself).
std::vector<WinCrypto::Certificate> signIncluded(WinCrypto::Signer& signer)
{
    // Borrowed pointers: signer.store keeps owning the certificates while the chain is built.
    QList<X509*> stored;
    if (signer.store) {
        for (const WinCrypto::Certificate& certificate : signer.store->certificates) {
            stored.append(certificate.get());
        }
    }
    std::vector<WinCrypto::Certificate> chain = WinCrypto::Ssl::buildChain(signer.certificate.get(), stored);
    // The chain signer, intermediate, root becomes signer, intermediate. A chain of one is left
    // alone, so a self-issued signer stays in.
    if (chain.size() > 1 && signIsSelfIssued(chain.back().get())) {
        chain.pop_back();
    }
    // The signer's certificate gets a second owner in the list, so its reference count is raised
    // first; otherwise it would be released twice.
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
    // From the inside out: the hash as an OCTET STRING, the ESSCertIDv2, the list of these, and
    // the SigningCertificateV2. Each header takes two bytes at this size, so a 32-byte hash grows
    // to 34, 36, 38 and at last 40 bytes.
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
    // DER wants the elements of a SET OF in ascending order of their encoded bytes. A verifier
    // hashes the attributes in that form, so another order here would give a signature that
    // doesn't match.
    std::sort(attributes.begin(), attributes.end());
    // 0x31 is the SET OF tag. Inside the message the attributes stand under a different, implicit
    // tag, but CMS has the signature made over the SET OF form.
    return WinCrypto::derElement(0x31, attributes.join());
}

// Signs data with a key held in memory, hashing it with SHA-256 on the way, so the caller passes
// the data itself and not its digest. Empty on failure.
QByteArray signWithKey(EVP_PKEY* key, const QByteArray& data)
{
    WinCrypto::Ssl::DigestContext context(EVP_MD_CTX_new());
    size_t length = 0;
    // The first EVP_DigestSign has no buffer and only asks for the greatest length the signature
    // can have.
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
    // The second call sets length to the bytes really written. An ECDSA signature is DER and can
    // come out shorter than the greatest length, and the unused tail must not go into the message.
    signature.truncate(qsizetype(length));
    return signature;
}

// The signature value of data, made where the signer's key is kept; empty
// with the reason on the error queue.
QByteArray signValue(WinCrypto::Signer& signer, const QByteArray& data)
{
    // With no keptKeySign the key is in memory. Otherwise the function signs where the key stays
    // and reports through problem, which is moved to the error queue so that sign() finds both
    // kinds of failure in one place.
    if (!signer.keptKeySign) {
        return signWithKey(signer.key.get(), data);
    }
    QString problem;
    const QByteArray value = signer.keptKeySign(data, &problem);
    if (value.isEmpty()) {
        WinCrypto::raiseFailure(problem.isEmpty() ? QStringLiteral("the key refused to sign") : problem);
    }
    return value;
}

// What became of a time-stamp request.
enum class SignAnswer {
    Usable,     // an answer to read
    Unusable,   // the server answered, but not with something to read
    NoAnswer,   // no answer: no connection, a time-out, or no request could be sent
};

// Sends a time-stamp request and waits for the answer, with the reason on
// the error queue when there is none to read. Only http and https addresses
// are asked.
SignAnswer signPost(const QString& address, const QByteArray& request, QByteArray* answer)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        WinCrypto::raiseFailure(QStringLiteral("the time-stamp address must begin with http:// or https://"));
        return SignAnswer::NoAnswer;
    }
    QString missing;
    NetworkModule::Module* network = NetworkModule::module(&missing);
    if (!network) {
        WinCrypto::raiseFailure(missing);
        return SignAnswer::NoAnswer;
    }
    // Declared before reply, so it is destroyed after it: the transfer never outlives its session.
    const std::unique_ptr<NetworkModule::Session> session = network->session();
    NetworkModule::Request post;
    post.url = url;
    post.contentType = QByteArrayLiteral("application/timestamp-query");
    post.stallMs = signTimestampMilliseconds;
    QEventLoop loop;
    bool tooLong = false;
    NetworkModule::Transfer* transfer = nullptr;
    NetworkModule::Events events;
    events.readyRead = [&transfer, &tooLong] {
        if (transfer->bytesAvailable() > signMaxTimestampAnswer) {
            tooLong = true;
            transfer->abort();
        }
    };
    events.finished = [&loop] { loop.quit(); };
    const std::unique_ptr<NetworkModule::Transfer> reply = session->post(post, request, std::move(events));
    transfer = reply.get();
    // Limits the total time, so a server that keeps sending a little now and then can't hold up
    // the signing for longer.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&transfer] { transfer->abort(); });
    limit.start(signTimestampMilliseconds);
    // A transfer that has already finished has called quit() before the loop ran, which has no
    // effect; exec() would then wait for an end that is already past.
    if (!reply->isFinished()) {
        loop.exec();
    }
    // A single-shot timer is inactive once it has fired. This must be read before stop(), which
    // makes it inactive as well.
    const bool timedOut = !limit.isActive();
    limit.stop();
    // A status means the server answered, also when Qt counts it an error.
    const int status = reply->httpStatus();
    // The order of the cases matters: an answer that is too long and a time-out both end in
    // abort(), which could otherwise be taken for a plain network error.
    SignAnswer result = SignAnswer::Unusable;
    if (tooLong) {
        WinCrypto::raiseFailure(QStringLiteral("the time-stamp server's answer is too long"));
    } else if (timedOut) {
        WinCrypto::raiseFailure(QStringLiteral("no answer within 20 seconds"));
        result = SignAnswer::NoAnswer;
    } else if (status != 0 && status != 200) {
        WinCrypto::raiseFailure(QStringLiteral("the server answered with HTTP status %1").arg(status));
    } else if (reply->networkError() != 0) {
        WinCrypto::raiseFailure(reply->errorString());
        // A status other than 0 can only be 200 here: the answer began and then broke off, so the
        // server did answer. With 0 nothing came back.
        result = status != 0 ? SignAnswer::Unusable : SignAnswer::NoAnswer;
    } else {
        *answer = reply->readAll();
        if (answer->isEmpty()) {
            WinCrypto::raiseFailure(QStringLiteral("the time-stamp server's answer is empty"));
        } else {
            result = SignAnswer::Usable;
        }
    }
    return result;
}

// Builds a version 1 request for a stamp over the SHA-256 of the signature value, with a random
// nonce and the wish that the server's certificate be sent along. Null if any step fails.
SignTsRequest signTimestampRequest(const QByteArray& signatureValue)
{
    const QByteArray digest = signSha256({signatureValue});
    SignTsRequest request(TS_REQ_new());
    // OpenSSL's setters for the imprint, the algorithm and the nonce store copies, so these
    // objects stay owned here and are freed below whether or not the request was made.
    TS_MSG_IMPRINT* imprint = TS_MSG_IMPRINT_new();
    X509_ALGOR* algorithm = X509_ALGOR_new();
    unsigned char nonceBytes[signNonceBytes];
    BIGNUM* number = nullptr;
    ASN1_INTEGER* nonce = nullptr;
    // The chain stops at the first step that fails. number and nonce then may still be null, which
    // the free functions accept.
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

// The reason in a failure sentence, which stands in parentheses inside
// another sentence: without its own full stop.
QString signReason(const QString& operation)
{
    QString reason = WinCrypto::failureText(operation);
    // "No connection." becomes "No connection", so that the sentence around it doesn't read "(No
    // connection.).".
    if (reason.endsWith(QLatin1Char('.'))) {
        reason.chop(1);
    }
    return reason;
}

// The time-stamp token for a signature value, or empty with outcome->error
// set: the server didn't answer, or its answer couldn't be used.
QByteArray signFetchTimestamp(const QString& address, const QByteArray& signatureValue,
                              WinCrypto::TimestampInfo* outcome)
{
    // Errors left over from earlier calls would otherwise turn up in the reason given to the user.
    ERR_clear_error();
    SignTsRequest request = signTimestampRequest(signatureValue);
    const QByteArray der = request ? WinCrypto::Ssl::toDer<TS_REQ>(i2d_TS_REQ, request.get()) : QByteArray();
    QByteArray answer;
    QByteArray token;
    SignAnswer got = SignAnswer::NoAnswer;
    // If no request could be built, got stays NoAnswer and the server isn't asked.
    if (!der.isEmpty()) {
        got = signPost(address, der, &answer);
    }
    if (got == SignAnswer::Usable) {
        token = WinCrypto::Ssl::checkResponse(request.get(), answer, signatureValue, outcome);
    }
    if (token.isEmpty()) {
        // Must come before the queue is cleared below, since signPost and checkResponse leave
        // their reasons there.
        const QString reason = signReason(QStringLiteral("Getting the timestamp"));
        outcome->error =
            got == SignAnswer::NoAnswer
                ? QStringLiteral("The timestamp server didn't answer (%1). The document is signed without a "
                                 "timestamp.")
                      .arg(reason)
                : QStringLiteral("The timestamp server's answer couldn't be used (%1). The document is signed "
                                 "without a timestamp.")
                      .arg(reason);
    }
    ERR_clear_error();
    return token;
}

// The signature algorithm the signer info names, from the key.
void signSetAlgorithm(CMS_SignerInfo* info, EVP_PKEY* key)
{
    // Points into info, so setting it changes the message itself; nothing is to be freed.
    X509_ALGOR* algorithm = nullptr;
    CMS_SignerInfo_get0_algs(info, nullptr, nullptr, nullptr, &algorithm);
    if (!algorithm) {
        return;
    }
    // RSA carries an explicit NULL parameter, while V_ASN1_UNDEF leaves the parameters out, as
    // ECDSA requires. For other kinds of key the algorithm stays as it was.
    if (EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA) {
        X509_ALGOR_set0(algorithm, OBJ_nid2obj(NID_rsaEncryption), V_ASN1_NULL, nullptr);
    } else if (EVP_PKEY_get_base_id(key) == EVP_PKEY_EC) {
        X509_ALGOR_set0(algorithm, OBJ_nid2obj(NID_ecdsa_with_SHA256), V_ASN1_UNDEF, nullptr);
    }
}

} // namespace

// Opens the ID that reference names by its prefix: "file:" reads a PFX file into memory, "store:"
// leaves the work to Stores. Null on failure, with the sentence in *error, so error must not be
// null.
std::shared_ptr<WinCrypto::Signer> WinCrypto::openSigner(const QString& reference, const QString& password,
                                                         QString* error)
{
    Ssl::ensureProviders();
    auto signer = std::make_shared<Signer>();
    if (reference.startsWith(QLatin1String("file:"))) {
        QByteArray bytes;
        // Skips the five characters of "file:"; the rest is the path as it stands.
        const QString path = reference.mid(5);
        const SafeWrite::Outcome read = SafeWrite::readFile(path, maxIdFileBytes, &bytes);
        if (!read.ok()) {
            *error = read.refusal == SafeWrite::Refusal::missing
                         ? QStringLiteral("The digital ID file is missing.")
                         : SafeWrite::readFailedText(read, path, maxIdFileBytes);
            return nullptr;
        }
        // The signer keeps the whole store, not just its own certificate, because signIncluded
        // looks there for the rest of the chain.
        signer->store = importPfx(bytes, password, error);
        if (!signer->store) {
            return nullptr;
        }
        signer->certificate = certificateWithKey(*signer->store);
    }
    // "store:" names a certificate with a key kept in the certificate
    // database or on a token, where the key stays; other prefixes name
    // nothing.
    if (reference.startsWith(QLatin1String("store:")) &&
        Stores::openSigner(reference.mid(6), password, signer.get(), error)) {
        return signer;
    }
    // Reached with nothing filled in for an unknown prefix, and also when the file holds no
    // certificate that matches its key. A reason already in *error is kept, so callers should pass
    // it in empty.
    if (!signer->certificate || !signer->store) {
        if (error->isEmpty()) {
            *error = QStringLiteral("The digital ID wasn't found.");
        }
        return nullptr;
    }
    ERR_clear_error();
    EVP_PKEY* key = signer->store->key.get();
    // The reference is taken last, only once the key is known to fit the certificate, so no
    // failure leaves one behind. The signer and its store then each own one.
    if (X509_check_private_key(signer->certificate.get(), key) != 1 || EVP_PKEY_up_ref(key) != 1) {
        *error = failureText(QStringLiteral("Opening the private key"));
        return nullptr;
    }
    signer->key.reset(key);
    return signer;
}

// Makes a detached CMS signature over parts and returns its DER, empty with *error set on failure.
// The message is first built without a signature, then the attributes are added, signed through
// signValue and the value put in by hand, which lets a key kept elsewhere sign too. A time stamp
// that can't be had doesn't fail the call.
QByteArray WinCrypto::sign(Signer& signer, const QList<QByteArray>& parts, const QString& timestampUrl,
                           TimestampInfo* timestamp, QString* error)
{
    Ssl::ensureProviders();
    ERR_clear_error();
    X509* certificate = signer.certificate.get();
    EVP_PKEY* key = signer.key.get();
    // A key is needed even when keptKeySign does the signing: CMS_add1_signer and signSetAlgorithm
    // both take it.
    if (!certificate || !key) {
        raiseFailure(QStringLiteral("the digital ID has no key"));
        *error = failureText(QStringLiteral("Preparing the signature"));
        return {};
    }
    const std::vector<Certificate> included = signIncluded(signer);
    // CMS_PARTIAL leaves the message open for the steps below, CMS_DETACHED keeps the content out
    // of it, and CMS_BINARY prevents any change of line ends.
    Ssl::Cms message(CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_PARTIAL | CMS_DETACHED | CMS_BINARY));
    // Adds the signer's own certificate to the message as well. CMS_PARTIAL again keeps OpenSSL
    // from signing at this point, before the attributes are complete.
    CMS_SignerInfo* info =
        message ? CMS_add1_signer(message.get(), certificate, key, EVP_sha256(),
                                  CMS_PARTIAL | CMS_BINARY | CMS_NOSMIMECAP)
                : nullptr;
    if (!info) {
        *error = failureText(QStringLiteral("Preparing the signature"));
        return {};
    }
    // The signer's certificate is already in the message and is passed over. Failing to add
    // another one only leaves it out; its error is cleared so that it can't show up as the reason
    // for a later failure.
    for (const Certificate& other : included) {
        if (X509_cmp(other.get(), certificate) != 0 && CMS_add1_cert(message.get(), other.get()) != 1) {
            ERR_clear_error();
        }
    }

    const QByteArray digest = signSha256(parts);
    const QByteArray signingCertificate = signSigningCertificate(certificate);
    // The signature covers these attributes and not the parts directly: messageDigest ties it to
    // the content, signingCertificateV2 to this one certificate. An empty digest stops the chain
    // before anything is added.
    const bool attributes =
        !digest.isEmpty() &&
        CMS_signed_add1_attr_by_NID(info, NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_nid2obj(NID_pkcs7_data), -1) == 1 &&
        CMS_signed_add1_attr_by_NID(info, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, digest.constData(),
                                    int(digest.size())) == 1 &&
        CMS_signed_add1_attr_by_NID(info, NID_id_smime_aa_signingCertificateV2, V_ASN1_SEQUENCE,
                                    signingCertificate.constData(), int(signingCertificate.size())) == 1;
    // No signed attribute may be added or changed after this, or the value would no longer match.
    const QByteArray value = attributes ? signValue(signer, signAttributeSet(info)) : QByteArray();
    // The algorithm stands outside the signed attributes, so setting it now doesn't disturb the
    // value.
    signSetAlgorithm(info, key);
    // Belongs to info; ASN1_STRING_set copies the value into it.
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

    // Set before the server is asked, so it stays true when no stamp can be had; valid and error
    // then tell how it went.
    timestamp->present = true;
    // The stamp is for the bare signature value, not the encoded message, so it can be added to
    // the message afterwards.
    const QByteArray token = signFetchTimestamp(timestampUrl, value, timestamp);
    if (token.isEmpty() || CMS_unsigned_add1_attr_by_NID(info, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE,
                                                         token.constData(), int(token.size())) != 1) {
        // The signature is complete without a stamp and is returned as it was; *error isn't
        // touched, as signing itself succeeded.
        ERR_clear_error();
        return der;
    }
    // Encoded anew, because der was made before the token was added. Unsigned attributes aren't
    // covered by the signature, so value still holds.
    const QByteArray stamped = Ssl::toDer<CMS_ContentInfo>(i2d_CMS_ContentInfo, message.get());
    timestamp->valid = !stamped.isEmpty();
    return timestamp->valid ? stamped : der;
}
