// WinCrypto: digital IDs, describing certificates and reading certificate files.
#include "WinCrypto.h"
#include "WinCryptoOpenSsl.h"
#include "WinCryptoStores.h"

#include "program/AppData.h"
#include "save/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <cerrno>

namespace {

constexpr int idsMaxNameLength = 511;
constexpr int idsKeyBits = 3072;
constexpr int idsYears = 5;
// The message in createDigitalId spells this number out, so the two must change together.
constexpr int idsMinPassword = 6;
// Used for the encryption of the PKCS #12 file and again for its MAC.
constexpr int idsPkcs12Iterations = 2048;
constexpr int idsSerialBytes = 16;
// Names tried before giving up on finding a free file name.
constexpr int idsMaxNameTries = 10000;
const SafeWrite::Attributes idsFileAttributes{0600};

const QString idsUnreadable =
    QStringLiteral("This file isn't a certificate Quorvale can read (.cer, .crt, .pem, .p7b or .p7c).");

using IdsPkcs7 = std::unique_ptr<PKCS7, WinCrypto::Ssl::Deleter<PKCS7, PKCS7_free>>;

// The value as text, whatever string type the certificate stores it in, cut to idsMaxNameLength
// UTF-16 units. Empty when the value is null or can't be converted; OpenSSL has allocated nothing
// to free in that case.
QString idsText(const ASN1_STRING* value)
{
    unsigned char* utf8 = nullptr;
    const int length = value ? ASN1_STRING_to_UTF8(&utf8, value) : -1;
    if (length < 0) {
        return {};
    }
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(utf8), length);
    OPENSSL_free(utf8);
    return text.left(idsMaxNameLength);
}

// The first value of this kind in the name: the search starts after position -1, that is, at the
// first entry. Empty when the name is null or has no such attribute.
QString idsAttribute(const X509_NAME* name, int nid)
{
    const int index = name ? X509_NAME_get_index_by_NID(name, nid, -1) : -1;
    return index < 0 ? QString() : idsText(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
}

// The name a person reads: the common name, else the organisational unit,
// the organisation or the e-mail address, else the first attribute.
QString idsSimpleName(const X509_NAME* name)
{
    // An attribute that is present but empty counts as missing. A subject with an empty common
    // name, the unit "Sales" and the organisation "Example" gives "Sales".
    for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName, NID_pkcs9_emailAddress}) {
        const QString value = idsAttribute(name, nid);
        if (!value.isEmpty()) {
            return value;
        }
    }
    return name && X509_NAME_entry_count(name) > 0 ? idsText(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, 0)))
                                                   : QString();
}

// The first e-mail address of the subject alternative names, else of the subject.
QString idsEmail(X509* certificate)
{
    // X509_get_ext_d2i returns a decoded copy that belongs to the caller, or null when the
    // extension is missing or damaged. The loop and GENERAL_NAMES_free both accept null.
    auto* names =
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    QString email;
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names) && email.isEmpty(); ++i) {
        const GENERAL_NAME* item = sk_GENERAL_NAME_value(names, i);
        if (item->type == GEN_EMAIL) {
            email = idsText(item->d.rfc822Name);
        }
    }
    GENERAL_NAMES_free(names);
    return email.isEmpty() ? idsAttribute(X509_get_subject_name(certificate), NID_pkcs9_emailAddress) : email;
}

// A certificate or ID file, read whole when it is a regular file of at most
// WinCrypto::maxIdFileBytes (see SafeWrite::readFile).
QByteArray idsReadSmall(const QString& path, SafeWrite::Outcome* outcome = nullptr)
{
    QByteArray bytes;
    const SafeWrite::Outcome read = SafeWrite::readFile(path, WinCrypto::maxIdFileBytes, &bytes);
    if (outcome) {
        *outcome = read;
    }
    return bytes;
}

