#include "Identity.h"

#include <QSettings>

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
