// Security: certificate (public-key) security: applying it, opening it, reading its dictionary.
#include "Security.h"

#include "qpdf/QpdfTools.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>

namespace {

// Encrypts PDFs for the holders of certificates and opens such files again. applyCertificate draws
// a random seed, has it wrapped in one envelope per set of rights, and hashes seed and envelopes
// into the file key. openCertificate goes the other way: it checks the dictionary, tries the
// envelopes until one yields the seed, and derives the same key through pubSecFileKey. Both fill a
// PubSecState with the key and the dictionary text that belong together. Wrapping and unwrapping
// are done by the functions envelopeFunctions supplies, and without them both methods refuse.
// Failure is an empty result, with exceptions turned into sentences.
const QString certificateUnavailable = QStringLiteral("Certificate security isn't available on this system yet.");
const QString certificateNoneOpened = QStringLiteral(
    "None of your digital IDs can open this document: it was encrypted for other people's certificates.");

// The envelopes go between these two halves as hex strings. /AESV3 and /EncryptMetadata true must
// agree with the flags applyCertificate passes to pubSecFileKey, or a reader would derive a
// different key from the same envelopes.
const QByteArray certificateDictionaryBefore = QByteArrayLiteral(
    "<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 5 /Length 256 /CF << /DefaultCryptFilter << "
    "/Type /CryptFilter /CFM /AESV3 /AuthEvent /DocOpen /Length 32 /EncryptMetadata true /Recipients [");
const QByteArray certificateDictionaryAfter = QByteArrayLiteral(
    " ] >> >> /StmF /DefaultCryptFilter /StrF /DefaultCryptFilter /EncryptMetadata true >>");

// The seed that every envelope of a document carries, then the 4 bytes of
// its permission bits.
constexpr qsizetype certificateSeedBytes = 20;
// 20 + 4 = 24 bytes, the least an opened envelope must hold. Only the first 20 go into the key.
constexpr qsizetype certificateContentBytes = certificateSeedBytes + 4;

// Callers may pass a null error when they don't want the sentence.
void certificateFail(QString* error, const QString& sentence)
{
    if (error) {
        *error = sentence;
    }
}

// Highest byte first: 0xFFFFFFFC becomes FF FF FF FC, through shifts of 24, 16, 8 and 0.
QByteArray certificateBigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[i] = char((value >> (24 - 8 * i)) & 0xFF);
    }
    return bytes;
}

// The reverse of certificateBigEndian. The caller makes sure that 4 bytes exist from at on. The
// uchar cast matters: a plain char of 0x80 or more could be negative and would spoil the bits
// already gathered.
quint32 certificateReadBigEndian(const QByteArray& bytes, qsizetype at)
{
    quint32 value = 0;
    for (qsizetype i = 0; i < 4; ++i) {
        value = (value << 8) | uchar(bytes.at(at + i));
    }
    return value;
}

// Bytes 30 82 are written as " <3082>". The list's order is kept, because the file key is hashed
// over the envelopes in that same order.
QByteArray certificateDictionary(const QList<QByteArray>& envelopes)
{
    QByteArray text = certificateDictionaryBefore;
    for (const QByteArray& envelope : envelopes) {
        text += " <" + envelope.toHex() + ">";
    }
    return text + certificateDictionaryAfter;
}

// Anything but a name gives an empty string, so a missing key simply fails the comparisons. qpdf
// keeps the leading slash, which is why the names compared with have one.
QString certificateName(QPDFObjectHandle value)
{
    return value.isName() ? QString::fromStdString(value.getName()) : QString();
}

} // namespace

