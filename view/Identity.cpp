/*
 * Turns the personal details kept in the settings into a ranked list of entries for a form field.
 * The suggestions start in a fixed order, full name first, and then the field's name and tooltip
 * are run through an ordered table of expressions to choose one detail to put in front. The table
 * of details and the table of rules share their key strings, which are also the last part of the
 * settings keys, so a key must be changed in all of these places together. Values are read from
 * the settings on each call, so an edit shows up in the next list.
 */
#include "Identity.h"

#include <QRegularExpression>
#include <QSettings>

namespace {

// The key "fullName" stands for Identity::fullName, which is not stored.
const QString identityFullNameKey = QStringLiteral("fullName");

// Field-name rules in the order they are tried: a case-insensitive
// expression searched in the field's name and tooltip, and the detail it
// asks for. Earlier rules win over later ones ("Company name" is a company).
const QList<std::pair<QRegularExpression, QString>>& identityRules()
{
    const auto rule = [](const char* expression, const char* key) {
        return std::pair{QRegularExpression(QString::fromLatin1(expression),
                                            QRegularExpression::CaseInsensitiveOption),
                         QString::fromLatin1(key)};
    };
    static const QList<std::pair<QRegularExpression, QString>> rules{
        rule("e-?mail", "email"),
        rule("phone|tel|mobile|cell", "phone"),
        rule("zip|postal|post ?code", "zip"),
        rule("city|town", "city"),
        rule("state|province|region", "state"),
        rule("country", "country"),
        rule("address ?(2|line ?2)|apt|suite", "address2"),
        rule("address|street", "address1"),
        rule("company|organi[sz]ation|employer|business", "organization"),
        rule("first|given|fore", "firstName"),
        rule("last|sur|family", "lastName"),
        rule("name|signer|applicant", "fullName"),
    };
    return rules;
}

} // namespace

const QList<std::pair<QString, QString>>& Identity::fields()
{
    static const QList<std::pair<QString, QString>> details{
        {QStringLiteral("firstName"), QStringLiteral("First name")},
        {QStringLiteral("lastName"), QStringLiteral("Last name")},
        {QStringLiteral("organization"), QStringLiteral("Organization")},
        {QStringLiteral("address1"), QStringLiteral("Address")},
        {QStringLiteral("address2"), QStringLiteral("Address line 2")},
        {QStringLiteral("city"), QStringLiteral("City")},
        {QStringLiteral("state"), QStringLiteral("State or province")},
        {QStringLiteral("zip"), QStringLiteral("ZIP or postal code")},
        {QStringLiteral("country"), QStringLiteral("Country")},
        {QStringLiteral("phone"), QStringLiteral("Phone")},
        {QStringLiteral("email"), QStringLiteral("Email")},
    };
    return details;
}

QString Identity::value(const QString& key)
{
    return QSettings().value(QStringLiteral("identity/") + key).toString().trimmed();
}

QString Identity::fullName()
{
    return (value(QStringLiteral("firstName")) + QLatin1Char(' ') + value(QStringLiteral("lastName"))).trimmed();
}

QStringList Identity::suggestions(const QString& fieldName, const QString& tooltip)
{
    QStringList list{fullName()};
    for (const auto& [key, label] : fields()) {
        list.append(value(key));
    }
    const QString city = value(QStringLiteral("city"));
    const QString state = value(QStringLiteral("state"));
    if (!city.isEmpty() && !state.isEmpty()) {
        // The trim removes the blank left at the end when no zip is stored. Passing the three
        // values to one arg call keeps a percent sign and digit inside a value from being taken
        // for a placeholder.
        list.append(QStringLiteral("%1, %2 %3").arg(city, state, value(QStringLiteral("zip"))).trimmed());
    }
    // A null QString compares equal to an empty one, so this drops every detail that is not set.
    list.removeAll(QString());
    list.removeDuplicates();

    const QString text = fieldName + QLatin1Char(' ') + tooltip;
    for (const auto& [expression, key] : identityRules()) {
        if (!expression.match(text).hasMatch()) {
            continue;
        }
        const QString best = key == identityFullNameKey ? fullName() : value(key);
        // If the detail asked for is not stored, the list keeps its usual order; later rules are
        // not tried, because the loop ends at the first match either way. Removing the value
        // before prepending it keeps the list free of repeats.
        if (!best.isEmpty()) {
            list.removeAll(best);
            list.prepend(best);
        }
        break;
    }
    return list;
}
