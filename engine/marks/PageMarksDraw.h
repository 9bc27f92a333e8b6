#pragma once

#include "marks/PageMarks.h"

#include <QByteArray>
#include <QFont>
#include <QHash>
#include <QPair>
#include <QPainterPath>
#include <QSet>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

class QPDF;
class QPDFObjectHandle;

// The drawing side of page marks: the operators each kind writes into its mark
// stream, the text and number formats they share, the picture, the page's mark
// space and the content list of a page. Engine code only; the functions that
// take qpdf objects throw what qpdf throws.
//
// Mark space is the page as displayed: origin at the top left of the page box,
// x to the right, y downwards, one unit one point. Every mark stream begins with
// the matrix that sets it up, so the operators below never see the page's own
// rotation or box.
namespace PageMarks {

// Advance widths of lines already measured, by base-font name and line, in
// the measuring font's units (see textWidth): the pages of one run share them.
using MeasuredLines = QHash<QPair<QString, QString>, double>;

// What one mark collects on one page.
struct MarkCanvas
{
    QByteArray ops;      // content operators so far
    QSet<QString> fonts; // base-font names text was written with; each gets a font resource
    QStringList missing; // lines drawn as shapes, in order, repeats included
    bool runsOff = false; // a line of text reaches past an edge of the page
    MeasuredLines* measured = nullptr; // the run's, when it keeps them
};

// "r g b rg\n" (fill) or "r g b RG\n" (stroke) with fractions of 1; an invalid
// colour is black.
QByteArray colorOperator(const QColor& color, bool fill);

// The name when it is one of the 14 standard PDF fonts, else "Helvetica": the
// name goes into content streams and /BaseFont as it is, and anything else
// would not be a font a reader has.
QString standardFont(const QString& baseFont);

// "QVF_" and the base-font name without hyphens ("QVF_HelveticaBold").
QByteArray fontResourceName(const QString& baseFont);

// The font that measures a standard font's text and draws the lines it cannot
// encode: Liberation Serif for names beginning "Times", Liberation Mono for
// "Courier", Liberation Sans otherwise (the metric twins of the families the
// standard fonts stand for); bold when the name holds "Bold", never italic;
// 1000 pixels; no fallback fonts for missing glyphs.
QFont measuringFont(const QString& baseFont);

// The advance width of line in points at size.
double textWidth(const QString& line, const QString& baseFont, double size);
// The same; a line that has to be shaped whole is shaped once per font in the
// canvas's run.
double textWidth(MarkCanvas& canvas, const QString& line, const QString& baseFont, double size);

// The path as m, l and c operators; a curve without both of its following
// points is dropped.
QByteArray pathOperators(const QPainterPath& path);

// One line with its baseline starting at (x, y): text in the font when it
// encodes, else filled shapes of the measuring font (with fallback fonts),
// listed in canvas.missing. An empty line draws nothing.
void drawText(MarkCanvas& canvas, const QString& line, const QString& baseFont, double size, double x,
              double y);

// The text with "<<page>>", "<<pages>>", "<<date>>" and "<<file>>" replaced, in
// that order, each on what the earlier ones left.
QString fillPlaceholders(const QString& text, int pageIndex, int pageCount, const Options& options,
                         const QString& fileName);

// Lays out the six boxes (0..2 header left, centre, right; 3..5 footer) on a
// page of the given size; blank boxes are skipped. A line whose letters reach
// past an edge of the page (from 0.75 of the size above its baseline to 0.22
// below) sets canvas.runsOff.
void drawBoxes(MarkCanvas& canvas, const std::array<QString, 6>& texts, const Options& options, QSizeF page);

// The operators of a header and footer on page pageIndex of pageCount.
void drawHeader(MarkCanvas& canvas, const Options& options, int pageIndex, int pageCount,
                const QString& fileName, QSizeF page);

// The operators of a Bates number.
void drawBates(MarkCanvas& canvas, const Options& options, qint64 number, QSizeF page);

// A picture ready to embed: zlib streams of its red, green and blue bytes and,
// when some pixel is not opaque, of its alpha bytes.
struct Picture
{
    QSize size;
    QByteArray rgb;
    QByteArray alpha; // empty for an opaque picture
};

// Pictures larger than this on either side are scaled down to fit.
inline constexpr int maxPictureSide = 3000;

// Reads the picture file through the checked reader (a regular file of at
// most SafeWrite::maxPictureFileBytes), scales it down to maxPictureSide with
// smooth filtering and compresses its channels; false with a sentence in
// *error when it cannot be read, is no picture or is empty (or cannot be
// compressed). The picture read last is kept, known by its file's bytes:
// the same picture again is neither decoded nor compressed again. The same
// reading beside the caller is PictureReading's.
bool readPicture(const QString& path, Picture* out, QString* error);

// An image XObject of size (with an /SMask of the same size when masked),
// made indirect in qpdf, its data still empty: setPictureData fills it.
QPDFObjectHandle pictureObject(QPDF& qpdf, QSize size, bool masked);

// The picture's compressed channels as the data of image, made by
// pictureObject for the picture's size and mask.
void setPictureData(QPDFObjectHandle image, const Picture& picture);

// The resource name of a kind's picture: "QVImg" for watermarks, "QVImgBg"
// for backgrounds, so that a page can carry both.
QByteArray pictureName(Kind kind);

// Below 0.999 a watermark or background is drawn through a graphics state.
bool isTransparent(const Options& options);

// "QVGS" and the opacity in percent, rounded half away from zero.
QByteArray graphicsStateName(double opacity);

// The watermark's operators on a page of the given size; picture is the
// embedded picture's size, empty for a text watermark.
void drawWatermark(MarkCanvas& canvas, const Options& options, QSize picture, QSizeF page);

// The background's operators; picture as above.
void drawBackground(MarkCanvas& canvas, const Options& options, QSize picture, QSizeF page);

// A page's mark space: the displayed size of its page box and the matrix line
// that maps mark space onto it.
struct PageFrame
{
    QSizeF size;
    QByteArray matrix;
};

// The page box (crop box, else media box, inherited; 0 0 612 792 for what is
// missing) and /Rotate (inherited, integers only, down to a multiple of 90).
PageFrame pageFrame(QPDFObjectHandle page);

// The items of /Contents: a stream alone, an array's items, else none.
std::vector<QPDFObjectHandle> contentItems(QPDFObjectHandle page);

// A stream tagged as a mark of the named kind ("/Header"); any mark but a wrap
// when kindName is empty.
bool isMark(QPDFObjectHandle item, const QString& kindName);

// Drops every wrap and every mark of the named kind (none when kindName is
// empty) from the page's content list, adds newMark (when initialised) behind
// the content or in front, and encloses the page's own content in new wraps
// while marks remain.
void rebuildContents(QPDF& qpdf, QPDFObjectHandle page, const QString& kindName, QPDFObjectHandle newMark,
                     bool behind);

} // namespace PageMarks
