#pragma once

#include "FieldDef.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>

// Proposing form fields for a flat page from a picture of it: short
// horizontal rules are found in the pixels, pairs of rules joined by edges
// become boxes (small square ones check boxes, the others text fields), and
// long lone rules with empty space above become text fields on the line.
// Pure functions over a picture the caller rendered; any thread.
//
// Pixels are those of the picture, columns from the left and rows from the
// top; rectangles handed out are in view points through the caller's
// conversion.
namespace FieldDetection {

// A printed word and its box in view points.
struct Word
{
    QString text;
    QRectF box;
};

// A run of dark pixels in consecutive rows: first and end column (one past the
// last dark pixel), first and last row.
struct Segment
{
    int first = 0;
    int end = 0;
    int top = 0;
    int bottom = 0;
};

// A picture point (column, row) in view points.
using PixelToView = std::function<QPointF(int x, int y)>;

// The size of the picture a page of these sides in points is detected in:
// 2 pixels a point, truncated, each side kept within 1..8,000 pixels.
QSize pictureSize(double width, double height);

// 11 red + 16 green + 5 blue below 6,400: a grey level under 200 of 255.
bool isDark(QRgb pixel);

// Every horizontal run of at least 14 dark pixels, joined with the run of the
// row above whose ends lie within 2 pixels of its own, in the order made.
QList<Segment> segments(const QImage& picture);

// Of the sampled pixels (every second column and row from the first) of the
// rectangle, clipped to the picture, the share that is dark; 1 with no sample.
// c1 and r1 are excluded.
double darkShare(const QImage& picture, int c0, int c1, int r0, int r1);

// Whether at least 85 % of the rows r0..r1 have a dark pixel within 2 columns
// of x.
bool edgeHolds(const QImage& picture, int x, int r0, int r1);

// The proposals for the picture without names, in the order found: kind 6
// (text, multiline when over 36 points tall) or 2 (check box), rect in view
// points, every other member at its default.
QList<FieldDef> propose(const QImage& picture, const QList<Word>& words, const PixelToView& toView);

// Puts proposals into reading order: rows of proposals whose vertical centres
// lie within 6 points of the row's highest one, top to bottom, each row left
// to right.
void sortReadingOrder(QList<FieldDef>& proposals);

} // namespace FieldDetection
