#pragma once

#include <QString>

// The per-user data folder and the one log writer.
//
// Normal runs keep their data in $LOCALAPPDATA/Quorvale when LOCALAPPDATA is
// set, else in $XDG_DATA_HOME/Quorvale (~/.local/share/Quorvale). Test runs
// keep everything in "quorvale-test-logs" inside the private temp folder, which
// is never emptied.
namespace AppData {

// The private per-user temp folder, <system temp>/quorvale-<uid>, created with
// mode 0700. Empty (and the reason in error) when the folder exists but is not
// a real folder owned by this user with no access for others: files placed in
// someone else's folder could be read or swapped.
QString tempFolder(QString* error = nullptr);

// The user's data home: $XDG_DATA_HOME when it is an absolute path (a
// relative one is ignored), else ~/.local/share. Folders that other programs
// read there (applications, fonts) and the data folder derive from it.
QString dataHome();

// The data folder itself; empty when it would lie in a temp folder that was
// refused (test runs only).
QString dataFolder();

// The path of a named folder inside the data folder ("logs", "crashes",
// "DigitalIDs", "Signatures"), created with its parents when missing. The path
// comes back whether or not it could be created; callers find out when their own
// file operation fails. An absolute name is taken as it is.
QString subfolder(const QString& name);

// Appends "yyyy-MM-ddTHH:mm:ss text" and CR LF to the named file in "logs".
// A file above 524,288 bytes is first cut to its last 131,072 bytes (a cut by
// bytes, not lines). Writers in this process are serialised; no file stays open
// between calls. Never fails visibly: a log that cannot be written is skipped.
void appendLog(const QString& fileName, const QString& text);

// The cap and the part kept by a cut, in bytes.
inline constexpr qint64 logCapBytes = 524288;
inline constexpr qint64 logKeptBytes = 131072;

} // namespace AppData
