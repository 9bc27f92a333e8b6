/*
 * Finds out from the desktop's own MIME lists whether a program opens a type of file, and which is
 * the default, before a file is handed to the desktop. One line reader, desktopEachListing, serves
 * each lookup in a list file; the callers differ in the sections they pass and in whether their
 * callback stops it. Folders are searched from the user's own to the system's. Nothing is cached,
 * so each call reads the files again. The opening functions answer an empty string for success,
 * else a sentence for the user.
 */
#include "DesktopHandlers.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

#include <algorithm>
#include <functional>

namespace {

// A MIME list larger than this is no list the desktop wrote.
constexpr qint64 desktopListMaxBytes = 1 << 20;
// The desktop entries of one folder read when it has no cache.
constexpr qsizetype desktopMaxEntries = 4000;

// $name split at colons, or fallback when it is unset or empty.
QStringList desktopFolders(const char* name, const QString& fallback)
{
    // An unset variable and an empty one both read as empty here, and empty parts are skipped:
    // "/a::/b" gives two folders.
    const QString value = qEnvironmentVariable(name);
    return (value.isEmpty() ? fallback : value).split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

QString desktopHomeFolder(const char* name, const QString& underHome)
{
    // Not split at colons, as this variable names a single folder.
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? QDir::homePath() + underHome : value;
}

} // namespace

QStringList DesktopHandlers::typesOf(const QString& path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    QStringList types{type.name()};
    // A list may name the type by an alias, so the aliases are looked up along with the main name.
    types.append(type.aliases());
    return types;
}

namespace {

// Calls found(type, programs) for each "type=a.desktop;b.desktop;" line of
// the sections of the list file, until it answers true; true then.
bool desktopEachListing(const QString& listFile, const QStringList& sections,
                        const std::function<bool(const QString&, const QStringList&)>& found)
{
    QFile file(listFile);
    const QFileInfo info(listFile);
    // A missing file or a folder counts as a list without entries. The size is checked before
    // opening, and the read below has the same bound in case the file grows in between.
    if (!info.isFile() || info.size() > desktopListMaxBytes || !file.open(QIODevice::ReadOnly)) {
        return false;
    }
    bool inSection = false;
    for (const QByteArray& raw : file.read(desktopListMaxBytes).split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // The whole trimmed line is compared, so callers pass section names with their
            // brackets.
            inSection = sections.contains(line);
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Above 0 leaves out lines without an equals sign and those with an empty key.
        // "text/plain=a.desktop;b.desktop;" gives text/plain with two programs, the last semicolon
        // adding no empty third.
        if (inSection && equals > 0 &&
            found(line.left(equals).trimmed(), line.mid(equals + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts))) {
            return true;
        }
    }
    return false;
}

// The configuration folders and the data folders, in the order the desktop
// reads them.
QStringList desktopConfigFolders()
{
    return QStringList{desktopHomeFolder("XDG_CONFIG_HOME", QStringLiteral("/.config"))} +
           desktopFolders("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
}

QStringList desktopDataFolders()
{
    return QStringList{desktopHomeFolder("XDG_DATA_HOME", QStringLiteral("/.local/share"))} +
           desktopFolders("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
}

} // namespace

bool DesktopHandlers::listsAny(const QString& listFile, const QStringList& sections, const QStringList& types)
{
    // "type=a.desktop;b.desktop;": at least one program named.
    return desktopEachListing(listFile, sections, [&types](const QString& type, const QStringList& programs) {
        return types.contains(type) && !programs.isEmpty();
    });
}

QStringList DesktopHandlers::listedFor(const QString& listFile, const QString& section, const QString& type)
{
    QStringList listed;
    desktopEachListing(listFile, {section}, [&type, &listed](const QString& key, const QStringList& programs) {
        if (key == type) {
            listed += programs;
        }
        // False keeps the reading going, so that a type listed on several lines gets the programs
        // of all of them, in file order.
        return false;
    });
    return listed;
}

QString DesktopHandlers::defaultProgramFor(const QString& type)
{
    QStringList names;
    // With "X:GNOME" the names tried are x-mimeapps.list, gnome-mimeapps.list and then the plain
    // mimeapps.list, so a list for the current desktop goes before the general one.
    for (const QString& desktop : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'),
                                                                                   Qt::SkipEmptyParts)) {
        names.append(desktop.toLower() + QStringLiteral("-mimeapps.list"));
    }
    names.append(QStringLiteral("mimeapps.list"));
    QStringList folders = desktopConfigFolders();
    const QStringList dataFolders = desktopDataFolders();
    for (const QString& folder : dataFolders) {
        folders.append(folder + QStringLiteral("/applications"));
    }
    const auto installed = [&dataFolders](const QString& entry) {
        // An entry must be a bare file name; one with a slash could point outside the applications
        // folders.
        return !entry.contains(QLatin1Char('/')) &&
               std::any_of(dataFolders.begin(), dataFolders.end(), [&entry](const QString& folder) {
                   return QFileInfo(folder + QStringLiteral("/applications/") + entry).isFile();
               });
    };
    // The folder is the outer loop: any list in an earlier folder wins over every list in a later
    // one. Entries that aren't installed are passed over, so a leftover default of a removed
    // program doesn't hide the next choice.
    for (const QString& folder : std::as_const(folders)) {
        for (const QString& name : std::as_const(names)) {
            const QStringList listed =
                listedFor(folder + QLatin1Char('/') + name, QStringLiteral("[Default Applications]"), type);
            for (const QString& entry : listed) {
                if (installed(entry)) {
                    return entry;
                }
            }
        }
    }
    return {};
}

bool DesktopHandlers::entriesList(const QString& applications, const QStringList& types)
{
    // Without a cache the entries themselves say what they open
    // ("MimeType=a;b;" in their [Desktop Entry] group), a bounded number of them.
    const QFileInfoList entries = QDir(applications).entryInfoList({QStringLiteral("*.desktop")}, QDir::Files);
    const qsizetype count = std::min<qsizetype>(entries.size(), desktopMaxEntries);
    for (qsizetype i = 0; i < count; ++i) {
        QFile file(entries.at(i).filePath());
        // An oversized or unreadable entry is skipped alone and the others are still read.
        if (entries.at(i).size() > desktopListMaxBytes || !file.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray& raw : file.read(desktopListMaxBytes).split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (!line.startsWith(QLatin1String("MimeType="))) {
                continue;
            }
            // 9 is the length of "MimeType=".
            const QStringList listed = line.mid(9).split(QLatin1Char(';'), Qt::SkipEmptyParts);
            const auto isListed = [&listed](const QString& type) { return listed.contains(type); };
            if (std::any_of(types.begin(), types.end(), isListed)) {
                return true;
            }
        }
    }
    return false;
}

bool DesktopHandlers::hasProgramFor(const QString& path)
{
    return hasProgramForTypes(typesOf(path));
}

bool DesktopHandlers::hasProgramForTypes(const QStringList& types)
{
    const QStringList associations{QStringLiteral("[Default Applications]"),
                                   QStringLiteral("[Added Associations]")};
    // These lists are small and hold the user's choices, so they are tried before the data
    // folders, where many entries may have to be read.
    for (const QString& folder : desktopConfigFolders()) {
        if (listsAny(folder + QStringLiteral("/mimeapps.list"), associations, types)) {
            return true;
        }
    }
    for (const QString& folder : desktopDataFolders()) {
        const QString applications = folder + QStringLiteral("/applications/");
        if (listsAny(applications + QStringLiteral("mimeapps.list"), associations, types)) {
            return true;
        }
        const QString cache = applications + QStringLiteral("mimeinfo.cache");
        // Where a cache file exists its answer stands for that folder, and the entries are not
        // read even if it lacks the type. The search then goes on to the next folder.
        if (QFileInfo(cache).isFile() ? listsAny(cache, {QStringLiteral("[MIME Cache]")}, types)
                                      : entriesList(applications, types)) {
            return true;
        }
    }
    return false;
}

QString DesktopHandlers::noProgramSentence(const QString& path)
{
    // "scan.PDF" is reported as .pdf; a name without a suffix gets the general sentence.
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix.isEmpty() ? QStringLiteral("No program on this system opens files of this type.")
                            : QStringLiteral("No program on this system opens .%1 files.").arg(suffix);
}

QString DesktopHandlers::openAddress(const QUrl& address)
{
    // The desktop's handler for the scheme; no shell sees the address.
    return QDesktopServices::openUrl(address)
               ? QString()
               : QStringLiteral("No web browser could be started on this system, so the page wasn't opened.");
}

QString DesktopHandlers::open(const QString& path)
{
    // The desktop is asked to open the file only when a program was found. A refusal by the
    // desktop gives the same sentence as finding none.
    if (!hasProgramFor(path) || !QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        return noProgramSentence(path);
    }
    return {};
}
