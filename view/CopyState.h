#pragma once

#include "PageText.h"

#include <QHash>

// An asynchronous copy of a long selection waiting for page text.
struct CopyState
{
    bool active = false;
    int total = 0;
    int received = 0;
    QHash<int, PageTextPtr> texts;
};
