// The picture-page records and where a picture lies on its page.
#include "pictures/PicturePage.h"

#include <algorithm>

namespace {

constexpr double pictureDefaultDpi = 96;
constexpr double pictureMinDpi = 10;
constexpr double pictureMaxDpi = 10000;
constexpr double pictureMaxSide = 14400;
constexpr double pictureMinSide = 36;
// A picture this much larger than the paper still counts as fitting.
constexpr double pictureFitSlack = 0.5;

double pictureUsableDpi(double dpi)
{
    return dpi >= pictureMinDpi && dpi <= pictureMaxDpi ? dpi : pictureDefaultDpi;
}

} // namespace

void PicturePage::reduceToGray()
{
    if (!image.isNull() && !image.hasAlphaChannel() && image.format() != QImage::Format_Grayscale8 &&
        image.allGray()) {
        // In place where Qt can: a large picture is not held twice.
        image.convertTo(QImage::Format_Grayscale8);
    }
}

PicturePlacement picturePlacement(QSize pixels, const PicturePage& page, const PicturePageOptions& options)
{
    const double rx = pictureUsableDpi(page.dpiX);
    const double ry = pictureUsableDpi(page.dpiY > 0 ? page.dpiY : page.dpiX);
    const bool turned = (page.flags & 4) != 0;
    // The picture's upright size in points: a quarter turn swaps the sides.
    const double pw = turned ? pixels.height() / ry * 72 : pixels.width() / rx * 72;
    const double ph = turned ? pixels.width() / rx * 72 : pixels.height() / ry * 72;

    double pageW = 0;
    double pageH = 0;
    double dw = 0;
    double dh = 0;
    if (options.fitPaper) {
        const double longer = std::max(options.paper.width(), options.paper.height());
        const double shorter = std::min(options.paper.width(), options.paper.height());
        pageW = pw > ph ? longer : shorter;
        pageH = pw > ph ? shorter : longer;
        if (pw <= pageW + pictureFitSlack && ph <= pageH + pictureFitSlack) {
            dw = std::min(pageW, pw);
            dh = std::min(pageH, ph);
        } else {
            const double f = std::min((pageH - 2 * options.margin) / ph, (pageW - 2 * options.margin) / pw);
            dw = f * pw;
            dh = f * ph;
        }
    } else {
        const double f = std::min({1.0, pictureMaxSide / pw, pictureMaxSide / ph});
        dw = f * pw;
        dh = f * ph;
        pageW = std::max(pictureMinSide, dw);
        pageH = std::max(pictureMinSide, dh);
    }

    const double x = (pageW - dw) / 2;
    const double y = (pageH - dh) / 2;
    // The unit square's stored pixels, mirrored, flipped and turned as the
    // flags say, land on the box (x, y, dw, dh).
    const double table[8][6] = {
        {dw, 0, 0, dh, x, y},
        {-dw, 0, 0, dh, x + dw, y},
        {dw, 0, 0, -dh, x, y + dh},
        {-dw, 0, 0, -dh, x + dw, y + dh},
        {0, -dh, dw, 0, x, y + dh},
        {0, dh, dw, 0, x, y},
        {0, -dh, -dw, 0, x + dw, y + dh},
        {0, dh, -dw, 0, x + dw, y},
    };
    PicturePlacement placement;
    placement.page = QSizeF(pageW, pageH);
    std::copy(std::begin(table[page.flags & 7]), std::end(table[page.flags & 7]), placement.matrix);
    return placement;
}
