// WinCrypto: the user's certificate database and tokens as the "MY" and
// "AddressBook" stores. The keys stay where they are kept: the module signs
// and opens envelopes there, and OpenSSL only ever sees the public key.
#include "WinCryptoStores.h"
#include "WinCryptoOpenSsl.h"

#include "modules/CertStoreModule.h"
#include "program/AppData.h"

#include <openssl/x509v3.h>

namespace {

// Lists the certificates that the certificate module reports, sorts them into signing IDs and
// encryption recipients, and signs or opens envelopes with keys that stay behind the module. The
// lists and the lookup by thumbprint all go through certificates(), which asks the module anew at
// each call. Key operations name the key by its certificate's DER bytes, which go first to
// storesLogIn() and then to the module. Without a module the lists come back empty and the
// operations fail, with the reason in the log.
const QString storesLog = QStringLiteral("signing.log");

// The module, or null with the reason in the log.
CertStoreModule::Module* storesModule()
{
    QString missing;
    CertStoreModule::Module* module = CertStoreModule::module(&missing);
    if (!module) {
        AppData::appendLog(storesLog, missing);
    }
    return module;
}

// Whether a certificate's key usage allows signing: no key-usage extension,
// or one with digital signature or non-repudiation.
bool storesMaySign(X509* certificate)
{
    if (!(X509_get_extension_flags(certificate) & EXFLAG_KUSAGE)) {
        return true;
    }
    const uint32_t usage = X509_get_key_usage(certificate);
    // An extension with no bits set counts as no restriction. Otherwise one of the two bits is
    // enough: the mask is 0x80 | 0x40 = 0xC0, so a certificate for key encipherment alone (0x20)
    // gives 0 and is refused.
    return usage == 0 || (usage & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)) != 0;
}

// Logs in to the token of der's key when it needs a PIN: password, or the
// user's answer to one prompt when password is empty.
bool storesLogIn(CertStoreModule::Module* module, const QByteArray& der, const QString& password, bool mayAsk,
                 QString* error)
{
    const CertStoreModule::KeyAccess access = module->keyAccess(der, error);
    if (!access.found) {
        // A reason already in error is kept and the general sentence only fills an empty one, so
        // callers must pass a non-null string that starts out empty.
        if (error->isEmpty()) {
            *error = QStringLiteral("The key of this ID can't be reached: the smart card or token may have been "
                                    "removed.");
        }
        return false;
    }
    if (!access.needsPin) {
        return true;
    }
    // Tested before the PIN is looked at, so a locked token leads to no prompt and no login
    // attempt, even when a password was given.
    if (access.locked) {
        *error = QStringLiteral("The smart card or token is locked: too many wrong PINs were entered.");
        return false;
    }
    QString pin = password;
    // The prompt is reached only with an empty password and mayAsk set. There is no loop: one call
    // makes at most one login attempt, so a wrong PIN uses up no more than one of the token's
    // tries.
    if (pin.isEmpty() && (!mayAsk || !CertStoreModule::askPin(access.tokenName,
                                                                  WinCrypto::Stores::pinNote(access.finalTry, access.countLow),
                                                                  &pin))) {
        *error = QStringLiteral("The PIN of \"%1\" wasn't given.").arg(access.tokenName);
        return false;
    }
    // The login result is held in a variable so that the PIN bytes are wiped after a failed login
    // as well as a successful one.
    QByteArray bytes = WinCrypto::Ssl::passwordBytes(pin);
    const bool in = module->logIn(der, bytes, error);
    WinCrypto::Ssl::wipe(bytes);
    return in;
}

} // namespace

QString WinCrypto::Stores::pinNote(bool finalTry, bool countLow)
{
    // The final try goes first, so the stronger warning wins when both flags are set; with neither
    // set the note is empty.
    if (finalTry) {
        return QStringLiteral("One more wrong PIN locks the token.");
    }
    if (countLow) {
        return QStringLiteral("A wrong PIN was entered lately: the token allows only a few more tries.");
    }
    return {};
}

QList<WinCrypto::Stores::Kept> WinCrypto::Stores::certificates(QStringList* unanswered)
{
    CertStoreModule::Module* module = storesModule();
    if (!module) {
        return {};
    }
    QString problem;
    QStringList silent;
    const QList<CertStoreModule::Entry> entries = module->certificates(&silent, &problem);
    // The problem joins the list even when it is empty, hence the test: two silent lines and no
    // problem make three entries, of which two are logged.
    for (const QString& line : silent + QStringList(problem)) {
        if (!line.isEmpty()) {
            AppData::appendLog(storesLog, line);
        }
    }
    // Replaces the caller's list rather than adding to it, and leaves out the problem, which goes
    // to the log only.
    if (unanswered) {
        *unanswered = silent;
    }
    QList<Kept> kept;
    for (const CertStoreModule::Entry& entry : entries) {
        kept.append(Kept{entry.der, entry.hasKey, entry.onToken, entry.caTrust});
    }
    return kept;
}

