#pragma once

#include "forms/FormField.h"

#include <QList>
#include <QString>

// The rules of Fill & Sign that need no window: which command a report of
// the page view makes, what the form bar says for a kind of form, the text
// sizes offered and the state of a form that tells whether a button press
// changed anything. Pure functions, any thread.
namespace FillSign {

// The command text of a click on a check box or radio button asking for on:
// "Check" or "Uncheck" for a check box (or a widget not found, radio false),
// "Choose option" for a radio button not yet on, and empty for one already
// on, which makes no command.
QString checkLabel(bool radio, bool alreadyOn, bool on);
// "Type in list" for text typed into an editable combo box with nothing
// chosen (editText not null, selected empty), else "Choose from list".
QString choiceLabel(const QList<int>& selected, const QString& editText);
// "Add picture" for a picture button (the definition's special kind
// "image"), else "Press button".
QString buttonLabel(const QString& special);
// The command of a committed Fill & Sign text: "Add text" for a new one,
// "Change text" or, when the text became blank, "Delete text" for an existing
// one (annotName set); empty for a blank new text, which adds nothing.
QString fillTextLabel(const QString& text, const QString& annotName);
// The command of a click with a Fill & Sign point tool: "Add date" for the
// date, "Add mark" for the check, cross, dot, circle and line; empty for the
// others (the text tool opens its editor, signatures are placed elsewhere).
QString pointMarkLabel(int tool);

// One line "name|value|checked|selected count\n" per widget, joined: equal
// texts before and after a button press mean the press changed nothing.
QString formStateText(const QList<FormField>& fields);

// What a tab's form bar shows for a document: kind as the engine's form type
// (0 none, 1 form, 2 dynamic XFA, 3 XFA with form fields). An empty text
// means no bar; buttons: the bar offers "Highlight fields" and "Clear form".
struct FormBar
{
    QString text;
    bool warning = false;
    bool buttons = false;
};
FormBar formBar(int kind, bool hasForm, bool onlySignatures);

// The text sizes offered, in points, in the order shown.
const QList<int>& textSizes();
// The offered size a stored size stands for, taken as a whole number (toward
// zero): its index in textSizes, or 0 (the first) when none matches.
int textSizeIndex(double stored);

} // namespace FillSign
