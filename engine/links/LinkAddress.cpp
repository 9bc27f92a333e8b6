// LinkAddress: the web addresses a link may hold and open.
#include "links/LinkAddress.h"

#include <QUrl>

namespace LinkAddress {

bool isOpenable(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // "example.com" parses as a valid relative URL with an empty scheme, so the scheme test is
    // what refuses it.
    return url.isValid() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"));
}

bool isOpenable(const QString& text)
{
    // Tolerant mode percent-encodes a stray space inside the address instead of rejecting it.
    return !text.trimmed().isEmpty() && isOpenable(QUrl(text.trimmed(), QUrl::TolerantMode));
}

QString refusal(const QString& text)
{
    // Quotes text as given; editLink trims it first.
    return QStringLiteral("A link can't open \u201C%1\u201D: it takes http, https and mailto addresses.").arg(text);
}

} // namespace LinkAddress
