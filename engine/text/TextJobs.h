#pragma once

#include "PageText.h"
#include "pdfium/Pdfium.h"
#include "text/PageTextCache.h"
#include "text/PageTextChildren.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class PdfEngine;
struct OpenDocument;

// The engine's page text and find: each page's characters, built once for
// each version of a document and kept (PageTextCache), and the page-text
// children that make the text of a long search beside the engine thread.
// Boxes are in view points. The answers of the requests (textReady,
// findDone) are the engine's signals.
//
// PdfEngine derives from this class.
class TextJobs
{
public:
    // The page's characters; null when the document is not open or the page
    // does not load, empty when its text cannot be read. Served from the
    // engine's page text (see PageTextCache), so a page's text is built once
    // for each version of the document. A blocking call.
    PageTextPtr pageText(int docId, int page);
    // What the engine's page text holds and how it served (diagnostics and
    // tests); a blocking call.
    PageTextCache::Stats pageTextStats();
    // What the page-text children did so far (PageTextChildren).
    PageTextChildren::Stats textChildStats();
    // The kept text of the document's page as the engine makes it; null when
    // the page does not load. A page-text child runs it on its own library
    // state; in this process, engine thread only.
    static std::shared_ptr<PageText> textOfPage(FPDF_DOCUMENT doc, int page);
    // The text of a loaded page (the thread that owns the library's state
    // only); empty (not null) when textPage is null. The glyph boxes are read
    // only with glyphBoxes (the kept page text has none).
    static std::shared_ptr<PageText> buildPageText(FPDF_PAGE page, FPDF_TEXTPAGE textPage, bool glyphBoxes = false);
    // The character's tight box in page space, normalised; empty when the
    // library gives none (PageText::glyphBoxes).
    static QRectF glyphBox(FPDF_TEXTPAGE textPage, int index);
    // Whether children may read the document's text from the file it was
    // opened from: it is read from that descriptor and unchanged since.
    // Engine thread only.
    static bool textChildrenAllowed(const OpenDocument& doc);
    // The text of pages first .. first + count - 1 of the document, each
    // handed to take on the calling thread in page order as it comes: null
    // when the document is not open (or closes) or the page does not load.
    // The pages are the engine's queued jobs, one a page beside the window's
    // own requests (which go first), and a long range is made by the
    // page-text children with the engine taking pages off the back, as a
    // search of the document is. Once stop is set, or take returns false, the
    // pages not yet made are withdrawn and the call returns. Answers the
    // number of pages handed to take. Never on the engine thread (it would
    // wait for jobs only it can run); waits for as long as the pages take.
    int readPageTexts(int docId, int first, int count, const std::atomic<bool>& stop,
                      const std::function<bool(int page, PageTextPtr text)>& take);
    // Always answers through textReady once the job runs, with an empty text
    // when the page does not load or its text cannot be read: whoever waits
    // for every page of a range gets an answer for each.
    void requestText(int docId, int page, int priority, quintptr owner, quint64 ticket);
    // Always answers through findDone once the job runs, with an empty list
    // when nothing was found or nothing could be searched.
    void requestFind(int docId, int page, const QString& text, bool matchCase, bool wholeWord, int priority,
                     quintptr owner, quint64 ticket);

protected:
    TextJobs() = default;
    ~TextJobs() = default;
    TextJobs(const TextJobs&) = delete;
    TextJobs& operator=(const TextJobs&) = delete;

    // Engine thread only from here on.
    std::shared_ptr<PageText> makePageText(int docId, int page);
    // The page's text from the engine's page text, built and kept when it has
    // none; null when the document is not open or the page does not load.
    PageTextPtr keptPageText(int docId, int page);
    // Before a search makes a page's text itself: the page's text from the
    // document's page-text children, which are started here when enough of
    // the queued search is still without text and the document allows them.
    void textFromChildren(int docId, int page);
    void startTextChildren(OpenDocument& doc, int page);
    // The pages of the document's queued find jobs, in the order they run.
    QList<int> queuedFindPages(int docId);
    // Whether waiting for a child's page still pays: the search goes on (a
    // find of the document is queued) and no blocking call or close waits.
    bool textChildWaitPays(int docId);
    // After each job: the children go once nothing queued searches their
    // document any more (a search cancelled), or the document changed.
    void textChildrenAfterJob();
    QList<FindMatch> findOnPage(int docId, int page, const QString& text, bool matchCase, bool wholeWord);

    PageTextCache pageTexts;       // engine thread only
    PageTextChildren textChildren; // engine thread only

private:
    PdfEngine& engine();
};
