// RedactionCheck: the characters under a page's marks that survive applying.
#include "security/RedactionCheck.h"

#include "PdfEngine.h"
#include "pdfium/PdfiumHandle.h"
#include "pdfium/PdfiumText.h"

#include <QString>

#include <algorithm>

namespace {

// The marked content around the system's own overlay text.
const QString checkOverlayMark = QStringLiteral("QuorvaleRedaction");

// The object belongs to an overlay: one of its content marks is named
// "QuorvaleRedaction…".
bool checkIsOverlay(FPDF_PAGEOBJECT object)
{
    const int count = FPDFPageObj_CountMarks(object);
    for (int i = 0; i < count; ++i) {
        FPDF_PAGEOBJECTMARK mark = FPDFPageObj_GetMark(object, static_cast<unsigned long>(i));
        if (!mark) {
            continue;
        }
        const QString name = readPdfiumUtf16(
            [mark](void* buffer, unsigned long length) {
                unsigned long written = 0;
                if (!FPDFPageObjMark_GetName(mark, static_cast<FPDF_WCHAR*>(buffer), length, &written)) {
                    return 0UL;
                }
                return written;
            },
            2, 256);
        if (name.startsWith(checkOverlayMark)) {
            return true;
        }
    }
    return false;
}

// This run's overlays on the page: of its last count text objects (the
// overlays' content ends the page), those that wear the overlays' marked
// content. Marked content alone proves nothing: a document can wrap text of its
// own in it.
std::set<FPDF_PAGEOBJECT> checkOverlays(FPDF_PAGE page, int count)
{
    std::set<FPDF_PAGEOBJECT> overlays;
    for (int i = FPDFPage_CountObjects(page) - 1; i >= 0 && count > 0; --i) {
        FPDF_PAGEOBJECT object = FPDFPage_GetObject(page, i);
        if (!object || FPDFPageObj_GetType(object) != FPDF_PAGEOBJ_TEXT) {
            continue;
        }
        --count;
        if (checkIsOverlay(object)) {
            overlays.insert(object);
        }
    }
    return overlays;
}

} // namespace

namespace RedactionCheck {

bool underMarks(const QRectF& box, const QList<QRectF>& marks)
{
    return !box.isEmpty() && std::any_of(marks.begin(), marks.end(),
                                         [&](const QRectF& mark) { return mark.contains(box.center()); });
}

int survivors(FPDF_PAGE page, FPDF_TEXTPAGE textPage, const PageText& text, const QList<QRectF>& marks,
              int overlayTexts, std::set<FPDF_PAGEOBJECT>* objects)
{
    const std::set<FPDF_PAGEOBJECT> overlays = checkOverlays(page, overlayTexts);
    int found = 0;
    const int count = FPDFText_CountChars(textPage);
    for (int i = 0; i < count; ++i) {
        const QRectF box =
            i < text.glyphBoxes.size() ? text.glyphBoxes.at(i) : PdfEngine::glyphBox(textPage, i);
        if (!underMarks(box, marks)) {
            continue;
        }
        const unsigned int code = FPDFText_GetUnicode(textPage, i);
        if (code == 10 || code == 13 || code == 32) {
            continue;
        }
        FPDF_PAGEOBJECT object = FPDFText_GetTextObject(textPage, i);
        if (object && overlays.count(object) != 0) {
            continue;
        }
        ++found;
        if (object && objects) {
            objects->insert(object);
        }
    }
    return found;
}

PageRead readPage(FPDF_DOCUMENT doc, int page, const QList<QRectF>* marks, int overlayTexts)
{
    PageRead read;
    PdfiumPage loaded = loadPdfiumPage(doc, page);
    if (!loaded) {
        return read;
    }
    PdfiumTextPage textPage(FPDFText_LoadPage(loaded.get()));
    read.text = PdfEngine::buildPageText(loaded.get(), textPage.get(), true);
    if (textPage && marks) {
        read.survivors = survivors(loaded.get(), textPage.get(), *read.text, *marks, overlayTexts, nullptr);
    }
    return read;
}

} // namespace RedactionCheck
