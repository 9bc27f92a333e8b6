// FieldChoices: the values the field properties dialog offers, and the refusals of the rest.
#include "FieldChoices.h"

#include <QStringList>

#include <algorithm>

namespace {

// The caller passes the value in the type the table holds, a double for thicknesses and font sizes
// and a string for the rest, which the parameter turns into a QVariant.
bool choicesOffer(const QList<FieldChoices::Choice>& choices, const QVariant& value)
{
    return std::any_of(choices.cbegin(), choices.cend(),
                       [&value](const FieldChoices::Choice& choice) { return choice.value == value; });
}

} // namespace

const QList<FieldChoices::Choice>& FieldChoices::lineThicknesses()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays good. A value added to this or another table is accepted by refusal at once, but the
    // sentences there spell the values out and must be changed with it.
    static const QList<Choice> choices = {{"Thin", 1.0}, {"Medium", 2.0}, {"Thick", 3.0}};
    return choices;
}

const QList<FieldChoices::Choice>& FieldChoices::lineStyles()
{
    // The stored letter is what counts, case included: "S" is accepted, "s" and "Solid" are not.
    static const QList<Choice> choices = {{"Solid", QStringLiteral("S")},
                                          {"Dashed", QStringLiteral("D")},
                                          {"Beveled", QStringLiteral("B")},
                                          {"Inset", QStringLiteral("I")},
                                          {"Underline", QStringLiteral("U")}};
    return choices;
}

const QList<FieldChoices::Choice>& FieldChoices::fontSizes()
{
    // 0.0 is a real entry here, unlike in the thicknesses, so text that is no number reads as 0
    // and passes as Auto.
    static const QList<Choice> choices = {{"Auto", 0.0}, {"6", 6.0},   {"7", 7.0},   {"8", 8.0},   {"9", 9.0},
                                          {"10", 10.0},  {"11", 11.0}, {"12", 12.0}, {"14", 14.0}, {"16", 16.0},
                                          {"18", 18.0},  {"20", 20.0}, {"24", 24.0}};
    return choices;
}

const QList<FieldChoices::Choice>& FieldChoices::checkStyles()
{
    static const QList<Choice> choices = {{"Check", QStringLiteral("check")},   {"Circle", QStringLiteral("circle")},
                                          {"Cross", QStringLiteral("cross")},   {"Diamond", QStringLiteral("diamond")},
                                          {"Square", QStringLiteral("square")}, {"Star", QStringLiteral("star")}};
    return choices;
}

// Each test names its key first, so at most one applies to a call; a value that passes falls
// through to the empty string at the end.
QString FieldChoices::refusal(const QString& key, const QString& value)
{
    // "2.0" reads as 2 and passes; "abc" reads as 0, which is no thickness, and is refused.
    if (key == QLatin1String("borderwidth") && !choicesOffer(lineThicknesses(), value.toDouble())) {
        return QStringLiteral("The line thickness is 1, 2 or 3.");
    }
    if (key == QLatin1String("borderstyle") && !choicesOffer(lineStyles(), value)) {
        return QStringLiteral("The line style is S, D, B, I or U.");
    }
    if (key == QLatin1String("fontsize") && !choicesOffer(fontSizes(), value.toDouble())) {
        return QStringLiteral("The font size is 0 (Auto) or one of 6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20 and 24.");
    }
    if (key == QLatin1String("checkstyle") && !choicesOffer(checkStyles(), value)) {
        return QStringLiteral("The check style is check, circle, cross, diamond, square or star.");
    }
    if (key == QLatin1String("align") && (value.toInt() < 0 || value.toInt() > 2)) {
        return QStringLiteral("The alignment is 0 (left), 1 (center) or 2 (right).");
    }
    if (key == QLatin1String("maxlen") && (value.toInt() < 0 || value.toInt() > 10000)) {
        return QStringLiteral("The character limit is 0 (none) or 1 to 10000.");
    }
    if (key == QLatin1String("options")) {
        // Empty parts are kept so that they can be refused: "a||b" gives "a", "" and "b". An empty
        // value gives one empty item and is refused too.
        const QStringList items = value.split(QLatin1Char('|'), Qt::KeepEmptyParts);
        if (std::any_of(items.cbegin(), items.cend(), [](const QString& item) { return item.trimmed().isEmpty(); })) {
            return QStringLiteral("A list item can't be empty.");
        }
    }
    if (key == QLatin1String("action") && !value.isEmpty() && value != QLatin1String("reset")) {
        return QStringLiteral("A button's action is empty (none) or reset.");
    }
    return {};
}

QString FieldChoices::nameRefusal(const QString& name, const QString& present)
{
    // The period stays in parent: "a.b.c" gives "a.b.". Without a period lastIndexOf is -1, so
    // left(0) leaves parent empty.
    const QString parent = present.left(present.lastIndexOf(QLatin1Char('.')) + 1);
    // With present "form.name", "form.title" leaves "title" and passes, "form.a.b" leaves "a.b"
    // and is refused, and "other.title" is tested whole and refused.
    const QString own = !parent.isEmpty() && name.startsWith(parent) ? name.mid(parent.size()) : name;
    return own.contains(QLatin1Char('.')) ? QStringLiteral("A field name can't contain a period.") : QString();
}
