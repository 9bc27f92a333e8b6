// WinCrypto: checking detached CMS signatures and their RFC 3161 time stamps.
#include "WinCrypto.h"
#include "WinCryptoOpenSsl.h"

#include <openssl/err.h>
#include <openssl/ts.h>

#include <limits>

namespace {

const char* const verifyTimestampTokenOid = "1.2.840.113549.1.9.16.2.14";
const char* const verifyTimeStampingUsage = "1.3.6.1.5.5.7.3.8";

using VerifyPkcs7 = std::unique_ptr<PKCS7, WinCrypto::Ssl::Deleter<PKCS7, PKCS7_free>>;
using VerifyTsContext = std::unique_ptr<TS_VERIFY_CTX, WinCrypto::Ssl::Deleter<TS_VERIFY_CTX, TS_VERIFY_CTX_free>>;
using VerifyTstInfo = std::unique_ptr<TS_TST_INFO, WinCrypto::Ssl::Deleter<TS_TST_INFO, TS_TST_INFO_free>>;

WinCrypto::Ssl::Cms verifyParse(const QByteArray& der)
{
    if (der.isEmpty()) {
        WinCrypto::raiseFailure(QStringLiteral("the signature is empty"));
        return nullptr;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
    WinCrypto::Ssl::Cms message(d2i_CMS_ContentInfo(nullptr, &data, long(der.size())));
    if (message && OBJ_obj2nid(CMS_get0_type(message.get())) != NID_pkcs7_signed) {
        WinCrypto::raiseFailure(QStringLiteral("the signature isn't a signed message"));
        return nullptr;
    }
    return message;
}

// The message's first signer, or null.
CMS_SignerInfo* verifyFirstSigner(CMS_ContentInfo* message)
{
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(message);
    return signers && sk_CMS_SignerInfo_num(signers) > 0 ? sk_CMS_SignerInfo_value(signers, 0) : nullptr;
}

// The certificate among certificates that the signer names (by issuer and
// serial number, or by key identifier); null when none does.
X509* verifySignerCertificate(CMS_SignerInfo* signer, STACK_OF(X509) * certificates)
{
    for (int i = 0; signer && certificates && i < sk_X509_num(certificates); ++i) {
        if (CMS_SignerInfo_cert_cmp(signer, sk_X509_value(certificates, i)) == 0) {
            return sk_X509_value(certificates, i);
        }
    }
    return nullptr;
}

QList<X509*> verifyList(STACK_OF(X509) * certificates)
{
    QList<X509*> list;
    for (int i = 0; certificates && i < sk_X509_num(certificates); ++i) {
        list.append(sk_X509_value(certificates, i));
    }
    return list;
}

// Whether the message's signature matches parts; false with the reason on
// the error queue.
bool verifySignature(CMS_ContentInfo* message, const QList<QByteArray>& parts)
{
    qint64 total = 0;
    for (const QByteArray& part : parts) {
        total += part.size();
    }
    // OpenSSL's memory reader takes an int length.
    if (total > std::numeric_limits<int>::max()) {
        WinCrypto::raiseFailure(QStringLiteral("the signed bytes are too large to check"));
        return false;
    }
    const QByteArray content = parts.join();
    // CMS_verify copies the bytes of a memory reader into a reader of its own,
    // which it never frees when the message's digest algorithms can't be set
    // up (an unknown algorithm in its list): a leak per check. A buffering
    // reader on top is no memory reader, so it is read as it is.
    WinCrypto::Ssl::Bio memory = WinCrypto::Ssl::readBio(content);
    WinCrypto::Ssl::Bio input(memory ? BIO_new(BIO_f_buffer()) : nullptr);
    if (!input) {
        return false;
    }
    BIO_push(input.get(), memory.release());
    return CMS_verify(message, nullptr, nullptr, input.get(), nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) == 1;
}

// Checks the time-stamp tokens among the signer's unsigned attributes; the
// last one decides.
void verifyTimestamps(CMS_SignerInfo* signer, WinCrypto::Verification& result)
{
    ASN1_OBJECT* tokenOid = OBJ_txt2obj(verifyTimestampTokenOid, 1);
    const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(signer);
    const QByteArray signatureValue =
        value ? QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)), ASN1_STRING_length(value))
              : QByteArray();
    for (int index = CMS_unsigned_get_attr_by_OBJ(signer, tokenOid, -1); index >= 0;
         index = CMS_unsigned_get_attr_by_OBJ(signer, tokenOid, index)) {
        X509_ATTRIBUTE* attribute = CMS_unsigned_get_attr(signer, index);
        if (X509_ATTRIBUTE_count(attribute) < 1) {
            continue;
        }
        const QByteArray token =
            WinCrypto::Ssl::toDer<ASN1_TYPE>(i2d_ASN1_TYPE, X509_ATTRIBUTE_get0_type(attribute, 0));
        result.timestamped = true;
        result.timestamp = {};
        result.timestamp.present = true;
        WinCrypto::checkTimestamp(token, signatureValue, &result.timestamp);
    }
    ASN1_OBJECT_free(tokenOid);
}

