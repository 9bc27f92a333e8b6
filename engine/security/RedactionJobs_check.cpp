// RedactionJobs: the page text under the marks, read before applying and checked after it.
#include "security/RedactionJobs.h"

#include "PdfEngine.h"

#include "pdfium/PdfiumHandle.h"
#include "pdfium/PdfiumText.h"
#include "security/RedactionCheck.h"

#include <QRegularExpression>

#include <algorithm>
#include <set>

namespace {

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
