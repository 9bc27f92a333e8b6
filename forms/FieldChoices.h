#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// What the field properties dialog lets a form author choose, for the
// properties that reach the document as they stand (a border style becomes a
// PDF name, a thickness a number of the border, a font size the /DA). The
// dialog builds its lists from here, and the scripted properties step takes
// only these values, so that nothing the dialog could never produce is
// written. Pure functions, any thread.
namespace FieldChoices {

// One choice: the text the dialog shows and the value it stores.
struct Choice
{
    const char* text;
    QVariant value;
};

// "Thin" 1, "Medium" 2, "Thick" 3.
const QList<Choice>& lineThicknesses();
// "Solid" S, "Dashed" D, "Beveled" B, "Inset" I, "Underline" U.
const QList<Choice>& lineStyles();
// "Auto" 0, then 6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20 and 24.
const QList<Choice>& fontSizes();
// "Check", "Circle", "Cross", "Diamond", "Square", "Star" (values in lower case).
const QList<Choice>& checkStyles();

// The sentence that refuses value for the step key ("borderwidth",
// "borderstyle", "fontsize", "checkstyle", "align", "maxlen", "options",
// "action"), or empty when the dialog offers it. Numbers are read as the step
// reads them (text that is no number is 0); option lists are split at bars.
// Other keys are never refused here.
QString refusal(const QString& key, const QString& value);

// The sentence that refuses a field's new name, or empty. A period in a name
// makes the field a child of the field named before it, so the part of the
// name the field holds itself may have none: that is name after the part of
// present (the field's current full name) up to its last period, when name
// begins with it, else all of name.
QString nameRefusal(const QString& name, const QString& present);

} // namespace FieldChoices
