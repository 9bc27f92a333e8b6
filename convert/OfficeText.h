#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

#include <QtGlobal>

// What the Word and PowerPoint writers share in turning text blocks into
// formatted text: cleaning text, colours, the installed font that stands for a
// PDF font name, text measurement, and the units of the packages. Free
// functions for the export job's thread; the font and line-spacing caches
// behind resolveFont and lineHeight are process-wide, each under its own
// mutex, and are never cleared.
namespace OfficeExport {

// Rounding of every conversion to package units: to the nearest integer,
// halves away from zero. Values beyond what any page holds are limited first,
// so that a damaged number never overflows.
qint64 roundAway(double value);
// Points as twips (20 per point) and as EMU (12,700 per point).
int twips(double points);
qint64 emu(double points);
// A font size in points as half-points, limited to 2..3276.
int halfPoints(double size);

// No-break spaces become spaces; the direction marks U+200E and U+200F, the
// byte-order mark U+FEFF and U+FFFE are removed; the list bullets of the
// symbol fonts (U+F0B7 and the like) become the Unicode bullets they draw.
QString cleanText(QString text);

// "RRGGBB" in upper case, alpha dropped.
QString colorHex(const QColor& color);

// The family a PDF font name stands for, with the weight and slant the name
// shows: "ABCDEF+Arial-BoldMT" gives Arial and bold; "TimesNewRomanPSMT"
// gives Times New Roman; "Helvetica", "Times" and "Courier" give Arial, Times
// New Roman and Courier New; a name without a family gives Calibri.
QString fontFamily(const QString& pdfFontName, bool* bold, bool* italic);

// The family to write for a PDF font name: the installed family of that name
// (in its installed letter case), or a Windows family whose stand-in is
// installed (keeping its own name), or else Courier New, Times New Roman or
// Arial by what the name suggests. A replaced family is appended to *replaced
// (when given) as "Family -> Replacement", once.
QString resolveFont(const QString& pdfFontName, bool* bold, bool* italic, QStringList* replaced);

// The height of one line of the font at size points: at least 1.17 x size.
double lineHeight(const QString& family, double size, bool bold, bool italic);

// The font text is measured in: ten times the size, in pixels, so that widths
// divided by 10 are points.
QFont layoutFont(const QString& family, double size, bool bold, bool italic);

// The lines text takes when wrapped at width points; each line-feed-separated
// part counts at least one.
int countLines(const QString& text, const QString& family, double size, bool bold, bool italic, double width);

} // namespace OfficeExport
