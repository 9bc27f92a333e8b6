// WinCrypto: the CMS envelopes of certificate security.
#include "WinCrypto.h"
#include "WinCryptoOpenSsl.h"
#include "WinCryptoStores.h"

#include "program/App.h"
#include "security/Security.h"

#include <openssl/err.h>

namespace {

// Decrypts the envelope for one recipient with key; false with the reason on
// the error queue.
bool envelopeDecrypt(CMS_ContentInfo* message, CMS_RecipientInfo* recipient, EVP_PKEY* key, QByteArray* content)
{
    // The recipient takes over a reference of its own and drops it below.
    if (EVP_PKEY_up_ref(key) != 1) {
        return false;
    }
    // Setting null after the attempt drops that reference again, so the key's count is back where
    // it was whether or not the envelope opened.
    CMS_RecipientInfo_set0_pkey(recipient, key);
    WinCrypto::Ssl::Bio out(BIO_new(BIO_s_mem()));
    // CMS_RecipientInfo_decrypt unwraps the content key with the private key and leaves it in
    // message. That is why CMS_decrypt gets neither key nor certificate: it goes straight on to
    // the content.
    const bool opened = out && CMS_RecipientInfo_decrypt(message, recipient) == 1 &&
                        CMS_decrypt(message, nullptr, nullptr, nullptr, out.get(), CMS_BINARY) == 1;
    CMS_RecipientInfo_set0_pkey(recipient, nullptr);
    // A decryption can fail at its last block, after part of the plaintext has reached out, so
    // *content is filled only once both steps have succeeded.
    if (opened) {
        *content = WinCrypto::Ssl::bioBytes(out.get());
    }
    return opened;
}

// Opens the envelope where the key of a "store:" ID is kept: at once, or,
// when its token needs a PIN, with password as the PIN. Without one, the ID
// asks for it as an ID file asks for its password (passwordIdRef). Empty
// when it didn't open, with *error.
QByteArray envelopeOpenKept(const WinCrypto::CertInfo& id, const QByteArray& der, const QByteArray& envelope,
                            const QString& password, QString* passwordIdRef, QString* error)
{
    const bool pinNeeded = WinCrypto::Stores::needsPin(der);
    // A missing PIN is reported through *passwordIdRef alone and *error stays as it was. When
    // several IDs match, the first one keeps the place, so the user is asked about one ID.
    if (pinNeeded && password.isEmpty()) {
        if (passwordIdRef && passwordIdRef->isEmpty()) {
            *passwordIdRef = id.ref;
        }
        return {};
    }
    QString openError;
    const QByteArray content = WinCrypto::Stores::openEnvelope(der, envelope, password, &openError);
    if (content.isEmpty()) {
        // A failed try with a PIN replaces an ID named earlier, so the next question concerns the
        // key that was just tried.
        if (pinNeeded && passwordIdRef) {
            *passwordIdRef = id.ref;
        }
        *error = openError;
    }
    return content;
}

} // namespace

// The content is encrypted once under a random AES-256 key, and that key is wrapped for each
// certificate, so any one of the private keys opens the result. One unreadable certificate stops
// the whole envelope, because a recipient left out couldn't open it.
QByteArray WinCrypto::makeEnvelope(const QList<QByteArray>& recipients, const QByteArray& content, QString* error)
{
    Ssl::ensureProviders();
    ERR_clear_error();
    std::vector<Certificate> parsed;
    QList<X509*> certificates;
    for (const QByteArray& der : recipients) {
        Certificate certificate = parseCertificate(der);
        if (!certificate) {
            *error = QStringLiteral("A recipient's certificate couldn't be read.");
            return {};
        }
        // The pointer is taken before the move empties certificate. From then on parsed owns the
        // object, and must live until the stack has taken its references.
        certificates.append(certificate.get());
        parsed.push_back(std::move(certificate));
    }
    Ssl::CertificateStack stack = Ssl::certificateStack(certificates);
    Ssl::Bio in = Ssl::readBio(content);
    // CMS_BINARY keeps the content byte for byte; without it OpenSSL rewrites line ends as for
    // text mail. A null envelope comes out of toDer as empty bytes, so the check below catches a
    // failure of any of these steps.
    Ssl::Cms envelope(stack && in ? CMS_encrypt(stack.get(), in.get(), EVP_aes_256_cbc(), CMS_BINARY) : nullptr);
    const QByteArray der = Ssl::toDer<CMS_ContentInfo>(i2d_CMS_ContentInfo, envelope.get());
    if (der.isEmpty()) {
        *error = failureText(QStringLiteral("Encrypting for the recipients"));
    }
    return der;
}

