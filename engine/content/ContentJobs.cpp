// PdfEngine: the page content engine's jobs (page text model, recognised-text layer).
#include "content/ContentJobs.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "content/OcrLayer.h"
#include "content/PageRewrite.h"
#include "content/TextEdit.h"
#include "content/TextModel.h"
#include "pdfium/PdfiumHandle.h"
#include "program/AppData.h"
#include "text/PageTextBatch.h"
#include "text/PageTextChildren.h"

namespace {

// Takes the page number counted from 1, so callers pass page + 1.
const QString contentOcrFailed = QStringLiteral("The recognized text couldn't be added to page %1.");

} // namespace

// The cast isn't checked at run time: it holds only while the object really is the ContentJobs
// part of a PdfEngine.
PdfEngine& ContentJobs::engine()
{
    return static_cast<PdfEngine&>(*this);
}

// Loads the page and its text page inside an engine call and hands both to read. They are closed
// when the call ends, so T must hold values of its own and no page handles. A page that doesn't
// load gives a default T, and read isn't called.
template <typename T, typename Read>
T ContentJobs::readPage(int docId, int page, Read read)
{
    return engine().call(
        [](PdfEngine& engine, int docId, int page, Read read) {
            PdfiumPage loaded = loadPdfiumPage(engine.documentHandle(docId), page);
            if (!loaded) {
                return T();
            }
            // Declared after the page so that it is closed before it; PDFium needs the text page
            // closed first.
            PdfiumTextPage textPage(FPDFText_LoadPage(loaded.get()));
            return T(read(loaded.get(), textPage.get()));
        },
        docId, page, std::move(read));
}

QList<TextRun> ContentJobs::textRuns(int docId, int page)
{
    PdfEngine& e = engine();
    return readPage<QList<TextRun>>(docId, page, [&e, docId, page](FPDF_PAGE loaded, FPDF_TEXTPAGE textPage) {
        // This runs only once the page has loaded, which is why the document found is used without
        // a further check.
        return textRunsOf(loaded, textPage, e.subsetFontNamesOfPage(*e.findDocument(docId), loaded, page));
    });
}

QList<TextBlock> ContentJobs::textBlocks(int docId, int page)
{
    return textBlocksOfPages(docId, {page}).value(0);
}

// The answer has one entry per requested page, in the order of pages, so callers can match them by
// index. A page that can't be read has an empty list as its entry rather than being left out.
QList<QList<TextBlock>> ContentJobs::textBlocksOfPages(int docId, const QList<int>& pages)
{
    return engine().call(
        [](PdfEngine& engine, int docId, const QList<int>& pages) {
            QList<QList<TextBlock>> blocks;
            blocks.reserve(pages.size());
            OpenDocument* doc = engine.findDocument(docId);
            // Even without a document the answer keeps its length: three requested pages give
            // three empty lists.
            if (!doc || !doc->doc) {
                blocks.resize(pages.size());
                return blocks;
            }
            PageTextWire::Job job;
            job.blocks = true;
            // Helpers that may read some of the pages can't ask for names:
            // they take those of every page. Pages read here look names up
            // when they need them.
            if (pages.size() >= PageTextChildren::minPages()) {
                // Must be filled before make runs and the job is handed to readDocument, since
                // both take the names from it.
                job.storedNames = engine.subsetFontNames(*doc, pages);
            }
            // Reads one page in this process. When the page doesn't load, blocks stays null, which
            // the loop at the end turns into an empty list.
            const auto make = [&engine, doc, &job](int page) {
                PageTextBatch::Page made;
                const PdfiumPage loaded = loadPdfiumPage(doc->doc, page);
                if (!loaded) {
                    return made;
                }
                const PdfiumTextPage textPage(FPDFText_LoadPage(loaded.get()));
                // No stored names means either that the request was below minPages() or that the
                // lookup found none; the names are then looked up for this page alone.
                const bool own = job.storedNames.isEmpty();
                const QHash<QString, QString>& names =
                    own ? engine.subsetFontNamesOfPage(*doc, loaded.get(), page) : job.storedNames;
                made.blocks = std::make_shared<const QList<TextBlock>>(
                    textBlocksOf(loaded.get(), textPage.get(), page, names));
                return made;
            };
            const QHash<int, PageTextBatch::Page> read = PageTextBatch::readDocument(*doc, job, pages, make);
            // The hash has no order, so the answer is built by walking pages again. A page
            // requested twice gets its blocks at both places.
            for (int page : pages) {
                const std::shared_ptr<const QList<TextBlock>> made = read.value(page).blocks;
                blocks.append(made ? *made : QList<TextBlock>());
            }
            return blocks;
        },
        docId, pages);
}

ContentJobs::PageTextInfo ContentJobs::pageTextInfo(int docId, int page)
{
    return readPage<PageTextInfo>(docId, page, &OcrLayer::pageTextInfo);
}

// Runs addOcrTextJob on the engine and unpacks its outcome; fontUsed is written only when the
// words were added and otherwise keeps what it held.
EditResult ContentJobs::addOcrText(int docId, int page, const QList<QList<OcrWordBox>>& lines,
                                   bool removeOldInvisibleText, QString* fontUsed)
{
    const OcrTextOutcome outcome =
        engine().callWithDocument(&ContentJobs::addOcrTextJob, docId, page, lines, removeOldInvisibleText);
    if (outcome.result.ok && fontUsed) {
        *fontUsed = outcome.fontName;
    }
    return outcome.result;
}

