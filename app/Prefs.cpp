/*
 * Defines the program's settings, each a key with a default, and reads and writes them through
 * short-lived QSettings objects. Reads go through value(), which falls back on the key's default;
 * the setters all end in setValues(), which writes one batch and, on the GUI thread, can hand the
 * work to a wait function set beforehand. Both directions pass a Key's name through storedKey(),
 * so that they agree on how it is spelled in the file. The remaining functions tell whether the
 * settings file can be written and point the settings at an emptied folder for tests.
 */
#include "Prefs.h"

#include "program/AppData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

#include <utility>

namespace {

// How a write on the GUI thread waits; set once by the window, read on the
// GUI thread.
std::function<void(const std::function<void()>&)>& prefsWriteWait()
{
    // Made on first use, so it exists whenever a setter needs it, whatever order the program's
    // globals are set up in.
    static std::function<void(const std::function<void()>&)> wait;
    return wait;
}

// The comment author offered before the user names one: USERNAME as on other
// systems, then the usual Unix variable, then the account's login name.
QString prefsDefaultAuthor()
{
    // A variable that is set but empty counts as not set, and the next source is tried.
    for (const char* variable : {"USERNAME", "USER"}) {
        const QString name = qEnvironmentVariable(variable);
        if (!name.isEmpty()) {
            return name;
        }
    }
    // getpwuid returns null when the user has no account entry. The name lies in memory that a
    // later call may overwrite, so it is copied into a QString at once.
    if (const passwd* account = ::getpwuid(::getuid()); account && account->pw_name) {
        return QString::fromLocal8Bit(account->pw_name);
    }
    return {};
}

} // namespace

// Declaration order is the order of allKeys(); keep both in step.
namespace Prefs {

QString defaultAuthor()
{
    return prefsDefaultAuthor();
}

namespace general {
// The default is what value() returns while nothing is stored, with its type as given here. A
// stored value can come back from the file as text instead, so readers convert it with toBool(),
// toInt() and the like.
const Key theme{"general/theme", QStringLiteral("dark")};
const Key checkUpdates{"general/checkUpdates", true};
const Key lastUpdateCheck{"general/lastUpdateCheck", QString()};
const Key declinedUpdate{"general/declinedUpdate", QString()};
const Key acceptedTermsVersion{"general/acceptedTermsVersion", 0};
} // namespace general

namespace pageDisplay {
const Key defaultZoom{"pageDisplay/defaultZoom", QStringLiteral("automatic")};
const Key defaultLayout{"pageDisplay/defaultLayout", QStringLiteral("singleScrolling")};
const Key useLogicalPageNumbers{"pageDisplay/useLogicalPageNumbers", true};
} // namespace pageDisplay

namespace documents {
const Key reopenAtLastPage{"documents/reopenAtLastPage", true};
const Key maxRecent{"documents/maxRecent", 20};
} // namespace documents

namespace accessibility {
const Key fontPercent{"accessibility/fontPercent", 100};
const Key strongFocus{"accessibility/strongFocus", false};
} // namespace accessibility

namespace security {
const Key protectedView{"security/protectedView", QStringLiteral("internet")};
} // namespace security

namespace commenting {
// Worked out once, while the program's globals are set up, and then fixed. Prefs::defaultAuthor()
// looks the name up again on each call.
const Key author{"commenting/author", prefsDefaultAuthor()};
const Key customStamps{"commenting/customStamps", QStringList()};
} // namespace commenting

namespace forms {
const Key highlightFields{"forms/highlightFields", true};
const Key fillTextSize{"forms/fillTextSize", 11.0};
} // namespace forms

namespace signatures {
const Key timestamp{"signatures/timestamp", false};
const Key timestampServer{"signatures/timestampServer", QStringLiteral("sectigo")};
const Key timestampCustomUrl{"signatures/timestampCustomUrl", QString()};
const Key lastDigitalId{"signatures/lastDigitalId", QString()};
const Key trustedCertificates{"signatures/trustedCertificates", QStringList()};
const Key reason{"signatures/reason", QString()};
const Key location{"signatures/location", QString()};
const Key look{"signatures/look", QStringLiteral("name")};
const Key picture{"signatures/picture", QString()};
const Key validateOnOpen{"signatures/validateOnOpen", true};
} // namespace signatures

namespace readAloud {
const Key voice{"readAloud/voice", QString()};
const Key rate{"readAloud/rate", 0};
const Key volume{"readAloud/volume", 80};
} // namespace readAloud

// The first string of each pair is stored, the second shown. The preferences dialog selects the
// first entry for a stored value it doesn't find, so here that is "singlePage" and not the key's
// default, "singleScrolling".
const QList<std::pair<QString, QString>> layoutChoices{
    {QStringLiteral("singlePage"), QStringLiteral("Single page")},
    {QStringLiteral("singleScrolling"), QStringLiteral("Single page, scrolling")},
    {QStringLiteral("twoPages"), QStringLiteral("Two pages")},
    {QStringLiteral("twoScrolling"), QStringLiteral("Two pages, scrolling")},
};

// No "100": "actual" stands for 100 %.
const QList<std::pair<QString, QString>> zoomChoices{
    {QStringLiteral("automatic"), QStringLiteral("Automatic")},
    {QStringLiteral("fitPage"), QStringLiteral("Fit page")},
    {QStringLiteral("fitWidth"), QStringLiteral("Fit width")},
    {QStringLiteral("fitVisible"), QStringLiteral("Fit visible")},
    {QStringLiteral("fitHeight"), QStringLiteral("Fit height")},
    {QStringLiteral("actual"), QStringLiteral("Actual size")},
    {QStringLiteral("50"), QStringLiteral("50%")},
    {QStringLiteral("75"), QStringLiteral("75%")},
    {QStringLiteral("125"), QStringLiteral("125%")},
    {QStringLiteral("150"), QStringLiteral("150%")},
    {QStringLiteral("200"), QStringLiteral("200%")},
};

} // namespace Prefs

