#pragma once

#include "StampEntry.h"
#include "save/SafeWrite.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the comment tools take from files the user chose: attached files and
// custom stamp pictures. No widgets; GUI thread or any other.
namespace CommentInputs {

// The largest file that can be attached: 200 MiB.
inline constexpr qint64 attachmentLimit = 209'715'200;

// The file to attach, read whole into *data through SafeWrite::readFile with
// attachmentLimit. False, with nothing read, for anything but a regular file
// (a FIFO or a device would never end or never answer), a larger file, or
// one that cannot be read; *refusal (when given) then says why, for
// SafeWrite::readFailedText.
bool readAttachment(const QString& path, QByteArray* data, SafeWrite::Outcome* refusal = nullptr);

// Whether path is a regular file that loads as a picture (PictureFile::read).
// Nothing else is opened: reading a FIFO would wait for ever.
bool isPicture(const QString& path);

// The custom stamps' list with path first and no other copy of it.
QStringList withCustomStamp(QStringList paths, const QString& path);

// The stamp of a custom picture: id "custom:" and the path, the file's
// complete base name as label, no colour.
StampEntry customStamp(const QString& path);

} // namespace CommentInputs
