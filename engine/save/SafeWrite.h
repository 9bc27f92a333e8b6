#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <algorithm>
#include <optional>

// The one checked way in and out of files the user names, and the
// file-system steps under every document file the engine writes.
//
// Reading (readFile): links are followed; a folder, pipe, socket or device is
// refused before it is opened, and the descriptor is opened without waiting
// and looked at again before a byte is read, so nothing waits on a writer
// that never comes or reads a device without end. At most limit + 1 bytes are
// ever read, whatever size the file reports. checkRegularFile makes the same
// refusals without opening, for files another component opens (picture
// readers, converters).
//
// Writing (writeWhole; beginReplacement and finishReplacement for a file that
// another writer fills): the steps of a document save. A link is followed to
// its regular file, which is replaced and the link kept; a dangling link, a
// folder (or a name ending in "/"), a pipe, socket or device, and a file this
// user may not write or has marked read-only (root too) are refused before
// anything is written. The new contents go into a new file beside the target
// (exclusive creation, the target's mode and owner), are forced to the disk,
// then renamed over it in one step: a failure leaves the target as it was.
// Whether a tab shows the target is the caller's check (sameFile).
//
// Refusals come back as an Outcome; each caller words its own sentence
// (readRefusedText and targetRefusedText give the shared ones).
//
// Plain POSIX calls on the calling thread. Every function reports failure by
// its result and an errno value; none throws.
namespace SafeWrite {

// The most bytes read of a picture file a user or a document names (marks,
// added and replaced pictures, signature pictures and their previews).
inline constexpr qint64 maxPictureFileBytes = qint64(256) << 20;

// Why a file was not read or written.
enum class Refusal
{
    none,       // read or written
    missing,    // nothing at the path, or a link that leads nowhere
    notRegular, // a folder (or a name ending in "/"), a pipe, a socket or a device
    tooLarge,   // reading: more bytes than the limit
    readOnly,   // writing: this user may not replace the file, or it is marked read-only
    failed,     // a step failed; error says why
};

struct Outcome
{
    Refusal refusal = Refusal::none;
    int error = 0; // the errno value behind missing, readOnly and failed; else 0
    bool ok() const { return refusal == Refusal::none; }
};

// What a file written to take another's place carries.
struct Attributes
{
    mode_t mode = 0600;       // permission bits, exactly (the umask does not apply)
    uid_t owner = uid_t(-1);  // -1: the creator's own
    gid_t group = gid_t(-1);  // -1: the creator's own
};

// The attributes a file that replaces target should get: the target's own
// permission bits (without set-id and sticky bits), owner and group when it is
// an existing regular file; otherwise those of a new file (newFileMode, the
// creator as owner; newMode when given, for many files newFileMode read once).
Attributes attributesForReplacing(const QString& target, std::optional<mode_t> newMode = std::nullopt);

// The permission bits a new file gets: 0666 less the process's umask, read
// without changing it (0600 when it cannot be read).
mode_t newFileMode();

// The file a write to path replaces, as an absolute path: path itself, or,
// when path is a symbolic link, the file it leads to (through every link on
// the way), so that the link stays a link and its file gets the new contents.
// False with the errno value in *error (ENOENT for a dangling link) when a
// link leads nowhere.
bool resolveTarget(const QString& path, QString* target, int* error);

// Whether something other than a regular file is at target (links
// followed): a folder, a pipe, a socket or a device, which a write that
// replaces files must never take the place of.
bool isSpecialFile(const QString& target);

// Whether a and b name one existing file (links followed; the same device
// and inode, so hard links count too).
bool sameFile(const QString& a, const QString& b);

// Whether this user may replace the file at target. True when nothing is
// there. Anything but a regular file is refused with EINVAL (see
// isSpecialFile). An existing file must be writable for this user (no write
// permission, an immutable file and a read-only mount all refuse) and must
// carry a write bit at all: a file marked read-only stays as it is, also for
// root, whom the system would let write it. False with EACCES, EPERM or EROFS
// in *error.
bool mayReplace(const QString& target, int* error);

// Creates path for writing, exclusively: it fails with EEXIST on any existing
// name, a symbolic link included, so it never truncates, follows or takes over
// a file it did not make. The new file gets exactly the permission bits of
// attributes, and its owner and group where this user may set them (failing to
// is not an error). Returns the descriptor, or -1 with the errno value in
// *error.
int createExclusive(const QString& path, const Attributes& attributes, int* error);

// Writes all of data to fd, retrying short and interrupted writes. False with
// the errno value in *error (ENOSPC when the system accepted nothing more
// without saying why) when not everything was written.
bool writeAll(int fd, const char* data, qint64 size, int* error);

// Forces what was written to fd to the disk, then closes it. False (the
// descriptor closed all the same) when either step failed.
bool syncAndClose(int fd, int* error);

// Writes bytes into a new file at path (exclusive, with attributes) and forces it to
// the disk. On failure nothing is left at path that this call made.
bool writeNewFile(const QString& path, const QByteArray& bytes, const Attributes& attributes, int* error);

// Writes parts, one after the other, into a new file at path (exclusive,
// with attributes). With sync it is forced to the disk; else the disk is
// only asked to start on it (startWriteback), and syncFile forces it later.
// On failure nothing is left at path that this call made.
bool writeNewFileParts(const QString& path, const QList<QByteArray>& parts, const Attributes& attributes,
                       bool sync, int* error);

// Replaces the contents of the existing regular file at path (not through a
// symbolic link) with bytes and forces them to the disk.
bool overwrite(const QString& path, const QByteArray& bytes, int* error);

// Cuts the existing regular file at path (not through a symbolic link) to its
// first keep bytes, appends tail and forces it to the disk. On failure the
// file may hold any part of that.
bool replaceTail(const QString& path, qint64 keep, const QByteArray& tail, int* error);

// Copies the first length bytes of the file open at from (read at their own
// offsets: from's position does not move) to fd at its position, in the
// kernel where the file systems allow it. False with the errno value in
// *error when not all of them were copied (EIO when from ends sooner). With
// writeBack, the disk is asked to start on what was copied as the copy goes
// on (see startWriteback), and on all of it at the end.
bool copyPrefix(int from, int fd, qint64 length, int* error, bool writeBack = false);

// Reads length bytes of the file open at fd from offset into data, at their
// own offsets (fd's position does not move), retrying short and interrupted
// reads. False when the file holds fewer or a read fails.
bool readAt(int fd, qint64 offset, char* data, qint64 length);

// Asks the system to start writing the first length bytes of fd to the disk
// without waiting for them; a later syncAndClose then waits for less. Only a
// hint: nothing is reported.
void startWriteback(int fd, qint64 length);

// Forces the file at path (written by another routine) to the disk.
bool syncFile(const QString& path, int* error);
// Forces the files at paths (written by other routines) to the disk, several
// at once on threads of their own, all ended before it returns. The number of
// files before the first (in the order given) that wasn't forced, its errno
// value in *error; paths.size() when every one was.
qsizetype syncFiles(const QStringList& paths, int* error);

// Moves from over to in one step (rename), then forces the folder of to to the
// disk so that the new name survives a crash. False with the errno value of
// the rename in *error; from is then left where it was. A failed sync of the
// folder after a good rename does not make the replace fail.
bool replace(const QString& from, const QString& to, int* error);
// replace without forcing the folder: for several moves into one folder,
// forced together by syncFolder after the last.
bool replaceUnsynced(const QString& from, const QString& to, int* error);
// Forces the entries of folder (names made, moved or removed) to the disk.
bool syncFolder(const QString& folder, int* error);

// Whether errno value error means a file that is in use or read-only, as
// opposed to any other failure.
bool isBusyOrReadOnly(int error);

// The system's text for an errno value.
QString errorText(int error);

// Opens the file at path for reading when it names a regular file (through
// links). A named pipe, socket, device or folder is refused at once: the
// descriptor is opened without waiting for a writer, and looked at before
// anything is read from it. False, with *file left closed, otherwise.
bool openRegularFile(const QString& path, QFile* file);

// What readFile would refuse before opening path: missing (also a dangling
// link), notRegular, or failed (the file cannot be looked at). Opens nothing,
// so it never waits on a pipe.
Outcome checkRegularFile(const QString& path);

// The whole regular file at path (links followed) into *bytes, when it holds
// at most limit bytes. Refused without reading: missing, notRegular, and
// tooLarge when the file reports more than limit bytes; refused after
// reading limit + 1 bytes (a file that grew): tooLarge. A read error is
// failed. *bytes is left empty on every refusal.
Outcome readFile(const QString& path, qint64 limit, QByteArray* bytes);

// The name a sentence gives path: its file name, or for a name ending in "/"
// its last part with the "/" ("dir/"), or the path itself when it has no
// part ("/"), or "(no name)" for an empty path. Every sentence that names a
// file by its path takes the name from here, so that none reads "Couldn't
// open ." Inline, so that the program's modules share it without linking the
// engine.
inline QString shownName(const QString& path)
{
    if (path.isEmpty()) {
        return QStringLiteral("(no name)");
    }
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) {
        trimmed.chop(1);
    }
    const QString name = QFileInfo(trimmed).fileName();
    if (name.isEmpty()) {
        return path;
    }
    return trimmed.size() < path.size() ? name + QLatin1Char('/') : name;
}

