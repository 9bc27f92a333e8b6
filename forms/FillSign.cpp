// FillSign: the window-free rules of Fill & Sign.
#include "FillSign.h"

#include "DocumentView.h"

#include <cmath>

namespace FillSign {

// The state asked for in on counts for a check box alone. A radio button is judged by its present
// state: not yet on gives "Choose option", and already on gives an empty text, whatever on says.
QString checkLabel(bool radio, bool alreadyOn, bool on)
{
    if (!radio) {
        return on ? QStringLiteral("Check") : QStringLiteral("Uncheck");
    }
    return alreadyOn ? QString() : QStringLiteral("Choose option");
}

QString choiceLabel(const QList<int>& selected, const QString& editText)
{
    // The test is isNull, not isEmpty: a text the user cleared to "" still counts as typed and
    // gives "Type in list". Chosen rows win over typed text.
    return editText.isNull() || !selected.isEmpty() ? QStringLiteral("Choose from list")
                                                    : QStringLiteral("Type in list");
}

QString buttonLabel(const QString& special)
{
    return special == QLatin1String("image") ? QStringLiteral("Add picture") : QStringLiteral("Press button");
}

QString fillTextLabel(const QString& text, const QString& annotName)
{
    // Spaces and line breaks alone count as blank, so an existing mark changed to "  " is reported
    // as deleted.
    const bool blank = text.trimmed().isEmpty();
    if (annotName.isEmpty()) {
        return blank ? QString() : QStringLiteral("Add text");
    }
    return blank ? QStringLiteral("Delete text") : QStringLiteral("Change text");
}

QString pointMarkLabel(int tool)
{
    if (tool == DocumentView::fillDate) {
        return QStringLiteral("Add date");
    }
    // This relies on the mark tools standing next to each other in the view's enum, from fillCheck
    // to fillLine.
    if (tool >= DocumentView::fillCheck && tool <= DocumentView::fillLine) {
        return QStringLiteral("Add mark");
    }
    return {};
}

QString formStateText(const QList<FormField>& fields)
{
    QString text;
    for (const FormField& field : fields) {
        // The fields are written in list order, so the two texts compared must come from lists
        // read in the same order.
        text += QStringLiteral("%1|%2|%3|%4\n")
                    .arg(field.name, field.value)
                    .arg(field.checked ? 1 : 0)
                    .arg(field.selected.size());
    }
    return text;
}

FormBar formBar(int kind, bool hasForm, bool onlySignatures)
{
    // This comes before the hasForm test, so the warning appears even when the document is said to
    // have no form.
    if (kind == 2) {
        return {
            QStringLiteral("<b>This is a dynamic XFA form.</b> It was made with Adobe's XFA form technology, "
                           "which Quorvale can't show or fill in (most PDF apps besides Adobe's can't). To "
                           "fill it in, open it in Adobe Acrobat or Adobe Acrobat Reader."),
            true, false};
    }
    if (!hasForm || onlySignatures) {
        return {};
    }
    const QString text = kind == 3
                             ? QStringLiteral("This document contains interactive form fields. (It is also "
                                              "an XFA form; Quorvale fills in its standard fields.)")
                             : QStringLiteral("This document contains interactive form fields.");
    return {text, false, true};
}

const QList<int>& textSizes()
{
    static const QList<int> sizes = {8, 9, 10, 11, 12, 14, 16, 18, 20, 24};
    return sizes;
}

int textSizeIndex(double stored)
{
    // Far outside the offered sizes: no whole number to take.
    if (!std::isfinite(stored) || std::abs(stored) > 1000) {
        // Leaving here keeps the cast below defined: converting NaN, infinity or a number beyond
        // int's range to int is undefined.
        return 0;
    }
    // A stored 12.9 becomes 12 and gives index 4; 13 is not offered, so it gives 0, the 8 point
    // entry.
    const qsizetype at = textSizes().indexOf(int(std::trunc(stored)));
    return at < 0 ? 0 : int(at);
}

} // namespace FillSign
