// SafeWrite: the temporary files of replacements, held while their writer lives, removed once it is gone.
#include "save/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary files this process made and may still rename, by path, each
// with a descriptor that holds a shared lock on it for as long as it is
// there: a cleaner in any process takes an exclusive lock first, so it never
// removes a file whose writer is alive, whatever the writer did with its own
// descriptor. Files that went without a word are looked for once the set
// has grown to twice what the last look left (at every hold while it left
// none): a set of hundreds of files made one after another (a split) costs
// each hold a constant share of the looks instead of a look at every file
// held before it, and a file that went is let go by the time the set holds
// twice as many files as are still there.
struct SafeWriteHeldTemps
{
    std::mutex mutex;
    QHash<QString, int> held;
    qsizetype lookAt = 0; // look again once held has this many files
};

SafeWriteHeldTemps& safeWriteHeldTemps()
{
    static SafeWriteHeldTemps temps;
    return temps;
}

bool safeWriteSameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the file held at fd is still the one at path (not removed, not
// renamed away).
bool safeWriteStillThere(const QString& path, int fd)
{
    struct stat open
    {
    };
    struct stat named
    {
    };
    return ::fstat(fd, &open) == 0 && open.st_nlink > 0 &&
           ::lstat(QFile::encodeName(path).constData(), &named) == 0 && safeWriteSameFile(open, named);
}

} // namespace

bool SafeWrite::isTempFileName(const QString& name)
{
    static const QRegularExpression tempName(QStringLiteral(R"(^\.~.*\.quorvale-[0-9a-f]{8}\.tmp(\.qpdf)?$)"),
                                             QRegularExpression::DotMatchesEverythingOption);
    return tempName.match(name).hasMatch();
}

bool SafeWrite::holdTemp(const QString& path, int fd, int* error)
{
    if (!isTempFileName(QFileInfo(path).fileName())) {
        return true;
    }
    // A cleaner that found the new file before it was locked has it now, or
    // has removed it: the writer then fails rather than write into nothing.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0 || !safeWriteStillThere(path, fd)) {
        *error = EAGAIN;
        return false;
    }
    const int lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (lock < 0) {
        *error = errno;
        return false;
    }
    SafeWriteHeldTemps& temps = safeWriteHeldTemps();
    const std::scoped_lock guard(temps.mutex);
    // Files that went without a word (removed or renamed by a routine that
    // does not say so) are let go here.
    if (temps.held.size() >= temps.lookAt) {
        for (auto it = temps.held.begin(); it != temps.held.end();) {
            if (!safeWriteStillThere(it.key(), it.value())) {
                ::close(it.value());
                it = temps.held.erase(it);
            } else {
                ++it;
            }
        }
        temps.lookAt = 2 * temps.held.size();
    }
    if (const auto old = temps.held.constFind(path); old != temps.held.cend()) {
        ::close(old.value());
    }
    temps.held.insert(path, lock);
    return true;
}

void SafeWrite::releaseTemp(const QString& path)
{
    SafeWriteHeldTemps& temps = safeWriteHeldTemps();
    const std::scoped_lock guard(temps.mutex);
    if (const auto it = temps.held.constFind(path); it != temps.held.cend()) {
        ::close(it.value());
        temps.held.erase(it);
        temps.lookAt = std::min(temps.lookAt, 2 * temps.held.size());
    }
}

int SafeWrite::removeAbandonedTemps(const QString& folder)
{
    if (folder.isEmpty()) {
        return 0;
    }
    const QStringList names =
        QDir(folder).entryList({QStringLiteral(".~*")}, QDir::Files | QDir::Hidden | QDir::System);
    int removed = 0;
    for (const QString& name : names) {
        if (!isTempFileName(name)) {
            continue;
        }
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
        struct stat named
        {
        };
        // Only a plain file of this user's: never a link, nor another's file.
        if (::lstat(path.constData(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_uid != ::geteuid()) {
            continue;
        }
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat open
        {
        };
        struct stat again
        {
        };
        // A writer that lives holds its file locked; the name is looked at
        // again under the lock, so that only the file tried is removed.
        if (::fstat(fd, &open) == 0 && safeWriteSameFile(open, named) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::lstat(path.constData(), &again) == 0 && safeWriteSameFile(open, again) &&
            ::unlink(path.constData()) == 0) {
            ++removed;
        }
        ::close(fd);
    }
    return removed;
}