// Each check that fails returns at once with its own sentence; valid is set only at the very end,
// so callers can rely on that flag alone.
Security::PubSecDictionary Security::checkPubSecDictionary(QPDFObjectHandle dict)
{
    PubSecDictionary read;
    if (!dict.isDictionary() || certificateName(dict.getKey("/Filter")) != QLatin1String("/Adobe.PubSec")) {
        read.error = QStringLiteral("This isn't certificate security.");
        return read;
    }
    const QString subFilter = certificateName(dict.getKey("/SubFilter"));
    QPDFObjectHandle v = dict.getKey("/V");
    // A missing or non-integer /V counts as 0 and is refused along with the versions below 4.
    const long long version = v.isInteger() ? v.getIntValue() : 0;
    if (subFilter != QLatin1String("/adbe.pkcs7.s5") || version < 4) {
        read.error = QStringLiteral("This certificate security (%1, version %2) isn't one Quorvale reads; it "
                                    "reads AES (adbe.pkcs7.s5).")
                         .arg(subFilter)
                         .arg(version);
        return read;
    }
    QPDFObjectHandle filters = dict.getKey("/CF");
    QPDFObjectHandle stmF = dict.getKey("/StmF");
    // /StmF names the entry of /CF to use: /StmF /Foo looks up /Foo there. Without it the name
    // falls back to /DefaultCryptFilter.
    const std::string filterName = stmF.isName() ? stmF.getName() : std::string("/DefaultCryptFilter");
    QPDFObjectHandle filter = filters.isDictionary() ? filters.getKey(filterName) : QPDFObjectHandle::newNull();
    if (!filter.isDictionary()) {
        read.error = QStringLiteral("The certificate security's crypt filter is missing.");
        return read;
    }
    const QString method = certificateName(filter.getKey("/CFM"));
    // The method also settles the key: pubSecFileKey makes 32 bytes for /AESV3 and 16 for /AESV2.
    if (method == QLatin1String("/AESV3")) {
        read.aes256 = true;
    } else if (method == QLatin1String("/AESV2")) {
        read.aes256 = false;
    } else {
        read.error = QStringLiteral("This certificate security uses an old cipher (%1) Quorvale doesn't read.")
                         .arg(method);
        return read;
    }
    // The dictionary's own entry wins over the crypt filter's.
    for (QPDFObjectHandle holder : {filter, dict}) {
        QPDFObjectHandle metadata = holder.getKey("/EncryptMetadata");
        if (metadata.isBool()) {
            read.encryptMetadata = metadata.getBoolValue();
        }
    }
    QPDFObjectHandle recipients = filter.getKey("/Recipients");
    // The recipients may be one string or an array of them. Array items keep their order, which
    // the key depends on; items that aren't strings are skipped.
    if (recipients.isString()) {
        read.recipients.append(QByteArray::fromStdString(recipients.getStringValue()));
    } else if (recipients.isArray()) {
        const int count = recipients.getArrayNItems();
        for (int i = 0; i < count; ++i) {
            QPDFObjectHandle item = recipients.getArrayItem(i);
            if (item.isString()) {
                read.recipients.append(QByteArray::fromStdString(item.getStringValue()));
            }
        }
    }
    if (read.recipients.isEmpty()) {
        read.error = QStringLiteral("The certificate security names no recipients.");
        return read;
    }
    read.valid = true;
    return read;
}

// isPubSec may be null. It tells whether the file uses this security handler at all, even when the
// dictionary is then refused, so a caller can tell an unsupported variant from a file without
// certificate security.
Security::PubSecDictionary Security::readPubSecDictionary(const QByteArray& pdf, bool* isPubSec)
{
    if (isPubSec) {
        *isPubSec = false;
    }
    PubSecDictionary read;
    try {
        // Declared before qpdf and therefore destroyed after it, as qpdf reads from this buffer.
        const QByteArray masked = maskEncryptKey(pdf);
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, masked, {});
        QPDFObjGen id;
        QPDFObjectHandle dict = findEncryptDictionary(qpdf, &id);
        if (isPubSec) {
            *isPubSec = dict.isDictionary() &&
                        certificateName(dict.getKey("/Filter")) == QLatin1String("/Adobe.PubSec");
        }
        return checkPubSecDictionary(dict);
    } catch (const std::exception& e) {
        read.error = failureSentence(e);
        return read;
    }
}

