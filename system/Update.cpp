#include "Update.h"

#include "StaticTables.h"

void Update::setFeedOverride(const QUrl& feed, const QByteArray& key)
{
    feedOverride = feed;
    keyOverride = key;
}