const QList<const Prefs::Key*>& Prefs::allKeys()
{
    // Holds the addresses of the keys above, which last as long as the program. A key missing here
    // still works with value() and setValue(), but goes unseen by anything that walks this list.
    static const QList<const Key*> keys{
        &general::theme,
        &general::checkUpdates,
        &general::lastUpdateCheck,
        &general::declinedUpdate,
        &general::acceptedTermsVersion,
        &pageDisplay::defaultZoom,
        &pageDisplay::defaultLayout,
        &pageDisplay::useLogicalPageNumbers,
        &documents::reopenAtLastPage,
        &documents::maxRecent,
        &accessibility::fontPercent,
        &accessibility::strongFocus,
        &security::protectedView,
        &commenting::author,
        &commenting::customStamps,
        &forms::highlightFields,
        &forms::fillTextSize,
        &signatures::timestamp,
        &signatures::timestampServer,
        &signatures::timestampCustomUrl,
        &signatures::lastDigitalId,
        &signatures::trustedCertificates,
        &signatures::reason,
        &signatures::location,
        &signatures::look,
        &signatures::picture,
        &signatures::validateOnOpen,
        &readAloud::voice,
        &readAloud::rate,
        &readAloud::volume,
    };
    return keys;
}

// A fresh settings object per call: nothing is cached, so a value written
// anywhere is what the next read anywhere sees.
QVariant Prefs::value(const Key& key)
{
    // Finds its file by the application's organization and program names, so these have to be set
    // before the first read.
    const QSettings settings;
    return settings.value(storedKey(QString::fromLatin1(key.key)), key.defaultValue);
}

void Prefs::setValue(const Key& key, const QVariant& value)
{
    setValues({entry(key, value)});
}