// Hashes the seed, then the envelopes byte for byte in dictionary order, then four FF bytes if the
// metadata stays unencrypted. Envelopes of 500 and 600 bytes give 20 + 500 + 600 = 1120 bytes, or
// 1124 with the marker. Any change of order or content gives another key.
QByteArray Security::pubSecFileKey(const QByteArray& seed, const QList<QByteArray>& recipients,
                                   bool encryptMetadata, bool aes256)
{
    QByteArray material = seed.left(certificateSeedBytes);
    for (const QByteArray& recipient : recipients) {
        material += recipient;
    }
    if (!encryptMetadata) {
        material += QByteArray(4, char(0xFF));
    }
    if (aes256) {
        return sha256(material);
    }
    // SHA-1 yields 20 bytes; AES-128 takes the first 16.
    return QCryptographicHash::hash(material, QCryptographicHash::Sha1).left(16);
}

Security::Info Security::certificateSecurityInfo(const PubSecState& state)
{
    Info info;
    info.encrypted = true;
    info.certificate = true;
    info.method = state.aes256 ? QStringLiteral("AES-256") : QStringLiteral("AES-128");
    info.permissions = Permissions::fromBits(quint32(state.permissions));
    // The same test as for changing the security: -1, or permissions that decode to full rights.
    info.ownerRights = state.permissions == -1 || info.permissions.isFull();
    static const QRegularExpression recipients(QStringLiteral("/Recipients\\s*\\[([^\\]]*)\\]"));
    const QRegularExpressionMatch match = recipients.match(QString::fromLatin1(state.encryptDictionary));
    // Each envelope is a hex string opened by one "<", so "<3082> <3083>" counts 2. When the
    // pattern finds no array, as with a single string, the count is 1.
    info.recipients = match.hasMatch() ? int(match.captured(1).count(QLatin1Char('<'))) : 1;
    return info;
}

// Produces the encrypted file and the state that decrypts it. *state is written only after
// encryptAll has succeeded, so a failure leaves the caller's value alone.
QByteArray Security::applyCertificate(const QByteArray& pdf, const QByteArray& password,
                                      const QList<Recipient>& recipients, PubSecState* state, QString* error)
{
    const EnvelopeMaker maker = envelopeFunctions().maker;
    if (!maker) {
        certificateFail(error, certificateUnavailable);
        return {};
    }
    if (recipients.isEmpty()) {
        certificateFail(error, QStringLiteral("Add at least one recipient."));
        return {};
    }
    try {
        const QByteArray seed = randomBytes(int(certificateSeedBytes));
        // One envelope per distinct set of rights, in ascending order of bits.
        std::map<quint32, QList<QByteArray>> groups;
        for (const Recipient& recipient : recipients) {
            // Recipients with equal rights share an envelope, because the permission bits are
            // sealed inside it. Two with bits A and one with bits B make two envelopes, the first
            // holding two certificates.
            groups[recipient.permissions.toBits()].append(recipient.certificate);
        }
        QList<QByteArray> envelopes;
        for (const auto& [bits, certificates] : groups) {
            QString makerError;
            // Each envelope holds 24 bytes, with the same seed but its own bits. Whichever one a
            // recipient can open therefore leads to the same file key.
            const QByteArray envelope = maker(certificates, seed + certificateBigEndian(bits), &makerError);
            if (envelope.isEmpty()) {
                certificateFail(error, makerError);
                return {};
            }
            envelopes.append(envelope);
        }

        PubSecState made;
        // Only possible once the envelopes are finished, as they are part of what is hashed. Key
        // and dictionary use the same list.
        made.fileKey = pubSecFileKey(seed, envelopes, true, true);
        made.encryptDictionary = certificateDictionary(envelopes);
        made.aes256 = true;
        made.encryptMetadata = true;
        // Whoever applies the security keeps full rights over the open document; the limits in the
        // envelopes bind those who open the file.
        made.permissions = -1;

        QByteArray plain = pdf;
        // Existing password security has to come off before the file is encrypted anew. readInfo
        // also catches a file that is encrypted but opens with an empty password.
        if (!password.isEmpty() || readInfo(pdf, password).encrypted) {
            plain = removePassword(pdf, password, error);
            if (plain.isEmpty()) {
                return {};
            }
        }
        const QByteArray encrypted = encryptAll(plain, made, error);
        if (encrypted.isEmpty()) {
            return {};
        }
        if (state) {
            *state = made;
        }
        return encrypted;
    } catch (const std::exception& e) {
        certificateFail(error, failureSentence(e));
        return {};
    }
}

