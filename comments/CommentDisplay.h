#pragma once

#include "annotations/AnnotInfo.h"

#include <QColor>
#include <QDateTime>
#include <QString>

// How comments read on the comments panel's cards and in the comment summary:
// their type names, colour and status texts, and their dates. Plain functions
// of their arguments (the card date also of the clock).

// The comment's subject when it has one, else the name of its subtype
// ("Sticky Note", "Rectangle", ...; "Comment" for a subtype without one).
QString commentTypeName(const AnnotInfo& comment);
// "#RRGGBB" in upper case for a valid colour (alpha left out), else "No color".
QString commentColorName(const QColor& color);
// The review status, or "None" for the empty one.
QString commentStatusText(const QString& status);
// A PDF date ("D:YYYYMMDDHHmmSS" followed by "Z", "+HH'mm'" or "-HH'mm'", any
// tail left out) in local time. Parts the text stops before take their
// defaults (January, the 1st, midnight), so "D:2024" is 1 January 2024; a
// time without a zone is local time. Invalid for a year that is not four
// digits, a month, day or time that holds anything but digits, and an
// impossible date or time.
QDateTime parsePdfDate(const QString& text);
// The short date of a card: "h:mm AP" for a time of today, "MMM d" in English
// for other days; empty for an invalid date.
QString commentDateText(const QDateTime& when);