// The sentence for a certificate or ID file idsReadSmall refused; fallback
// for any refusal without one of its own.
QString idsRefusedText(const SafeWrite::Outcome& outcome, const QString& path, const QString& fallback)
{
    switch (outcome.refusal) {
    case SafeWrite::Refusal::notRegular:
        return SafeWrite::readRefusedText(outcome, path);
    case SafeWrite::Refusal::tooLarge:
        return QStringLiteral("This file is too large to be a digital ID.");
    default:
        return fallback;
    }
}

// The certificates of a PKCS #7 message (signed data); false when the bytes
// are no such message.
bool idsFromPkcs7(PKCS7* message, QList<QByteArray>* out)
{
    // A message can say it is signed data and still carry no content, so d.sign is checked before
    // it is read.
    if (!message || PKCS7_type_is_signed(message) == 0 || !message->d.sign) {
        return false;
    }
    STACK_OF(X509)* certificates = message->d.sign->cert;
    for (int i = 0; certificates && i < sk_X509_num(certificates); ++i) {
        out->append(WinCrypto::certificateDer(sk_X509_value(certificates, i)));
    }
    // True even when the message holds no certificate, which lets readCertificateFile tell an
    // empty bundle from a file of another kind.
    return true;
}

// DER: one certificate or a PKCS #7 message; false when neither.
bool idsFromDer(const QByteArray& der, QList<QByteArray>* out)
{
    // A single certificate is tried first. When neither form fits, out is unchanged, so callers
    // can go on to another reading with the same list.
    if (WinCrypto::Certificate certificate = WinCrypto::parseCertificate(der)) {
        out->append(WinCrypto::certificateDer(certificate.get()));
        return true;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
    IdsPkcs7 message(der.isEmpty() ? nullptr : d2i_PKCS7(nullptr, &data, long(der.size())));
    return idsFromPkcs7(message.get(), out);
}

// PEM: every certificate block, or a PKCS #7 block; false when there are none.
bool idsFromPem(const QByteArray& text, QList<QByteArray>* out)
{
    if (!text.contains("-----BEGIN")) {
        return false;
    }
    // This header needs its own reader, because the certificate loop below passes over blocks of
    // other types.
    if (text.contains("-----BEGIN PKCS7-----")) {
        WinCrypto::Ssl::Bio bio = WinCrypto::Ssl::readBio(text);
        IdsPkcs7 message(PEM_read_bio_PKCS7(bio.get(), nullptr, nullptr, nullptr));
        return idsFromPkcs7(message.get(), out);
    }
    WinCrypto::Ssl::Bio bio = WinCrypto::Ssl::readBio(text);
    bool any = false;
    // Each call reads on from where the last one stopped and skips blocks that aren't
    // certificates, such as a private key. The loop ends at the end of the text or at a damaged
    // block, keeping what came before; either way OpenSSL leaves an error on the queue, which
    // readCertificateFile takes off.
    while (X509* certificate = PEM_read_bio_X509_AUX(bio.get(), nullptr, nullptr, nullptr)) {
        out->append(WinCrypto::certificateDer(certificate));
        X509_free(certificate);
        any = true;
    }
    return any;
}

// Encoded text is usually wrapped over several lines, and the strict Base64 decoding in
// idsFromEncodedText would stop at the first line break.
QByteArray idsWithoutBlanks(const QByteArray& text)
{
    QByteArray packed;
    packed.reserve(text.size());
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            packed.append(c);
        }
    }
    return packed;
}

bool idsIsHex(const QByteArray& text)
{
    // The cast to uchar matters: isxdigit is undefined for negative values, which a plain char
    // above 0x7F can have.
    return !text.isEmpty() && text.size() % 2 == 0 &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(uchar(c)) != 0; });
}

