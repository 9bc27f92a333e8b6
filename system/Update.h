#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>

// The signed update feed of the program: where it is, the two feed files and
// their check, and which release counts as newer. The checker that drives
// these (Update::Checker) has its own file pair.
//
// The feed is a folder holding "manifest.json" (the release list),
// "manifest.sig" (a detached Ed25519 signature over the 17-byte context line
// followed by the list's bytes exactly as fetched) and the archive the list
// names. Nothing here keeps state except the override of setFeedOverride.
namespace Update {

// One release taken from a verified release list. A default-constructed one
// (empty version) stands for "nothing published".
struct Release
{
    QString version;   // as listed, one leading "v" or "V" removed
    QString title;     // may be empty
    QString notes;     // may be empty
    QString file;      // the archive's plain file name inside the feed folder
    qint64 size = 0;   // the archive's exact size, 1 to maxReleaseBytes
    QByteArray sha256; // 64 lower-case characters as listed; compared, never trusted as hex
};

// Feed files are read whole, up to this many bytes.
inline constexpr qint64 maxFeedFileBytes = 1048576;
// The largest archive a release list may name.
inline constexpr qint64 maxReleaseBytes = 1073741824;

// The line that precedes the release list in the signed message; the release
// tool that signs the feed prepends the same 17 bytes.
inline constexpr char signedContextLine[] = "quorvale-release\n";

// The running program's version, which releases are compared with.
QString runningVersion();

// The override address when one is set and valid, else the built-in feed
// folder. Always ends in a slash: feed files resolve against it.
QUrl feedUrl();

// Replaces, for the rest of the process, the address of the update feed and
// a further key that checks it (Base64 text, trusted besides the built-in
// one). Called only by the program entry, in test mode, before the main
// window exists; GUI thread.
void setFeedOverride(const QUrl& feed, const QByteArray& key);

// The operating system's name as user-visible texts give it: "Linux".
QString platformName();

// "Quorvale/<version> (<platform>)", sent with every feed request.
QByteArray userAgent();

// The public keys a release list may be signed with, raw 32 bytes each: the
// built-in key first (the setting "update/publicKey", whose default is the
// key of the release process), then the test override key when one is set.
QList<QByteArray> trustedKeys();

// Checks the signature file against the list under any of keys, then the
// list's content, and fills *release on success. On failure sets *error to one
// of: "the update is not signed by a trusted key", "the signed update list is
// not for Quorvale", "the signed update list names no version", "the signed
// update list names no installer". The signature is always checked before any
// of the list's content is read. Either out pointer may be null.
bool verifyManifest(const QByteArray& manifest, const QByteArray& signatureFile, const QList<QByteArray>& keys,
                    Release* release, QString* error);

// Plain Ed25519 (no context, no pre-hash). False for a key that is not 32
// bytes, a signature that is not 64 bytes or whose last byte has any of its
// three high bits set, a key that is no curve point, or a signature that does
// not verify, and when the crypto module that checks it can't be loaded
// (the reason goes to "update.log").
bool ed25519Verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature);

// Whether version is greater than the running version, both read as
// dot-separated numbers up to the first character that does not continue
// them (so "1.2.0-beta" reads as 1.2.0); with equal common parts the longer
// one is greater. Equal versions are not newer.
bool isNewer(const QString& version);

} // namespace Update

Q_DECLARE_METATYPE(Update::Release)
