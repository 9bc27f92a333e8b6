#include "save/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One write call never asks for more than this; large buffers go in pieces so
// that the count always fits the call's result type.
constexpr qint64 safeWriteChunk = qint64(1) << 30;
// What a copy that is written back as it goes hands to the disk at a time.
constexpr qint64 safeWriteBackPiece = qint64(8) << 20;
// What one read of readFile asks for: the buffer grows by at most this much
// beyond what the file said it holds.
constexpr qint64 safeReadPiece = qint64(1) << 20;
// The most files syncFiles forces at once. A file waits on the disk, not the
// processor: forced together, the disk takes many in about the time of one.
constexpr qsizetype safeSyncAtOnce = 8;

QByteArray safeWriteNative(const QString& path)
{
    return QFile::encodeName(path);
}

} // namespace

SafeWrite::Attributes SafeWrite::attributesForReplacing(const QString& target, std::optional<mode_t> newMode)
{
    struct stat st
    {
    };
    Attributes attributes;
    if (::stat(safeWriteNative(target).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        attributes.mode = st.st_mode & 0777;
        attributes.owner = st.st_uid;
        attributes.group = st.st_gid;
    } else {
        attributes.mode = newMode ? *newMode : newFileMode();
    }
    return attributes;
}

mode_t SafeWrite::newFileMode()
{
    // umask() can only be read by setting it, which would change it for every
    // thread meanwhile; the kernel also reports it here.
    // (The file reports a size of 0, so it is read whole rather than by lines.)
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = status.read(65536).split('\n');
        for (const QByteArray& line : lines) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok) {
                    return 0666 & ~mode_t(mask) & 0777;
                }
            }
        }
    }
    return 0600;
}

bool SafeWrite::resolveTarget(const QString& path, QString* target, int* error)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QByteArray native = safeWriteNative(absolute);
    struct stat st
    {
    };
    if (::lstat(native.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        *target = absolute;
        return true;
    }
    char* real = ::realpath(native.constData(), nullptr);
    if (!real) {
        *error = errno;
        return false;
    }
    *target = QFile::decodeName(real);
    std::free(real);
    return true;
}

bool SafeWrite::isSpecialFile(const QString& target)
{
    struct stat st
    {
    };
    return ::stat(safeWriteNative(target).constData(), &st) == 0 && !S_ISREG(st.st_mode);
}

