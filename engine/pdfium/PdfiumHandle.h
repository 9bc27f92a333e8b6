#pragma once

#include "pdfium/Pdfium.h"

#include <QString>

#include <utility>

// Owns one PDFium handle and releases it with its closing function when it
// goes out of scope, so that every early return of a job closes what the job
// opened. Engine thread only, like every PDFium call.
template <typename Handle, void (*Release)(Handle)> class PdfiumHandle
{
public:
    PdfiumHandle() = default;
    explicit PdfiumHandle(Handle handle) : m_handle(handle) {}
    ~PdfiumHandle() { reset(); }
    PdfiumHandle(const PdfiumHandle&) = delete;
    PdfiumHandle& operator=(const PdfiumHandle&) = delete;
    PdfiumHandle(PdfiumHandle&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    PdfiumHandle& operator=(PdfiumHandle&& other) noexcept
    {
        if (this != &other) {
            reset(std::exchange(other.m_handle, nullptr));
        }
        return *this;
    }

    Handle get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    Handle release() { return std::exchange(m_handle, nullptr); }
    void reset(Handle handle = nullptr)
    {
        if (m_handle) {
            Release(m_handle);
        }
        m_handle = handle;
    }

private:
    Handle m_handle = nullptr;
};

using PdfiumDocument = PdfiumHandle<FPDF_DOCUMENT, &FPDF_CloseDocument>;
using PdfiumPage = PdfiumHandle<FPDF_PAGE, &FPDF_ClosePage>;
using PdfiumTextPage = PdfiumHandle<FPDF_TEXTPAGE, &FPDFText_ClosePage>;
using PdfiumSearch = PdfiumHandle<FPDF_SCHHANDLE, &FPDFText_FindClose>;
using PdfiumBitmap = PdfiumHandle<FPDF_BITMAP, &FPDFBitmap_Destroy>;
using PdfiumAnnotation = PdfiumHandle<FPDF_ANNOTATION, &FPDFPage_CloseAnnot>;

// The page of doc at index, or none when doc is null or the page does not load.
inline PdfiumPage loadPdfiumPage(FPDF_DOCUMENT doc, int index)
{
    return PdfiumPage(doc ? FPDF_LoadPage(doc, index) : nullptr);
}

// The sentence for a page, given by its 0-based index, that doesn't load.
inline QString pageNotLoadedSentence(int index)
{
    return QStringLiteral("Page %1 couldn't be loaded.").arg(qint64(index) + 1);
}