// Finds an envelope that one of the digital IDs can open, rebuilds the file key from it and
// returns the decrypted file. *state is set only on success.
QByteArray Security::openCertificate(const QByteArray& pdf, const QString& idPassword, PubSecState* state,
                                     QString* passwordIdRef, QString* error)
{
    const EnvelopeOpener opener = envelopeFunctions().opener;
    if (!opener) {
        certificateFail(error, certificateUnavailable);
        return {};
    }
    try {
        // qpdf reads the masked bytes in place: they live until it is done.
        const QByteArray masked = maskEncryptKey(pdf);
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, masked, {});
        QPDFObjGen id;
        QPDFObjectHandle dict = findEncryptDictionary(qpdf, &id);
        const PubSecDictionary read = checkPubSecDictionary(dict);
        if (!read.valid) {
            certificateFail(error, read.error);
            return {};
        }

        QByteArray content;
        QString idName;
        QString wantsPassword;
        QString lastError;
        for (const QByteArray& envelope : read.recipients) {
            QString name;
            QString reference;
            QString envelopeError;
            content = opener(envelope, idPassword, &name, &reference, &envelopeError);
            // Bytes 0 to 19 are the seed and 20 to 23 the permission bits, so shorter content is
            // of no use. It is cleared below, which lets the check after the loop look for
            // emptiness alone.
            if (content.size() >= certificateContentBytes) {
                idName = name;
                break;
            }
            content.clear();
            // The first digital ID that wants its password is the one to ask for.
            if (!reference.isEmpty() && wantsPassword.isEmpty()) {
                wantsPassword = reference;
            }
            if (!envelopeError.isEmpty()) {
                lastError = envelopeError;
            }
        }
        if (content.isEmpty()) {
            if (passwordIdRef) {
                *passwordIdRef = wantsPassword;
            }
            // A wanted password comes first, because the user can act on it, then the last
            // envelope's own error, then the general sentence. "password" is a signal that
            // openCertificateJob compares word for word.
            certificateFail(error, !wantsPassword.isEmpty() ? QStringLiteral("password")
                                   : !lastError.isEmpty()   ? lastError
                                                            : certificateNoneOpened);
            return {};
        }

        PubSecState opened;
        // All the envelopes go into the hash, not just the one that opened.
        opened.fileKey =
            pubSecFileKey(content.left(certificateSeedBytes), read.recipients, read.encryptMetadata, read.aes256);
        // Kept whole, without references: they would dangle once a save
        // numbers the objects anew. qpdf refuses streams and loops here.
        QPDFObjectHandle whole = dict.shallowCopy();
        whole.makeDirect();
        opened.encryptDictionary = QByteArray::fromStdString(whole.unparse());
        opened.aes256 = read.aes256;
        opened.encryptMetadata = read.encryptMetadata;
        // The signed cast keeps the bits: FF FF FF FF becomes -1, which is read as full rights,
        // and FF FF FF FC becomes -4.
        opened.permissions = qint32(certificateReadBigEndian(content, certificateSeedBytes));
        opened.certificateName = idName;
        // Decrypts the document qpdf has already parsed, which is why masked and qpdf stay alive
        // up to here.
        const QByteArray plain = decryptLoaded(qpdf, opened, error);
        if (plain.isEmpty()) {
            return {};
        }
        if (state) {
            *state = opened;
        }
        return plain;
    } catch (const std::exception& e) {
        certificateFail(error, failureSentence(e));
        return {};
    }
}
