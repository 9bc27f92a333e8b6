#pragma once

#include <QDate>
#include <QString>

struct FormField;

// The date rules that forms carry in their field scripts, read as text (the
// scripts are never run): a field's date pattern, that pattern in the
// toolkit's notation, and a typed date read in it or in common patterns.
//
// Stateless; the constant tables are built on first use. GUI thread.
namespace FieldDates {

// The toolkit date pattern of the field's date rule (its format script, else
// its keystroke script); empty when the field carries none.
QString displayFormat(const FormField& field);

// A form date pattern in the toolkit's notation: m and M swap (months and
// minutes), t and tt become the AM/PM mark, y runs other than 2 and 4 become
// yyyy, and other letters that are no date letters are quoted as text.
QString toQtFormat(const QString& pattern);

// The date the text gives in the preferred pattern (when not empty), else in
// the common patterns; two-digit years of a pattern with exactly two y
// letters read 00-49 as 2000-2049. Invalid when no pattern reads it.
QDate parse(const QString& text, const QString& preferred);

} // namespace FieldDates
