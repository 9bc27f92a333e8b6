#pragma once

#include <QColor>
#include <QString>

// The style of a new mark, as a comment tool passes it to the Marks builders.
// There is no separate opacity: it is the alpha of color, which the builders
// copy into the annotation with the colour.
struct MarkStyle
{
    QColor color{217, 48, 37}; // stroke and text-mark colour
    QColor fill;               // interior or box fill; invalid: none
    double width = 2.0;        // line width in points
    double fontSize = 12.0;    // text size in points of text boxes and callouts
    QString author;
};
