#pragma once

#include <QChar>
#include <QColor>
#include <QRectF>
#include <QString>

// One link annotation as the engine hands it out and takes it back: a plain
// value, copied freely across threads. Rectangles and heights are in view points
// (the page as displayed, from its top left, y down); the engine turns them into
// page space itself before it writes them.
struct LinkInfo
{
    // The annotation's position in its page's /Annots, counting every
    // annotation of the page; -1 for a link that does not exist yet.
    int annotIndex = -1;
    // The link's annotation key (AnnotKeys) in its page, which stays with it
    // while other annotations come and go; empty for a link not listed yet.
    QString key;
    int page = 0; // 0-based page that carries the link
    QRectF rect;  // normalised; never empty for a listed link
    // What a click does: 0 nothing, 1 go to a page of this document, 2 open a
    // web address, 3 open another file.
    int action = 0;
    // Action 1: the page to go to. Action 3: the page the remote destination
    // names. -1 when none.
    int targetPage = -1;
    // Action 1: the height on targetPage to scroll to, in view points of that
    // page (at least 0); -1 shows the whole page.
    double targetTop = -1.0;
    QString uri;                      // action 2: the address, its bytes read as Latin-1
    QString file;                     // action 3: the path as stored in the document
    bool border = false;              // the rectangle is drawn
    QColor color = QColor(0, 0, 255); // border colour
    double borderWidth = 1.0;         // points
    bool dashed = false;
    QChar highlight = QLatin1Char('I'); // N none, I invert, O outline, P push ("Inset")
};
