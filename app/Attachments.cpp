/*
 * Decides whether an attachment may be opened and writes the copy that is opened. Names are judged
 * by suffix and by the type database, bytes by their first characters and by the same database,
 * and both paths end in one list of executable types. The functions keep no state and don't call
 * one another's checks: writePrivateCopy tests only that the name is a plain one, so its caller
 * must have asked the other two first.
 */
#include "Attachments.h"

#include "StaticTables.h"
#include "save/SafeWrite.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStringList>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Programs and scripts of Linux desktops, beside the shared list.
const QStringList attachmentsLinuxBlocked{
    QStringLiteral("desktop"), QStringLiteral("sh"),       QStringLiteral("bash"), QStringLiteral("zsh"),
    QStringLiteral("run"),     QStringLiteral("appimage"), QStringLiteral("py"),   QStringLiteral("pl"),
    QStringLiteral("rb"),      QStringLiteral("jar"),      QStringLiteral("bin"),  QStringLiteral("elf"),
    QStringLiteral("deb"),     QStringLiteral("rpm"),
};

// Content types that start a program when opened, and those that inherit from
// them (scripts of every interpreter inherit application/x-executable).
const QStringList attachmentsExecutableTypes{
    QStringLiteral("application/x-executable"),
    QStringLiteral("application/x-sharedlib"),
    QStringLiteral("application/x-pie-executable"),
    QStringLiteral("application/x-ms-dos-executable"),
    QStringLiteral("application/x-msdownload"),
    QStringLiteral("application/x-msi"),
    QStringLiteral("application/x-shellscript"),
    QStringLiteral("application/x-desktop"),
    QStringLiteral("application/x-java-archive"),
    QStringLiteral("application/vnd.debian.binary-package"),
    QStringLiteral("application/x-rpm"),
    QStringLiteral("text/vbscript"),
};

bool attachmentsIsExecutableType(const QMimeType& type)
{
    // inherits() is also true for the named type itself, so an exact match needs no test of its
    // own.
    for (const QString& name : attachmentsExecutableTypes) {
        if (type.inherits(name)) {
            return true;
        }
    }
    return false;
}

} // namespace

QString Attachments::fileNamePart(const QString& name)
{
    // lastIndexOf gives -1 when there is no such character, so a name without either is kept whole
    // from position 0. For "a\b/c.txt" the later cut is 3, which leaves "c.txt".
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    return name.mid(cut + 1);
}

QString Attachments::shownName(const QString& name)
{
    const QString part = fileNamePart(name);
    return part.isEmpty() ? QStringLiteral("(no name)") : part;
}

bool Attachments::isBlockedName(const QString& name)
{
    if (name.isEmpty()) {
        return true;
    }
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control) {
            return true;
        }
    }
    // Only what follows the last dot counts: "report.pdf.SH" gives "sh". Lower case is needed
    // because the lists are compared case-sensitively.
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix.isEmpty() || blockedAttachmentExtensions.contains(suffix) ||
        attachmentsLinuxBlocked.contains(suffix)) {
        return true;
    }
    // One name can match several types, and a single executable one is enough to block it.
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(name);
    for (const QMimeType& type : types) {
        if (attachmentsIsExecutableType(type)) {
            return true;
        }
    }
    return false;
}

bool Attachments::isExecutableContent(const QByteArray& bytes)
{
    // The literal is split because a hex escape takes every hex digit that follows, and the E of
    // ELF would be read as part of it.
    if (bytes.startsWith("#!") || bytes.startsWith("\x7f"
                                                   "ELF")) {
        return true;
    }
    return attachmentsIsExecutableType(QMimeDatabase().mimeTypeForData(bytes));
}

bool Attachments::writePrivateCopy(const QString& folder, const QString& name, const QByteArray& bytes,
                                   QString* path)
{
    // A slash or a dot name would lead out of the folder or name a folder itself, and a null
    // character would cut the path short in the system calls below.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QChar(0))) {
        return false;
    }
    const QString target = folder + QLatin1Char('/') + name;
    const QByteArray native = QFile::encodeName(target);
    // Replacing means taking the old name away first: a link left there by
    // anyone is removed, never followed.
    if (::unlink(native.constData()) != 0 && errno != ENOENT) {
        return false;
    }
    // If something takes the name again after the unlink, O_EXCL makes this fail instead of
    // writing into it.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // Whatever the umask says.
    int writeError = 0;
    bool ok =
        ::fchmod(fd, 0600) == 0 && SafeWrite::writeAll(fd, bytes.constData(), bytes.size(), &writeError);
    // A write error may be reported only on closing, so a failed close counts as a failed write
    // and the file is removed.
    if (::close(fd) != 0) {
        ok = false;
    }
    if (!ok) {
        ::unlink(native.constData());
        return false;
    }
    if (path) {
        *path = target;
    }
    return true;
}
