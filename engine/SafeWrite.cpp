/*
 * Writes files through raw descriptors so that new contents are complete and synced before a
 * caller relies on them. A new file passes through exclusive creation, a write loop and a sync; a
 * later rename can then put it in its target's place, which works only within one file system. Two
 * other routines change an existing file directly, so a failure there can leave it partly changed.
 * No state is kept between calls. Errors travel through the error pointer, which is written only
 * on failure and must not be null.
 */
#include "SafeWrite.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One write call never asks for more than this; large buffers go in pieces so
// that the count always fits the call's result type.
constexpr qint64 safeWriteChunk = qint64(1) << 30;

QByteArray safeWriteNative(const QString& path)
{
    return QFile::encodeName(path);
}

} // namespace

// stat follows symbolic links, so a link yields the bits of the file it points to. The mask drops
// the special bits: 04755 becomes 0755. A directory or other non-regular target gets 0600, like a
// missing one.
mode_t SafeWrite::modeForReplacing(const QString& target)
{
    struct stat st
    {
    };
    if (::stat(safeWriteNative(target).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        return st.st_mode & 0777;
    }
    return 0600;
}

int SafeWrite::createExclusive(const QString& path, mode_t mode, int* error)
{
    // The file starts as 0600 and is widened only through the descriptor, so no other user can
    // open it before its final bits are set.
    const int fd =
        ::open(safeWriteNative(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    // open() applies the umask; the replacement must carry the target's bits.
    if (mode != 0600 && ::fchmod(fd, mode) != 0) {
        *error = errno;
        ::close(fd);
        ::unlink(safeWriteNative(path).constData());
        return -1;
    }
    return fd;
}

bool SafeWrite::writeAll(int fd, const char* data, qint64 size, int* error)
{
    while (size > 0) {
        // A 2.5 GiB buffer asks for 1 GiB, 1 GiB and 0.5 GiB if each call writes all it is given;
        // a short write just moves data and size on by less.
        const ssize_t written = ::write(fd, data, size_t(std::min(size, safeWriteChunk)));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            *error = errno;
            return false;
        }
        // Without this exit a zero result would leave size unchanged and the loop would never end.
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
    // The first error wins: a close failure is reported only when fsync succeeded.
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

bool SafeWrite::writeNewFile(const QString& path, const QByteArray& bytes, mode_t mode, int* error)
{
    const int fd = createExclusive(path, mode, error);
    // Returning before the unlink matters: after EEXIST the name belongs to someone else's file.
    if (fd < 0) {
        return false;
    }
    const bool written = writeAll(fd, bytes.constData(), bytes.size(), error);
    // Runs even after a failed write, because this is what closes fd.
    const bool synced = syncAndClose(fd, error);
    if (!(written && synced)) {
        ::unlink(safeWriteNative(path).constData());
        return false;
    }
    return true;
}

bool SafeWrite::overwrite(const QString& path, const QByteArray& bytes, int* error)
{
    // O_TRUNC discards the old contents at open, before a byte is written. Without O_CREAT a
    // missing file is an error.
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
    // ftruncate does not move the offset, which is still 0 after open, so the seek is what makes
    // tail land after the kept bytes. With keep 1000 and a 200-byte tail, a 1500-byte file ends at
    // 1200 bytes.
    bool written = ::ftruncate(fd, off_t(keep)) == 0 && ::lseek(fd, off_t(keep), SEEK_SET) == off_t(keep);
    if (!written) {
        *error = errno;
    }
    written = written && writeAll(fd, tail.constData(), tail.size(), error);
    const bool synced = syncAndClose(fd, error);
    return written && synced;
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

bool SafeWrite::replace(const QString& from, const QString& to, int* error)
{
    if (::rename(safeWriteNative(from).constData(), safeWriteNative(to).constData()) != 0) {
        *error = errno;
        return false;
    }
    const QByteArray folder = safeWriteNative(QFileInfo(to).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return true;
}

bool SafeWrite::isBusyOrReadOnly(int error)
{
    return error == EACCES || error == EPERM || error == EROFS || error == EBUSY || error == ETXTBSY;
}

QString SafeWrite::errorText(int error)
{
    return qt_error_string(error);
}

QByteArray SafeWrite::readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QByteArray bytes = file.readAll();
    // The size check also rejects a file whose length no longer matches what was read.
    if (file.error() != QFileDevice::NoError || bytes.size() != file.size()) {
        return {};
    }
    return bytes;
}