QString WinCrypto::Stores::keptIn(const Kept& kept)
{
    return kept.onToken ? QStringLiteral("Smart card or token") : QStringLiteral("Certificate database");
}

QList<WinCrypto::CertInfo> WinCrypto::Stores::ids(QStringList* unanswered)
{
    QList<CertInfo> ids;
    for (const Kept& kept : certificates(unanswered)) {
        // Certificates without a key are dropped before any parsing; the null also covers DER that
        // can't be parsed.
        const Certificate certificate = kept.hasKey ? parseCertificate(kept.der) : nullptr;
        if (!certificate || !storesMaySign(certificate.get())) {
            continue;
        }
        CertInfo info;
        describeCertificate(certificate.get(), info);
        // idCertificate() compares the bare thumbprint, so the prefix must be off before this
        // reference is looked up there.
        info.ref = QStringLiteral("store:") + thumbprint(certificate.get());
        info.needsPassword = false;
        info.keptIn = keptIn(kept);
        info.der = kept.der;
        ids.append(info);
    }
    return ids;
}

QList<QPair<QByteArray, QString>> WinCrypto::Stores::recipients(QStringList* unanswered)
{
    const QList<Kept> all = certificates(unanswered);
    QList<QPair<QByteArray, QString>> people;
    QList<QPair<QByteArray, QString>> mine;
    for (const Kept& kept : all) {
        // The key is tested first: an own certificate is listed even when it is on a token or has
        // CA trust, while one without a key must be neither.
        if (kept.hasKey) {
            mine.append({kept.der, keptIn(kept)});
        } else if (!kept.onToken && !kept.caTrust) {
            people.append({kept.der, QStringLiteral("Other people")});
        }
    }
    return people + mine;
}

QByteArray WinCrypto::Stores::idCertificate(const QString& thumbprintHex)
{
    // The comparison below is case-sensitive, so this accepts upper-case input as long as
    // thumbprint() gives lower-case digits.
    const QString wanted = thumbprintHex.toLower();
    for (const Kept& kept : certificates()) {
        const Certificate certificate = kept.hasKey ? parseCertificate(kept.der) : nullptr;
        if (certificate && thumbprint(certificate.get()) == wanted) {
            return kept.der;
        }
    }
    return {};
}

bool WinCrypto::Stores::openSigner(const QString& thumbprintHex, const QString& password, Signer* signer,
                                   QString* error)
{
    const QByteArray der = idCertificate(thumbprintHex);
    signer->certificate = parseCertificate(der);
    CertStoreModule::Module* module = signer->certificate ? storesModule() : nullptr;
    if (!module) {
        return false;
    }
    // Prompting is allowed here, so an empty password leads to the PIN prompt if the token needs
    // one.
    if (!storesLogIn(module, der, password, true, error)) {
        return false;
    }
    // X509_get_pubkey returns a reference of its own, which signer->key takes over. It holds the
    // public half only; signing goes through keptKeySign.
    signer->key.reset(X509_get_pubkey(signer->certificate.get()));
    if (!signer->key) {
        *error = failureText(QStringLiteral("Opening the private key"));
        return false;
    }
    // The DER bytes are captured by value because the local ends with this call. The module is
    // captured as a plain pointer, so it must outlive the signer.
    signer->keptKeySign = [module, der](const QByteArray& data, QString* signError) {
        return module->sign(der, data, signError);
    };
    return true;
}

// Both outputs are written only when the result is true. The parameter pinNote hides the function
// of that name, hence the qualified call.
bool WinCrypto::Stores::token(const QByteArray& der, QString* tokenName, QString* pinNote)
{
    CertStoreModule::Module* module = storesModule();
    QString ignored;
    const CertStoreModule::KeyAccess access = module ? module->keyAccess(der, &ignored) : CertStoreModule::KeyAccess();
    if (!access.found || !access.needsPin) {
        return false;
    }
    *tokenName = access.tokenName;
    *pinNote = Stores::pinNote(access.finalTry, access.countLow);
    return true;
}

bool WinCrypto::Stores::needsPin(const QByteArray& der)
{
    CertStoreModule::Module* module = storesModule();
    QString ignored;
    return module && module->keyAccess(der, &ignored).needsPin;
}

QByteArray WinCrypto::Stores::openEnvelope(const QByteArray& der, const QByteArray& envelope, const QString& password,
                                           QString* error)
{
    CertStoreModule::Module* module = storesModule();
    // No prompt here: an empty password fails when the token needs a PIN. A caller can use token()
    // beforehand to get the name and note for asking.
    if (!module || !storesLogIn(module, der, password, false, error)) {
        return {};
    }
    return module->openEnvelope(der, envelope, error);
}
