#pragma once

#include <QColor>
#include <QList>
#include <QMetaType>
#include <QRectF>
#include <QString>
#include <QTransform>

// The page text model as the engine hands it out: plain values, copied freely
// across threads. Boxes are in view points (PdfEngine::pageToView). Object
// indices are positions in the page's top-level object list at the time of
// reading; they hold only until the page is edited.

// One text object of the page's content.
struct TextRun
{
    int objectIndex = -1;
    QString text;            // as PDFium extracts it
    QString fontName;        // the font's base font name
    bool embedded = false;   // the font program is in the document
    bool subsetFont = false; // the name carries a subset prefix ("ABCDEF+")
    double fontSize = 0;     // stored size times the matrix's vertical scale
    QTransform matrix;       // a, b, c, d, e, f as m11, m12, m21, m22, dx, dy
    QRectF bounds;           // the object's box
    int renderMode = 0;      // 3 is invisible text (a recognised text layer)
    QColor fillColor;        // with alpha; invalid when PDFium gives none
};

// A paragraph-like block: text objects grouped into lines by their baselines
// and into paragraphs by their spacing and style.
struct TextBlock
{
    int page = 0;        // 0-based
    QList<int> objects;  // object indices of every run, ascending: hand back unchanged
    QRectF bounds;       // union of the boxes of the runs with visible characters
    QString text;        // lines joined by a space or a line feed
    QString pageText;    // text with U+2028 for the spaces that join two of the page's lines
    QString fontName;    // of the first run
    double fontSize = 0; // of the first run
    QColor color;        // fill colour of the first run
    int renderMode = 0;  // of the first run
    bool rtl = false;    // mostly right-to-left
    int alignment = 0;   // 0 left, 1 centre, 2 right
    int lines = 1;
    double lineSpacing = 0; // baseline to baseline; 0 for one line
    double wrapWidth = 0;   // how wide its lines may be when it is edited, along the baseline in points
};

Q_DECLARE_METATYPE(TextRun)
Q_DECLARE_METATYPE(TextBlock)
