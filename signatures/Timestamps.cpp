// The time-stamp services signing can ask.
#include "Timestamps.h"

#include "Prefs.h"

#include <QUrl>

namespace {

struct TimestampService
{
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
    return Prefs::value(Prefs::signatures::timestampCustomUrl).toString().trimmed();
}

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

QString timestampUrl()
{
    if (!Prefs::value(Prefs::signatures::timestamp).toBool()) {
        return {};
    }
    if (!timestampIsCustom()) {
        return QString::fromLatin1(timestampService().url);
    }
    // Only a web address: signing must never be pointed at a file or another
    // scheme through the settings.
    const QString custom = timestampCustomUrl();
    const QString scheme = QUrl(custom).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ? custom : QString();
}

QString timestampServiceName()
{
    if (timestampIsCustom()) {
        return QUrl(timestampCustomUrl()).host(QUrl::FullyDecoded);
    }
    return QString::fromLatin1(timestampService().name);
}
