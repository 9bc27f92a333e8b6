#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <utility>

// The user's settings.
//
// Settings are QSettings objects made with the default constructor: the
// organisation and application names of the application object and the native
// format, which on Linux is INI files. Normal and test runs make them the same
// way; a test run only moves them into a private folder (useTestSettings).
// Thirty settings are declared once below as key records, so that each default
// is stated in one place; every reader of those goes through value. Other
// settings ("lastDir", "recent", "documents/lastPages" and the "identity/",
// "redact/" and "create/" groups) are read directly by their owners with the
// default at the call.
//
// Every write goes through setValues (or setValue): writing the file flushes
// it to disk, which takes a while when the disk is busy, so on the GUI thread
// the write runs beside the window (setWriteWait). It has ended when the call
// returns: a read made afterwards anywhere sees it.
//
// The INI files write a group named "general" (in any case) as "[%General]"
// and read it back as "General", so a key of that group is stored under
// storedKey's spelling; keys the files hold from before read back unchanged.
//
// Read on the GUI thread; written on the GUI thread or inside a run made beside
// the window for it.
namespace Prefs {

// One setting: its key ("group/name", Latin-1) and the value read when the
// store holds nothing under it. Records are constants built before main runs.
struct Key
{
    const char* key;
    QVariant defaultValue;
};

// The stored value, or the record's default when nothing is stored. The stored
// type is whatever its writer passed; the caller converts.
QVariant value(const Key& key);
void setValue(const Key& key, const QVariant& value);
// A setting without a key record, under key as given.
void setValue(const QString& key, const QVariant& value);

// Settings written together, each under its key as stored.
using Values = QList<std::pair<QString, QVariant>>;
// The record's value for setValues, under the record's stored key.
std::pair<QString, QVariant> entry(const Key& key, const QVariant& value);
// Writes values, in order, with one settings object: the file is written and
// flushed once. Called on the GUI thread, the write runs through the wait
// given to setWriteWait; elsewhere it runs at the call.
void setValues(const Values& values);
// How a write called on the GUI thread waits for its end: wait(write) runs
// write and returns once it has. The window sets one that runs it beside the
// window, which goes on answering meanwhile; until then writes run at the
// call (the render test and helper processes have no window).
void setWriteWait(std::function<void(const std::function<void()>&)> wait);

// Every record, in declaration order.
const QList<const Key*>& allKeys();

// The key under which the settings keep key: the same key, except that a
// first group "general" in any case is spelt "General", the one spelling of
// that group that reads back after a restart. value, setValue and the "set:"
// step of test runs store every key under it.
QString storedKey(const QString& key);

// Moves every settings object made afterwards into folder, which is emptied
// first so that the run starts from the defaults. Called by the program entry
// of a test run before anything reads a setting. False when the folder could
// not be emptied or created (the settings then still go there).
bool useTestSettings(const QString& folder);

// Empties folder and makes it again, as useTestSettings does, without moving
// the settings into it: for a test run that reads no setting at all. False
// when the folder could not be emptied or created.
bool emptyTestSettings(const QString& folder);

// "quorvale-test-settings" inside the private temp folder; empty when that
// folder was refused.
QString testSettingsFolder();

// The user's name from the environment as it is now: USERNAME, else USER,
// else the account's login name. The author of new comments when
// "commenting/author" is empty.
QString defaultAuthor();

// (key, label) pairs offered by the preferences dialog; the keys are the values
// of pageDisplay/defaultLayout and pageDisplay/defaultZoom.
extern const QList<std::pair<QString, QString>> layoutChoices;
extern const QList<std::pair<QString, QString>> zoomChoices;

// The key records, one namespace per settings group.
namespace general {
extern const Key theme;                // "dark", "light" or "system"
extern const Key checkUpdates;         // bool
extern const Key lastUpdateCheck;      // UTC, ISO 8601
extern const Key declinedUpdate;       // "version|UTC time"
extern const Key acceptedTermsVersion; // int
} // namespace general

namespace pageDisplay {
extern const Key defaultZoom;           // a key of zoomChoices
extern const Key defaultLayout;         // a key of layoutChoices
extern const Key useLogicalPageNumbers; // bool
} // namespace pageDisplay

namespace documents {
extern const Key reopenAtLastPage; // bool
extern const Key maxRecent;        // int
} // namespace documents

namespace accessibility {
extern const Key fontPercent; // int: 100, 125 or 150
extern const Key strongFocus; // bool
} // namespace accessibility

// Empty when the settings file can be written (it, or its folder, made if
// need be); else the sentence that names it: settings, the recent list and
// answers given then last only as long as this run.
QString unkeptSentence();

namespace security {
extern const Key protectedView; // "internet" or "off"
} // namespace security

namespace commenting {
extern const Key author;       // USERNAME, else USER, else the login name, at start
extern const Key customStamps; // string list
} // namespace commenting

namespace forms {
extern const Key highlightFields; // bool
extern const Key fillTextSize;    // double, points
} // namespace forms

namespace signatures {
extern const Key timestamp;           // bool
extern const Key timestampServer;     // "sectigo", "digicert" or "custom"
extern const Key timestampCustomUrl;  // string
extern const Key lastDigitalId;       // string
extern const Key trustedCertificates; // string list
extern const Key reason;              // string
extern const Key location;            // string
extern const Key look;                // "name", "signature", "picture" or "none"
extern const Key picture;             // file path
extern const Key validateOnOpen;      // bool
} // namespace signatures

namespace readAloud {
extern const Key voice;  // empty: the system's default voice
extern const Key rate;   // -10 .. 10
extern const Key volume; // percent
} // namespace readAloud

} // namespace Prefs
