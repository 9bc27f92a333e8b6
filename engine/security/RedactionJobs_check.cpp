// RedactionJobs: the page text under the marks, read before applying and checked after it.
#include "security/RedactionJobs.h"

#include "PdfEngine.h"

#include "pdfium/PdfiumHandle.h"
#include "pdfium/PdfiumText.h"

#include <QRegularExpression>

#include <algorithm>
#include <set>

namespace {

// The marked content around the system's own overlay text.
const QString checkOverlayMark = QStringLiteral("QuorvaleRedaction");

// The box is not empty and its centre lies inside or on the edge of a mark.
bool checkUnderMarks(const QRectF& box, const QList<QRectF>& marks)
{
    return !box.isEmpty() && std::any_of(marks.begin(), marks.end(),
                                         [&](const QRectF& mark) { return mark.contains(box.center()); });
}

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

// Adds the marked run of characters to words: the whole run when longer than
// three characters, and its parts longer than three that hold a digit or an at
// sign (telephone numbers, addresses).
void checkFlushRun(QString& run, QStringList& words)
{
    static const QRegularExpression digitOrAt(QStringLiteral("[0-9@]"));
    const QString simplified = run.simplified();
    run.clear();
    if (simplified.size() > 3) {
        words.append(simplified);
    }
    for (const QString& part : simplified.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (part.size() > 3 && part.contains(digitOrAt)) {
            words.append(part);
        }
    }
}

// Adds the marked runs of count characters (their glyph boxes and codes as
// boxAt and codeAt give them) to words; a code is read only for a character
// under a mark.
template <typename BoxAt, typename CodeAt>
void checkCollectWords(qsizetype count, BoxAt&& boxAt, CodeAt&& codeAt, const QList<QRectF>& marks,
                       QStringList& words)
{
    QString run;
    for (qsizetype i = 0; i < count; ++i) {
        const QRectF box = boxAt(i);
        if (checkUnderMarks(box, marks)) {
            const char32_t code = codeAt(i);
            run += QString::fromUcs4(&code, 1);
        } else if (!run.isEmpty() && box.isEmpty()) {
            run += QLatin1Char(' ');
        } else {
            checkFlushRun(run, words);
        }
    }
    checkFlushRun(run, words);
}

} // namespace

QStringList RedactionJobs::wordsUnderMarks(const PageMarks& marks,
                                           const std::function<PageTextPtr(int)>& keptText, FPDF_DOCUMENT doc)
{
    QStringList words;
    for (auto it = marks.cbegin(); it != marks.cend(); ++it) {
        // Kept text serves only when it was read with the glyph boxes.
        const PageTextPtr kept = keptText(it.key());
        if (kept && !kept->codes.isEmpty() && kept->glyphBoxes.size() == kept->codes.size()) {
            checkCollectWords(
                kept->codes.size(), [&](qsizetype i) { return kept->glyphBoxes.at(i); },
                [&](qsizetype i) { return char32_t(kept->codes.at(i)); }, it.value(), words);
            continue;
        }
        PdfiumPage page = loadPdfiumPage(doc, it.key());
        PdfiumTextPage text(page ? FPDFText_LoadPage(page.get()) : nullptr);
        if (text) {
            checkCollectWords(
                FPDFText_CountChars(text.get()),
                [&](qsizetype i) { return PdfEngine::glyphBox(text.get(), int(i)); },
                [&](qsizetype i) { return char32_t(FPDFText_GetUnicode(text.get(), int(i))); }, it.value(),
                words);
        }
    }
    return words;
}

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
        const std::set<FPDF_PAGEOBJECT> overlays = checkOverlays(page.get(), overlayTexts.value(it.key()));
        int survivors = 0;
        std::set<FPDF_PAGEOBJECT> objects;
        std::shared_ptr<PageText> pageText;
        {
            PdfiumTextPage text(FPDFText_LoadPage(page.get()));
            if (!text) {
                return result;
            }
            // The page's text is read once: for the check, and as the page's
            // text from now on when the check leaves the page as it is.
            pageText = PdfEngine::buildPageText(page.get(), text.get(), true);
            const int count = FPDFText_CountChars(text.get());
            for (int i = 0; i < count; ++i) {
                const QRectF box = i < pageText->glyphBoxes.size() ? pageText->glyphBoxes.at(i)
                                                                   : PdfEngine::glyphBox(text.get(), i);
                if (!checkUnderMarks(box, it.value())) {
                    continue;
                }
                const unsigned int code = FPDFText_GetUnicode(text.get(), i);
                if (code == 10 || code == 13 || code == 32) {
                    continue;
                }
                FPDF_PAGEOBJECT object = FPDFText_GetTextObject(text.get(), i);
                if (object && overlays.count(object) != 0) {
                    continue;
                }
                ++survivors;
                if (object) {
                    objects.insert(object);
                }
            }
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
