// Security: permission levels and bits, password security and the security report.
#include "Security.h"

#include "PdfPassword.h"
#include "qpdf/QpdfTools.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <memory>

namespace {

// Every bit but 1-6 and 9-12: bits 7, 8 and 13-32, which the standard
// requires set, and nothing granted.
constexpr quint32 passwordBaseBits = 0xFFFFF0C0u;

// Indexed by the print level 0 to 2, and the texts below by the changes level 0 to 4, so their
// order must follow the levels that fromBits produces.
const char* const passwordPrintTexts[] = {"Not allowed", "Low resolution (150 dpi)", "High resolution"};
const char* const passwordChangesTexts[] = {"None", "Inserting, deleting and rotating pages",
                                            "Filling in form fields and signing",
                                            "Commenting, filling in form fields and signing",
                                            "Any except extracting pages"};

const QString passwordNoPassword =
    QStringLiteral("Choose a password to open the document, a permissions password, or both.");
const QString passwordSame = QStringLiteral("The two passwords must be different.");
const QString passwordChangeNeedsOwner =
    QStringLiteral("This document's security can only be changed with its permissions password.");
const QString passwordRemoveNeedsOwner =
    QStringLiteral("Removing this document's security needs its permissions password.");

QString passwordAllowed(bool allowed)
{
    return allowed ? QStringLiteral("Allowed") : QStringLiteral("Not allowed");
}

const QString passwordOpensNothing = QStringLiteral("The password doesn't open this document.");
const QString passwordHasNul = QStringLiteral("A password can't contain the character U+0000.");

// Separates a password that doesn't fit, after which another candidate may be tried, from damage
// and other errors, which end the attempt.
bool passwordIsWrongPassword(const QPDFExc& e)
{
    return e.getErrorCode() == qpdf_e_password;
}

// The document opened under the first of the password's tries that qpdf
// takes (PdfPassword), with those bytes in *used; null when none opens it.
// Throws what else qpdf throws.
std::unique_ptr<QPDF> passwordOpen(const QByteArray& pdf, const QByteArray& password, QByteArray* used = nullptr)
{
    std::unique_ptr<QPDF> opened;
    const QByteArray taken = PdfPassword::firstAccepted(password, [&](const QByteArray& candidate) {
        // Each candidate gets a fresh QPDF, so nothing of a failed attempt carries over into the
        // next one.
        auto qpdf = std::make_unique<QPDF>();
        try {
            QpdfTools::openPdf(*qpdf, pdf, candidate);
        } catch (const QPDFExc& e) {
            if (!passwordIsWrongPassword(e)) {
                // Leaves through firstAccepted and passwordOpen, so a damaged file isn't reported
                // as a wrong password.
                throw;
            }
            return false;
        }
        opened = std::move(qpdf);
        return true;
    });
    if (used) {
        *used = taken;
    }
    return opened;
}

// Whether pdf opens without a password at all.
bool passwordOpensWithout(const QByteArray& pdf)
{
    // Any failure counts as no, whatever its cause. readInfo asks only after the document has
    // opened with the given password, so a failure here then points to the password.
    try {
        QPDF plain;
        QpdfTools::openPdf(plain, pdf, {});
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The document opened under password when that password owns it (or the
// document is not encrypted); otherwise null with *error set: notOwner when
// the password opens the document without owning it, opensNothing when it
// opens nothing at all.
std::unique_ptr<QPDF> passwordOpenOwned(const QByteArray& pdf, const QByteArray& password, const QString& notOwner,
                                        const QString& opensNothing, QString* error)
{
    // Takes the bytes that actually opened the document, which may differ from what was passed in,
    // so that the ownership check tests the same candidate.
    QByteArray used;
    std::unique_ptr<QPDF> qpdf = passwordOpen(pdf, password, &used);
    if (!qpdf) {
        *error = opensNothing;
        return nullptr;
    }
    // An unencrypted document has no owner to prove and passes with any password.
    if (qpdf->isEncrypted() && !Security::isPermissionsPassword(pdf, used)) {
        *error = notOwner;
        return nullptr;
    }
    return qpdf;
}

// The method qpdf reports for streams, as the report names it.
QString passwordMethod(QPDF& qpdf, QPDF::encryption_method_e method, int v)
{
    switch (method) {
    case QPDF::e_rc4: {
        // qpdf's method value says RC4 but not the key length, so that is read from the encryption
        // dictionary itself.
        QPDFObjectHandle length = qpdf.getTrailer().getKey("/Encrypt").getKey("/Length");
        long long bits = length.isInteger() ? length.getIntValue() : 0;
        if (bits <= 0) {
            bits = v == 1 ? 40 : 128;
        }
        return QStringLiteral("RC4 %1-bit").arg(bits);
    }
    case QPDF::e_aes:
        return QStringLiteral("AES-128");
    case QPDF::e_aesv3:
        return QStringLiteral("AES-256");
    default:
        return QStringLiteral("none");
    }
}

} // namespace

QStringList Security::Permissions::describe() const
{
    // Levels can be set from outside, so they are brought into the range of the text tables first;
    // a print level of 7 reads as 2, "High resolution".
    const int printLevel = std::clamp(print, 0, 2);
    const int changesLevel = std::clamp(changes, 0, 4);
    return {QStringLiteral("Printing: %1").arg(QLatin1String(passwordPrintTexts[printLevel])),
            QStringLiteral("Changes allowed: %1").arg(QLatin1String(passwordChangesTexts[changesLevel])),
            QStringLiteral("Copying text, images and other content: %1").arg(passwordAllowed(copy)),
            QStringLiteral("Text access for screen readers: %1").arg(passwordAllowed(screenReaders))};
}

// Turns the /P bits into levels, with the strongest change right found deciding the level. For
// example, 0xFFFFFFFC gives print 2, changes 4, copying and screen readers, which isFull accepts.
Security::Permissions Security::Permissions::fromBits(quint32 bits)
{
    Permissions levels;
    // The high resolution bit counts only together with the print bit: 0x800 alone still gives
    // level 0.
    levels.print = (bits & 0x4) == 0 ? 0 : (bits & 0x800) != 0 ? 2 : 1;
    if (bits & 0x8) {
        levels.changes = 4;
    } else if (bits & 0x20) {
        levels.changes = 3;
    } else if (bits & 0x100) {
        levels.changes = 2;
    } else if (bits & 0x400) {
        levels.changes = 1;
    } else {
        levels.changes = 0;
    }
    levels.copy = (bits & 0x10) != 0;
    // Whoever may copy the content may also read it out, so the copy bit grants this even when its
    // own bit 0x200 is clear.
    levels.screenReaders = (bits & 0x10) != 0 || (bits & 0x200) != 0;
    return levels;
}

// The counterpart of fromBits: the print and changes levels come back unchanged, but copy without
// screenReaders returns with both set. Print 2, changes 3 and screen readers without copying give
// 0xFFFFFBE4.
quint32 Security::Permissions::toBits() const
{
    quint32 bits = passwordBaseBits;
    if (print >= 1) {
        bits |= 0x4;
    }
    if (print >= 2) {
        bits |= 0x800;
    }
    if (copy) {
        bits |= 0x10;
    }
    if (screenReaders) {
        bits |= 0x200;
    }
    // The levels aren't simply cumulative: 3 includes the form filling bit of 2 but not the page
    // assembly bit 0x400 of 1. Level 4 sets all four change bits, 0x400, 0x100, 0x20 and 0x8.
    // Other values grant no changes.
    switch (changes) {
    case 1:
        bits |= 0x400;
        break;
    case 2:
        bits |= 0x100;
        break;
    case 3:
        bits |= 0x120;
        break;
    case 4:
        bits |= 0x528;
        break;
    default:
        break;
    }
    return bits;
}

// Compares for the exact top levels, which are the highest that fromBits gives.
bool Security::Permissions::isFull() const
{
    return print == 2 && changes == 4 && copy && screenReaders;
}

// Gathers what can be known about a document's security and reports failures in info.error instead
// of throwing. Certificate security is settled first, because such a document has no password to
// try.
Security::Info Security::readInfo(const QByteArray& pdf, const QByteArray& password)
{
    Info info;
    try {
        // Only a trailer that names the public-key filter counts; the byte
        // search merely spares the parse for every other document.
        bool pubSec = false;
        if (isCertificateSecured(pdf)) {
            readPubSecDictionary(pdf, &pubSec);
        }
        if (pubSec) {
            info.encrypted = true;
            info.certificate = true;
            info.method = QStringLiteral("certificate");
            return info;
        }

        std::unique_ptr<QPDF> opened;
        try {
            opened = passwordOpen(pdf, password);
        } catch (const std::exception& e) {
            info.error = failureSentence(e);
            return info;
        }
        if (!opened) {
            // Only an encrypted document asks for a password.
            info.encrypted = true;
            info.error = passwordOpensNothing;
            return info;
        }
        QPDF& qpdf = *opened;
        int r = 0;
        int p = 0;
        int v = 0;
        QPDF::encryption_method_e streams = QPDF::e_none;
        QPDF::encryption_method_e strings = QPDF::e_none;
        QPDF::encryption_method_e files = QPDF::e_none;
        // An unencrypted document leaves here with the default Info and no error.
        if (!qpdf.isEncrypted(r, p, v, streams, strings, files)) {
            return info;
        }
        info.encrypted = true;
        info.revision = r;
        // qpdf names no stream method below version 4, where RC4 is the only one.
        info.method = passwordMethod(qpdf, v < 4 ? QPDF::e_rc4 : streams, v);
        // qpdf gives the permissions as a signed number; the cast keeps the bit pattern, so -4
        // becomes 0xFFFFFFFC.
        info.permissions = Permissions::fromBits(quint32(p));
        // A document that restricts nothing gives its reader the same rights as the owner, so
        // either condition is enough.
        info.ownerRights = qpdf.ownerPasswordMatched() || info.permissions.isFull();
        // The given password may have been unnecessary. A document with just a permissions
        // password opens for everyone, which takes a second opening without a password to find
        // out.
        info.openPassword = !passwordOpensWithout(pdf);
    } catch (const std::exception& e) {
        info.error = failureSentence(e);
    }
    return info;
}

// True also for an unencrypted document and for one whose permissions are full, where an open
// password can do all that an owner could. Any error gives false, so a document that can't be read
// grants nothing.
bool Security::isPermissionsPassword(const QByteArray& pdf, const QByteArray& password)
{
    try {
        const std::unique_ptr<QPDF> qpdf = passwordOpen(pdf, password);
        int r = 0;
        int p = 0;
        if (!qpdf) {
            return false;
        }
        if (!qpdf->isEncrypted(r, p) || qpdf->ownerPasswordMatched()) {
            return true;
        }
        return Permissions::fromBits(quint32(p)).isFull();
    } catch (const std::exception&) {
        return false;
    }
}

QByteArray Security::applyPassword(const QByteArray& pdf, const QByteArray& password,
                                   const PasswordOptions& options, QString* error)
{
    // qpdf's writer takes C strings and keeps every byte, its reader only the
    // first 127: the passwords are cut here as PDF keeps them, so the file
    // written opens with them (PdfPassword prepares what the user typed).
    const QByteArray open = options.openPassword.left(PdfPassword::keptBytes);
    // Cutting before the checks below matters: two passwords that differ only beyond the kept
    // bytes would be the same in the file, and are refused as equal.
    const QByteArray permissions = options.permissionsPassword.left(PdfPassword::keptBytes);
    if (open.isEmpty() && permissions.isEmpty()) {
        *error = passwordNoPassword;
        return {};
    }
    // The writer would take a zero byte as the end of the C string and so set a shorter password
    // than the one chosen.
    if (open.contains('\0') || permissions.contains('\0')) {
        *error = passwordHasNul;
        return {};
    }
    // Both being empty was refused above, so equality here means the same real password twice.
    // With equal passwords everyone who opens the document would own it, and the permissions would
    // bind nobody.
    if (open == permissions) {
        *error = passwordSame;
        return {};
    }
    try {
        const std::unique_ptr<QPDF> qpdf = passwordOpenOwned(pdf, password, passwordChangeNeedsOwner, passwordOpensNothing, error);
        if (!qpdf) {
            return {};
        }
        // Without a permissions password the open password takes both roles. Whoever opens the
        // document then owns it, so the chosen restrictions are ignored in favour of default
        // levels.
        const QByteArray& owner = permissions.isEmpty() ? open : permissions;
        const Permissions levels = permissions.isEmpty() ? Permissions{} : options.permissions;
        // Spread over the writer's separate switches below in step with toBits: 1 allows page
        // assembly, 2 form filling, 3 form filling and comments, 4 all of these and other changes.
        const int changes = levels.changes;
        const QpdfTools::NameGuard names(*qpdf);
        QPDFWriter writer(*qpdf);
        writer.setR6EncryptionParameters(open.constData(), owner.constData(), levels.screenReaders, levels.copy,
                                         changes == 1 || changes == 4, changes == 3 || changes == 4, changes >= 2,
                                         changes == 4,
                                         levels.print == 2   ? qpdf_r3p_full
                                         : levels.print == 1 ? qpdf_r3p_low
                                                             : qpdf_r3p_none,
                                         options.encryptMetadata);
        return writeToMemory(writer);
    } catch (const std::exception& e) {
        *error = failureSentence(e);
        return {};
    }
}

QByteArray Security::removePassword(const QByteArray& pdf, const QByteArray& password, QString* error)
{
    try {
        // The same sentence serves both cases, since a password that opens nothing and one that
        // doesn't own the document call for the same thing: the permissions password.
        const std::unique_ptr<QPDF> qpdf = passwordOpenOwned(pdf, password, passwordRemoveNeedsOwner, passwordRemoveNeedsOwner, error);
        if (!qpdf) {
            return {};
        }
        const QpdfTools::NameGuard names(*qpdf);
        QPDFWriter writer(*qpdf);
        // By default the writer carries the encryption of its input over to the output; this is
        // what makes the result plain. A document that had no encryption is simply written again.
        writer.setPreserveEncryption(false);
        return writeToMemory(writer);
    } catch (const std::exception& e) {
        *error = failureSentence(e);
        return {};
    }
}