// Base64 or hex text of DER bytes.
bool idsFromEncodedText(const QByteArray& text, QList<QByteArray>* out)
{
    const QByteArray packed = idsWithoutBlanks(text);
    // Hex comes first because hex digits are also Base64 letters. "3082" is the bytes 30 82 as
    // hex, a usual start of DER, but DF 4F 36 as Base64. Text that looks like hex but doesn't give
    // a certificate still gets its Base64 try.
    if (idsIsHex(packed) && idsFromDer(QByteArray::fromHex(packed), out)) {
        return true;
    }
    const auto decoded = QByteArray::fromBase64Encoding(packed, QByteArray::AbortOnBase64DecodingErrors);
    return decoded && idsFromDer(*decoded, out);
}

// Turns a person's name into a file name: "Sales & Co." becomes "Sales _ Co_". Slashes and dots
// are replaced too, so the name can't lead to another folder or add a suffix of its own. Letters
// outside ASCII also become "_", so different names can give the same base; idsWritePair then
// numbers them.
QString idsBaseName(const QString& name)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9 _-]"));
    return QString(name).replace(unsafe, QStringLiteral("_"));
}

// Writes the ID and its certificate as a new pair "<base>.pfx" and
// "<base>.pfx.cer" in folder (or "<base> <n>.pfx" when taken): each file made
// exclusively, readable by its owner alone. The .pfx path, or empty with the
// errno value of the failure in *code.
QString idsWritePair(const QString& folder, const QString& base, const QByteArray& pfx, const QByteArray& der,
                     int* code)
{
    // The first try uses the bare base and the second "<base> 2", so there is no "<base> 1". A
    // number is passed over when either file of its pair exists, which keeps an ID from being
    // joined to a stray certificate.
    for (int counter = 1; counter <= idsMaxNameTries; ++counter) {
        const QString name = counter == 1 ? base : QStringLiteral("%1 %2").arg(base).arg(counter);
        const QString path = QDir(folder).filePath(name + QStringLiteral(".pfx"));
        const QString companion = path + QStringLiteral(".cer");
        if (QFileInfo::exists(path) || QFileInfo::exists(companion)) {
            continue;
        }
        if (!SafeWrite::writeNewFile(path, pfx, idsFileAttributes, code)) {
            // Another process can take the name between the check above and the writing. The
            // exclusive creation notices that, and the next number is tried; other errors, such as
            // a full disk, end the search.
            if (*code == EEXIST) {
                continue;
            }
            return {};
        }
        // The .pfx is written first and removed again if its companion fails. digitalIds passes
        // over a .pfx without a readable companion, so a half-written pair isn't listed.
        if (!SafeWrite::writeNewFile(companion, der, idsFileAttributes, code)) {
            QFile::remove(path);
            return {};
        }
        return path;
    }
    *code = EEXIST;
    return {};
}

