#include "Update.h"

namespace {
// Written once by the program entry before any other thread exists.
QUrl updateOverrideFeed;
QByteArray updateOverrideKey;
} // namespace

void Update::setFeedOverride(const QUrl& feed, const QByteArray& keyBase64)
{
    updateOverrideFeed = feed;
    updateOverrideKey = keyBase64;
}

QUrl Update::feedOverride()
{
    return updateOverrideFeed;
}

QByteArray Update::feedOverrideKey()
{
    return updateOverrideKey;
}
