#pragma once

#include "pdfium/Pdfium.h"

#include <QHash>
#include <QSet>
#include <QString>

// The text of every text object on one page, as PDFium extracts it for a
// single object (FPDFTextObj_GetText), read in one pass over the text page's
// characters. Asking PDFium object by object walks the whole text page each
// time, which grows with the square of the objects on a page.
//
// PDFium builds an object's text from the page's characters in order: its own
// characters, a space where the character right after one of them is a space
// of another object (or a space it generated), and a line feed ("\r\n")
// before a character of the object that follows other non-space characters
// and lies on another baseline than the last one that began a line. The pass
// keeps that state for every object at once.
//
// Engine thread only; the text page must outlive this reader.
class TextObjectTexts
{
public:
    explicit TextObjectTexts(FPDF_TEXTPAGE textPage);

    // The object's text; empty for an object without characters on the page.
    // Text the pass could not form exactly (a character outside Unicode, a
    // text too long to keep) is asked of PDFium for that object alone.
    QString text(FPDF_PAGEOBJECT textObject) const;

private:
    struct Reading
    {
        QString text;
        float lineY = 0;      // where the last line feed was considered
        qint64 nonSpaces = 0; // non-space characters read up to the object's last one
    };

    void read();

    FPDF_TEXTPAGE m_textPage;
    QHash<FPDF_PAGEOBJECT, Reading> m_readings;
    QSet<FPDF_PAGEOBJECT> m_askPdfium;
};
