#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

struct OpenDocument;
class QPDF;

// The looks at a document that opening and drawing it take through qpdf,
// which PDFium can't give: whether its field tree is small enough for
// PDFium's form loading, and whether its page tree lists one page object at
// several places. The engine of the window (and of every test) makes them
// itself (OpenChecks.cpp). The program's own engine, which serves its render
// test and page-text child, links OpenChecks_module.cpp instead and has them
// made by the qpdf module, opened the first time one is needed, so that the
// program starts without qpdf and the libraries it brings. Engine thread
// only; nothing here throws.
namespace OpenChecks {

// Reads the document as qpdf sees it into qpdf: its bytes when it is held in
// memory, else the very file PDFium reads (through the reader's own
// descriptor, whatever its name now leads to). False when it has neither (a
// new document); throws what qpdf throws.
bool readSource(const OpenDocument& record, QPDF& qpdf);

// Whether a walk of the record's field tree takes at most cap visits. True,
// too, when qpdf can't read the document (its words go to "qpdf.log"): a
// file qpdf can't read is no sign of a hostile tree, and PDFium loads its
// form as it would without the check.
bool fieldTreeWithinCap(const OpenDocument& record, qint64 cap);

// A page object the page tree lists at several places, made a page of its own
// at each of them.
struct PageCopies
{
    bool listedTwice = false;
    // Every node of the page tree counts the pages below it as PDFium does:
    // a page is found by following the counts.
    bool countsHold = false;
    // The document with the copies; empty when none is listed twice or the
    // copies couldn't be made (why in error).
    QByteArray bytes;
    // The size of the file the copies were made from.
    qint64 fileSize = 0;
    QString error;
};

// Looks for page objects the page tree of the record just opened lists at
// several places and, where it does, makes the copies from the file (read
// whole when it is of a common size, else unchanged() is asked for it) under
// password. A tree qpdf can't read is left as it is, said in "qpdf.log".
PageCopies pagesListedTwice(const OpenDocument& record, const QString& path, const QByteArray& password,
                            const std::function<QByteArray()>& unchanged);

} // namespace OpenChecks
