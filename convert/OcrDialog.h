#pragma once

#include <QString>

// The choices of one text recognition run, as the Recognize Text dialog fills
// them and OcrJob keeps them.
class OcrDialog
{
public:
    struct Options
    {
        QString pages;      // page-range text as typed; empty: all pages
        int subset = 0;     // 0 all pages of the range, 1 odd pages only, 2 even pages only
        QString language;   // recognition language tag; empty: the user's own languages
        bool deskew = true; // straighten tilted scans first
        bool redo = false;  // recognise pages with invisible text again, replacing it
        double dpi = 300;   // resolution the pages are read at
    };
};
