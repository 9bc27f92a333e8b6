#pragma once

#include "pdfium/PdfiumHandle.h"

// A page loaded for work through the form-fill environment: the environment
// is told that the page is loaded, and, before the page closes, its focus is
// killed (committing what was typed) and it is told that the page goes. With
// no environment it is a plain loaded page. Engine thread only.
class FormPage
{
public:
    FormPage(FPDF_DOCUMENT doc, FPDF_FORMHANDLE form, int index)
        : m_form(form), m_page(loadPdfiumPage(doc, index))
    {
        if (m_page && m_form) {
            FORM_OnAfterLoadPage(m_page.get(), m_form);
        }
    }
    ~FormPage() { close(); }
    FormPage(const FormPage&) = delete;
    FormPage& operator=(const FormPage&) = delete;

    FPDF_PAGE get() const { return m_page.get(); }
    explicit operator bool() const { return bool(m_page); }

    void close()
    {
        if (m_page && m_form) {
            FORM_ForceToKillFocus(m_form);
            FORM_OnBeforeClosePage(m_page.get(), m_form);
        }
        m_page.reset();
    }

private:
    FPDF_FORMHANDLE m_form = nullptr;
    PdfiumPage m_page;
};
