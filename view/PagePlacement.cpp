// PagePlacement: a page's rectangle from its row and size.

#include "PagePlacement.h"

QRectF PagePlacement::rect(const PageRow& row, int page) const
{
    QSizeF size = page >= 0 && page < sizes.size() ? sizes.at(page) : defaultPageSize();
    // An odd rotation swaps width and height.
    if (rotation % 2 == 1) {
        size.transpose();
    }
    size *= px;
    double x = margin + (widest - size.width()) / 2;
    if (twoUp) {
        // Left pages end at the gap and right pages start after it, whatever their widths; page 0
        // as a cover goes right.
        const bool rightColumn = page > row.firstPage || (page == 0 && coverPage);
        x = rightColumn ? margin + widest + gap : margin + widest - size.width();
    }
    return QRectF(x, row.top, size.width(), size.height());
}