void verifyDescribeSigner(X509* certificate, const QList<X509*>& carried, WinCrypto::Verification& result)
{
    WinCrypto::CertInfo described;
    WinCrypto::describeCertificate(certificate, described);
    result.signerName = described.name;
    result.signerEmail = described.email;
    result.signerOrganization = described.organization;
    result.issuer = described.issuer;
    result.validFrom = described.validFrom;
    result.validTo = described.validTo;
    result.selfSigned = described.selfSigned;
    result.signerCertificate = WinCrypto::certificateDer(certificate);
    result.thumbprint = WinCrypto::thumbprint(certificate);
    result.chainTrusted = WinCrypto::checkChain(certificate, carried, nullptr, &result.chainProblem);
}

// The token's time-stamp information, when its imprint is the hash of
// stamped (by the token's own hash algorithm); null with the reason on the
// error queue.
VerifyTstInfo verifyImprint(const QByteArray& token, const QByteArray& stamped)
{
    const auto* data = reinterpret_cast<const unsigned char*>(token.constData());
    VerifyPkcs7 message(d2i_PKCS7(nullptr, &data, long(token.size())));
    VerifyTstInfo info(message ? PKCS7_to_TS_TST_INFO(message.get()) : nullptr);
    VerifyTsContext context(TS_VERIFY_CTX_new());
    if (!info || !context) {
        return nullptr;
    }
    WinCrypto::Ssl::Bio input = WinCrypto::Ssl::readBio(stamped);
    // The context frees the reader.
    TS_VERIFY_CTX_set_data(context.get(), input.release());
    TS_VERIFY_CTX_set_flags(context.get(), TS_VFY_VERSION | TS_VFY_DATA);
    if (TS_RESP_verify_token(context.get(), message.get()) != 1) {
        return nullptr;
    }
    return info;
}

} // namespace

WinCrypto::Verification WinCrypto::verify(const QByteArray& signature, const QList<QByteArray>& parts)
{
    Ssl::ensureProviders();
    ERR_clear_error();
    Verification result;
    Ssl::Cms message = verifyParse(signature);
    CMS_SignerInfo* signer = message ? verifyFirstSigner(message.get()) : nullptr;
    if (!signer) {
        if (message) {
            raiseFailure(QStringLiteral("the signed message has no signer"));
        }
        result.error = failureText(QStringLiteral("Checking the signature"));
        return result;
    }
    result.decoded = true;
    result.signatureValid = verifySignature(message.get(), parts);
    if (!result.signatureValid) {
        result.error = failureText(QStringLiteral("Checking the signature"));
    }
    // The signer is named from the message's own certificates also when the
    // signature doesn't match.
    Ssl::CertificateStack carried(CMS_get1_certs(message.get()));
    X509* certificate = verifySignerCertificate(signer, carried.get());
    verifyTimestamps(signer, result);
    if (certificate) {
        verifyDescribeSigner(certificate, verifyList(carried.get()), result);
    } else if (result.error.isEmpty()) {
        result.error = QStringLiteral("The signature has no signer certificate.");
    }
    ERR_clear_error();
    return result;
}

bool WinCrypto::Ssl::checkToken(const QByteArray& token, const QByteArray& stamped, TimestampInfo* outcome)
{
    const auto* data = reinterpret_cast<const unsigned char*>(token.constData());
    Cms message(token.isEmpty() ? nullptr : d2i_CMS_ContentInfo(nullptr, &data, long(token.size())));
    // The token's own signature first, then its imprint.
    VerifyTstInfo info;
    if (message &&
        CMS_verify(message.get(), nullptr, nullptr, nullptr, nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) == 1) {
        info = verifyImprint(token, stamped);
    } else if (token.isEmpty()) {
        raiseFailure(QStringLiteral("the time-stamp token is empty"));
    }
    STACK_OF(X509)* signers = info ? CMS_get0_signers(message.get()) : nullptr;
    X509* authority = signers && sk_X509_num(signers) > 0 ? sk_X509_value(signers, 0) : nullptr;
    sk_X509_free(signers);
    if (!authority) {
        if (info) {
            raiseFailure(QStringLiteral("the time stamp names no authority"));
        }
        return false;
    }
    outcome->time = localTime(TS_TST_INFO_get_time(info.get()));
    CertInfo described;
    describeCertificate(authority, described);
    outcome->authority = described.name;
    // Whether the authority is trusted is a finding of its own: an untrusted
    // authority's token still dates the signature.
    CertificateStack carried(CMS_get1_certs(message.get()));
    outcome->authorityTrusted =
        checkChain(authority, verifyList(carried.get()), verifyTimeStampingUsage, &outcome->authorityProblem);
    return true;
}

void WinCrypto::checkTimestamp(const QByteArray& token, const QByteArray& signatureValue, TimestampInfo* outcome)
{
    Ssl::ensureProviders();
    ERR_clear_error();
    outcome->valid = Ssl::checkToken(token, signatureValue, outcome);
    if (!outcome->valid) {
        outcome->error = failureText(QStringLiteral("Checking the timestamp"));
    }
    ERR_clear_error();
}
