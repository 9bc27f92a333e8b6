// RedactionCheck: the characters under a page's marks that survive applying.
#include "security/RedactionCheck.h"

#include "PdfEngine.h"
#include "annotations/AnnotRead.h"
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

// Whether text holds an ASCII digit or an at sign. A loop rather than a
// regular expression: the page-text helper runs this, and it loads no
// expression library.
bool checkHoldsDigitOrAt(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('@');
    });
}

// Adds the marked run of characters to words: the whole run when longer than
// three characters, and its parts longer than three that hold a digit or an at
// sign (telephone numbers, addresses).
void checkFlushRun(QString& run, QStringList& words)
{
    // Most characters of a page lie under no mark: no run to end.
    if (run.isEmpty()) {
        return;
    }
    const QString simplified = run.simplified();
    run.clear();
    if (simplified.size() > 3) {
        words.append(simplified);
    }
    for (const QString& part : simplified.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (part.size() > 3 && checkHoldsDigitOrAt(part)) {
            words.append(part);
        }
    }
}

// The marked runs of count characters (their glyph boxes and codes as boxAt
// and codeAt give them); a code is read only for a character under a mark.
template <typename BoxAt, typename CodeAt>
QStringList checkCollectWords(qsizetype count, BoxAt&& boxAt, CodeAt&& codeAt, const QList<QRectF>& marks)
{
    QStringList words;
    QString run;
    for (qsizetype i = 0; i < count; ++i) {
        const QRectF box = boxAt(i);
        if (RedactionCheck::underMarks(box, marks)) {
            const char32_t code = codeAt(i);
            run += QString::fromUcs4(&code, 1);
        } else if (!run.isEmpty() && box.isEmpty()) {
            run += QLatin1Char(' ');
        } else {
            checkFlushRun(run, words);
        }
    }
    checkFlushRun(run, words);
    return words;
}

} // namespace

namespace RedactionCheck {

bool underMarks(const QRectF& box, const QList<QRectF>& marks)
{
    return !box.isEmpty() && std::any_of(marks.begin(), marks.end(),
                                         [&](const QRectF& mark) { return mark.contains(box.center()); });
}

QStringList wordsUnder(FPDF_TEXTPAGE textPage, const QList<QRectF>& marks)
{
    return checkCollectWords(
        FPDFText_CountChars(textPage), [&](qsizetype i) { return PdfEngine::glyphBox(textPage, int(i)); },
        [&](qsizetype i) { return char32_t(FPDFText_GetUnicode(textPage, int(i))); }, marks);
}

std::optional<PageTextWire::MarkedPage> readMarked(FPDF_DOCUMENT doc, int page, const QList<QRectF>& marks)
{
    PdfiumPage loaded = loadPdfiumPage(doc, page);
    if (!loaded) {
        return std::nullopt;
    }
    PageTextWire::MarkedPage marked;
    {
        PdfiumTextPage text(FPDFText_LoadPage(loaded.get()));
        if (text) {
            marked.words = wordsUnder(text.get(), marks);
        }
    }
    marked.prints = AnnotRead::annotPrints(loaded.get());
    return marked;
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
