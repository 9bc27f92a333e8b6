#pragma once

#include <QString>

// One page-label range: the pages from firstPage up to the next range's first
// page (or the last page) are numbered in style, after prefix, from start.
struct LabelRange
{
    qint32 firstPage = 0;
    char style = 'D';   // 'D', 'R', 'r', 'A', 'a', or 0 for the prefix alone
    QString prefix;
    qint32 start = 1;
};
