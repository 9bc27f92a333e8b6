// RedactionJobs: the page text under the marks, checked after applying.
#include "security/RedactionJobs.h"

#include "PdfEngine.h"

#include "pdfium/PdfiumHandle.h"
#include "pdfium/PdfiumText.h"
#include "security/RedactionCheck.h"

#include <algorithm>
#include <set>

RedactionJobs::CheckResult RedactionJobs::checkRedacted(FPDF_DOCUMENT doc, const PageMarks& marks,
                                                        const QMap<int, int>& overlayTexts)
{
    CheckResult result;
    for (auto it = marks.cbegin(); it != marks.cend(); ++it) {
        // A page or page text that doesn't load can't be confirmed clean.
        PdfiumPage page = loadPdfiumPage(doc, it.key());
        if (!page) {
            return result;
        }
        std::set<FPDF_PAGEOBJECT> objects;
        std::shared_ptr<PageText> pageText;
        int survivors = 0;
        {
            PdfiumTextPage text(FPDFText_LoadPage(page.get()));
            if (!text) {
                return result;
            }
            // The page's text is read once: for the check, and as the page's
            // text from now on when the check leaves the page as it is.
            pageText = PdfEngine::buildPageText(page.get(), text.get(), true);
            survivors = RedactionCheck::survivors(page.get(), text.get(), *pageText, it.value(),
                                                  overlayTexts.value(it.key()), &objects);
        }
        if (survivors == 0) {
            // Kept as the engine keeps page text: without the glyph boxes.
            pageText->glyphBoxes = {};
            result.texts.insert(it.key(), std::move(pageText));
            continue;
        }
        // The text page is closed: it holds pointers to these objects.
        int removed = 0;
        for (FPDF_PAGEOBJECT object : objects) {
            if (FPDFPage_RemoveObject(page.get(), object)) {
                FPDFPageObj_Destroy(object);
                ++removed;
            }
        }
        if (objects.empty() || removed != int(objects.size())) {
            return result;
        }
        if (!FPDFPage_GenerateContent(page.get())) {
            return result;
        }
        result.removedObjects += removed;
    }
    result.passed = true;
    return result;
}
