#pragma once

#include "MarkStyle.h"
#include "StampEntry.h"
#include "annotations/AnnotSpec.h"

#include <QByteArray>
#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>
#include <QString>

// The mark builders: each turns what a comment, stamp or Fill & Sign tool
// gathered into one AnnotSpec for PdfEngine::addAnnot. Free functions that
// call no engine method, read no setting and touch no widget, so they run on
// any thread and are tested on their own. None can fail.
//
// Every point, rectangle and path is in view points of the page (origin at
// the top left of the page as displayed, y down). Every builder starts from
// the default AnnotSpec and never sets the name, the dates, reply links,
// points, an icon or appearance text: the engine names and dates the mark, the
// callers link replies. Builders that take a MarkStyle copy its colour (alpha
// included), width and author into the AnnotSpec; flags stay 4 (Print) except on
// the sticky note.
//
// Text the system draws itself (text boxes, callouts, stamps, Fill & Sign
// text) becomes glyph outlines among the paths, so those marks need no font
// resource and look the same in every reader. Kinds PDFium cannot create
// travel as a kind it can with ownType set: the caret as Text with "Caret",
// lines and arrows as Ink with "Line", polygons and clouds as Ink with
// "Polygon".
namespace Marks {

// Text layout.

// The font text marks are shaped with: "Segoe UI" (where it is not installed,
// its installed stand-in) at pixel size 100, weight 700 when bold, else 400.
QFont textFont(bool bold);

// Lays text out as glyph outlines into *path (non-zero winding), its first
// line's top at origin, in size points. "\r\n" counts as "\n"; each line
// wraps at single blanks to width (no wrapping when width <= 0), and a word
// wider than width stands whole on a line of its own. Empty lines stay lines,
// and there is always at least one. Returns the height of the laid-out lines.
double layoutText(QPainterPath* path, const QString& text, const QPointF& origin, double width, double size,
                  bool bold);

// The AnnotSpec moved and scaled so that from lands on to: each axis scales by the
// ratio of the sizes (1 when from is no more than 0.01 across it). Rectangles,
// quads, ink strokes, points and paths are mapped, and appearance text
// without paths gets the transform after its matrix. Widths, colours, texts
// and the picture stay as they are.
AnnotSpec transformed(const AnnotSpec& spec, const QRectF& from, const QRectF& to);

// Text marks.

// A 20 x 20 note with its top left at at, flags 28 (Print, NoZoom, NoRotate),
// drawn by PDFium's own note appearance.
AnnotSpec stickyNote(int page, const QPointF& at, const QString& text, const MarkStyle& style);
// An inserted-text caret under the point a text click marked, sized by the
// height of the line it sits in.
AnnotSpec caret(int page, const QPointF& at, double lineHeight, const QString& text, const MarkStyle& style);
// A box of text; the box grows downwards when the text needs more room.
AnnotSpec textBox(int page, const QRectF& rect, const QString& text, const MarkStyle& style);
// A box of text with a leader and arrow head from the box to target. The box,
// 170 points wide, lies on the far side of boxCorner from target, kept 2
// points inside the page unless pageSize is empty.
AnnotSpec callout(int page, const QPointF& target, const QPointF& boxCorner, const QString& text,
                  const MarkStyle& style, const QSizeF& pageSize);
// A highlight (9), underline (10), squiggly (11) or strike-out (12) over the
// given line rectangles, drawn by PDFium's own appearance.
AnnotSpec textMarkup(int subtype, int page, const QList<QRectF>& quads, const MarkStyle& style,
                     const QString& subject, const QString& contents);
// A paper clip at at that carries the file.
AnnotSpec fileAttachment(int page, const QPointF& at, const QString& fileName, const QByteArray& data,
                         const MarkStyle& style);

// Shapes, lines and ink.

// A line, or with arrow an arrow whose head is at to.
AnnotSpec line(int page, const QPointF& from, const QPointF& to, bool arrow, const MarkStyle& style);
// The rectangle, in either drag direction, with its border's outer edge half
// a line outside it; drawn by PDFium's own Square and Circle appearances.
AnnotSpec rectangle(int page, const QRectF& rect, const MarkStyle& style);
AnnotSpec oval(int page, const QRectF& rect, const MarkStyle& style);
// A free-hand stroke, kept as drawn.
AnnotSpec pencil(int page, const QPolygonF& stroke, const MarkStyle& style);
// A closed polygon, or with cloud its outline drawn as arcs that bow inwards
// whichever way round it was drawn. outline has at least one point.
AnnotSpec polygon(int page, const QPolygonF& outline, bool cloud, const MarkStyle& style);

// Stamps.

// The twelve standard stamps and the five dynamic ones, in menu order, built
// anew on each call.
QList<StampEntry> standardStamps();
QList<StampEntry> dynamicStamps();

// The entry's stamp centred on center. A text stamp is drawn whole in the
// entry's opaque colour (the style's colour and opacity do not apply); a
// dynamic one adds who stamped it and when, in the default locale's short
// formats. A picture stamp reads its file; one that cannot be read is a 120 x
// 60 stamp with an empty picture.
AnnotSpec stamp(int page, const QPointF& center, const StampEntry& entry, const MarkStyle& style,
                const QDateTime& when);

// Fill & Sign. These marks carry the subject "Fill & Sign", which keeps them
// out of the comments list, and take no style from the user.

// Typed text in black, its first line's top left at topLeft; line breaks give
// more lines.
AnnotSpec fillText(int page, const QPointF& topLeft, const QString& text, double fontSize,
                   const QString& author);
// A symbol of size points centred on at: 0 check mark, 1 cross, 2 dot, 3
// circle, 4 line (three times size long). Other numbers give the check mark.
AnnotSpec fillSymbol(int page, const QPointF& at, int symbol, double size, const QString& author);
// A signature or initials picture centred on center, height points high in
// its own proportions (3 : 1 when the picture is empty) and no more than 260
// points wide.
AnnotSpec signatureImage(int page, const QPointF& center, const QImage& picture, double height, bool initials,
                         const QString& author);

} // namespace Marks
