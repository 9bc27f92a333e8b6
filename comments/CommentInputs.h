#pragma once

#include "StampEntry.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the comment tools take from files the user chose: attached files and
// custom stamp pictures. No widgets; GUI thread or any other.
namespace CommentInputs {

// The largest file that can be attached: 200 MiB.
inline constexpr qint64 attachmentLimit = 209'715'200;

// Reads the file whole into *data. False, with nothing read, for anything
// but a regular file (a FIFO or a device would never end or never answer), a
// file larger than limit bytes (looked at before reading, and never read past
// it should the file grow), or one that cannot be read.
bool readFile(const QString& path, qint64 limit, QByteArray* data);

// readFile with attachmentLimit: the file to attach.
bool readAttachment(const QString& path, QByteArray* data);

// Whether path is a regular file that loads as a picture. Nothing else is
// opened: reading a FIFO would wait for ever.
bool isPicture(const QString& path);

// The custom stamps' list with path first and no other copy of it.
QStringList withCustomStamp(QStringList paths, const QString& path);

// The stamp of a custom picture: id "custom:" and the path, the file's
// complete base name as label, no colour.
StampEntry customStamp(const QString& path);

} // namespace CommentInputs
