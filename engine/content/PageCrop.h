#pragma once

#include "pdfium/Pdfium.h"

#include <QImage>
#include <QRectF>
#include <QTransform>

// Work on a whole loaded page: the inked part of it, the crop box a view
// rectangle gives, the scan picture that straightening turns, and rendering
// with the text hidden. Engine thread only; nothing here regenerates the page
// content or closes the page.
namespace PageCrop {

// The smallest view rectangle that holds every inked pixel (any of blue,
// green and red below 245) of the page drawn on white with its annotations
// at 2 pixels a point; a page too large for 2^26 pixels is drawn at the
// resolution that fits. Null when nothing is inked or no picture could be
// made.
QRectF contentBounds(FPDF_PAGE page);

// The crop box (page space, normalised) for a view rectangle: the rectangle
// in page space cut to the media box; the whole media box when the rectangle
// is empty or the cut is under a point wide or high.
QRectF cropBoxFor(FPDF_PAGE page, const QRectF& requested);

// The page's top-level picture whose view bounds, cut to the page, cover the
// most area (the earlier on ties), when that is at least half the page; null
// otherwise.
FPDF_PAGEOBJECT largestScan(FPDF_PAGE page);

// The page-space matrix that turns an object by minus degrees about the
// centre of the displayed page (counter-clockwise on screen for positive
// degrees).
QTransform deskewMatrix(FPDF_PAGE page, double degrees);

// The page at scale pixels a point (capped as every page picture, see
// PdfEngine::cappedRenderSize) on white, annotations drawn, with every text
// object (inside form groups to 8 levels too) invisible; their render modes
// are put back before it returns. Null when the picture can't be made.
QImage renderWithoutText(FPDF_PAGE page, double scale);

} // namespace PageCrop
