#pragma once

#include <QByteArray>
#include <QUrl>

// The signed update feed of the program.
namespace Update {

// Replaces, for the rest of the process, the address of the update feed and
// the extra key (Base64 text) that checks it. Called only by the program
// entry, in test mode, before the main window exists; GUI thread.
void setFeedOverride(const QUrl& feed, const QByteArray& keyBase64);

// The values last given to setFeedOverride; empty when it was never called.
QUrl feedOverride();
QByteArray feedOverrideKey();

} // namespace Update
