#pragma once

#include <QImage>
#include <QString>

// A picture from a file the user or a setting names, read through the checked
// reader (SafeWrite::readFile: a regular file of at most
// SafeWrite::maxPictureFileBytes, never a pipe, device or folder) and decoded
// from those bytes, so that nothing waits on the file or reads it twice. Any
// thread; the window's pickers and previews use it.
namespace PictureFile {

// The picture at path; a null image with the
// sentence in *error (when given) when the file is refused or holds no
// picture Qt reads ("<name> isn't a picture Quorvale can read.").
QImage read(const QString& path, QString* error = nullptr);

} // namespace PictureFile
