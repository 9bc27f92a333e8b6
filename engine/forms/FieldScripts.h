#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The standard form-field scripts (the AF calls of PDF forms), evaluated by
// the program itself: no script of a document is ever run. A field's format,
// keystroke, validate and calculate scripts are searched for their first AF
// call, and the common ones are carried out here: number, percent and special
// formats for display, the keystroke check and normalisation of a committed
// value, range validation and simple calculations. Any other script has no
// effect. The builders write the script texts of the fields the program
// designs, so that other readers apply the same rules.
//
// Pure functions without state, safe on any thread; the regular expressions
// they use are compiled once per process, on first use.
namespace FieldScripts {

// One parsed AF call.
struct Call
{
    QString name;     // "AFNumber_Format" as written; empty when the script has none
    QStringList args; // trimmed and unquoted; an array's elements joined by U+001F
};

// One simple calculation.
struct Calculation
{
    QString op;         // "SUM", "AVG", "PRD", "MIN" or "MAX"; empty when unusable
    QStringList fields; // the names that feed it, in order
};

// The character that joins the elements of an array argument.
inline constexpr QChar arraySeparator = QChar(0x1F);

// Parsing.

// The first AF call of the script (a name such as "AFNumber_Format" followed
// by a parenthesised argument list); an empty call when there is none.
Call parseCall(const QString& script);
// The script's AFSimple_Calculate with its operation (upper-cased) and field
// names; empty when the call is another, lacks arguments or names an unknown
// operation.
Calculation parseCalculation(const QString& script);
// Reads a typed or stored number. sepStyle picks the decimal mark (",", for
// styles 2 and 3, else "."); -1 guesses it from the text. Parentheses and a
// leading "-" make it negative, "%" divides by 100; currency signs, blanks
// and short upper-case words are passed over. False for lower-case words,
// long upper-case words, no digits or more than one decimal mark.
bool parseNumber(const QString& text, double* out, int sepStyle);

// Evaluation.

// The value as the format script shows it; the value itself when the script
// has no format the program evaluates or the value does not read.
QString formatValue(const QString& script, const QString& value);
// The keystroke script's check of a committed value: true when accepted, with
// the value to store in *normalized (the value itself when nothing applies);
// false with the sentence for the user in *error (naming fieldName), and the
// value unchanged in *normalized.
bool checkKeystroke(const QString& script, const QString& fieldName, const QString& value, QString* normalized,
                    QString* error);
// The validate script's range check: false with the sentence in *error when
// a number lies outside an applying bound; true otherwise.
bool validateValue(const QString& script, const QString& value, QString* error);
// SUM, AVG, PRD, MIN or MAX over the values (exactly those upper-case
// words); 0 for an empty list or any other op.
double calculate(const QString& op, const QList<double>& values);

// Script builders: the complete script text, each text argument quoted.

QString numberFormat(int decimals, int sepStyle, int negStyle, const QString& currency, bool currencyPrepend);
QString numberKeystroke(int decimals, int sepStyle, int negStyle, const QString& currency, bool currencyPrepend);
QString percentFormat(int decimals, int sepStyle);
QString percentKeystroke(int decimals, int sepStyle);
QString specialFormat(int psf);
QString specialKeystroke(int psf);
QString specialKeystrokeEx(const QString& mask);
QString dateFormat(const QString& format);
QString dateKeystroke(const QString& format);
QString timeFormat(const QString& format);
QString timeKeystroke(const QString& format);
QString rangeValidate(bool hasMin, double min, bool hasMax, double max);
QString simpleCalculate(const QString& op, const QStringList& fields);

// A text as a script's string literal: backslashes doubled, double quotes
// escaped, in double quotes.
QString quote(const QString& text);

} // namespace FieldScripts
