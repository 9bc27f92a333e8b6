#pragma once

#include "forms/FieldDef.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <exception>
#include <vector>

class QPDF;
class QPDFAcroFormDocumentHelper;
class QPDFFormFieldObjectHelper;
class QPDFObjectHandle;

// The qpdf side of the forms engine: form field values over a document's
// bytes, flattening, what the field reader needs of the field tree that PDFium
// does not give, the field definitions of a page as designed, and the small
// helpers every field transform shares.
//
// The three transforms take the bytes and the password (none when empty) and
// answer the new document, or empty bytes: with *error left as it was when
// there was nothing to do (no form, no field named, nothing to flatten), else
// with the user's sentence in *error and "label: qpdf's text" in "qpdf.log"
// ("clear form", "set field values", "flatten form"); they never throw. The
// other functions throw what qpdf throws. Any thread; a QPDF is used by one
// thread at a time.
namespace QpdfTools {

// The named fields that hold values, once each, in the order qpdf lists the
// terminal fields: from each, the nearest node up the /Parent chain that has
// a /T (at most 32 steps up).
std::vector<QPDFFormFieldObjectHelper> terminalFields(QPDFAcroFormDocumentHelper& form);

// The /MaxLen of each named field node, its own or else the nearest one up its
// /Parent chain, by fully qualified name and truncated to a whole number;
// fields without one are left out.
QHash<QString, int> fieldMaxLengths(QPDF& qpdf);

// Removes /V from the field's widget kids (the dictionaries in /Kids without
// a /T of their own).
void clearWidgetValues(QPDFFormFieldObjectHelper field);

// Every field back to its default value: check boxes and radio buttons to
// their /DV name or /Off, other fields to their /DV, text fields without one
// to empty text, and choice fields without one lose /V and /I. Push buttons
// and signature fields keep everything. The changed fields' widgets get their
// looks made anew by the program's own appearance writer (see WidgetLooks);
// one whose text no installed font has loses its look, and the form asks
// viewers to make it.
QByteArray clearForm(const QByteArray& pdf, const QByteArray& password, QString* error);

// Sets the fields named by the pairs (fully qualified name, value), names
// compared exactly: check boxes and radio buttons take the value as a name,
// other fields as text. The last of several pairs for one field stays. Looks
// are made anew as clearForm makes them.
QByteArray setFieldValues(const QByteArray& pdf, const QByteArray& password,
                          const QList<QPair<QString, QString>>& values, QString* error);

// Draws every widget, and, when subject is not empty, every annotation whose
// /Subj is exactly subject, into its page and takes it off the page; then the
// form (/AcroForm) goes and the document is written anew. Each one is drawn
// from its normal appearance (the state /AS names), over the page's content
// and under a new "/QvFx<n>" name in the page's own /XObject; hidden and
// invisible ones, and annotations without an appearance, just go. A free-text
// mark of one line of Latin-1 text on an unrotated page becomes black
// Helvetica page text at its /DA size instead (a WinAnsi Helvetica of the
// page's, or one added as "/QvHelv<n>").
//
// The page keeps what it showed: a widget whose look isn't stored as it is
// shown (no appearance, a button without one for the state it is in, a text
// or choice field when the form asks for appearances) gets one made first by
// the program's own appearance writer, in the state its /AS names, with its
// border and background, its text in an embedded font when Helvetica can't
// show it. A widget whose text has characters no installed font has stays a
// field: its field's name goes into *kept (once each, when kept is given), and
// the form stays with the fields left. Empty bytes when nothing was drawn or
// taken off. taken, when given, gets the places of the entries that left
// the pages' /Annots (AnnotsWatch).
QByteArray flattenForm(const QByteArray& pdf, const QByteArray& password, const QString& subject,
                       QString* error, QStringList* kept = nullptr, QList<QPair<int, int>>* taken = nullptr);

// The sentence that names the fields flattening kept: "The field “name”
// stays a field: ..." or "The fields “a”, “b” stay fields: ...".
QString keptFieldsSentence(const QStringList& fields);

// Shared by the field transforms.

// The node that carries a widget's field name: the widget itself when it has
// a /T, else the first ancestor up its /Parent chain that has one. The walk
// stops where /Parent is no dictionary and after at most 32 steps.
QPDFObjectHandle fieldNode(QPDFObjectHandle widget);

// A PDF text string of text (PDFDocEncoding, else UTF-16BE with its
// byte-order mark).
QPDFObjectHandle textString(const QString& text);

// The script of the action under trigger ("/K", "/F", "/V", "/C") of an /AA
// dictionary: its /JS as text, a stream's data read as Latin-1; empty when
// aa, the action or its script is missing or of another type.
QString actionScript(QPDFObjectHandle aa, const char* trigger);

// << /S /JavaScript /JS (script) >>, the script as a text string.
QPDFObjectHandle javaScriptAction(const QString& script);

// The ZapfDingbats character that draws each check style ("check", "circle",
// "cross", "diamond", "square", "star"). Built once; never changed.
const QHash<QString, QString>& checkGlyphs();
// The character of style in table; fallback for a style the table lacks.
QString checkGlyph(const QHash<QString, QString>& table, const QString& style, const QString& fallback);

// "(text)" for a content stream: characters outside U+0020..U+00FF become
// "?", parentheses and backslashes are escaped, the rest are Latin-1 bytes.
QByteArray literalString(const QString& text);

// "r g b op\n" with the colour's components as fractions with two decimals;
// op is "rg" (fill) or "RG" (stroke).
QByteArray colorOperator(const QColor& color, const char* op);

// Reports a qpdf failure inside a field transform: the exception's message
// into *error when given, "label failed: message" into "qpdf.log". Returns
// false, the reader's failure value.
bool reportFailure(QString* error, const QString& label, const std::exception& e);

// Reading field definitions.

// Appends to defs one definition per widget annotation of page (0-based), in
// /Annots order, each read from the widget and its field node (inheritable
// field entries up the /Parent chain). widget is the index in /Annots,
// counting every annotation; rect is in page space. True when the page
// exists (with or without widgets); false without an error text for a page
// out of range, and false with the user's sentence in *error (qpdf's text in
// "qpdf.log" as "read fields") when reading failed, keeping what was appended
// before.
bool readFieldDefs(const QByteArray& pdf, const QByteArray& password, int page, QList<FieldDef>& defs,
                   QString* error);
// The same for pageDict, page page of an open document; throws what qpdf
// throws.
void readPageFieldDefs(QPDF& qpdf, QPDFObjectHandle pageDict, int page, QList<FieldDef>& defs);

// The definition of one widget as readFieldDefs reads it, with page and
// index as given.
FieldDef readFieldDef(QPDF& qpdf, QPDFObjectHandle widget, int page, int index);

// The colour of a PDF colour array: one component grey, three RGB, four
// CMYK, each clamped to 0..1; invalid for any other length or object.
QColor colorFromArray(QPDFObjectHandle array);

// Brings stored values into the plain form their field's keystroke check
// stores: each field whose keystroke script's first AF call is
// AFNumber_Keystroke, AFPercent_Keystroke or AFSpecial_Keystroke (a script
// kept in a stream counts as none) has its own string /V rewritten when the
// check accepts it and gives another text ("1,234.50" becomes "1234.5").
// Nothing else changes: not appearances, /DV, or values inherited, refused
// or of another type. Each field once. True when a value changed; throws
// what qpdf throws (the fix-up reports it).
bool normalizeFieldValues(QPDF& qpdf);

} // namespace QpdfTools