// Takes the document's bytes, adds the words, notes what the page shows and checks that this holds
// once the page is closed. If it doesn't, the bytes go back. Every way out passes through
// finishEdit.
ContentJobs::OcrTextOutcome ContentJobs::addOcrTextJob(OpenDocument& doc, int page,
                                                       const QList<QList<OcrWordBox>>& lines,
                                                       bool removeOldInvisibleText)
{
    PdfEngine& e = engine();
    OcrTextOutcome answer;
    EditResult result;
    bool merged = false;
    // Empty bytes mean the edit can't start; the reason is then already in result.message. The
    // bytes must be taken before addWords changes the page, as they are what putBack restores.
    QByteArray before = e.bytesBeforeRewrite(doc, page, &result.message, &merged);
    PdfiumPage loaded = before.isEmpty() ? PdfiumPage() : loadPdfiumPage(doc.doc, page);
    if (!loaded) {
        answer.result = e.finishEdit(doc, result);
        return answer;
    }
    OcrLayer::Outcome outcome = OcrLayer::addWords(doc.doc, loaded.get(), page, lines, removeOldInvisibleText);
    // What the page shows has to be noted while it is still loaded; rewriteHolds compares against
    // it afterwards.
    const PageRewrite::PageShown written = outcome.ok ? PageRewrite::shownBy(loaded.get()) : PageRewrite::PageShown();
    // The page is let go before rewriteHolds and putBack, since the document may be reloaded there
    // and an open page would be left pointing into the old one.
    loaded.reset();
    // rewriteHolds is asked only after a successful write, so held can't be true when outcome.ok
    // is false.
    const bool held = outcome.ok && e.rewriteHolds(doc, page, written);
    // The bytes go back in two cases: the words were written but didn't hold, or nothing was
    // written but merged is set. A failed write without merged leaves the document alone.
    if (held != outcome.ok || (!held && merged)) {
        e.putBack(doc, std::move(before), QStringLiteral("recognized-text layer"));
    }
    // From here on ok means both written and held, so a page that was put back is reported as a
    // failure.
    outcome.ok = held;
    // The font went into the document either way; saving cuts it down.
    if (!outcome.postScriptName.isEmpty()) {
        doc.embeddedFonts.insert(outcome.postScriptName);
    }
    if (outcome.ok) {
        result.ok = true;
        result.added = outcome.words;
        result.changedPages = {page};
        answer.fontName = outcome.fontName;
    } else {
        // The layer's own message comes first; the general sentence fills in when there is none,
        // naming page index 4 as page 5.
        result.message = outcome.message.isEmpty() ? contentOcrFailed.arg(page + 1) : outcome.message;
    }
    answer.result = e.finishEdit(doc, result);
    return answer;
}

// Cleans the typed text before the engine job starts, so the job works with the cleaned text only.
// The report is copied when the job has one; if the block wasn't found, the caller's report stays
// as it was.
EditResult ContentJobs::editTextBlock(int docId, int page, const QList<int>& objects, const QString& blockText,
                                      const QString& newText, TextEditReport* report)
{
    const QString typed = cleanTypedText(newText);
    const TextEditOutcome outcome =
        engine().callWithDocument(&ContentJobs::editTextBlockJob, docId, page, objects, blockText, typed);
    if (report && outcome.report) {
        *report = *outcome.report;
    }
    return outcome.result;
}

// Finds the block, replaces its text and checks the rewritten page before success is reported. A
// step that doesn't end in Done skips the ones after it, and the final status decides between
// recording an undo step, putting the bytes back and leaving the document as it is.
ContentJobs::TextEditOutcome ContentJobs::editTextBlockJob(OpenDocument& doc, int page, const QList<int>& objects,
                                                           const QString& blockText, const QString& typed)
{
    PdfEngine& e = engine();
    TextEditOutcome outcome;
    // A reference into outcome, so what is written to result is part of what finish returns.
    EditResult& result = outcome.result;
    const auto finish = [&] {
        result = e.finishEdit(doc, result);
        return outcome;
    };
    // The bytes from before are taken ahead of the font choice, so that a
    // font the edit loads is not part of what undo puts back.
    bool merged = false;
    QByteArray before = bytesBeforeRewrite(doc, page, &result.message, &merged);
    if (before.isEmpty()) {
        return finish();
    }
    TextEdit::Status status = TextEdit::Status::Done;
    PageRewrite::PageShown written;
    {
        TextEdit edit(doc.doc, page, e.subsetFontNames(doc, {page}));
        status = edit.findBlock(objects, blockText);
        if (status == TextEdit::Status::Done) {
            status = edit.replaceText(typed);
            outcome.report = edit.report();
            // Noted whatever status replaceText gave, because the font may be in the document even
            // when the text wasn't replaced.
            if (!edit.embeddedWhole().isEmpty()) {
                doc.embeddedFonts.insert(edit.embeddedWhole());
            }
        }
        result.message = edit.message();
        // edit owns the page, so this has to happen before the block closes.
        if (status == TextEdit::Status::Done) {
            written = PageRewrite::shownBy(edit.page());
        }
        // The page and the fonts go before the document may be reloaded.
    }
    // A rewrite that doesn't hold is turned into Failed, which sends it to the putBack branch
    // below and swaps the message for the one about the text not being as typed.
    if (status == TextEdit::Status::Done && !rewriteHolds(doc, page, written)) {
        status = TextEdit::Status::Failed;
        result.message = TextEdit::notAsTypedMessage();
    }
    if (status == TextEdit::Status::Done) {
        // The bytes are stored under a fresh token, and the same token goes to the caller, whose
        // undo finds the snapshot by it.
        const int token = doc.nextUndoToken++;
        doc.snapshots.insert(token, before);
        result.undoToken = token;
        result.changedPages = {page};
        result.ok = true;
    } else if (status == TextEdit::Status::Failed || merged) {
        putBack(doc, std::move(before), QStringLiteral("text edit"));
    }
    return finish();
}
