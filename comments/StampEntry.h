#pragma once

#include <QColor>
#include <QString>

// One stamp the user can choose: a built-in text stamp of Marks::standardStamps
// or Marks::dynamicStamps, or a custom stamp made from a picture file.
struct StampEntry
{
    QString id;      // the key the stamp menu and comment-file import match stamps by
    QString label;   // drawn on the stamp and written as its contents
    QColor color;    // frame and text; invalid for picture stamps
    int kind = 0;    // 0 standard, 1 dynamic (adds who stamped it and when)
    QString picture; // the picture file of a custom stamp; empty for text stamps
};
