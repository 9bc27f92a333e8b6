#pragma once

#include <QString>

// The time-stamp service signing asks, from the settings "signatures/timestamp",
// "signatures/timestampServer" and "signatures/timestampCustomUrl" (read at
// each call). GUI thread.

namespace Timestamps {

// The service's RFC 3161 address; empty for no time stamp: time stamps off,
// or another service whose address timestampAddressRefusal refuses.
QString timestampUrl();
// The sentence that refuses address as a time-stamp server's: "A timestamp
// server's address starts with http:// or https://." for anything but an
// http or https address with a host (an empty one included); empty when it
// is one. Signing is never pointed at a file or another scheme.
QString timestampAddressRefusal(const QString& address);
// Why the settings give no time stamp although they ask for one: "“%1”
// isn't a web address." with the stored address of another server, when
// time stamps are on, the server is "custom" and timestampAddressRefusal
// refuses that address; empty otherwise.
QString timestampSettingsProblem();
// The service's name for the user, whether time stamps are on or off: the
// host of another service's address (empty without one).
QString timestampServiceName();

} // namespace Timestamps
