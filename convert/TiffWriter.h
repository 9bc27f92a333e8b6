#pragma once

#include <QFile>
#include <QImage>
#include <QString>

// Writes rendered pages as a baseline TIFF file: little-endian, one image file
// directory per page, 8-bit RGB in one Deflate strip per page. Each page is
// linked into the chain only once its strip and directory are on disk, so the
// file is complete and readable after every addPage. Call open, addPage any
// number of times, then finish. error may be null in every call.
class TiffWriter
{
public:
    // Creates or truncates the file and writes the header.
    bool open(const QString& path, QString* error);
    // Appends one page; multiPage marks it as a page of a multi-page file.
    // dpi is rounded to a whole number; 0 or less gives 72.
    bool addPage(const QImage& picture, double dpi, bool multiPage, QString* error);
    // Flushes and closes; removes the file when no page was written.
    bool finish(QString* error);

private:
    QFile file;
    qint64 linkPos = 4;  // where the offset of the next directory goes
    int pagesWritten = 0;
};
