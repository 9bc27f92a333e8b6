#include "program/AppData.h"

#include "program/App.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtGlobal>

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
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return;
    }
    out.write(kept);
}

} // namespace

QString AppData::tempFolder(QString* error)
{
    const QString path = QDir::tempPath() + QStringLiteral("/quorvale-%1").arg(::getuid());
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        if (error) {
            *error = QStringLiteral("Couldn't create the temporary folder %1.").arg(path);
        }
        return {};
    }
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 0077) != 0) {
        if (error) {
            *error = QStringLiteral("The temporary folder %1 is not a private folder of this user; "
                                    "remove it and try again.")
                         .arg(path);
        }
        return {};
    }
    return path;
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
    QDir().mkpath(path);
    return path;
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
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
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
