#pragma once

#include <QByteArray>
#include <QString>

// The checks and the private copy behind opening a file attached to a
// document with the desktop's default application.
//
// An attached file comes from whoever made the document. It is opened only
// when neither its name nor its content says it is a program or a script, and
// then from a copy that only this user can read.
namespace Attachments {

// The file-name part of an attachment's name: what follows its last slash or
// backslash (documents made on Windows use either).
QString fileNamePart(const QString& name);

// The name a sentence gives an attachment: its file-name part, or "(no name)"
// when it has none (an empty name, or one that ends in a slash).
QString shownName(const QString& name);

// True when a file of this name (already without folders) is never opened:
// no name, no suffix, a control character in it, a suffix of
// blockedAttachmentExtensions or of the Linux programs and scripts, or a name
// that the desktop's type database takes for a program or a script.
bool isBlockedName(const QString& name);

// True when the bytes are a program or a script whatever the name says: an
// interpreter line ("#!"), an ELF or DOS program, or a content type that the
// type database counts as executable.
bool isExecutableContent(const QByteArray& bytes);

// Writes bytes as folder/name with mode 0600, created exclusively and never
// through a symbolic link; a file of that name is replaced. On success the
// path is in *path. False, with nothing left behind, when the name is not a
// plain file name or the file cannot be written in full.
bool writePrivateCopy(const QString& folder, const QString& name, const QByteArray& bytes, QString* path);

} // namespace Attachments
