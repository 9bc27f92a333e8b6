#pragma once

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

// Printing into a PDF file: the document's pages themselves placed on the
// sheets of a print layout, each page a form XObject scaled, turned and
// clipped as the layout says, so that text, fonts and drawings stay what they
// are. Rules as for every qpdf routine (qpdf/QpdfTools.h).
namespace QpdfTools {

// One page on a sheet: the 0-based page, in points on the sheet's printable
// area (origin its top left, y down), as the print layout gives it. The
// rectangle may reach past the area, which clips it (a poster's tile).
struct SheetPlacement
{
    int page = -1;
    QRectF rect;
};

struct PrintSheet
{
    QSizeF paper;       // the sheet, in points
    QRectF printable;   // the printable area on it (origin the top left, y down)
    QList<SheetPlacement> placements;
};

// What prints with the pages, as the print dialog's choice says.
struct SheetMarks
{
    bool comments = true;    // the page's annotations
    bool stampsOnly = false; // of those, stamps only
    bool fieldsOnly = false; // the form fields alone, without the page content
};

// A new document of one page per sheet, each holding its placements (a
// placement with page -1, a blank booklet slot, holds nothing). The form
// fields' and, as marks say, the comments' appearances that print are drawn
// into the pages first; links, pop-ups and what doesn't print are left out.
// Empty on failure, with the user's sentence in *error and "print into a
// file: <qpdf's text>" in "qpdf.log". Never throws.
QByteArray placePagesOnSheets(const QByteArray& pdf, const QByteArray& password, const QList<PrintSheet>& sheets,
                              const SheetMarks& marks, QString* error);

} // namespace QpdfTools