bool SafeWrite::sameFile(const QString& a, const QString& b)
{
    struct stat first
    {
    };
    struct stat second
    {
    };
    return ::stat(safeWriteNative(a).constData(), &first) == 0 &&
           ::stat(safeWriteNative(b).constData(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool SafeWrite::mayReplace(const QString& target, int* error)
{
    const QByteArray native = safeWriteNative(target);
    struct stat st
    {
    };
    if (::stat(native.constData(), &st) != 0) {
        return true;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = EINVAL;
        return false;
    }
    if (::access(native.constData(), W_OK) != 0) {
        *error = errno;
        return false;
    }
    if ((st.st_mode & 0222) == 0) {
        *error = EACCES;
        return false;
    }
    return true;
}

int SafeWrite::createExclusive(const QString& path, const Attributes& attributes, int* error)
{
    const int fd =
        ::open(safeWriteNative(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    // The replacement takes over the target's owner and group where this user
    // may give them (root may, others only a group they belong to); a file that
    // cannot keep them is still written, as the user's own.
    if (attributes.owner != uid_t(-1) || attributes.group != gid_t(-1)) {
        if (::fchown(fd, attributes.owner, attributes.group) != 0) {
            (void)::fchown(fd, uid_t(-1), attributes.group);
        }
    }
    // open() applies the umask; the replacement must carry the target's bits.
    // This comes after the owner, whose change may clear bits.
    if (::fchmod(fd, attributes.mode) != 0) {
        *error = errno;
        ::close(fd);
        ::unlink(safeWriteNative(path).constData());
        return -1;
    }
    // A temporary file stays locked while this process lives, so that no
    // cleaner takes it for the leftover of a killed save.
    if (!holdTemp(path, fd, error)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SafeWrite::writeAll(int fd, const char* data, qint64 size, int* error)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(std::min(size, safeWriteChunk)));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            *error = errno;
            return false;
        }
        if (written == 0) {
            *error = ENOSPC;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool SafeWrite::syncAndClose(int fd, int* error)
{
    bool ok = true;
    if (::fsync(fd) != 0) {
        *error = errno;
        ok = false;
    }
    // Linux releases the descriptor even when close reports an error; a retry
    // could close a descriptor another thread has opened since.
    if (::close(fd) != 0 && ok) {
        *error = errno;
        ok = false;
    }
    return ok;
}

bool SafeWrite::writeNewFile(const QString& path, const QByteArray& bytes, const Attributes& attributes,
                             int* error)
{
    const int fd = createExclusive(path, attributes, error);
    if (fd < 0) {
        return false;
    }
    const bool written = writeAll(fd, bytes.constData(), bytes.size(), error);
    const bool synced = syncAndClose(fd, error);
    if (!(written && synced)) {
        ::unlink(safeWriteNative(path).constData());
        releaseTemp(path);
        return false;
    }
    return true;
}

bool SafeWrite::writeNewFileParts(const QString& path, const QList<QByteArray>& parts,
                                  const Attributes& attributes, bool sync, int* error)
{
    const int fd = createExclusive(path, attributes, error);
    if (fd < 0) {
        return false;
    }
    bool written = true;
    qint64 length = 0;
    for (const QByteArray& part : parts) {
        written = written && writeAll(fd, part.constData(), part.size(), error);
        length += part.size();
    }
    bool closed = false;
    if (sync) {
        int syncError = 0;
        closed = syncAndClose(fd, &syncError);
        if (!closed && written) {
            *error = syncError;
        }
    } else {
        if (written) {
            startWriteback(fd, length);
        }
        // Linux releases the descriptor even when close reports an error.
        closed = ::close(fd) == 0;
        if (!closed && written) {
            *error = errno;
        }
    }
    if (!(written && closed)) {
        ::unlink(safeWriteNative(path).constData());
        releaseTemp(path);
        return false;
    }
    return true;
}

bool SafeWrite::overwrite(const QString& path, const QByteArray& bytes, int* error)
{
    const int fd = ::open(safeWriteNative(path).constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    const bool written = writeAll(fd, bytes.constData(), bytes.size(), error);
    const bool synced = syncAndClose(fd, error);
    return written && synced;
}

bool SafeWrite::replaceTail(const QString& path, qint64 keep, const QByteArray& tail, int* error)
{
    const int fd = ::open(safeWriteNative(path).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    bool written = ::ftruncate(fd, off_t(keep)) == 0 && ::lseek(fd, off_t(keep), SEEK_SET) == off_t(keep);
    if (!written) {
        *error = errno;
    }
    written = written && writeAll(fd, tail.constData(), tail.size(), error);
    const bool synced = syncAndClose(fd, error);
    return written && synced;
}

bool SafeWrite::copyPrefix(int from, int fd, qint64 length, int* error, bool writeBack)
{
    off_t offset = 0;
    bool inKernel = true;
    QByteArray buffer;
    // Written back as it goes, the copy is handed to the disk in pieces, so
    // that the disk works on the first while the next is copied.
    const qint64 piece = writeBack ? safeWriteBackPiece : safeWriteChunk;
    while (offset < length) {
        if (writeBack && offset > 0) {
            startWriteback(fd, offset);
        }
        const size_t want = size_t(std::min(length - qint64(offset), piece));
        ssize_t copied = -1;
        if (inKernel) {
            copied = ::copy_file_range(from, &offset, fd, nullptr, want, 0);
            // File systems (or kernels) that cannot copy between these two
            // files: the bytes go through this process instead. Some of them
            // report nothing copied rather than an error, so a first copy of
            // no bytes is not yet taken for the end of from.
            const bool unsupported =
                copied < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP);
            if (offset == 0 && (copied == 0 || unsupported)) {
                inKernel = false;
                continue;
            }
        } else {
            if (buffer.isEmpty()) {
                buffer.resize(qsizetype(1) << 20);
            }
            copied = ::pread(from, buffer.data(), std::min(want, size_t(buffer.size())), offset);
            if (copied > 0) {
                if (!writeAll(fd, buffer.constData(), copied, error)) {
                    return false;
                }
                offset += copied;
            }
        }
        if (copied < 0) {
            if (errno == EINTR) {
                continue;
            }
            *error = errno;
            return false;
        }
        if (copied == 0) {
            *error = EIO;
            return false;
        }
    }
    if (writeBack) {
        startWriteback(fd, length);
    }
    return true;
}

bool SafeWrite::readAt(int fd, qint64 offset, char* data, qint64 length)
{
    qint64 got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd, data + got, size_t(std::min(length - got, safeWriteChunk)), off_t(offset + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        got += n;
    }
    return true;
}

void SafeWrite::startWriteback(int fd, qint64 length)
{
    if (length > 0) {
        (void)::sync_file_range(fd, 0, off_t(length), SYNC_FILE_RANGE_WRITE);
    }
}

bool SafeWrite::syncFile(const QString& path, int* error)
{
    const int fd = ::open(safeWriteNative(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    return syncAndClose(fd, error);
}

qsizetype SafeWrite::syncFiles(const QStringList& paths, int* error)
{
    // Each file's errno value once it is done, 0 when it was forced.
    std::vector<int> codes(std::size_t(paths.size()), 0);
    std::atomic<qsizetype> next = 0;
    const auto forceSome = [&paths, &codes, &next] {
        for (qsizetype i = next++; i < paths.size(); i = next++) {
            int code = 0;
            if (!syncFile(paths.at(i), &code)) {
                codes[std::size_t(i)] = code != 0 ? code : EIO;
            }
        }
    };
    {
        std::vector<std::jthread> helpers; // joined before the codes are read
        for (qsizetype i = 1; i < std::min(paths.size(), safeSyncAtOnce); ++i) {
            try {
                helpers.emplace_back(forceSome);
            } catch (const std::system_error&) {
                break; // the threads already started and this one do the rest
            }
        }
        forceSome();
    }
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (codes[std::size_t(i)] != 0) {
            *error = codes[std::size_t(i)];
            return i;
        }
    }
    return paths.size();
}

bool SafeWrite::replace(const QString& from, const QString& to, int* error)
{
    if (!replaceUnsynced(from, to, error)) {
        return false;
    }
    int ignored = 0;
    syncFolder(QFileInfo(to).absolutePath(), &ignored);
    return true;
}

bool SafeWrite::replaceUnsynced(const QString& from, const QString& to, int* error)
{
    if (::rename(safeWriteNative(from).constData(), safeWriteNative(to).constData()) != 0) {
        *error = errno;
        return false;
    }
    releaseTemp(from);
    return true;
}

bool SafeWrite::syncFolder(const QString& folder, int* error)
{
    const int fd = ::open(safeWriteNative(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    if (!synced) {
        *error = errno;
    }
    ::close(fd);
    return synced;
}

bool SafeWrite::isBusyOrReadOnly(int error)
{
    return error == EACCES || error == EPERM || error == EROFS || error == EBUSY || error == ETXTBSY;
}

QString SafeWrite::errorText(int error)
{
    return qt_error_string(error);
}

bool SafeWrite::openRegularFile(const QString& path, QFile* file)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st
    {
    };
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        !file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

SafeWrite::Outcome SafeWrite::checkRegularFile(const QString& path)
{
    struct stat st
    {
    };
    if (path.isEmpty() || ::stat(safeWriteNative(path).constData(), &st) != 0) {
        const int error = path.isEmpty() ? ENOENT : errno;
        return {error == ENOENT || error == ENOTDIR ? Refusal::missing : Refusal::failed, error};
    }
    if (!S_ISREG(st.st_mode)) {
        return {Refusal::notRegular, 0};
    }
    return {};
}

SafeWrite::Outcome SafeWrite::readFile(const QString& path, qint64 limit, QByteArray* bytes)
{
    bytes->clear();
    // Looked at before it is opened: opening a device can already act on it.
    Outcome outcome = checkRegularFile(path);
    if (!outcome.ok()) {
        return outcome;
    }
    // Opened without waiting (a pipe put there since) and looked at again.
    const int fd = ::open(safeWriteNative(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return {errno == ENOENT ? Refusal::missing : Refusal::failed, errno};
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0) {
        outcome = {Refusal::failed, errno};
    } else if (!S_ISREG(st.st_mode)) {
        outcome = {Refusal::notRegular, 0};
    } else if (qint64(st.st_size) > limit) {
        outcome = {Refusal::tooLarge, 0};
    }
    if (!outcome.ok()) {
        ::close(fd);
        return outcome;
    }
    // The reported size only sizes the first buffer: the file may have grown
    // or shrunk since, so reading goes on to its end or one byte past limit.
    QByteArray data;
    qint64 got = 0;
    const qint64 most = limit < std::numeric_limits<qint64>::max() ? limit + 1 : limit;
    try {
        data.resize(qsizetype(std::min<qint64>(std::max<qint64>(st.st_size, 0) + 1, most)));
        for (;;) {
            if (got == data.size()) {
                if (got >= most) {
                    break;
                }
                data.resize(qsizetype(std::min<qint64>(got + safeReadPiece, most)));
            }
            const ssize_t n = ::read(fd, data.data() + got, size_t(std::min<qint64>(data.size() - got, safeWriteChunk)));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                outcome = {Refusal::failed, errno};
                break;
            }
            if (n == 0) {
                break;
            }
            got += n;
        }
    } catch (const std::bad_alloc&) {
        outcome = {Refusal::failed, ENOMEM};
    }
    ::close(fd);
    if (outcome.ok() && got > limit) {
        outcome = {Refusal::tooLarge, 0};
    }
    if (outcome.ok()) {
        data.truncate(qsizetype(got));
        *bytes = std::move(data);
    }
    return outcome;
}

QByteArray SafeWrite::readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || bytes.size() != file.size()) {
        return {};
    }
    return bytes;
}

QString SafeWrite::cutToNameBytes(QString text, qsizetype bytes)
{
    bytes = std::max<qsizetype>(bytes, 0);
    const auto chopCharacter = [&text] {
        const qsizetype n = text.size();
        text.chop(n >= 2 && text.at(n - 1).isLowSurrogate() && text.at(n - 2).isHighSurrogate() ? 2 : 1);
    };
    // Every UTF-16 unit takes at least one byte: what lies past bytes units
    // goes at once, so that a long text is not encoded again for each letter.
    if (text.size() > bytes) {
        text.truncate(bytes + 1);
        chopCharacter();
    }
    while (!text.isEmpty() && QFile::encodeName(text).size() > bytes) {
        chopCharacter();
    }
    return text;
}

QString SafeWrite::tempFileFor(const QString& target)
{
    const QFileInfo info(target);
    const QString digits =
        QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    // The temporary name and its longest side file (".qpdf") add 29 bytes to
    // the base name: a long name, or a shorter one in a script that takes
    // several bytes a letter, is cut at a whole character so that every file
    // that can be named can also be replaced.
    const QString base = cutToNameBytes(
        info.completeBaseName(),
        maxNameBytes - QFile::encodeName(QStringLiteral(".~.quorvale-%1.tmp.qpdf").arg(digits)).size());
    const QString name = QStringLiteral(".~%1.quorvale-%2.tmp").arg(base, digits);
    return QDir(info.absolutePath()).filePath(name);
}

QString SafeWrite::withExtension(const QString& path, const QString& extension)
{
    const QFileInfo info(path);
    struct stat st
    {
    };
    if (path.isEmpty() || extension.isEmpty() || path.endsWith(QLatin1Char('/')) || info.fileName().isEmpty() ||
        !info.suffix().isEmpty() || ::lstat(safeWriteNative(path).constData(), &st) == 0) {
        return path;
    }
    return path + QLatin1Char('.') + extension;
}

SafeWrite::Outcome SafeWrite::prepareTarget(const QString& path, QString* target)
{
    // A name that can only be a folder is refused by its form: made into an
    // absolute path it would lose the "/" and name a hidden file inside.
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')) || QFileInfo(path).fileName().isEmpty()) {
        return {Refusal::notRegular, 0};
    }
    int error = 0;
    if (!resolveTarget(path, target, &error)) {
        return {error == ENOENT ? Refusal::missing : Refusal::failed, error};
    }
    if (isSpecialFile(*target)) {
        return {Refusal::notRegular, 0};
    }
    if (!mayReplace(*target, &error)) {
        return {Refusal::readOnly, error};
    }
    return {};
}

QString SafeWrite::targetRefusedText(const Outcome& outcome, const QString& path)
{
    switch (outcome.refusal) {
    case Refusal::none:
    case Refusal::tooLarge:
        return {};
    case Refusal::notRegular:
        return QStringLiteral("%1 isn't a regular file, so Quorvale won't replace it.").arg(shownName(path));
    case Refusal::readOnly:
        return replaceFailedText(path, outcome.error);
    case Refusal::missing:
    case Refusal::failed:
        break;
    }
    return writeFailedText(path, outcome.error);
}

QString SafeWrite::writeFailedText(const QString& path, int error)
{
    return QStringLiteral("Couldn't write in %1 (%2).")
        .arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath()), errorText(error));
}

QString SafeWrite::replaceFailedText(const QString& target, int error)
{
    const QString name = SafeWrite::shownName(target);
    return isBusyOrReadOnly(error) ? QStringLiteral("Another program is using %1, or it is read-only.").arg(name)
                                   : QStringLiteral("Linux could not replace %1 (error %2: %3).")
                                         .arg(name)
                                         .arg(error)
                                         .arg(errorText(error));
}

SafeWrite::Outcome SafeWrite::beginReplacement(const QString& path, QString* target, QString* temp, int* fd)
{
    *fd = -1;
    const Outcome prepared = prepareTarget(path, target);
    if (!prepared.ok()) {
        return prepared;
    }
    // What a killed save left in this folder goes first.
    removeAbandonedTemps(QFileInfo(*target).absolutePath());
    *temp = tempFileFor(*target);
    int error = 0;
    *fd = createExclusive(*temp, attributesForReplacing(*target), &error);
    if (*fd < 0) {
        return {Refusal::failed, error};
    }
    return {};
}

SafeWrite::Outcome SafeWrite::finishReplacement(const QString& temp, const QString& target, int fd)
{
    int error = 0;
    const bool synced = fd >= 0 ? syncAndClose(fd, &error) : syncFile(temp, &error);
    if (!synced || !replace(temp, target, &error)) {
        ::unlink(safeWriteNative(temp).constData());
        releaseTemp(temp);
        return {Refusal::failed, error};
    }
    return {};
}

void SafeWrite::discardReplacement(const QString& temp, int fd)
{
    if (fd >= 0) {
        ::close(fd);
    }
    if (!temp.isEmpty()) {
        ::unlink(safeWriteNative(temp).constData());
        releaseTemp(temp);
    }
}

SafeWrite::Outcome SafeWrite::writeWhole(const QString& path, const QByteArray& bytes)
{
    QString target;
    QString temp;
    int fd = -1;
    const Outcome begun = beginReplacement(path, &target, &temp, &fd);
    if (!begun.ok()) {
        return begun;
    }
    int error = 0;
    if (!writeAll(fd, bytes.constData(), bytes.size(), &error)) {
        discardReplacement(temp, fd);
        return {Refusal::failed, error};
    }
    return finishReplacement(temp, target, fd);
}
