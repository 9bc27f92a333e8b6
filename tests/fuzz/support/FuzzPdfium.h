#pragma once

#include "pdfium/Pdfium.h"

// A page of PDFium's for the conversions between page space and view points
// that the readers under test go through: 612 by 792 points, turned a
// quarter when turned is true. Made once per process and kept.
namespace FuzzPdfium {

FPDF_PAGE page(bool turned);

} // namespace FuzzPdfium
