#pragma once

#include "content/ContentJobs.h"
#include "content/OcrWordBox.h"
#include "pdfium/Pdfium.h"

#include <QList>
#include <QString>

// The recognised-text layer of a scanned page: what text and pictures a page
// already holds, and laying recognised words over it as invisible text (render
// mode 3) so that it can be searched, selected and copied while it looks the
// same. Engine thread only; the caller owns the loaded page.
namespace OcrLayer {

// What laying the words did.
struct Outcome
{
    bool ok = false;
    QString message; // on failure: the sentence, or empty for the caller's own
    int words = 0;   // text objects written
    // The font chosen (also when a later step failed): its installed name and
    // PostScript name; empty when no letter needed one.
    QString fontName;
    QString postScriptName;
};

ContentJobs::PageTextInfo pageTextInfo(FPDF_PAGE page, FPDF_TEXTPAGE textPage);

// Removes the page's invisible text objects (when asked), lays the words over
// the page and generates the page's content. Nothing reaches the page's
// content unless that last step ran, so a failure leaves it as it was.
Outcome addWords(FPDF_DOCUMENT doc, FPDF_PAGE page, int pageIndex, const QList<QList<OcrWordBox>>& lines,
                 bool removeOldInvisibleText);

} // namespace OcrLayer
