// PdfEngine: the page content engine's jobs (page text model, recognised-text layer).
#include "content/ContentJobs.h"

#include "AppData.h"
#include "OpenDocument.h"
#include "PdfEngine.h"
#include "PdfiumHandle.h"
#include "content/OcrLayer.h"
#include "content/TextEdit.h"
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

EditResult ContentJobs::editTextBlock(int docId, int page, const QList<int>& objects, const QString& blockText,
                                      const QString& newText, TextEditReport* report)
{
    const QString typed = cleanTypedText(newText);
    PdfEngine& e = engine();
    TextEditReport written;
    bool reported = false;
    EditResult result = e.call<EditResult>([this, &e, &written, &reported, docId, page, objects, blockText, typed] {
        OpenDocument* doc = e.findDocument(docId);
        return doc ? editTextBlockJob(*doc, page, objects, blockText, typed, &written, &reported) : EditResult();
    });
    if (report && reported) {
        *report = written;
    }
    return result;
}

EditResult ContentJobs::editTextBlockJob(OpenDocument& doc, int page, const QList<int>& objects,
                                         const QString& blockText, const QString& typed, TextEditReport* report,
                                         bool* reported)
{
    PdfEngine& e = engine();
    EditResult result;
    QByteArray before;
    TextEdit::Status status = TextEdit::Status::Done;
    {
        TextEdit edit(doc.doc, page);
        status = edit.findBlock(objects, blockText);
        if (status != TextEdit::Status::Done) {
            result.message = edit.message();
            return e.finishEdit(doc, result);
        }
        // The bytes from before are taken ahead of the font choice, so that a
        // font the edit loads is not part of what undo puts back.
        e.loadLabelRanges(doc);
        before = e.saveToMemory(doc, &result.message);
        if (before.isEmpty()) {
            return e.finishEdit(doc, result);
        }
        status = edit.replaceText(typed);
        *report = edit.report();
        *reported = true;
        result.message = edit.message();
        if (!edit.embeddedWhole().isEmpty()) {
            doc.embeddedFonts.insert(edit.embeddedWhole());
        }
        // The page and the fonts go before the document may be reloaded.
    }
    if (status == TextEdit::Status::Done) {
        const int token = doc.nextUndoToken++;
        doc.snapshots.insert(token, before);
        result.undoToken = token;
        result.changedPages = {page};
        result.ok = true;
    } else if (status == TextEdit::Status::Failed) {
        QString error;
        if (!e.reloadFromBytes(doc, std::move(before), &error)) {
            AppData::appendLog(QStringLiteral("edit.log"),
                               QStringLiteral("the page of a failed text edit couldn't be put back: %1").arg(error));
        }
    }
    return e.finishEdit(doc, result);
}
