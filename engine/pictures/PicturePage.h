#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>

// One picture ready to become a page: either the bytes of a whole JPEG file,
// placed as they are stored (never decoded and encoded again), or decoded
// pixels. A plain value; the picture readers fill it and the engine places it
// (PdfEngine::addPicturePage).
struct PicturePage
{
    QByteArray bytes; // the whole JPEG file; empty when image is to be used
    QImage image;     // the decoded picture; not used while bytes is set
    QSize size;       // the stored size in pixels; invalid means the size of image
    // The orientation applied when placing bytes, as Qt's image transformation
    // bits: 1 mirror left to right, 2 flip top to bottom, 4 a quarter turn
    // clockwise (mirror and flip first). Always 0 for a decoded image, whose
    // pixels are already upright.
    uint flags = 0;
    double dpiX = 0; // dots per inch; 0 when the file gives none
    double dpiY = 0;

    // Stores a picture that is grey throughout as 8-bit grey (one byte a
    // pixel in the document): only an image without alpha that is not yet
    // Format_Grayscale8.
    void reduceToGray();
};

// How a picture becomes a page.
struct PicturePageOptions
{
    bool fitPaper = true;     // fit on paper, or make the page the picture's own size
    QSizeF paper{612, 792};   // points, in either orientation
    double margin = 18;       // points on every side, used only when the picture is scaled down
};

// Where a picture goes: the page's size and the image matrix (a b c d e f) in
// page space, y upwards, that maps the image's unit square onto the drawn box
// with the page's flags applied. Pictures are never enlarged.
struct PicturePlacement
{
    QSizeF page;
    double matrix[6] = {0, 0, 0, 0, 0, 0};
};

// The placement of a picture of stored size pixels (not empty). The
// resolution falls back to 96 dpi outside 10..10000; a missing vertical
// resolution takes the horizontal one as the file gave it. On paper, the
// picture keeps its size when it fits (half a point of slack) and is scaled
// down within the margins otherwise; unfitted pages keep their sides within
// 36..14400 points, the picture shrunk evenly to the upper bound.
PicturePlacement picturePlacement(QSize pixels, const PicturePage& page, const PicturePageOptions& options);
