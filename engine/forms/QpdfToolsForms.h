#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <vector>

class QPDF;
class QPDFAcroFormDocumentHelper;
class QPDFFormFieldObjectHelper;

// The qpdf side of the forms engine: form field values over a document's
// bytes, flattening, and what the field reader needs of the field tree that
// PDFium does not give.
//
// The three transforms take the bytes and the password (none when empty) and
// answer the new document, or empty bytes: with *error left as it was when
// there was nothing to do (no form, no field named, nothing to flatten), else
// with "label: qpdf's message" in *error and the same line in "qpdf.log"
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
// and signature fields keep everything. Appearances are made anew where the
// values changed.
QByteArray clearForm(const QByteArray& pdf, const QByteArray& password, QString* error);

// Sets the fields named by the pairs (fully qualified name, value), names
// compared exactly: check boxes and radio buttons take the value as a name,
// other fields as text. The last of several pairs for one field stays.
QByteArray setFieldValues(const QByteArray& pdf, const QByteArray& password,
                          const QList<QPair<QString, QString>>& values, QString* error);

// Draws every widget, and, when subject is not empty, every annotation whose
// /Subj is exactly subject, into its page and takes it off the page; then the
// form (/AcroForm) goes and the document is written anew. Each one is drawn
// from its normal appearance (the state /AS names), over the page's content
// and under a new "/QvFx<n>" name in the page's own /XObject; hidden and
// invisible ones, and those without an appearance, just go. A free-text mark
// of one line of Latin-1 text on an unrotated page becomes black Helvetica
// page text at its /DA size instead (a WinAnsi Helvetica of the page's, or one
// added as "/QvHelv<n>"). When the form asks for appearances, qpdf makes the
// missing ones first. Empty bytes when nothing was drawn or taken off.
QByteArray flattenForm(const QByteArray& pdf, const QByteArray& password, const QString& subject,
                       QString* error);

} // namespace QpdfTools
