#pragma once

#include <QString>

// The per-user data folder and the one log writer.
//
// Normal runs keep their data in $LOCALAPPDATA/Quorvale when LOCALAPPDATA is
// set, else in $XDG_DATA_HOME/Quorvale (~/.local/share/Quorvale). Test runs
// keep everything in "quorvale-test-logs" inside the private temp folder, which
// is never emptied.
namespace AppData {

// The program's private runtime folder, where its temporary files go:
// $XDG_RUNTIME_DIR/quorvale when XDG_RUNTIME_DIR is a private folder of this
// user, else quorvale in the user's cache folder, else <system temp>/
// quorvale-<uid>, else (that name taken by someone else) a private folder
// "quorvale-<uid>-XXXXXX" there, kept for the whole process and found again
// by later runs. Each is a real folder of this user (no link) with mode 0700,
// an existing one of the user's tightened to it; a folder of anyone else is
// never used. Empty, with the reason in error, only when none can be made.
QString tempFolder(QString* error = nullptr);

// The user's cache home: $XDG_CACHE_HOME when it is an absolute path, else
// ~/.cache.
QString cacheHome();

// The user's data home: $XDG_DATA_HOME when it is an absolute path (a
// relative one is ignored), else ~/.local/share. Folders that other programs
// read there (applications, fonts) and the data folder derive from it.
QString dataHome();

// The data folder itself; empty when it would lie in a temp folder that was
// refused (test runs only).
QString dataFolder();

// The path of a named folder inside the data folder ("logs", "crashes",
// "DigitalIDs", "Signatures", "Printed"), created with its parents when
// missing, private (mode 0700, as the data folder itself). The path comes back
// whether or not it could be created; callers find out when their own file
// operation fails. An absolute name is taken as it is.
QString subfolder(const QString& name);

// Creates path with its parents; the data folder and each folder from it
// down to path get mode 0700 (a path outside the data folder: only path
// itself). False when path could not be made or tightened.
bool makePrivatePath(const QString& path);

// Run at start: the data folder's folders get mode 0700 and its files 0600
// (links are never followed), and the settings file, when given, 0600 in a
// folder of mode 0700 (made when missing). Entries of other users are left alone.
void tightenFolders(const QString& settingsFile);

// Appends "yyyy-MM-ddTHH:mm:ss text" and CR LF to the named file in "logs"
// (a new file gets mode 0600).
// A file above 524,288 bytes is first cut to its last 131,072 bytes (a cut by
// bytes, not lines). Writers in this process are serialised; no file stays open
// between calls. Never fails visibly: a log that cannot be written is skipped.
void appendLog(const QString& fileName, const QString& text);

// The cap and the part kept by a cut, in bytes.
inline constexpr qint64 logCapBytes = 524288;
inline constexpr qint64 logKeptBytes = 131072;

} // namespace AppData
