#pragma once

#include "TestPdf.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

class QTemporaryDir;

class PdfEngine;

// What the page-edit tests make and read back: pages told apart by their
// widths, pictures of one colour, and a page's text by line.
class PageFixtures
{
public:
    // One line of a page's text as read back: the characters that have boxes
    // (the library's made-up line breaks and spaces left out), the middle of
    // the line and the left of its first character, in view points.
    struct TextLine
    {
        QString text;
        int middle = 0;
        double left = 0;
    };

    // Page i is 100 + 10 i points wide and reads "P<i + 1>".
    static QList<TestPdf::Page> numberedPages(int count);
    // The page's text lines, top first, grouped by the middle of their boxes.
    static QList<TextLine> textLines(PdfEngine& engine, int docId, int page);
    static QImage filledPicture(QSize size, QColor color);
    // Writes bytes to a file of its own in dir (numbered across the test
    // run) and gives its path.
    static QString write(const QTemporaryDir& dir, const QByteArray& bytes);
    // Writes bytes as write does and opens the file; the document id. A
    // fixture that doesn't open stops the test run: every case after it
    // would fail for the fixture's sake.
    static int open(PdfEngine& engine, const QTemporaryDir& dir, const QByteArray& bytes,
                    const QByteArray& password = {});
};
