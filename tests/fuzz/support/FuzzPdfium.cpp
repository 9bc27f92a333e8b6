/*
 * Builds one in-memory PDFium document and its two pages on first use.
 */
#include "FuzzPdfium.h"

namespace {

FPDF_DOCUMENT fuzzPdfiumDocument()
{
    static const FPDF_DOCUMENT document = [] {
        FPDF_InitLibrary();
        return FPDF_CreateNewDocument();
    }();
    return document;
}

} // namespace

FPDF_PAGE FuzzPdfium::page(bool turned)
{
    // Both pages are made on the first call, whichever is asked for, so index 0 exists before 1.
    static const FPDF_PAGE upright = FPDFPage_New(fuzzPdfiumDocument(), 0, 612, 792);
    static const FPDF_PAGE quarter = [] {
        FPDF_PAGE made = FPDFPage_New(fuzzPdfiumDocument(), 1, 612, 792);
        FPDFPage_SetRotation(made, 1);
        return made;
    }();
    return turned ? quarter : upright;
}
