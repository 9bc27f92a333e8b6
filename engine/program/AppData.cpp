#include "program/AppData.h"

#include "program/App.h"

#include <QDateTime>
#include <QDirIterator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtGlobal>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex& logMutex()
{
    static std::mutex m;
    return m;
}

// Reads the whole file and rewrites it with only its tail; leaves the file as it
// was when either opening fails.
void cutLogToTail(const QString& path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        return;
    }
    const QByteArray kept = in.readAll().right(AppData::logKeptBytes);
    in.close();
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate, QFile::ReadOwner | QFile::WriteOwner)) {
        return;
    }
    out.write(kept);
}

// Takes group and other access off path when it is a real folder or file of
// this user (links and other users' entries stay untouched): its mode
// becomes mode. True when it is so afterwards or is nothing to tighten.
bool appDataTighten(const QByteArray& path, mode_t mode)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || st.st_uid != ::getuid() ||
        !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
        return true;
    }
    return (st.st_mode & 0777) == mode || ::chmod(path.constData(), mode) == 0;
}

// Whether path is a real folder (no link) of uid that nobody else may enter.
bool appDataIsPrivate(const QByteArray& path, uid_t uid)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 0077) == 0;
}

// Makes path a private folder of uid: created with mode 0700, or an existing
// real folder of uid tightened to 0700. False for anything else (a link, a
// file, someone else's folder).
bool appDataMakePrivate(const QString& path, uid_t uid)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid) {
        return false;
    }
    return (st.st_mode & 0077) == 0 || ::chmod(native.constData(), 0700) == 0;
}

// A private folder "quorvale-<uid>-XXXXXX" in base: the first one of this
// user left by an earlier run, else a new one of a name nobody can foresee.
// The same one for the whole process.
QString appDataOwnTempFolder(const QString& base, uid_t uid)
{
    static std::mutex mutex;
    static QString made;
    std::scoped_lock lock(mutex);
    if (!made.isEmpty() && made.startsWith(base + QLatin1Char('/')) && appDataIsPrivate(QFile::encodeName(made), uid)) {
        return made;
    }
    const QString prefix = QStringLiteral("quorvale-%1-").arg(uid);
    // Picked by name rather than by a name filter of the listing, which would
    // compile a regular expression at a start (matched in any case, as the
    // filter would).
    const QStringList earlier = QDir(base).entryList(QDir::Dirs | QDir::Hidden, QDir::Name);
    for (const QString& name : earlier) {
        if (name.startsWith(prefix, Qt::CaseInsensitive) &&
            appDataIsPrivate(QFile::encodeName(base + QLatin1Char('/') + name), uid)) {
            made = base + QLatin1Char('/') + name;
            return made;
        }
    }
    QByteArray pattern = QFile::encodeName(base + QLatin1Char('/') + prefix) + "XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        return {};
    }
    made = QFile::decodeName(pattern);
    return made;
}

} // namespace

QString AppData::tempFolder(QString* error)
{
    const uid_t uid = ::getuid();
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && appDataIsPrivate(QFile::encodeName(runtime), uid)) {
        const QString path = runtime + QStringLiteral("/quorvale");
        if (appDataMakePrivate(path, uid)) {
            return path;
        }
    }
    const QString cache = cacheHome() + QStringLiteral("/quorvale");
    if (QDir().mkpath(cacheHome()) && appDataMakePrivate(cache, uid)) {
        return cache;
    }
    // In the shared temp folder another user may have taken the name first:
    // then a private folder of a name nobody can foresee.
    // A temp folder that doesn't exist comes back empty: /tmp then.
    QString base = QDir::tempPath();
    if (!QDir::isAbsolutePath(base)) {
        base = QStringLiteral("/tmp");
    }
    const QString named = base + QStringLiteral("/quorvale-%1").arg(uid);
    if (appDataMakePrivate(named, uid)) {
        return named;
    }
    const QString own = appDataOwnTempFolder(base, uid);
    if (own.isEmpty() && error) {
        *error = QStringLiteral("Couldn't create a private temporary folder in %1.").arg(base);
    }
    return own;
}

QString AppData::cacheHome()
{
    const QString xdg = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) {
        return xdg;
    }
    return QDir::homePath() + QStringLiteral("/.cache");
}

QString AppData::dataFolder()
{
    if (App::testMode()) {
        const QString temp = tempFolder();
        return temp.isEmpty() ? QString() : temp + QStringLiteral("/quorvale-test-logs");
    }
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    const QString base = local.isEmpty() ? AppData::dataHome() : local;
    return base + QStringLiteral("/Quorvale");
}

QString AppData::subfolder(const QString& name)
{
    QString path;
    if (QDir::isAbsolutePath(name)) {
        path = name;
    } else {
        const QString base = dataFolder();
        if (base.isEmpty()) {
            return {};
        }
        path = base + QLatin1Char('/') + name;
    }
    makePrivatePath(path);
    return path;
}

bool AppData::makePrivatePath(const QString& path)
{
    if (!QDir().mkpath(path)) {
        return false;
    }
    // The data folder and every folder from it down to path are the
    // program's own; above it the user's folders stay as they are.
    const QString base = dataFolder();
    QString at = QDir::cleanPath(path);
    const bool inside = !base.isEmpty() && (at == base || at.startsWith(base + QLatin1Char('/')));
    bool ok = true;
    for (;;) {
        ok = appDataTighten(QFile::encodeName(at), 0700) && ok;
        if (!inside || at == base || at.size() <= base.size()) {
            break;
        }
        at = QFileInfo(at).path();
    }
    return ok;
}

void AppData::tightenFolders(const QString& settingsFile)
{
    const QString base = dataFolder();
    if (!base.isEmpty() && QFileInfo(base).isDir() && !QFileInfo(base).isSymLink()) {
        appDataTighten(QFile::encodeName(base), 0700);
        QDirIterator entries(base, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const QString path = entries.next();
            struct stat st {};
            const QByteArray native = QFile::encodeName(path);
            if (::lstat(native.constData(), &st) == 0 && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
                appDataTighten(native, S_ISDIR(st.st_mode) ? 0700 : 0600);
            }
        }
    }
    if (!settingsFile.isEmpty()) {
        // Made now, so that the file written later is never open to others.
        QDir().mkpath(QFileInfo(settingsFile).path());
        appDataTighten(QFile::encodeName(QFileInfo(settingsFile).path()), 0700);
        appDataTighten(QFile::encodeName(settingsFile), 0600);
    }
}

void AppData::appendLog(const QString& fileName, const QString& text)
{
    const QString folder = subfolder(QStringLiteral("logs"));
    if (folder.isEmpty()) {
        return;
    }
    const QString path = folder + QLatin1Char('/') + fileName;

    QString line = QDateTime::currentDateTime().toString(Qt::ISODate) + QLatin1Char(' ') + text;
    line.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    line += QStringLiteral("\r\n");
    const QByteArray bytes = line.toUtf8();

    std::scoped_lock lock(logMutex());
    if (QFileInfo(path).size() > logCapBytes) {
        cutLogToTail(path);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, QFile::ReadOwner | QFile::WriteOwner)) {
        return;
    }
    file.write(bytes);
}

QString AppData::dataHome()
{
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) {
        return xdg;
    }
    return QDir::homePath() + QStringLiteral("/.local/share");
}
