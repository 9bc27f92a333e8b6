#pragma once

#include "EditResult.h"
#include "content/OcrWordBox.h"
#include "content/TextBlock.h"
#include "content/TextEditReport.h"

#include <QList>
#include <QString>

class PdfEngine;
struct OpenDocument;

// The page content engine's part of PdfEngine: the page text model and the
// recognised-text layer. PdfEngine derives from this class, so callers write
// engine->textBlocks(...). Each operation is a blocking call that runs as one
// job on the engine thread; any thread but the engine's may call them. An id
// that is not open, or a page that does not load, gives the empty (or
// default) answer. The work itself lies in TextModel, OcrLayer and the font
// look-ups beside this file.
class ContentJobs
{
public:
    // What a page already holds, for deciding whether it needs recognising and
    // at what resolution.
    struct PageTextInfo
    {
        int visibleChars = 0;   // UTF-16 units of the trimmed texts of visible text objects
        int invisibleChars = 0; // the same for invisible ones (render mode 3)
        int pictures = 0;       // picture objects on the page
        double scanDpi = 0;     // the largest picture's smaller resolution; 0 when unknown
        int bitsPerPixel = 0;   // of that picture; 0 when PDFium gives none
    };

    // One run per text object of the page, in object-list order.
    QList<TextRun> textRuns(int docId, int page);
    // The page's paragraph-like blocks, in the order of their first lines
    // from the top.
    QList<TextBlock> textBlocks(int docId, int page);
    // All zero when the document is not open or the page does not load.
    PageTextInfo pageTextInfo(int docId, int page);
    // Lays recognised lines (word boxes in view points) over the page as
    // invisible, searchable text in an installed font that may be embedded,
    // after removing the page's old invisible text when asked. On success added
    // is the number of words written, changedPages the page and fontUsed the
    // font's installed name. No undo token: the caller keeps a snapshot.
    EditResult addOcrText(int docId, int page, const QList<QList<OcrWordBox>>& lines,
                          bool removeOldInvisibleText, QString* fontUsed);

    // Replaces the text of the block the editor was opened on (its objects and
    // text, handed back unchanged) by newText, in the block's place, size,
    // colour and direction. The document's font stays only when it really
    // shows every letter; else an installed font that may be embedded, or a
    // standard font for Latin text, takes its place, and report says which
    // and why. The new lines are read back before the edit is kept. On success
    // undoToken names the bytes from before (restoreSnapshot takes the edit
    // back) and changedPages is the page. On failure the document is as it
    // was; report is written for a failed font choice or read-back, and left
    // alone otherwise. report may be null. The typed text is cleaned on the
    // calling thread (carriage returns become line feeds; tabs and other
    // control characters go).
    EditResult editTextBlock(int docId, int page, const QList<int>& objects, const QString& blockText,
                             const QString& newText, TextEditReport* report);

protected:
    ContentJobs() = default;
    ~ContentJobs() = default;
    ContentJobs(const ContentJobs&) = delete;
    ContentJobs& operator=(const ContentJobs&) = delete;

private:
    PdfEngine& engine();
    // One blocking job that loads the page and its text page and returns
    // read(page, text page); T() when the page does not load.
    template <typename T, typename Read>
    T readPage(int docId, int page, Read read);
    // The edit's job; *report receives the report when it is to be handed back.
    EditResult editTextBlockJob(OpenDocument& doc, int page, const QList<int>& objects,
                                const QString& blockText, const QString& typed, TextEditReport* report,
                                bool* reported);
};