// Adds an extension given in the text form of OpenSSL's configuration files, where a leading
// "critical," marks it critical. The certificate stands as both issuer and subject of the context,
// as it is self-signed. X509_add_ext stores a copy, so the extension is freed here in either case.
bool idsAddExtension(X509* certificate, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    const bool added = extension && X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// Adds the value as the last entry of name. OpenSSL picks the string type and applies the
// attribute's limits: a common name of more than 64 characters is refused, for example, which
// makes idsSelfSigned fail.
bool idsAddNameEntry(X509_NAME* name, int nid, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    return X509_NAME_add_entry_by_NID(name, nid, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(utf8.constData()),
                                      int(utf8.size()), -1, 0) == 1;
}

// A self-signed certificate for key with subject name, made now; null with the
// reason on the error queue.
WinCrypto::Certificate idsSelfSigned(EVP_PKEY* key, const QString& name, const QString& organization,
                                     const QString& email)
{
    WinCrypto::Certificate certificate(X509_new());
    X509* made = certificate.get();
    unsigned char serial[idsSerialBytes];
    BIGNUM* number = nullptr;
    if (!made || X509_set_version(made, X509_VERSION_3) != 1 || RAND_bytes(serial, idsSerialBytes) != 1) {
        return nullptr;
    }
    // With the top bit set, DER would need a leading zero byte and the serial would take 17 bytes.
    // Clearing it turns a first byte of F3 into 73 and leaves 127 random bits.
    serial[0] &= 0x7F; // positive
    number = BN_bin2bn(serial, idsSerialBytes, nullptr);
    const bool serialSet = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(made)) != nullptr;
    BN_free(number);
    // This pointer belongs to the certificate, so the entries added through it go straight into
    // the subject.
    X509_NAME* subject = X509_get_subject_name(made);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The order counts in two places. The issuer is a copy of the subject, so it is set once the
    // subject is complete, and the signature covers everything else, so it comes last. The first
    // step that fails stops the rest and leaves its reason on the queue. Organisation and e-mail
    // are left out when empty.
    const bool made_ =
        serialSet && idsAddNameEntry(subject, NID_commonName, name) &&
        (organization.isEmpty() || idsAddNameEntry(subject, NID_organizationName, organization)) &&
        (email.isEmpty() || idsAddNameEntry(subject, NID_pkcs9_emailAddress, email)) &&
        X509_set_issuer_name(made, subject) == 1 &&
        ASN1_TIME_set(X509_getm_notBefore(made), time_t(now.toSecsSinceEpoch())) != nullptr &&
        ASN1_TIME_set(X509_getm_notAfter(made), time_t(WinCrypto::endOfValidity(now).toSecsSinceEpoch())) != nullptr &&
        X509_set_pubkey(made, key) == 1 &&
        idsAddExtension(made, NID_key_usage,
                        "critical,digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment") &&
        idsAddExtension(made, NID_ext_key_usage, "1.3.6.1.4.1.311.10.3.12,1.2.840.113583.1.1.5,emailProtection") &&
        X509_sign(made, key, EVP_sha256()) > 0;
    return made_ ? std::move(certificate) : nullptr;
}

// PKCS #12 of key and certificate under password: AES-256-CBC with PBKDF2
// (HMAC-SHA-256) for both the key and the certificate, and a SHA-256 MAC.
QByteArray idsPkcs12(EVP_PKEY* key, X509* certificate, const QString& name, const QString& password)
{
    // No return stands between here and the wipe below, so the password bytes are cleared on
    // failure as well. Keep it that way when adding steps.
    QByteArray secret = WinCrypto::Ssl::passwordBytes(password);
    const QByteArray friendly = name.toUtf8();
    // The MAC iteration count of -1 makes PKCS12_create leave the MAC out; PKCS12_set_mac then
    // adds it with SHA-256.
    WinCrypto::Ssl::Pkcs12 file(PKCS12_create(secret.constData(), friendly.constData(), key, certificate, nullptr,
                                              NID_aes_256_cbc, NID_aes_256_cbc, idsPkcs12Iterations, -1, 0));
    const bool protectedFile =
        file && PKCS12_set_mac(file.get(), secret.constData(), int(secret.size()), nullptr, 0, idsPkcs12Iterations,
                               EVP_sha256()) == 1;
    WinCrypto::Ssl::wipe(secret);
    return protectedFile ? WinCrypto::Ssl::toDer<PKCS12>(i2d_PKCS12, file.get()) : QByteArray();
}

} // namespace

// The same day and time idsYears later, in UTC. 29 February becomes 28 February, because the year
// five after a leap year is not a leap year and the date would be invalid.
QDateTime WinCrypto::endOfValidity(const QDateTime& now)
{
    const QDateTime utc = now.toUTC();
    const QDate today = utc.date();
    const int day = today.month() == 2 && today.day() == 29 ? 28 : today.day();
    return QDateTime(QDate(today.year() + idsYears, today.month(), day), utc.time(), Qt::UTC);
}

QString WinCrypto::digitalIdsFolder()
{
    return AppData::subfolder(QStringLiteral("DigitalIDs"));
}