// "<name> isn't a regular file, so Quorvale won't read it." for notRegular,
// with the file name of path; empty for any other outcome. Inline, so that
// the program's modules share it without linking the engine.
inline QString readRefusedText(const Outcome& outcome, const QString& path)
{
    if (outcome.refusal != Refusal::notRegular) {
        return {};
    }
    return QStringLiteral("%1 isn't a regular file, so Quorvale won't read it.").arg(shownName(path));
}

// The sentence for any refusal of readFile(path, limit, …), naming the file:
// "Couldn't find <name>.", readRefusedText's, "<name> is larger than <n> MiB,
// so Quorvale won't read it." or "Couldn't read <name> (<reason>)."; empty
// for none. Inline like readRefusedText.
inline QString readFailedText(const Outcome& outcome, const QString& path, qint64 limit)
{
    const QString name = shownName(path);
    switch (outcome.refusal) {
    case Refusal::none:
        return {};
    case Refusal::missing:
        return QStringLiteral("Couldn't find %1.").arg(name);
    case Refusal::notRegular:
        return readRefusedText(outcome, path);
    case Refusal::tooLarge:
        return QStringLiteral("%1 is larger than %2 MiB, so Quorvale won't read it.")
            .arg(name)
            .arg(std::max<qint64>(limit >> 20, 1));
    default:
        return QStringLiteral("Couldn't read %1 (%2).").arg(name, qt_error_string(outcome.error));
    }
}

