#pragma once

#include "PageRow.h"

#include <QList>
#include <QRectF>
#include <QSizeF>

// What a page view's last layout placed pages by, beside its rows' tops:
// enough to work out any page's rectangle without keeping one per page.
struct PagePlacement
{
    // Pixels around the content and above each row of the paged layouts.
    static constexpr double margin = 16;
    // Pixels between rows of the continuous layouts and between the two pages of a row.
    static constexpr double gap = 12;
    // The size, in points, of a page whose size is not known.
    static QSizeF defaultPageSize() { return QSizeF(612, 792); }

    double px = 0;     // pixelsPerPoint
    double widest = 0; // the widest page in content pixels
    bool twoUp = false;
    bool coverPage = false;
    int rotation = 0;
    QList<QSizeF> sizes; // the document's page sizes, shared with the document

    // The page's rectangle in content pixels within its row.
    QRectF rect(const PageRow& row, int page) const;
};