// Looks for a digital ID whose certificate matches one of the envelope's recipients and tries its
// key, going on to the next match after a failure. Success shows in the returned content alone:
// *error and *passwordIdRef may still hold what an earlier ID left there. *passwordIdRef should
// come in empty, since a missing password is noted only when no ID is named yet.
QByteArray WinCrypto::openEnvelope(const QByteArray& envelope, const QString& password, QString* idName,
                                   QString* passwordIdRef, QString* error)
{
    Ssl::ensureProviders();
    ERR_clear_error();
    const auto* data = reinterpret_cast<const unsigned char*>(envelope.constData());
    // d2i_CMS_ContentInfo moves data past what it has read; the envelope's own bytes stay in place
    // for envelopeOpenKept, which needs them whole.
    Ssl::Cms message(envelope.isEmpty() ? nullptr : d2i_CMS_ContentInfo(nullptr, &data, long(envelope.size())));
    if (message && OBJ_obj2nid(CMS_get0_type(message.get())) != NID_pkcs7_enveloped) {
        raiseFailure(QStringLiteral("the envelope isn't enveloped data"));
        message.reset();
    } else if (message && OBJ_obj2nid(CMS_get0_eContentType(message.get())) != NID_pkcs7_data) {
        // Every /Recipients envelope encrypts data; the certificate store's
        // route refuses any other content too.
        raiseFailure(QStringLiteral("what the envelope encrypts isn't data"));
        message.reset();
    }
    if (!message) {
        // OpenSSL's reason goes to the log; it means nothing to the reader.
        failureText(QStringLiteral("Reading the envelope"));
        *error = QStringLiteral("The certificate security can't be read: it is damaged.");
        return {};
    }
    STACK_OF(CMS_RecipientInfo)* recipients = CMS_get0_RecipientInfos(message.get());
    if (!recipients || sk_CMS_RecipientInfo_num(recipients) <= 0) {
        *error = QStringLiteral("The envelope names no recipients.");
        return {};
    }
    const QList<CertInfo> ids = digitalIds();
    QByteArray content;
    for (int index = 0; index < sk_CMS_RecipientInfo_num(recipients) && content.isEmpty(); ++index) {
        CMS_RecipientInfo* recipient = sk_CMS_RecipientInfo_value(recipients, index);
        // The certificate comparison and the key setting below work on key-transport recipients
        // (RSA) only, the kind windowsCertificates offers.
        if (CMS_RecipientInfo_type(recipient) != CMS_RECIPINFO_TRANS) {
            continue;
        }
        for (const CertInfo& id : ids) {
            if (App::testMode() && id.ref.startsWith(QLatin1String("store:"))) {
                continue;
            }
            // The certificate can be read without a password, so the user is asked for one only
            // when the ID really matches. A comparison result of 0 means that the recipient names
            // this certificate.
            Certificate certificate = parseCertificate(certificateBytes(id.ref));
            if (!certificate || CMS_RecipientInfo_ktri_cert_cmp(recipient, certificate.get()) != 0) {
                continue;
            }
            if (id.ref.startsWith(QLatin1String("store:"))) {
                content = envelopeOpenKept(id, certificateDer(certificate.get()), envelope, password, passwordIdRef,
                                           error);
                if (content.isEmpty()) {
                    continue;
                }
                if (idName) {
                    *idName = id.name;
                }
                break;
            }
            if (id.needsPassword && password.isEmpty()) {
                if (passwordIdRef && passwordIdRef->isEmpty()) {
                    *passwordIdRef = id.ref;
                }
                continue;
            }
            QString openError;
            std::shared_ptr<Signer> signer = openSigner(id.ref, password, &openError);
            if (!signer) {
                // A signer that couldn't be opened from a password-protected ID counts as a wrong
                // password, and names this ID for the next question.
                if (id.needsPassword && passwordIdRef) {
                    *passwordIdRef = id.ref;
                }
                *error = openError;
                continue;
            }
            ERR_clear_error();
            if (!envelopeDecrypt(message.get(), recipient, signer->key.get(), &content)) {
                *error = failureText(QStringLiteral("Opening the envelope"));
                continue;
            }
            if (!content.isEmpty() && idName) {
                *idName = id.name;
            }
            // Leaves the loop over IDs; the loop over recipients then ends by its own condition
            // once content is filled.
            break;
        }
    }
    ERR_clear_error();
    return content;
}