// The whole file, or empty when it cannot be read completely. For files the
// engine made itself; a file the user names goes through readFile.
QByteArray readWhole(const QString& path);

// The most bytes a file name may have on the file systems this runs on
// (NAME_MAX), in the encoding file names are written in (UTF-8).
inline constexpr qsizetype maxNameBytes = 255;

// text cut at the end, at a whole character (never inside a surrogate pair),
// so that its file-name encoding holds at most bytes bytes; text itself when
// it fits. For the parts of file names made from what a document or a user
// says (a signer's name, a document's own name).
QString cutToNameBytes(QString text, qsizetype bytes);

// The temporary name for a file that replaces target: ".~<base>.quorvale-<8
// hex>.tmp" in the target's folder, the digits fresh from the system's random
// generator; base is the name without its last suffix, cut short at a whole
// character when the name and its longest side file (".qpdf") would not fit
// in a file name. Any thread.
QString tempFileFor(const QString& target);

// path with "." and extension added when its file name has no suffix and
// nothing at all (not even a link) is at path; otherwise path as it is. So a
// folder, a device or a pipe the user named is refused as named, never
// written beside under a new name.
QString withExtension(const QString& path, const QString& extension);

// Whether name (a file name without folder) is one tempFileFor makes, or its
// side file (".qpdf").
bool isTempFileName(const QString& name);

// Holds the new file at path, open at fd, as a temporary file of this
// process until it is renamed or removed (createExclusive does this for
// every name tempFileFor makes): a shared lock on a descriptor of its own,
// which outlives fd. False with EAGAIN when a cleaner took the file before
// the lock (the caller then gives it up). Names of other forms are not held.
bool holdTemp(const QString& path, int fd, int* error);
// Lets go of the file held at path (renamed over its target or removed).
void releaseTemp(const QString& path);

// Removes the temporary files in folder that tempFileFor named and whose
// writer is gone (a save that was killed): plain files of this user that no
// process holds (holdTemp). Never a link, another user's file or a file of
// another name. The number removed. Any thread; it reads the folder, so the
// window does not call it.
int removeAbandonedTemps(const QString& folder);

// The file a write to path replaces, in *target, and whether it may (see the
// note above): missing with ENOENT for a dangling link, notRegular, readOnly
// with EACCES, EPERM or EROFS.
Outcome prepareTarget(const QString& path, QString* target);

// The sentence for an outcome of prepareTarget or of a replacement that is
// not ok, naming path: "<name> isn't a regular file, so Quorvale won't
// replace it.", "Another program is using <name>, or it is read-only." (or
// replaceFailedText's other sentence), or "Couldn't write in <folder>
// (<reason>)."; empty for none.
QString targetRefusedText(const Outcome& outcome, const QString& path);
// "Couldn't write in <folder of path> (<reason>).": a file could not be made
// or written there.
QString writeFailedText(const QString& path, int error);
// "Another program is using <name>, or it is read-only." for an error that
// means so (isBusyOrReadOnly), else "Linux could not replace <name> (error
// <n>: <reason>).".
QString replaceFailedText(const QString& target, int error);

// Starts a replacement of the file at path: the target it replaces
// (prepareTarget) in *target and a new empty file beside it (tempFileFor,
// created exclusively with the target's attributes) in *temp, open for
// writing at *fd. On a refusal or failure nothing was made.
Outcome beginReplacement(const QString& path, QString* target, QString* temp, int* fd);

// Ends a replacement: forces temp to the disk (through fd when it is still
// open, which is then closed) and moves it over target. On failure temp is
// removed and the target is as it was.
Outcome finishReplacement(const QString& temp, const QString& target, int fd = -1);

// Gives up a replacement begun by beginReplacement: closes fd (when not -1)
// and removes temp (when not empty). The target was never touched.
void discardReplacement(const QString& temp, int fd);

// Puts bytes in place of the file at path through beginReplacement and
// finishReplacement. On failure the target is as it was and nothing is left
// beside it.
Outcome writeWhole(const QString& path, const QByteArray& bytes);

} // namespace SafeWrite
