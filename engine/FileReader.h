#pragma once

#include "pdfium/Pdfium.h"
#include "program/JobWatch.h"

#include <QByteArray>
#include <QFile>

// The file behind a document opened from disk: PDFium reads it block by
// block through access, whose parameter is the reader itself. Held by
// shared ownership from the document's record; the file stays open as
// long as the reader.
//
// PDFium reads lazily: what it has not read yet stays in the file. A file
// another program rewrote in place (truncated, or another file copied
// over it) no longer holds those objects, so the reader keeps what the
// file was when it was opened (device, inode, size, modification time)
// and every read checks it: a read from a changed file fails, and changed
// stays set for good. During its open, watch hears of the thousandths
// read and its stop fails the next read.
struct FileReader
{
    QFile file;
    FPDF_FILEACCESS access{};
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0;
    bool changed = false;
    // Takes the open file's identity as the one reads must find; false
    // when it can't be read.
    bool rememberIdentity();
    // Whether the file is still as it was opened; sets changed when not.
    bool stillAsOpened();
    // The file's bytes while it is as opened and holds at most limit;
    // empty otherwise or when a read fails.
    QByteArray wholeFile(qint64 limit);
    JobWatch watch;
    qint64 bytesRead = 0; // while watched
    int reported = -1;
};
