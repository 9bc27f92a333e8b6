#pragma once

#include "forms/FieldDef.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPair>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <set>
#include <vector>

class AppearanceFonts;
class QPDF;

// The qpdf side of designing forms: writing fields with their own
// appearances, changing and deleting them, a page's tab order and the
// pictures of picture buttons.
//
// The transforms (addFields, updateFields, deleteWidgets, setTabOrder,
// setFieldImage) take the document's bytes and password (none when empty)
// and answer the new document, or empty bytes: with *error left empty when
// there was nothing to do, else with the user's sentence in *error and "label
// failed: qpdf's text" in "qpdf.log" ("add fields", "update fields", "delete
// fields", "tab order", "image field"). They never throw. Field rectangles are
// in page space here. Widgets are addressed by page and by index in the
// page's /Annots, counting every annotation.
//
// The other functions work on an open qpdf document and throw what qpdf
// throws. Numbers in appearance streams have exactly two decimals; those of
// rectangles, colours and widths in dictionaries at most three, trailing
// zeros dropped. Any thread; a QPDF is used by one thread at a time.
namespace QpdfTools {

// The form's two fonts in /AcroForm /DR /Font, which every appearance and
// default appearance string written here names.
struct FormFonts
{
    QPDFObjectHandle helv; // /Helv, Helvetica in WinAnsiEncoding
    QPDFObjectHandle zadb; // /ZaDb, ZapfDingbats
    // Where text that Helvetica can't show goes; without them, such
    // characters are drawn as "?".
    AppearanceFonts* text = nullptr;
};

// Appearances.

// Makes sure of the form's skeleton, setting only entries that are missing or
// of the wrong type: an indirect /AcroForm, its /Fields array, /DR /Font with
// /Helv and /ZaDb, and /DA "/Helv 0 Tf 0 g". Answers the two fonts as they
// are now (existing dictionaries are kept).
FormFonts ensureFormResources(QPDF& qpdf);

// The normal appearance of a widget drawn as def designs it, in a box of
// def.rect's size: a form XObject, or for check boxes and radio buttons a
// dictionary holding the on appearance under "/" + onState and the off one
// under /Off. shown is the text to draw (a list box's selected entries joined
// by U+001F). Text with characters that Helvetica can't show is drawn in one
// of fonts.text (as "?" without them, or when no installed font has them
// all); a password field draws one "*" per character.
QPDFObjectHandle widgetAppearance(QPDF& qpdf, const FormFonts& fonts, const FieldDef& def,
                                  const QString& onState, const QString& shown);

// A new form XObject holding content, with /BBox [0 0 width height] and both
// form fonts, and those of fonts.text that content uses, as its font resources.
QPDFObjectHandle formXObject(QPDF& qpdf, const FormFonts& fonts, double width, double height,
                             const QByteArray& content);

// The content drawing def's background and border in a width x height box;
// round draws both as a circle.
QByteArray borderStream(const FieldDef& def, double width, double height, bool round);

// The content drawing lines of text in def's colour at size fontSize,
// clipped inside the border, one line under the other (a single line of a
// field that is not multi-line is centred vertically); alignment below 0
// takes def's own. The font is /Helv, or one of fonts.text for text Helvetica
// can't show.
QByteArray textStream(const FormFonts& fonts, const FieldDef& def, const QStringList& lines, double width, double height,
                      double fontSize, int alignment);

// Field and widget entries.

// Writes the field dictionary entries def decides into field, each replacing
// what was there: /FT, /Ff (built afresh), /TU, /DA, /Q, /MaxLen, /Opt, /V,
// /DV and /AA (only the four scripts).
void writeFieldEntries(QPDFObjectHandle field, const FieldDef& def);

// Writes the widget annotation entries of def into widget, on page: type,
// rectangle, page, flags, /MK, /BS, the program's own keys, a normal
// appearance only, the appearance state of check boxes and radio buttons and
// a push button's action.
void writeWidget(QPDF& qpdf, const FormFonts& fonts, QPDFObjectHandle widget, QPDFObjectHandle page,
                 const FieldDef& def, const QString& onState);

// The normal appearance writeWidget gives def: a barcode's drawing, or
// widgetAppearance of the value as its format script shows it.
QPDFObjectHandle normalAppearance(QPDF& qpdf, const FormFonts& fonts, const FieldDef& def, const QString& onState);

// def's on state, "Yes" when it has none.
QString onStateName(const FieldDef& def);

// Rebuilds /AcroForm /CO without field, appending it at the end when
// include; an empty order removes /CO.
void setCalculationOrder(QPDF& qpdf, QPDFObjectHandle field, bool include);

// Transforms.

// Adds one new field per definition, in order; definitions on pages not in
// the document or without a name are passed over. A radio button joins the
// radio group its full name finds, or starts one; every other field is a new
// field and widget. A name with periods ("address.city") puts the field
// under the field its earlier parts name, made when missing, with the last
// part as its own /T. Each new widget is its page's last annotation. The
// names of the fields added are appended to names when given. Nothing to do
// when none was added.
//
// A field whose full name is taken already (readers would merge the two:
// filling one fills both), a name with an empty part, a parent part that
// names a field of its own and a rectangle that is not a finite size are
// refused: nothing is written, and *refusal (when given) says why.
QByteArray addFields(const QByteArray& pdf, const QByteArray& password, const QList<FieldDef>& defs,
                     QStringList* names, QString* error, QString* refusal = nullptr);

// Rewrites the fields of the widgets the definitions name (page, widget),
// renaming within the same parent. A check box or radio button keeps the
// state its widget shows unless the definition turns it on by default.
// Definitions whose widget is not there are passed over; nothing to do when
// none was.
QByteArray updateFields(const QByteArray& pdf, const QByteArray& password, const QList<FieldDef>& defs,
                        QString* error);

// Removes the widgets at the (page, index) pairs from their pages and from
// the field tree; a field left without widgets goes too, from /Fields and
// /CO as well. Indices all refer to the document as it was. Pairs that name
// no widget are passed over; nothing to do when none does.
QByteArray deleteWidgets(const QByteArray& pdf, const QByteArray& password,
                         const QList<QPair<int, int>>& widgets, QString* error);

// Whether the field tree node is to go: it is one of the deleted widgets, or
// every kid it had went. Drops the deleted kids from the /Kids arrays below
// it. Each node is looked at once (seen holds the answers so far, so a
// cycle ends) and no deeper than 32 levels.
bool pruneFieldTree(QPDFObjectHandle node, const std::set<QPDFObjGen>& deleted,
                    std::map<QPDFObjGen, bool>& seen, int depth = 0);

// Puts the page's annotations in tab order: first those that are no widgets,
// then the widgets at the listed indices (first occurrence of each), then the
// other widgets in their old order; the page's /Tabs goes. Nothing to do for
// a page that is not there or has no /Annots array.
QByteArray setTabOrder(const QByteArray& pdf, const QByteArray& password, int page, const QList<int>& order,
                       QString* error);

// Puts the picture into the widget at (page, index) as its normal appearance
// and icon, centred and keeping its proportions, on white and at most 1600
// pixels on its longer side. Nothing to do for a null picture, or when the
// annotation is not there, is no widget or has no usable /Rect.
QByteArray setFieldImage(const QByteArray& pdf, const QByteArray& password, int page, int index,
                         const QImage& picture, QString* error);

} // namespace QpdfTools
