#pragma once

#include "program/JobWatch.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

class QPDF;
class QPDFObjectHandle;
struct CompressOptions;
struct CompressReport;

// The qpdf passes over a document's content resources: the names of subset
// fonts, cutting embedded fonts down and the compressed copy. See
// qpdf/QpdfTools.h for the rules every qpdf routine keeps.
namespace QpdfTools {

// The tagged names of the simple fonts with an embedded program that the
// pages' resources name, by FontNames::key (the name without its tag and the
// length of the decoded program): what PDFium reports without the tag.
QHash<QString, QString> subsetFontNames(QPDF& qpdf);
// Adds to names those of one page, the index-th of pageCount in the order
// PDFium counts them; false when the page tree doesn't lead there (its counts
// don't add up, it is deeper than a page tree goes or loops), names unchanged.
bool addSubsetFontNamesOfPage(QPDF& qpdf, int index, int pageCount, QHash<QString, QString>& names);
// The index-th page of the page tree, found by the pages each node counts
// (not read before it); null where addSubsetFontNamesOfPage gives false.
QPDFObjectHandle pageInTree(QPDF& qpdf, int index, int pageCount);

// Cuts the composite TrueType fonts that PDFium embedded whole (in-place text
// edits, the recognised-text layer) down to the glyphs the pages show, with
// HarfBuzz, keeping glyph ids; returns how many it cut, and above 0 the
// document changed. fonts lists the base font names that may be cut, or "*"
// for all; empty does nothing. Fonts that forms, patterns, Type 3 glyphs,
// annotation appearances or the form's default resources also use, fonts of
// pages whose content does not parse, and fonts whose licence forbids it stay
// whole. *log, when given, gets the notes joined by "; " (empty when there are
// none); notes also go to "qpdf.log". The objects of each font cut (its
// dictionaries and its program, the program stored without a filter) go into
// *changed when given. Throws what qpdf throws, except for content that does
// not parse.
int subsetFonts(QPDF& qpdf, const QStringList& fonts, QString* log,
                std::vector<QPDFObjectHandle>* changed = nullptr);

// A smaller copy of the document bytes pdf (opened under password) as the
// options ask: over-resolved pictures scaled down and stored as JPEG (others
// re-encoded when asked, each kept only when that saves at least a tenth),
// fonts subset, thumbnails, /PieceInfo and XMP metadata dropped, written with
// object streams at the strongest Flate level, linearized for Fast Web View.
// When the copy is no smaller (and Fast Web View is off) the answer is pdf
// itself, noted "already compact". An encrypted input stays encrypted. Empty
// on failure, with "The file couldn't be compressed: <reason>" in *error (when
// given) and in "qpdf.log". *report (when given) receives what was done, also
// after a failure. Never throws. Any thread, one call per document. watch
// looks at stop before each picture, before the fonts and before the write,
// and counts those steps; a stopped compression gives nothing, no error, and
// sets *stopped (when given).
QByteArray compressPdf(const QByteArray& pdf, const QByteArray& password, const CompressOptions& options,
                       CompressReport* report, QString* error, const JobWatch& watch = {}, bool* stopped = nullptr);

} // namespace QpdfTools
