#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QString>
#include <QStringList>

// Measurements of distance, perimeter and area, and drawing scales.
//
// A measurement is written into the document as a Line (a distance between
// two points), PolyLine (a distance along more points, or a perimeter) or
// Polygon (an area) annotation with a measure dictionary (so that other PDF programs read its
// value and unit), a label and its own appearance. A drawing scale says what
// a length on the page stands for in reality; a drawing may carry its own in
// the viewports of its page. Every length here is in points (1/72 inch).
//
// The functions keep no state and run on any thread; writeAnnotations and
// readScale work on document bytes through qpdf and never throw.
namespace Measure {

// pageValue pageUnit on the page is realValue realUnit in reality; by
// default 1 in = 1 in with 2 decimals.
struct Scale
{
    // "1 in = 12.5 ft": both numbers with up to 6 significant digits.
    QString text() const;
    // Real units per point; 1 when the page side is not above 0.
    double realPerPoint() const;

    double pageValue = 1;
    QString pageUnit = QStringLiteral("in"); // a unit of unitToPoints; any other text counts as points
    double realValue = 1;
    QString realUnit = QStringLiteral("in"); // free text, shown in every label
    int precision = 2;                       // decimals of the value labels
    bool fromDocument = false;               // read from a page viewport by readScale
};

// One measurement to write.
struct Spec
{
    int page = 0;     // 0-based
    int kind = 0;     // 0 distance, 1 perimeter, 2 area; anything else is written as a perimeter
    QPolygonF points; // in drawing order; view points for the engine, page space for writeAnnotations
    Scale scale;
    QColor color;   // of the lines and the label text
    QString author; // /T
    QString name;   // /NM; empty: "quorvale-measure-" and a new UUID
};

// Points per unit: "pt", "in", "ft", "yd", "mi", "mm", "cm", "m" and "km",
// compared exactly; 1 for any other text, the empty one included.
double unitToPoints(const QString& unit);

// The units offered for the page side ("pt", "in", "mm", "cm") and for
// reality ("pt", "in", "ft", "yd", "mi", "mm", "cm", "m", "km"), in order.
QStringList pageUnits();
QStringList realUnits();

// "Distance", "Perimeter", "Area"; empty for any other kind.
QString kindName(int kind);

// The length of the open path through the points (the last one is not joined
// back to the first); 0 for fewer than two points.
double length(const QPolygonF& points);

// The area the points enclose, the last joined back to the first (the
// shoelace formula); 0 for an empty list.
double area(const QPolygonF& points);

// The scale under which a line of measuredPoints points reads realLength
// unit: 1 in on the page = realLength × 72 / measuredPoints unit (realValue 1
// when measuredPoints is not above 0).
Scale calibratedScale(double measuredPoints, double realLength, const QString& unit, int precision);

// The value label: "%1 %2" (value × realPerPoint) or, for an area, "%1 sq %2"
// (value × realPerPoint²), in fixed notation with exactly the scale's
// decimals, then its real unit.
QString formatValue(int kind, double value, const Scale& scale);

// The estimated width of a label in units of its text size: 0.556 per
// decimal digit, 0.278 per space or point, 0.5 for anything else.
double labelWidth(const QString& text);

// A PDF literal string of the UTF-16 code units: "(", ")" and backslash
// escaped, units below 256 as that byte, every other unit as "?".
QByteArray pdfLiteral(const QString& text);

// The document with one measurement annotation added per record, its points
// already in page space; each name written is appended to *names when given,
// in record order. Empty bytes on failure, with one sentence (a record whose
// page is not in the document or that has fewer than two points) or qpdf's
// message in *error, and nothing of the batch applied.
QByteArray writeAnnotations(const QByteArray& pdf, const QByteArray& password, const QList<Spec>& specs,
                            QStringList* names, QString* error);

// The scale of the last viewport of the page (/VP) with a rectilinear measure
// whose box holds at (page space; a viewport without /BBox holds every point):
// 1 in on the page = /C × 72 of the unit of its first /X number format. False,
// with *scale left alone, when none qualifies or on any failure.
bool readScale(const QByteArray& pdf, const QByteArray& password, int page, const QPointF& at, Scale* scale);

} // namespace Measure
