#pragma once

#include "pdfium/Pdfium.h"
#include "pdfium/PdfiumText.h"

#include <QString>

// Texts of form fields as PDFium hands them out: UTF-16 in two calls,
// fetched only between 3 bytes (one character and the terminator) and 1 MiB,
// so that a length read from a document never sizes an allocation at will.
// Engine thread only.

inline constexpr unsigned long formTextMinBytes = 3;
inline constexpr unsigned long formTextMaxBytes = 1048576;

// getter(buffer, length) makes one call of a form-field getter.
template <typename Getter> QString formText(Getter&& getter)
{
    return readPdfiumUtf16(
        [&](char* buffer, unsigned long length) {
            return getter(reinterpret_cast<FPDF_WCHAR*>(buffer), length);
        },
        formTextMinBytes, formTextMaxBytes);
}
