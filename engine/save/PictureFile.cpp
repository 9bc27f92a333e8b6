// PictureFile: pictures from files the user names, through the checked reader.
#include "save/PictureFile.h"

#include "save/SafeWrite.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>

// Reads the file whole under a size cap, then decodes it from memory; a refused read skips the
// decoding, so a null image covers both failures.
QImage PictureFile::read(const QString& path, QString* error)
{
    QByteArray bytes;
    const SafeWrite::Outcome read = SafeWrite::readFile(path, SafeWrite::maxPictureFileBytes, &bytes);
    QImage image;
    if (read.ok()) {
        QBuffer buffer(&bytes);
        // Given no file name, the reader tells the format from the bytes, whatever the extension.
        QImageReader reader(&buffer);
        image = reader.read();
    }
    // On success *error keeps what it held.
    if (image.isNull() && error) {
        *error = !read.ok() ? SafeWrite::readFailedText(read, path, SafeWrite::maxPictureFileBytes)
                            : QStringLiteral("%1 isn't a picture Quorvale can read.").arg(SafeWrite::shownName(path));
    }
    return image;
}
