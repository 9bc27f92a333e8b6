#pragma once

#include <QByteArray>
#include <QUrl>

// The signed update feed of the program.
namespace Update {

// Replaces, for the rest of the process, the address of the update feed and
// the key that checks it (Update::feedOverride and Update::keyOverride of the
// static tables). Called only by the program entry, in test mode, before the
// main window exists; GUI thread.
void setFeedOverride(const QUrl& feed, const QByteArray& key);

} // namespace Update
