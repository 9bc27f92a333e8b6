// WinCrypto: a time-stamp server's answer, read and checked.
#include "WinCrypto.h"
#include "WinCryptoOpenSsl.h"

#include <QStringList>

#include <openssl/err.h>
#include <openssl/ts.h>

namespace {

using ReplyTsResponse = std::unique_ptr<TS_RESP, WinCrypto::Ssl::Deleter<TS_RESP, TS_RESP_free>>;

// The text of a refusal: the server's own words, else its status number.
QString replyRefusal(TS_STATUS_INFO* info, long status)
{
    // The texts belong to info and aren't freed here. A null info leaves the list of words empty,
    // so the status number is reported.
    const STACK_OF(ASN1_UTF8STRING)* texts = info ? TS_STATUS_INFO_get0_text(info) : nullptr;
    QStringList words;
    for (int i = 0; texts && i < sk_ASN1_UTF8STRING_num(texts); ++i) {
        const ASN1_UTF8STRING* text = sk_ASN1_UTF8STRING_value(texts, i);
        words.append(QString::fromUtf8(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                                       ASN1_STRING_length(text))
                         .simplified());
    }
    // Text made only of spaces is empty after simplified() and goes out here, so a blank answer
    // falls back to the status number too.
    words.removeAll(QString());
    return words.isEmpty() ? QStringLiteral("the time-stamp server refused the request (status %1)").arg(status)
                           : QStringLiteral("the time-stamp server refused the request: %1").arg(words.join(u' '));
}

} // namespace

QByteArray WinCrypto::Ssl::checkResponse(TS_REQ* request, const QByteArray& answer, const QByteArray& signatureValue,
                                         TimestampInfo* outcome)
{
    const auto* data = reinterpret_cast<const unsigned char*>(answer.constData());
    // d2i_TS_RESP moves the pointer it's given past what it read, so it gets the local data and
    // not the array's own pointer.
    ReplyTsResponse response(d2i_TS_RESP(nullptr, &data, long(answer.size())));
    if (!response) {
        ERR_clear_error();
        raiseFailure(QStringLiteral("the answer isn't a time-stamp response"));
        return {};
    }
    TS_STATUS_INFO* statusInfo = TS_RESP_get_status_info(response.get());
    const ASN1_INTEGER* statusNumber = statusInfo ? TS_STATUS_INFO_get0_status(statusInfo) : nullptr;
    // With no status to read, -1 stands in and takes the refusal branch below, as 2 or any higher
    // number does.
    const long status = statusNumber ? ASN1_INTEGER_get(statusNumber) : -1;
    // 0 granted, 1 granted with modifications; anything else carries no token.
    if (status != 0 && status != 1) {
        raiseFailure(replyRefusal(statusInfo, status));
        return {};
    }
    // Both pointers lie inside response and are valid only as long as it lives.
    TS_TST_INFO* info = TS_RESP_get_tst_info(response.get());
    PKCS7* token = TS_RESP_get_token(response.get());
    if (!info || !token) {
        raiseFailure(QStringLiteral("the time-stamp response holds no token"));
        return {};
    }
    // signTimestampRequest puts fresh random bytes in each request, so an answer made for an
    // earlier one fails here even if it is well formed.
    const ASN1_INTEGER* asked = TS_REQ_get_nonce(request);
    const ASN1_INTEGER* echoed = TS_TST_INFO_get_nonce(info);
    if (!asked || !echoed || ASN1_INTEGER_cmp(asked, echoed) != 0) {
        raiseFailure(QStringLiteral("the time stamp answers another request (its nonce differs)"));
        return {};
    }
    // The token alone is encoded, without the response around it: this is what sign() stores in
    // the signature.
    const QByteArray der = toDer<PKCS7>(i2d_PKCS7, token);
    return checkToken(der, signatureValue, outcome) ? der : QByteArray();
}
