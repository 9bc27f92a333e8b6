#pragma once

#include "annotations/AnnotInfo.h"

#include <QColor>
#include <QDateTime>
#include <QString>

// How comments read on the comments panel's cards and in the comment summary:
// their type names, colour and status texts, and their dates. Plain functions
// of their arguments (the card date also of the clock).

namespace CommentDisplay {

// The comment's subject when it has one, else the name of its subtype
// ("Sticky Note", "Rectangle", ...; "Comment" for a subtype without one).
QString commentTypeName(const AnnotInfo& comment);
// "#RRGGBB" in upper case for a valid colour (alpha left out), else "No color".
QString commentColorName(const QColor& color);
// The review status, or "None" for the empty one.
QString commentStatusText(const QString& status);
// The short date of a card: "h:mm AP" for a time of today, "MMM d" in English
// for other days; empty for an invalid date.
QString commentDateText(const QDateTime& when);

} // namespace CommentDisplay
