#pragma once

#include "pdfium/Pdfium.h"

#include <QImage>

// A deep copy of a PDFium bitmap as a Qt picture: gray as 8-bit grayscale,
// BGR as 24-bit BGR, BGRx as 32-bit RGB (its unused byte made opaque), BGRA
// as 32-bit ARGB. Null for any other format, a missing buffer, a side of 0
// or a line stride shorter than a row. Engine thread only.
QImage bitmapToImage(FPDF_BITMAP bitmap);
