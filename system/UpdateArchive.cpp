// Unpacking update archives with minizip.

#include "UpdateArchive.h"

#include "save/SafeWrite.h"

#include <QFile>

#include <unzip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace {

struct UnzipClose
{
    void operator()(void* handle) const { unzClose(handle); }
};
using UnzipHandle = std::unique_ptr<void, UnzipClose>;

struct ArchiveEntry
{
    QByteArray name; // slashes only, never absolute, no ".." part
    bool folder = false;
    bool encrypted = false;
    bool link = false;
    quint64 size = 0; // as the archive declares it
};

// The current entry of the archive; false when the archive is damaged.
bool archiveCurrentEntry(unzFile zip, ArchiveEntry* entry)
{
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        return false;
    }
    QByteArray name(qsizetype(info.size_filename) + 1, '\0');
    if (unzGetCurrentFileInfo64(zip, &info, name.data(), uLong(name.size()), nullptr, 0, nullptr, 0) != UNZ_OK) {
        return false;
    }
    name.truncate(qsizetype(info.size_filename));
    // Archives made on Windows separate with backslashes.
    name.replace('\\', '/');
    entry->name = name;
    entry->folder = name.endsWith('/');
    entry->encrypted = (info.flag & 1) != 0;
    // Made on a Unix system: the upper half of the external attributes is the
    // file mode.
    const bool unixMode = (info.version >> 8) == 3;
    entry->link = unixMode && S_ISLNK(mode_t(info.external_fa >> 16));
    entry->size = info.uncompressed_size;
    return true;
}

// Whether the entry stays inside the folder it is unpacked into.
bool archiveSafeName(const QByteArray& name)
{
    if (name.isEmpty() || name.startsWith('/') || name.contains('\0')) {
        return false;
    }
    const QList<QByteArray> parts = name.split('/');
    for (const QByteArray& part : parts) {
        if (part == "..") {
            return false;
        }
    }
    return true;
}

// Creates the folders of path below root (the last part is a file name unless
// path ends in a slash). Only real folders are walked into.
bool archiveMakeFolders(const QByteArray& root, const QByteArray& path)
{
    const QList<QByteArray> parts = path.split('/');
    QByteArray at = root;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        if (parts.at(i).isEmpty() || parts.at(i) == ".") {
            continue;
        }
        at += '/' + parts.at(i);
        if (::mkdir(at.constData(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        struct stat st {};
        if (::lstat(at.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            return false;
        }
    }
    return true;
}

bool archiveStopped(const std::atomic<bool>* stop)
{
    return stop && stop->load();
}

// Writes the current entry into a new file; adds its bytes to *total.
bool archiveUnpackFile(unzFile zip, const QByteArray& path, qint64 limit, qint64* total,
                       const std::atomic<bool>* stop)
{
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        return false;
    }
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    int writeError = 0;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    while (ok) {
        const int got = unzReadCurrentFile(zip, buffer.data(), unsigned(buffer.size()));
        if (got == 0) {
            break;
        }
        *total += got;
        ok = got > 0 && *total <= limit && !archiveStopped(stop) &&
             SafeWrite::writeAll(fd, buffer.constData(), got, &writeError);
    }
    if (fd >= 0 && ::close(fd) != 0) {
        ok = false;
    }
    // Reports a CRC mismatch once the whole entry was read.
    if (unzCloseCurrentFile(zip) != UNZ_OK) {
        ok = false;
    }
    return ok;
}

// Walks every entry; visit returns false to stop the walk with false.
template <typename Visit>
bool archiveEachEntry(unzFile zip, Visit visit)
{
    for (int at = unzGoToFirstFile(zip); at != UNZ_END_OF_LIST_OF_FILE; at = unzGoToNextFile(zip)) {
        ArchiveEntry entry;
        if (at != UNZ_OK || !archiveCurrentEntry(zip, &entry) || !visit(entry)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool UpdateArchive::extract(const QString& archive, const QString& folder, qint64 limit,
                            const std::atomic<bool>* stop)
{
    const QByteArray archivePath = QFile::encodeName(archive);
    UnzipHandle zip(unzOpen64(archivePath.constData()));
    if (!zip) {
        return false;
    }
    // First a look at every name, so that a refused archive writes nothing.
    quint64 declared = 0;
    const bool acceptable = archiveEachEntry(zip.get(), [&declared, limit](const ArchiveEntry& entry) {
        declared += entry.size;
        return archiveSafeName(entry.name) && !entry.link && !entry.encrypted && declared <= quint64(limit);
    });
    if (!acceptable) {
        return false;
    }

    const QByteArray root = QFile::encodeName(folder);
    qint64 total = 0;
    return archiveEachEntry(zip.get(), [&](const ArchiveEntry& entry) {
        if (archiveStopped(stop) || !archiveMakeFolders(root, entry.name)) {
            return false;
        }
        return entry.folder || archiveUnpackFile(zip.get(), root + '/' + entry.name, limit, &total, stop);
    });
}
