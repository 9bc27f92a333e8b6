#pragma once

#include "annotations/AnnotRead.h"
#include "annotations/AnnotSpec.h"
#include "pdfium/Pdfium.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QLatin1StringView>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

// Comment files: XFDF and FDF files that carry a document's comments to other
// documents and other PDF programs. The writers take export records (an
// annotation as read, plus its geometry in PDF page space and the appearance
// worth carrying); the readers turn a file into import records with the
// geometry still in page space, which the import job converts to view points
// of the page each names.
//
// Everything here is plain computation on values, usable on any thread; only
// makeExportRecord(FPDF_PAGE, ...) and importSpec(FPDF_PAGE, ...) convert
// through PDFium and so run on the engine thread.
//
// Comment files come from anywhere: the readers never trust a size or count
// from the file. They keep hard limits on records, nesting, loops and decoded
// data (see the constants below and FdfParser.h), and never resolve XML
// external entities.
namespace CommentFiles {

// One kind of annotation that comment files carry: the annotation subtype
// number (PDFium's), its PDF subtype name and its XFDF element name.
struct Kind
{
    int subtype;
    QLatin1StringView pdfName;
    QLatin1StringView xfdfName;
};

// Every kind a comment file carries, in the order of subtype numbers: Text,
// FreeText, Line, Square, Circle, Polygon, PolyLine, Highlight, Underline,
// Squiggly, StrikeOut, Stamp, Caret, Ink, FileAttachment. Links, pop-ups,
// widgets and everything else are never exported or imported.
extern const std::array<Kind, 15> kinds;

enum class KindColumn { PdfName, XfdfName };

// The row of kinds whose name in column equals name ignoring case; null when
// none does.
const Kind* kindByName(const QString& name, KindColumn column);

// The row of kinds for subtype; null when comment files do not carry it.
const Kind* kindBySubtype(int subtype);

// Most records a reader makes from one file.
inline constexpr int maxRecords = 50000;

// What reading one comment file of fileBytes may keep of what it makes: the
// texts, numbers and data of its records and, for FDF, its decoded streams.
// Beyond it a reading holds the file itself, the XML reader's text of one
// element (twice its bytes) or a few parsed FDF values (each within
// fdfValueBudget), and the records' fixed parts, which the record cap
// bounds; so a file is read within about four times its size and 64 MiB.
// What would pass the budget is not read: the records made before it are
// returned, and a stream whose output would pass it reads as empty.
inline qint64 readBudget(qint64 fileBytes)
{
    return fileBytes + 48 * 1024 * 1024;
}

// What one parse of an FDF object may make; the reader holds at most four.
inline qint64 fdfValueBudget(qint64 fileBytes)
{
    return (fileBytes + 16 * 1024 * 1024) / 4;
}

// The largest coordinate (in points, either sign) and border width an imported
// comment keeps: a larger number is brought down to it.
inline constexpr double maxCoordinate = 14400;
inline constexpr double maxBorderWidth = 100;

// Most points of one ink stroke a reader takes: the engine reads no longer
// ink path either. A comment with a longer stroke is left out.
inline constexpr qsizetype maxStrokePoints = qsizetype(AnnotRead::annotMaxInkPoints);

// One annotation on its way into a comment file.
struct ExportRecord
{
    AnnotSpec spec;                    // as read, with its exported name and reply target
    std::array<double, 4> pageRect{};  // left, bottom, right, top in page space
    QList<double> quadPoints;          // per quad: its corners TL, TR, BL, BR (as seen) as x, y
    QList<QList<double>> inkList;      // per ink stroke: its points as x, y pairs
    QList<double> vertices;            // the points (line ends, vertices) as x, y pairs
    QString appearance;                // the appearance stream to carry; empty: none
};

// One annotation as a reader found it. Geometry is in page space, in the
// record's own fields; those of its AnnotSpec stay empty. The AnnotSpec starts
// as a default one, so what the file does not give keeps those values (border
// width 1, flags 4).
struct ImportRecord
{
    AnnotSpec spec;
    QList<double> pageRect;       // left, bottom, right, top; usable only with exactly 4 numbers
    QList<double> quadPoints;     // 8 numbers per quadrilateral
    QList<double> vertices;       // x, y pairs
    QList<QList<double>> inkList; // x, y pairs per stroke
    QString appearance;           // the appearance stream the file carries, or empty
    bool tooLong = false;         // a stroke has more than maxStrokePoints points: the import leaves it out
};

// What a record's contents take in memory, as the readers charge them to their
// budget: two bytes a character of its texts, eight bytes a number, and its
// data.
qint64 recordBytes(const ImportRecord& record);

// Conversion of a point between view points and page space.
using PointMap = std::function<QPointF(const QPointF&)>;

// The export record of an annotation record: its rectangle, quads, ink strokes and points in
// page space, and the appearance to carry: the picture of a picture stamp, or
// else its appearance text unless its kind draws its own appearance or the
// text uses a named resource that the file would not carry.
ExportRecord makeExportRecord(const PointMap& viewToPage, const AnnotSpec& spec);
// The same through the page's own conversion. Engine thread only.
ExportRecord makeExportRecord(FPDF_PAGE page, const AnnotSpec& spec);

// A content stream that draws picture over pageRect: the picture at most 400
// pixels wide, as an inline image of hexadecimal RGB rows. Empty for a null
// picture.
QString pictureAppearance(const QImage& picture, const std::array<double, 4>& pageRect);

// The AnnotSpec to add for an import record, its geometry in view points:
// the rectangle from pageRect (which must hold 4 numbers), a view rectangle per
// complete quadrilateral, a stroke per ink list of at least one pair, the
// points of the vertices; coordinates are limited to maxCoordinate and the
// border width to 0..maxBorderWidth. Lines, polygons and polylines come back
// as Ink placeholders that keep ownType, with their points as their stroke
// when the file gives none; carets as Text placeholders; every other kind
// has ownType cleared.
AnnotSpec importSpec(const PointMap& pageToView, const ImportRecord& record);
// The same through the page's own conversion. Engine thread only.
AnnotSpec importSpec(FPDF_PAGE page, const ImportRecord& record);

// The numbers in the comment-file number format (annotNumber), joined by
// separator.
QString numberList(const QList<double>& numbers, QChar separator);

// The numbers of text split at every run of commas, semicolons and white
// space; a part that is not a finite number reads as 0.
QList<double> parseNumbers(QStringView text);

// The XFDF names of the set bits 0 to 8 of flags ("invisible", "hidden",
// "print", ...), in bit order, joined by ","; empty when none is set.
QString xfdfFlags(int flags);

// The flags that a list of XFDF flag names sets, split at "," and compared
// ignoring case; unknown names set nothing.
int xfdfFlagsValue(QStringView names);

// "#" and six upper-case hexadecimal digits of red, green and blue; empty for
// an invalid colour.
QString xfdfColor(const QColor& colour);

// The XFDF document of records: UTF-8, 4 spaces per level, the document's
// file name in "f" and one element per record in "annots". Texts and
// attributes are written without the characters XML 1.0 cannot hold (control
// characters other than tab and line ends, U+FFFE, U+FFFF, a surrogate
// without its pair). A record the XML writer still refuses is left out, logged
// and described ("<name> on page <n>") in *leftOut when given; the others are
// written. Empty bytes, logged, only when the writer fails all the same.
QByteArray writeXfdf(const QList<ExportRecord>& records, const QString& pdfFileName,
                     QStringList* leftOut = nullptr);

// The records of an XFDF document, in document order. *error (when given) is
// set only when no record was started: "This XFDF file could not be read: %1"
// when the XML is broken, else "This is not an XFDF comment file." when it has
// no "annots" element. Records read before a failure are returned.
QList<ImportRecord> readXfdf(const QByteArray& data, QString* error);

// Whether data is read as XFDF: its first 1,024 bytes, trimmed, begin with
// "<?xml" or "<xfdf" or hold "<xfdf" anywhere. Everything else, empty data
// included, is read as FDF.
bool isXfdf(const QByteArray& data);

// The FDF file of records: object 1 holds the FDF dictionary, the records are
// objects 2, 3, ..., then their appearance and attached-file streams. Never
// fails.
QByteArray writeFdf(const QList<ExportRecord>& records, const QString& pdfFileName);

// The records of an FDF file, in the order of its /Annots array. *error (when
// given) is set to "This is not an FDF comment file." when no object carries
// an /FDF entry; nothing else stops the reader.
QList<ImportRecord> readFdf(const QByteArray& data, QString* error);

} // namespace CommentFiles
