/*
 * Compares fstat results to tell whether the open file was altered since its identity was taken,
 * and hands out its bytes only while it was not.
 */
#include "FileReader.h"

#include "save/SafeWrite.h"

#include <sys/stat.h>

bool FileReader::rememberIdentity()
{
    struct stat about{};
    if (!file.isOpen() || ::fstat(file.handle(), &about) != 0) {
        return false;
    }
    device = quint64(about.st_dev);
    inode = quint64(about.st_ino);
    size = qint64(about.st_size);
    modifiedNs = qint64(about.st_mtim.tv_sec) * 1000000000LL + about.st_mtim.tv_nsec;
    changed = false;
    return true;
}

// Asks the open descriptor, not the path, so another file renamed over the path is no change.
// Before rememberIdentity first succeeds, size is -1, which matches no file, so this fails.
bool FileReader::stillAsOpened()
{
    if (changed) {
        return false;
    }
    struct stat about{};
    changed = !file.isOpen() || ::fstat(file.handle(), &about) != 0 || quint64(about.st_dev) != device ||
              quint64(about.st_ino) != inode || qint64(about.st_size) != size ||
              qint64(about.st_mtim.tv_sec) * 1000000000LL + about.st_mtim.tv_nsec != modifiedNs;
    return !changed;
}

QByteArray FileReader::wholeFile(qint64 limit)
{
    const qint64 length = qint64(access.m_FileLen);
    // A length equal to limit still passes; a zero length gives the same empty result as a
    // failure.
    if (!file.isOpen() || !stillAsOpened() || length <= 0 || length > limit) {
        return {};
    }
    QByteArray bytes(qsizetype(length), Qt::Uninitialized);
    return SafeWrite::readAt(file.handle(), 0, bytes.data(), length) ? bytes : QByteArray();
}
