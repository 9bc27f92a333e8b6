// The time-stamp services signing can ask.
#include "Timestamps.h"

#include "Prefs.h"

#include <QUrl>

namespace {

struct TimestampService
{
    // Compared exactly, case included, with the stored setting.
    const char* setting; // the value of "signatures/timestampServer"
    const char* name;
    const char* url;
};

// The first row is the one for values that name no service.
constexpr TimestampService timestampServices[] = {
    {"sectigo", "Sectigo", "http://timestamp.sectigo.com"},
    {"digicert", "DigiCert", "http://timestamp.digicert.com"},
};

bool timestampIsCustom()
{
    return Prefs::value(Prefs::signatures::timestampServer).toString() == QLatin1String("custom");
}

QString timestampCustomUrl()
{
    // Trimmed so that spaces pasted around the address neither make it invalid nor show up in
    // messages.
    return Prefs::value(Prefs::signatures::timestampCustomUrl).toString().trimmed();
}

// The value "custom" matches no row either and would get the first one, so callers ask
// timestampIsCustom first. The reference is to a constant table and stays valid.
const TimestampService& timestampService()
{
    const QString setting = Prefs::value(Prefs::signatures::timestampServer).toString();
    for (const TimestampService& service : timestampServices) {
        if (setting == QLatin1String(service.setting)) {
            return service;
        }
    }
    return timestampServices[0];
}

} // namespace

// Empty means no service to ask: timestamps are off, or the custom address is refused.
// timestampSettingsProblem tells the two apart.
QString Timestamps::timestampUrl()
{
    if (!Prefs::value(Prefs::signatures::timestamp).toBool()) {
        return {};
    }
    if (!timestampIsCustom()) {
        return QString::fromLatin1(timestampService().url);
    }
    const QString custom = timestampCustomUrl();
    return Timestamps::timestampAddressRefusal(custom).isEmpty() ? custom : QString();
}

QString Timestamps::timestampAddressRefusal(const QString& address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
        !url.host().isEmpty()) {
        return {};
    }
    return QStringLiteral("A timestamp server's address starts with http:// or https://.");
}

QString Timestamps::timestampSettingsProblem()
{
    // The built-in addresses need no check, and an unusable custom one doesn't matter while
    // timestamps are off.
    if (!Prefs::value(Prefs::signatures::timestamp).toBool() || !timestampIsCustom()) {
        return {};
    }
    const QString custom = timestampCustomUrl();
    return Timestamps::timestampAddressRefusal(custom).isEmpty()
               ? QString()
               : QStringLiteral("\u201c%1\u201d isn't a web address.").arg(custom);
}

// Doesn't ask whether timestamps are on. A custom service is named by its host alone, which is
// empty when the address has none.
QString Timestamps::timestampServiceName()
{
    if (timestampIsCustom()) {
        return QUrl(timestampCustomUrl()).host(QUrl::FullyDecoded);
    }
    return QString::fromLatin1(timestampService().name);
}
