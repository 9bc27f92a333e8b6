#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <string>
#include <vector>

// The geometry behind taking drawings off a page where they cross a mark:
// strokes are cut where they come near a mark (so that nothing of the line,
// its caps or its joins reaches into it, and the path data inside the mark
// leaves the file), and fills are clipped so that nothing of them is painted
// inside a mark. Plain functions over paths in a content stream's user space;
// marks are in page space and the CTM maps one to the other. Engine thread,
// inside a qpdf step; nothing here reads or changes a document.
namespace Redactor {

// One element of a subpath in user space: a straight line or a cubic Bézier
// curve from the current point to p.
struct PathElement
{
    bool curve = false;
    QPointF c1;
    QPointF c2;
    QPointF p;
};

// A run of connected elements from start, as "m" or "re" begins one; closed
// when "h" (or "re") leads it back to start.
struct PathRun
{
    QPointF start;
    std::vector<PathElement> elements;
    bool closed = false;
};

// How paths are stroked: the line style of the graphics state, in user space.
struct StrokeStyle
{
    double width = 1;         // w; 0 draws the thinnest line the device can
    int cap = 0;              // J: 0 butt, 1 round, 2 projecting square
    int join = 0;             // j: 0 miter, 1 round, 2 bevel
    double miterLimit = 10;   // M
    std::vector<double> dash; // d: on and off lengths; empty for a solid line
    double dashPhase = 0;

    // The line is dashed: its dash array has a length above 0.
    bool dashed() const;
};

// A part of a stroke that stays: an open run, and how far along its subpath
// (in user space) it starts, which moves the dash phase on.
struct StrokePiece
{
    PathRun run;
    double offset = 0;
};

// Cuts the runs where the stroke would reach into a mark: each cut stops short
// of the mark by half the line width mapped by ctm, and by the projecting
// cap's extra where there is one; a join whose miter would reach into a mark
// becomes two line ends. Curves that come near a mark are flattened there
// (finely enough that no device pixel at 4× zoom shows it) and cut like lines;
// every other element stays as it was. True when anything was cut; pieces then
// holds what stays, in path order (empty when nothing does). Runs of a closed
// subpath that were cut are joined again across their start when the line is
// not dashed, so that the corner there keeps its join.
bool cutStroke(const std::vector<PathRun>& runs, const QTransform& ctm, const StrokeStyle& style,
               const QList<QRectF>& marks, std::vector<StrokePiece>* pieces);

// True when the area that filling the runs paints (every run closed; the
// even-odd rule when evenOdd, else the nonzero rule) meets the inside of rect
// (page space) with more than its edge.
bool fillMeetsRect(const std::vector<const PathRun*>& runs, const QTransform& ctm, bool evenOdd,
                   const QRectF& rect);

// The clipping instructions that leave the marks out of what follows: per
// mark, the even-odd clip of a rectangle around extent and the mark with the
// mark cut out of it, in the user space of ctm, each mark grown by a hair so
// that written numbers don't open a seam. Empty when ctm doesn't invert.
std::string exclusionClip(const QList<QRectF>& marks, const QRectF& extent, const QTransform& ctm);

// The run as construction instructions (" x y m", " x y l", " x1 y1 x2 y2 x y c"
// and " h" when closed), each with one blank before it.
std::string runText(const PathRun& run);

// The page-space box of the run's points and control points.
QRectF runBox(const PathRun& run, const QTransform& ctm);

// The larger factor by which ctm stretches a length.
double strokeScale(const QTransform& ctm);
// How far the stroke reaches from its centre line, in page space: half the
// line width mapped by ctm (half a point for the thinnest line), and more at
// the corners of projecting square caps.
double strokeReach(const QTransform& ctm, const StrokeStyle& style);
// The farthest any part of the stroke can reach from its centre line, miter
// joins included, in page space.
double strokeExtent(const QTransform& ctm, const StrokeStyle& style);

} // namespace Redactor
