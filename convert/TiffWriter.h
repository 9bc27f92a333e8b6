#pragma once

#include <QFile>
#include <QImage>
#include <QString>

// Writes rendered pages as a baseline TIFF file: little-endian, one image file
// directory per page, 8-bit RGB in one Deflate strip per page. The pages go
// into the checked temporary file beside the target (SafeWrite's
// beginReplacement: a link is followed to its file, a folder, pipe or device
// and a read-only file are refused before anything is written), which finish
// forces to the disk and moves over the target in one step: a failed or
// unfinished export leaves the target as it was and nothing beside it. Each
// page is linked into the chain only once its strip and directory are
// written. Call open, addPage any number of times, then finish. error may be
// null in every call.
class TiffWriter
{
public:
    TiffWriter() = default;
    // Removes the temporary file of a writer that was not finished.
    ~TiffWriter();
    TiffWriter(const TiffWriter&) = delete;
    TiffWriter& operator=(const TiffWriter&) = delete;

    // Starts the file that will replace path and writes the header.
    bool open(const QString& path, QString* error);
    // Appends one page; multiPage marks it as a page of a multi-page file.
    // dpi is rounded to a whole number; 0 or less gives 72.
    bool addPage(const QImage& picture, double dpi, bool multiPage, QString* error);
    // Forces the file to the disk and puts it in the target's place; with no
    // page written, removes it instead and says so.
    bool finish(QString* error);

private:
    // Closes and removes the temporary file, if one is open.
    void discard();

    QFile file;          // on fd, which this writer closes
    int fd = -1;         // the temporary file's descriptor
    QString path;        // as the caller named it, for sentences
    QString target;      // the file replaced (links followed)
    QString temp;        // the temporary file beside it
    qint64 linkPos = 4;  // where the offset of the next directory goes
    int pagesWritten = 0;
};
