#pragma once

#include <QString>

// The time-stamp service signing asks, from the settings "signatures/timestamp",
// "signatures/timestampServer" and "signatures/timestampCustomUrl" (read at
// each call). GUI thread.

// The service's RFC 3161 address; empty for no time stamp: time stamps off,
// or another service whose address is empty or not http or https.
QString timestampUrl();
// The service's name for the user, whether time stamps are on or off: the
// host of another service's address (empty without one).
QString timestampServiceName();