void Prefs::setValue(const QString& key, const QVariant& value)
{
    // The key is used as given, without storedKey(). A name in the "general/" group has to be
    // passed through that function first to be found by value().
    setValues({{key, value}});
}

std::pair<QString, QVariant> Prefs::entry(const Key& key, const QVariant& value)
{
    return {storedKey(QString::fromLatin1(key.key)), value};
}

void Prefs::setValues(const Values& values)
{
    // Holds the caller's list by reference, so a wait function has to finish running this before
    // it returns.
    const auto write = [&values] {
        // The file is written and flushed to disk as the object goes.
        QSettings settings;
        for (const auto& [key, value] : values) {
            settings.setValue(key, value);
        }
    };
    const QCoreApplication* app = QCoreApplication::instance();
    // The wait function belongs to the GUI thread alone. Other threads, and calls made before the
    // application object exists, write directly, as does the GUI thread while no wait function is
    // set.
    if (app && QThread::currentThread() == app->thread()) {
        if (const auto& wait = prefsWriteWait()) {
            wait(write);
            return;
        }
    }
    write();
}

void Prefs::setWriteWait(std::function<void(const std::function<void()>&)> wait)
{
    // An empty function turns waiting off again, since setValues() tests for one before calling
    // it.
    prefsWriteWait() = std::move(wait);
}

QString Prefs::unkeptSentence()
{
    const QString file = QSettings().fileName();
    const QFileInfo info(file);
    // The file is written anew beside itself and moved over the old one: its
    // folder must take new files.
    const QString folder = info.absolutePath();
    // Asking has a side effect: the settings folder is created if it is missing. The folder needs
    // both write and search permission to take a new file, while the settings file itself is
    // tested only if it exists, so a first start in a writable folder gives no sentence.
    const bool writable = QDir().mkpath(folder) && ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0 &&
                          (!info.exists() || ::access(QFile::encodeName(file).constData(), W_OK) == 0);
    if (writable) {
        return {};
    }
    return QStringLiteral("Settings can't be kept: %1 can't be written, so your choices, the recent files and "
                          "the answer to the terms last only until Quorvale closes.")
        .arg(QDir::toNativeSeparators(file));
}

QString Prefs::storedKey(const QString& key)
{
    static const QString general = QStringLiteral("General");
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    // Qt's settings files keep the General section for keys without a group, and a group named
    // "general" in any case comes back from the file as "General". Writing it that way from the
    // start makes the lookup match after a restart. For "general/theme" the slash is at 7, the
    // length of "General", giving "General/theme"; "generalities/x" has it at 12 and stays as it
    // is.
    if (slash == general.size() && key.startsWith(general, Qt::CaseInsensitive)) {
        return general + key.mid(slash);
    }
    return key;
}

bool Prefs::useTestSettings(const QString& folder)
{
    const bool emptied = emptyTestSettings(folder);
    // Affects only settings objects made afterwards, which is enough because value() and
    // setValues() make a new one per call. The switch happens even when emptying failed, so the
    // result has to be checked.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    return emptied;
}

bool Prefs::emptyTestSettings(const QString& folder)
{
    // A link in place of the folder goes, not what it points to; inside the
    // folder removeRecursively deletes links themselves too.
    const QFileInfo info(folder);
    // The link test comes first because exists() follows links: one whose target is gone would
    // count as missing and be left in place. A folder that doesn't exist counts as emptied.
    const bool emptied =
        info.isSymLink() ? QFile::remove(folder) : !info.exists() || QDir(folder).removeRecursively();
    // Tried even after a failed removal; the result is true only if both steps worked.
    const bool created = QDir().mkpath(folder);
    return emptied && created;
}

QString Prefs::testSettingsFolder()
{
    const QString temp = AppData::tempFolder();
    // Without a temporary folder the result is empty rather than a path at the root of the file
    // system, so callers have to test for that before emptying or using it.
    return temp.isEmpty() ? QString() : temp + QStringLiteral("/quorvale-test-settings");
}