// Fills what the certificate itself says; ref, der, keptIn and needsPassword are left to the
// caller. A null certificate leaves info as it was.
void WinCrypto::describeCertificate(X509* certificate, CertInfo& info)
{
    if (!certificate) {
        return;
    }
    const X509_NAME* subject = X509_get_subject_name(certificate);
    const X509_NAME* issuer = X509_get_issuer_name(certificate);
    info.name = idsSimpleName(subject);
    info.email = idsEmail(certificate);
    info.organization = idsAttribute(subject, NID_organizationName);
    info.issuer = idsSimpleName(issuer);
    info.validFrom = localTime(X509_get0_notBefore(certificate));
    info.validTo = localTime(X509_get0_notAfter(certificate));
    // Compares the two names only; the signature isn't checked here.
    info.selfSigned = X509_NAME_cmp(subject, issuer) == 0;
}

// Bytes that aren't a certificate give a CertInfo whose ref isn't set, since the "cert:" reference
// is made from the thumbprint.
WinCrypto::CertInfo WinCrypto::certificateInfo(const QByteArray& der)
{
    CertInfo info;
    Certificate certificate = parseCertificate(der);
    if (certificate) {
        describeCertificate(certificate.get(), info);
        info.ref = QStringLiteral("cert:") + thumbprint(certificate.get());
    }
    return info;
}

// Needs no password: a "store:" ID is looked up by its thumbprint, and a "file:" ID has its
// certificate beside it, so "file:/ids/Work.pfx" reads "/ids/Work.pfx.cer". Any other reference,
// "cert:" included, gives empty bytes.
QByteArray WinCrypto::certificateBytes(const QString& reference)
{
    if (reference.startsWith(QLatin1String("store:"))) {
        return Stores::idCertificate(reference.mid(6));
    }
    if (!reference.startsWith(QLatin1String("file:"))) {
        return {};
    }
    return idsReadSmall(reference.mid(5) + QStringLiteral(".cer"));
}

QList<QByteArray> WinCrypto::readCertificateFile(const QString& path, QString* error)
{
    Ssl::ensureProviders();
    SafeWrite::Outcome outcome;
    const QByteArray bytes = idsReadSmall(path, &outcome);
    QList<QByteArray> certificates;
    // Trying one format after another leaves errors on OpenSSL's queue even when a later one fits.
    // The mark lets them be dropped without losing what was there before.
    ERR_set_mark();
    // The order is DER, PEM, then bare Base64 or hex. Each reader adds to certificates only when
    // it returns true, so a failed try leaves nothing behind for the next one.
    const bool read = outcome.ok() && (idsFromDer(bytes, &certificates) || idsFromPem(bytes, &certificates) ||
                                       idsFromEncodedText(bytes, &certificates));
    ERR_pop_to_mark();
    if (!read) {
        *error = idsRefusedText(outcome, path, idsUnreadable);
        return {};
    }
    // The format was recognised but held nothing, as with a PKCS #7 message without certificates.
    // The caller gets an empty list here too, with a reason of its own.
    if (certificates.isEmpty()) {
        *error = QStringLiteral("There's no certificate in this file.");
    }
    return certificates;
}

// File IDs by file name, then those of the stores. The .pfx files stay closed: each is described
// from its companion certificate, and one whose companion is missing or unreadable is left out.
QList<WinCrypto::CertInfo> WinCrypto::digitalIds(QStringList* storeNotes)
{
    QList<CertInfo> ids;
    const QFileInfoList files =
        QDir(digitalIdsFolder()).entryInfoList({QStringLiteral("*.pfx")}, QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) {
        Certificate certificate = parseCertificate(idsReadSmall(file.absoluteFilePath() + QStringLiteral(".cer")));
        if (!certificate) {
            continue;
        }
        CertInfo info;
        describeCertificate(certificate.get(), info);
        info.ref = QStringLiteral("file:") + file.absoluteFilePath();
        info.needsPassword = true;
        info.keptIn = QStringLiteral("Quorvale");
        ids.append(info);
    }
    return ids + Stores::ids(storeNotes);
}

