#pragma once

#include "pdfium/Pdfium.h"

#include <QImage>

// A deep copy of a PDFium bitmap as a Qt picture: gray as 8-bit grayscale,
// BGR as 24-bit BGR, BGRx as 32-bit RGB (its unused byte made opaque), BGRA
// as 32-bit ARGB. Null for any other format, a missing buffer, a side of 0
// or a line stride shorter than a row. Engine thread only.
QImage bitmapToImage(FPDF_BITMAP bitmap);

// The picture's pixels as an image object takes them (FPDFImageObj_SetBitmap):
// 32-bit RGB when every pixel is opaque, else 32-bit ARGB, which PDFium keeps
// as a soft mask, with the pixels nothing covers made white, so that a
// reader that skips the mask shows white there as it did before the mask.
// *format gets the PDFium bitmap format of the result (BGRx or BGRA). Null
// when the picture cannot be converted.
QImage imageObjectPixels(const QImage& picture, int* format);
