#pragma once

#include <QString>

class QUrl;

// The web addresses a link may hold and open: one rule for the link dialog,
// the engine's link writers and following a link. Any thread.
namespace LinkAddress {

// Whether url is a valid http, https or mailto address.
bool isOpenable(const QUrl& url);
// Whether text, read as a URL leniently, is such an address.
bool isOpenable(const QString& text);
// "A link can't open “text”: it takes http, https and mailto addresses."
QString refusal(const QString& text);

} // namespace LinkAddress