// False for a "file:" ID, whose password belongs to the file and not to a token.
bool WinCrypto::idToken(const QString& reference, QString* tokenName, QString* pinNote)
{
    if (!reference.startsWith(QLatin1String("store:"))) {
        return false;
    }
    const QByteArray der = Stores::idCertificate(reference.mid(6));
    return !der.isEmpty() && Stores::token(der, tokenName, pinNote);
}

QList<WinCrypto::CertInfo> WinCrypto::windowsCertificates(QStringList* storeNotes)
{
    // The data folder's address book, then the database's other people and
    // the IDs with a key, each in its store's order.
    QList<QPair<QByteArray, QString>> candidates;
    const QFileInfoList files =
        QDir(certStoreFolder(QStringLiteral("AddressBook"))).entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& file : files) {
        // A file that can't be read adds nothing to the list, and its reason is dropped, so one
        // bad file doesn't hide the others.
        QString ignored;
        for (const QByteArray& der : readCertificateFile(file.absoluteFilePath(), &ignored)) {
            candidates.append({der, QStringLiteral("Other people (your certificate store)")});
        }
    }
    candidates += Stores::recipients(storeNotes);
    QList<CertInfo> list;
    for (const auto& [der, keptIn] : candidates) {
        Certificate certificate = parseCertificate(der);
        ASN1_OBJECT* algorithm = nullptr;
        X509_PUBKEY* key = certificate ? X509_get_X509_PUBKEY(certificate.get()) : nullptr;
        // Keeps RSA keys only: makeEnvelope wraps the content key for them by key transport, the
        // one recipient type openEnvelope opens. An elliptic-curve certificate is therefore not
        // offered.
        if (!key || X509_PUBKEY_get0_param(&algorithm, nullptr, nullptr, nullptr, key) != 1 ||
            OBJ_obj2nid(algorithm) != NID_rsaEncryption) {
            continue;
        }
        CertInfo info;
        describeCertificate(certificate.get(), info);
        info.ref = QStringLiteral("cert:") + thumbprint(certificate.get());
        // The whole certificate goes along, as makeEnvelope takes its recipients as DER and a
        // "cert:" reference can't be turned back into bytes by certificateBytes.
        info.der = der;
        info.keptIn = keptIn;
        list.append(info);
    }
    return list;
}

