#pragma once

#include "pdfium/Pdfium.h"

#include <QString>

// The font new text is written in, with what has to be released with it: a
// font this job loaded into the document is closed again (text objects that
// use it hold their own reference), and a page that findEmbeddedCopy kept
// loaded is closed after the font's last use. Fill it once; reset() or the
// destructor releases it.
struct NewTextFont
{
    FPDF_FONT font = nullptr;
    bool loadedHere = false;       // FPDFText_Load*Font made it
    FPDF_PAGE extraPage = nullptr; // keeps a reused copy alive
    QString name;                  // as the font list or the standard fonts name it
    QString postScriptName;        // of an installed font file; empty otherwise
    qint64 addedBytes = 0;         // the font program this job put into the document
    bool reused = false;           // a copy already in the document is used

    NewTextFont() = default;
    NewTextFont(const NewTextFont&) = delete;
    NewTextFont& operator=(const NewTextFont&) = delete;
    ~NewTextFont() { reset(); }
    void reset();
};
