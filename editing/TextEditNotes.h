#pragma once

#include "content/TextEditReport.h"

#include <QString>

// The plain sentences that explain what a retyped paragraph's edit did about
// fonts and room on the page, from the engine's report.
namespace TextEditNotes {

// How the window tells it: a note for msecs, and, outside test mode, a box
// with that title and text when boxText is not empty.
struct Explanation
{
    QString note;
    int msecs = 0;
    QString boxTitle;
    QString boxText;
};

// The message about a font change (report.fontChanged set): which font
// stands in and why, what it adds to the file, the fonts skipped and an
// overlap with the text below.
QString fontChangeMessage(const TextEditReport& report);

// What to show after a successful edit. Test mode puts a message into the
// note itself ("FONT FALLBACK: ", "OVERLAP: ") and shows no box.
Explanation explain(const TextEditReport& report, bool testMode);

} // namespace TextEditNotes
