#pragma once

#include "pdfium/Pdfium.h"

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>

// Writing a page's content again without disturbing what the change left
// alone. PDFium writes again only the content streams that hold changed
// objects, each one whole and on its own; what the streams it keeps shared
// with them (an array, a text object or a graphics state that runs from one
// stream into the next) is lost or moved. So a page whose content is split
// over several streams is merged into one stream before PDFium writes it
// (mergedStreams), and what the page shows after the writing is compared with
// what PDFium meant to write (shownBy, firstDifference): the page is loaded
// again from its new content, and any object that differs means the change
// must not stay.
//
// mergedStreams works on bytes with qpdf and runs on any thread; the others
// call PDFium and belong to the engine thread.
namespace PageRewrite {

// What one page object shows, as far as a faithful writing keeps it.
struct Shown
{
    int type = 0;          // PDFium's object type
    QString font;          // text: the base font name
    double fontSize = 0;   // text: the font size stored with the object
    int renderMode = 0;    // text: the render mode
    double matrix[6] = {}; // text: its matrix (a, b, c, d, e, f), which places every letter
    QRectF bounds;         // other objects: the box in page space
    qint64 fill = -1;      // the fill colour as 0xAARRGGBB; -1 when there is none
    qint64 stroke = -1;    // the stroke colour likewise
    int clipPaths = -1;    // paths of its clip; -1 when it has no clip
    int segments = -1;     // paths: their segments
    QSize pixels;          // pictures: their size in pixels
    int objects = -1;      // form groups: the objects in them
};

// What a page shows: its objects in order (at most a cap; count has them all)
// and the text of its text page.
struct PageShown
{
    QList<Shown> objects;
    int count = 0;
    QString text;
};

// The document (pdf, opened with password) with the content streams of page
// (0-based) merged into one stream; empty when the page's content is one
// stream already, or none, or the page is not in the document. Everything
// else stays. Throws what qpdf throws.
QByteArray mergedStreams(const QByteArray& pdf, const QByteArray& password, int page);

// What the loaded page shows now.
PageShown shownBy(FPDF_PAGE page);

// Empty when actual shows what expected does; otherwise a phrase naming the
// first difference, for the log.
QString firstDifference(const PageShown& expected, const PageShown& actual);

} // namespace PageRewrite
