// Security: permission levels and bits, password security and the security report.
#include "Security.h"

#include "qpdf/QpdfTools.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>

namespace {

// Every bit but 1-6 and 9-12: bits 7, 8 and 13-32, which the standard
// requires set, and nothing granted.
constexpr quint32 passwordBaseBits = 0xFFFFF0C0u;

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

bool passwordIsWrongPassword(const QPDFExc& e)
{
    return e.getErrorCode() == qpdf_e_password;
}

// Opens pdf under password; a password that opens nothing gives refusal
// instead of qpdf's text, and an encrypted document that password does not
// own gives it too. False with *error set on either.
bool passwordOpenOwned(QPDF& qpdf, const QByteArray& pdf, const QByteArray& password,
                       const QString& refusal, QString* error)
{
    try {
        QpdfTools::openPdf(qpdf, pdf, password);
    } catch (const QPDFExc& e) {
        if (!passwordIsWrongPassword(e)) {
            throw;
        }
        *error = refusal;
        return false;
    }
    if (qpdf.isEncrypted() && !Security::isPermissionsPassword(pdf, password)) {
        *error = refusal;
        return false;
    }
    return true;
}

// The method qpdf reports for streams, as the report names it.
QString passwordMethod(QPDF& qpdf, QPDF::encryption_method_e method, int v)
{
    switch (method) {
    case QPDF::e_rc4: {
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
    const int printLevel = std::clamp(print, 0, 2);
    const int changesLevel = std::clamp(changes, 0, 4);
    return {QStringLiteral("Printing: %1").arg(QLatin1String(passwordPrintTexts[printLevel])),
            QStringLiteral("Changes allowed: %1").arg(QLatin1String(passwordChangesTexts[changesLevel])),
            QStringLiteral("Copying text, images and other content: %1").arg(passwordAllowed(copy)),
            QStringLiteral("Text access for screen readers: %1").arg(passwordAllowed(screenReaders))};
}

Security::Permissions Security::Permissions::fromBits(quint32 bits)
{
    Permissions levels;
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
    levels.screenReaders = (bits & 0x10) != 0 || (bits & 0x200) != 0;
    return levels;
}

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

bool Security::Permissions::isFull() const
{
    return print == 2 && changes == 4 && copy && screenReaders;
}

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

        QPDF qpdf;
        QpdfTools::openPdf(qpdf, pdf, password);
        int r = 0;
        int p = 0;
        int v = 0;
        QPDF::encryption_method_e streams = QPDF::e_none;
        QPDF::encryption_method_e strings = QPDF::e_none;
        QPDF::encryption_method_e files = QPDF::e_none;
        if (!qpdf.isEncrypted(r, p, v, streams, strings, files)) {
            return info;
        }
        info.encrypted = true;
        info.revision = r;
        // qpdf names no stream method below version 4, where RC4 is the only one.
        info.method = passwordMethod(qpdf, v < 4 ? QPDF::e_rc4 : streams, v);
        info.permissions = Permissions::fromBits(quint32(p));
        info.ownerRights = qpdf.ownerPasswordMatched() || info.permissions.isFull();
        try {
            QPDF plain;
            QpdfTools::openPdf(plain, pdf, {});
        } catch (const std::exception&) {
            info.openPassword = true;
        }
    } catch (const std::exception& e) {
        info.error = exceptionText(e);
    }
    return info;
}

bool Security::isPermissionsPassword(const QByteArray& pdf, const QByteArray& password)
{
    try {
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, pdf, password);
        int r = 0;
        int p = 0;
        if (!qpdf.isEncrypted(r, p) || qpdf.ownerPasswordMatched()) {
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
    if (options.openPassword.isEmpty() && options.permissionsPassword.isEmpty()) {
        *error = passwordNoPassword;
        return {};
    }
    if (options.openPassword == options.permissionsPassword) {
        *error = passwordSame;
        return {};
    }
    try {
        QPDF qpdf;
        if (!passwordOpenOwned(qpdf, pdf, password, passwordChangeNeedsOwner, error)) {
            return {};
        }
        const QByteArray& owner =
            options.permissionsPassword.isEmpty() ? options.openPassword : options.permissionsPassword;
        const Permissions levels = options.permissionsPassword.isEmpty() ? Permissions{} : options.permissions;
        const int changes = levels.changes;
        QPDFWriter writer(qpdf);
        writer.setR6EncryptionParameters(options.openPassword.constData(), owner.constData(),
                                         levels.screenReaders, levels.copy, changes == 1 || changes == 4,
                                         changes == 3 || changes == 4, changes >= 2, changes == 4,
                                         levels.print == 2   ? qpdf_r3p_full
                                         : levels.print == 1 ? qpdf_r3p_low
                                                             : qpdf_r3p_none,
                                         options.encryptMetadata);
        return writeToMemory(writer);
    } catch (const std::exception& e) {
        *error = exceptionText(e);
        return {};
    }
}

QByteArray Security::removePassword(const QByteArray& pdf, const QByteArray& password, QString* error)
{
    try {
        QPDF qpdf;
        if (!passwordOpenOwned(qpdf, pdf, password, passwordRemoveNeedsOwner, error)) {
            return {};
        }
        QPDFWriter writer(qpdf);
        writer.setPreserveEncryption(false);
        return writeToMemory(writer);
    } catch (const std::exception& e) {
        *error = exceptionText(e);
        return {};
    }
}