// Key, certificate and PKCS #12 file are all made in memory first, so a failure in any of them
// leaves nothing on disk. *reference is set only on success.
bool WinCrypto::createDigitalId(const QString& name, const QString& organization, const QString& email,
                                const QString& password, QString* reference, QString* error)
{
    const QString trimmedName = name.trimmed();
    // The name is judged without its outer blanks, but the password is taken exactly as typed,
    // blanks included.
    if (trimmedName.isEmpty() || password.size() < idsMinPassword) {
        *error = QStringLiteral("A name and a password of at least 6 characters are needed.");
        return false;
    }
    Ssl::ensureProviders();
    ERR_clear_error();
    PrivateKey key(EVP_RSA_gen(idsKeyBits));
    if (!key) {
        *error = failureText(QStringLiteral("Creating the key"));
        return false;
    }
    Certificate certificate = idsSelfSigned(key.get(), trimmedName, organization.trimmed(), email.trimmed());
    if (!certificate) {
        *error = failureText(QStringLiteral("Creating the certificate"));
        return false;
    }
    const QByteArray pfx = idsPkcs12(key.get(), certificate.get(), trimmedName, password);
    if (pfx.isEmpty()) {
        *error = failureText(QStringLiteral("Saving the ID"));
        return false;
    }
    const QString folder = digitalIdsFolder();
    int code = 0;
    const QString path = idsWritePair(folder, idsBaseName(trimmedName), pfx, certificateDer(certificate.get()), &code);
    if (path.isEmpty()) {
        *error = QStringLiteral("The ID couldn't be saved in %1.").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    *reference = QStringLiteral("file:") + QFileInfo(path).absoluteFilePath();
    return true;
}

// The file is opened with its password only to prove that it opens and to find the certificate
// that belongs to its key. What is stored is the file's own bytes, so the ID keeps its password
// and its protection.
bool WinCrypto::importDigitalId(const QString& path, const QString& password, QString* reference, QString* error)
{
    SafeWrite::Outcome read;
    const QByteArray bytes = idsReadSmall(path, &read);
    if (!read.ok()) {
        *error = idsRefusedText(read, path, QStringLiteral("The file couldn't be read."));
        return false;
    }
    std::unique_ptr<Store> store = importPfx(bytes, password, error);
    if (!store) {
        return false;
    }
    Certificate certificate = certificateWithKey(*store);
    if (!certificate) {
        *error = QStringLiteral("This file has no private key, so it can't sign.");
        return false;
    }
    int code = 0;
    // The certificate goes beside the copy as its companion, which digitalIds needs to list the
    // ID. A file name already taken gets a number, so an import doesn't overwrite an ID.
    const QString target = idsWritePair(digitalIdsFolder(), QFileInfo(path).completeBaseName(), bytes,
                                        certificateDer(certificate.get()), &code);
    if (target.isEmpty()) {
        *error = QStringLiteral("The ID couldn't be saved.");
        return false;
    }
    *reference = QStringLiteral("file:") + QFileInfo(target).absoluteFilePath();
    return true;
}

bool WinCrypto::removeDigitalId(const QString& reference, QString* error)
{
    if (!reference.startsWith(QLatin1String("file:"))) {
        *error = QStringLiteral("IDs in the certificate database or on a token are managed with the system's "
                                "certificate tools.");
        return false;
    }
    // Only a .pfx file of the data folder's IDs is ever deleted, whatever the
    // reference names.
    const QFileInfo file(reference.mid(5));
    const QFileInfo folder(digitalIdsFolder());
    // Canonical paths have links and ".." resolved, so two spellings of the same folder compare
    // equal. A path that doesn't exist has an empty canonical form, and two of those would match;
    // isFile then still refuses.
    if (file.suffix() != QLatin1String("pfx") || file.absoluteDir().canonicalPath() != folder.canonicalFilePath() ||
        !file.isFile()) {
        *error = QStringLiteral("The digital ID wasn't found.");
        return false;
    }
    // The result isn't looked at, because a companion that is already gone is no reason to keep
    // the ID.
    QFile::remove(file.absoluteFilePath() + QStringLiteral(".cer"));
    if (!QFile::remove(file.absoluteFilePath())) {
        *error = QStringLiteral("The ID couldn't be removed.");
        return false;
    }
    return true;
}

namespace {

// Two upper-case digits for each byte with colons between: the bytes 0A 1F give "0A:1F".
QString idsColonHex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(':').toUpper());
}

QString idsOneLine(const X509_NAME* name)
{
    WinCrypto::Ssl::Bio out(BIO_new(BIO_s_mem()));
    // The one-line format normally escapes bytes above 0x7F, so "é" would read "\C3\A9". Taking
    // that flag out leaves the UTF-8 as it is, ready for fromUtf8.
    if (!out ||
        X509_NAME_print_ex(out.get(), name, 0, (XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB) | ASN1_STRFLGS_UTF8_CONVERT) <
            0) {
        return {};
    }
    return QString::fromUtf8(WinCrypto::Ssl::bioBytes(out.get()));
}

