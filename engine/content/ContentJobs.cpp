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

QList<TextRun> ContentJobs::textRuns(int docId, int page)
{
    PdfEngine& e = engine();
    return e.call<QList<TextRun>>([&e, docId, page] {
        PdfiumPage loaded = loadPdfiumPage(e.documentHandle(docId), page);
        if (!loaded) {
            return QList<TextRun>();
        }
        PdfiumTextPage textPage(FPDFText_LoadPage(loaded.get()));
        return textRunsOf(loaded.get(), textPage.get());
    });
}

QList<TextBlock> ContentJobs::textBlocks(int docId, int page)
{
    PdfEngine& e = engine();
    return e.call<QList<TextBlock>>([&e, docId, page] {
        PdfiumPage loaded = loadPdfiumPage(e.documentHandle(docId), page);
        if (!loaded) {
            return QList<TextBlock>();
        }
        PdfiumTextPage textPage(FPDFText_LoadPage(loaded.get()));
        return textBlocksOf(loaded.get(), textPage.get(), page);
    });
}

ContentJobs::PageTextInfo ContentJobs::pageTextInfo(int docId, int page)
{
    PdfEngine& e = engine();
    return e.call<PageTextInfo>([&e, docId, page] {
        PdfiumPage loaded = loadPdfiumPage(e.documentHandle(docId), page);
        if (!loaded) {
            return PageTextInfo();
        }
        PdfiumTextPage textPage(FPDFText_LoadPage(loaded.get()));
        return OcrLayer::pageTextInfo(loaded.get(), textPage.get());
    });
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
