// PdfEngine: the page content engine's jobs (page text model, recognised-text layer).
#include "content/ContentJobs.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "PdfiumHandle.h"
#include "content/OcrLayer.h"
#include "content/TextModel.h"

namespace {

const QString contentOcrFailed = QStringLiteral("The recognized text couldn't be added to page %1.");

} // namespace

PdfEngine& ContentJobs::engine()
{
    return static_cast<PdfEngine&>(*this);
}

template <typename T, typename Read>
T ContentJobs::readPage(int docId, int page, Read read)
{
    PdfEngine& e = engine();
    return e.call<T>([&e, docId, page, read] {
        PdfiumPage loaded = loadPdfiumPage(e.documentHandle(docId), page);
        if (!loaded) {
            return T();
        }
        PdfiumTextPage textPage(FPDFText_LoadPage(loaded.get()));
        return read(loaded.get(), textPage.get());
    });
}

QList<TextRun> ContentJobs::textRuns(int docId, int page)
{
    return readPage<QList<TextRun>>(docId, page, &textRunsOf);
}

QList<TextBlock> ContentJobs::textBlocks(int docId, int page)
{
    return readPage<QList<TextBlock>>(docId, page, [page](FPDF_PAGE loaded, FPDF_TEXTPAGE textPage) {
        return textBlocksOf(loaded, textPage, page);
    });
}

ContentJobs::PageTextInfo ContentJobs::pageTextInfo(int docId, int page)
{
    return readPage<PageTextInfo>(docId, page, &OcrLayer::pageTextInfo);
}

EditResult ContentJobs::addOcrText(int docId, int page, const QList<QList<OcrWordBox>>& lines,
                                   bool removeOldInvisibleText, QString* fontUsed)
{
    PdfEngine& e = engine();
    QString font;
    EditResult result = e.call<EditResult>([&e, &font, docId, page, lines, removeOldInvisibleText] {
        OpenDocument* doc = e.findDocument(docId);
        if (!doc) {
            return EditResult();
        }
        EditResult result;
        PdfiumPage loaded = loadPdfiumPage(doc->doc, page);
        if (!loaded) {
            return e.finishEdit(*doc, result);
        }
        const OcrLayer::Outcome outcome =
            OcrLayer::addWords(doc->doc, loaded.get(), page, lines, removeOldInvisibleText);
        loaded.reset();
        // The font went into the document either way; saving cuts it down.
        if (!outcome.postScriptName.isEmpty()) {
            doc->embeddedFonts.insert(outcome.postScriptName);
        }
        if (outcome.ok) {
            result.ok = true;
            result.added = outcome.words;
            result.changedPages = {page};
            font = outcome.fontName;
        } else {
            result.message = outcome.message.isEmpty() ? contentOcrFailed.arg(page + 1) : outcome.message;
        }
        return e.finishEdit(*doc, result);
    });
    if (result.ok && fontUsed) {
        *fontUsed = font;
    }
    return result;
}
