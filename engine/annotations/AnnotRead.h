#pragma once

#include "annotations/AnnotKeys.h"
#include "pdfium/Pdfium.h"

#include <QColor>
#include <QPolygonF>
#include <QRectF>
#include <QString>

class AnnotDictionaries;

// Reading single values of an annotation through PDFium, shared by every part
// of the annotations engine. They take PDFium handles, so they run only on the
// engine thread, inside jobs. Every loop and every value is capped: a
// document's numbers never size an allocation unchecked.

namespace AnnotRead {

// Most annotations a page is looked at for: later ones are neither listed nor
// found by name.
inline constexpr int annotMaxPerPage = 20000;

// Most ink paths of one annotation that are read.
inline constexpr unsigned long annotMaxInkPaths = 10000;

// Most points of one ink path that are read: far more than any hand draws, and
// a bound on what a damaged count can make us allocate.
inline constexpr unsigned long annotMaxInkPoints = 1000000;

// The most bytes of UTF-16 (terminator included) a text value is read with
// for listing and editing.
inline constexpr unsigned long annotMaxTextBytes = 1048576;

// A text value of the annotation dictionary (also a name value, read as its
// text); empty when missing or over maxBytes bytes of UTF-16.
QString annotString(FPDF_ANNOTATION annot, const char* key, unsigned long maxBytes = annotMaxTextBytes);
// The bytes of UTF-16 (terminator included) the text value takes; 0 when missing.
unsigned long annotStringBytes(FPDF_ANNOTATION annot, const char* key);

// The index of the named annotation among the page's first 20,000: a name of
// the form "#n" is that index when it exists, any other name is matched
// exactly against /NM, the first of several alike answering. -1 when nothing
// matches. What a step or a caller types; everything the engine hands out
// goes by its key (AnnotKeys) instead.
int annotIndexByName(FPDF_PAGE page, const QString& name);

// What each of the page's first 20,000 /Annots entries is, for its key.
QList<AnnotKeys::Print> annotPrints(FPDF_PAGE page);

// The annotation's /NM as a name: empty when it has none, and also when it
// begins with "#", the form that names an annotation by its index (such a name
// could never be found as itself, and "#0" would find another annotation).
QString annotOwnName(FPDF_ANNOTATION annot);


// /C (type Color) or /IC (InteriorColor) as the dictionary has it, opaque;
// invalid when the entry is missing. PDFium gives the colour only for an
// annotation without an appearance stream; for one with an appearance (which
// PDFium gives every annotation it draws) it is read through dictionaries,
// where annot is the index-th annotation of page pageIndex, and is invalid
// without them.
QColor annotEntryColor(FPDF_ANNOTATION annot, FPDFANNOT_COLORTYPE type, AnnotDictionaries* dictionaries,
                       int pageIndex, int index);

// The annotation's constant opacity, /CA, limited to 0..1; 1 without it.
double annotOpacity(FPDF_ANNOTATION annot);

// The annotation's colour: its /C (annotEntryColor) opaque; without /C the
// colour its normal appearance sets (black and white skipped; Text and
// Highlight prefer the fill colour, everything else the stroke colour);
// invalid when neither gives one.
QColor annotColor(FPDF_ANNOTATION annot, AnnotDictionaries* dictionaries = nullptr, int pageIndex = 0,
                  int index = 0);

// The name of the annotation this one replies to: the /NM of the /IRT target
// (or "#" and its index on page when it has none), else the own key
// "QuorvaleIRT"; empty when neither is there. With keys (the page's), a target
// on the page is named by its key, and a name that some annotation of the
// page bears by that one's key.
QString readInReplyTo(FPDF_PAGE page, FPDF_ANNOTATION annot, const AnnotKeys::Page* keys = nullptr);

// The reply type without its leading slash: /RT when it is a name, else the own
// key "QuorvaleRT"; empty when neither is there.
QString readReplyType(FPDF_ANNOTATION annot);

// Text, Square, Circle, Highlight, Underline, Squiggly, StrikeOut and Popup:
// the kinds whose appearance PDFium draws from their own entries, so that
// appearance text is neither read from them nor given to them.
bool annotDrawsOwnAppearance(int subtype);

// The annotation's /Rect in view points of page, normalised; null when it has
// none.
QRectF annotViewRect(FPDF_PAGE page, FPDF_ANNOTATION annot);

// Ink path index of the annotation in view points of page; empty when it has
// no points, more than 1,000,000, or its points cannot be read as counted.
QPolygonF annotInkPath(FPDF_PAGE page, FPDF_ANNOTATION annot, unsigned long index);

// The text of the normal appearance stream; empty when there is none or its
// UTF-16 length is over maxBytes.
QString annotAppearanceText(FPDF_ANNOTATION annot, unsigned long maxBytes);

} // namespace AnnotRead