QStringList idsKeyUsages(X509* certificate)
{
    static const std::pair<uint32_t, const char*> names[] = {
        {KU_DIGITAL_SIGNATURE, "Digital signature"}, {KU_NON_REPUDIATION, "Non-repudiation"},
        {KU_KEY_ENCIPHERMENT, "Key encipherment"},   {KU_DATA_ENCIPHERMENT, "Data encipherment"},
        {KU_KEY_AGREEMENT, "Key agreement"},         {KU_KEY_CERT_SIGN, "Certificate signing"},
        {KU_CRL_SIGN, "CRL signing"},                {KU_ENCIPHER_ONLY, "Encipher only"},
        {KU_DECIPHER_ONLY, "Decipher only"}};
    QStringList usages;
    // Without this extension X509_get_key_usage returns all bits set, and the list would show
    // every usage. An empty list therefore means that the certificate sets no limit.
    if ((X509_get_extension_flags(certificate) & EXFLAG_KUSAGE) == 0) {
        return usages;
    }
    const uint32_t bits = X509_get_key_usage(certificate);
    for (const auto& [bit, name] : names) {
        if (bits & bit) {
            usages.append(QString::fromLatin1(name));
        }
    }
    return usages;
}

QStringList idsExtendedUsages(X509* certificate)
{
    QStringList usages;
    auto* list = static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(certificate, NID_ext_key_usage, nullptr, nullptr));
    for (int i = 0; list && i < sk_ASN1_OBJECT_num(list); ++i) {
        char text[128] = {};
        // The 0 asks for the name OpenSSL knows and falls back to the dotted number for others.
        // The buffer starts zeroed, so a failed conversion gives an empty text.
        OBJ_obj2txt(text, sizeof text, sk_ASN1_OBJECT_value(list, i), 0);
        usages.append(QString::fromLatin1(text));
    }
    EXTENDED_KEY_USAGE_free(list);
    return usages;
}

// The digest covers the certificate's whole DER, signature included. Empty when it can't be
// computed, which idsColonHex turns into empty text.
QByteArray idsDigest(X509* certificate, const EVP_MD* type)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    return X509_digest(certificate, type, digest, &length) == 1
               ? QByteArray(reinterpret_cast<const char*>(digest), int(length))
               : QByteArray();
}

} // namespace

WinCrypto::CertificateDetails WinCrypto::certificateDetails(const QByteArray& der)
{
    CertificateDetails details;
    Certificate certificate = parseCertificate(der);
    if (!certificate) {
        return details;
    }
    X509* item = certificate.get();
    // Means that the bytes could be read as a certificate, not that it is in date or trusted;
    // trusted below answers that.
    details.valid = true;
    details.subject = idsOneLine(X509_get_subject_name(item));
    details.issuer = idsOneLine(X509_get_issuer_name(item));
    const ASN1_INTEGER* serial = X509_get0_serialNumber(item);
    // OpenSSL keeps the number without DER's leading zero byte, so a serial encoded as 00 F3 is
    // shown as "F3".
    details.serial = idsColonHex(QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(serial)),
                                            ASN1_STRING_length(serial)));
    details.validFrom = localTime(X509_get0_notBefore(item));
    details.validTo = localTime(X509_get0_notAfter(item));
    details.keyUsages = idsKeyUsages(item);
    details.extendedUsages = idsExtendedUsages(item);
    details.sha1 = idsColonHex(idsDigest(item, EVP_sha1()));
    details.sha256 = idsColonHex(idsDigest(item, EVP_sha256()));
    // The chain is shown even when it ends in an unknown authority; whether it is trusted is
    // judged apart by checkChain, with the reason in problem.
    for (const Certificate& link : Ssl::buildChain(item, {})) {
        details.chain.append(idsSimpleName(X509_get_subject_name(link.get())));
    }
    details.trusted = checkChain(item, {}, nullptr, &details.problem);
    // Building and judging a chain can leave errors behind, which a later failureText would
    // otherwise take for its own.
    ERR_clear_error();
    return details;
}
