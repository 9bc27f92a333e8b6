#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// The file-system steps under every document file the engine writes: files
// made only by exclusive creation, data forced to the disk before a file is
// trusted, and one rename that swaps a finished file for its target.
//
// Plain POSIX calls on the calling thread (the engine thread as a rule). Every
// function reports failure by its result and an errno value; none throws.
namespace SafeWrite {

// The permission bits a file that replaces target should get: the target's own
// (without set-id and sticky bits) when it exists, else 0600.
mode_t modeForReplacing(const QString& target);

// Creates path for writing, exclusively: it fails with EEXIST on any existing
// name, a symbolic link included, so it never truncates, follows or takes over
// a file it did not make. The new file gets exactly mode (the umask does not
// apply). Returns the descriptor, or -1 with the errno value in *error.
int createExclusive(const QString& path, mode_t mode, int* error);

// Writes all of data to fd, retrying short and interrupted writes. False with
// the errno value in *error (ENOSPC when the system accepted nothing more
// without saying why) when not everything was written.
bool writeAll(int fd, const char* data, qint64 size, int* error);

// Forces what was written to fd to the disk, then closes it. False (the
// descriptor closed all the same) when either step failed.
bool syncAndClose(int fd, int* error);

// Writes bytes into a new file at path (exclusive, with mode) and forces it to
// the disk. On failure nothing is left at path that this call made.
bool writeNewFile(const QString& path, const QByteArray& bytes, mode_t mode, int* error);

// Replaces the contents of the existing regular file at path (not through a
// symbolic link) with bytes and forces them to the disk.
bool overwrite(const QString& path, const QByteArray& bytes, int* error);

// Cuts the existing regular file at path (not through a symbolic link) to its
// first keep bytes, appends tail and forces it to the disk. On failure the
// file may hold any part of that.
bool replaceTail(const QString& path, qint64 keep, const QByteArray& tail, int* error);

// Forces the file at path (written by another routine) to the disk.
bool syncFile(const QString& path, int* error);

// Moves from over to in one step (rename), then forces the folder of to to the
// disk so that the new name survives a crash. False with the errno value of
// the rename in *error; from is then left where it was. A failed sync of the
// folder after a good rename does not make the replace fail.
bool replace(const QString& from, const QString& to, int* error);

// Whether errno value error means a file that is in use or read-only, as
// opposed to any other failure.
bool isBusyOrReadOnly(int error);

// The system's text for an errno value.
QString errorText(int error);

// The whole file, or empty when it cannot be read completely.
QByteArray readWhole(const QString& path);

} // namespace SafeWrite
