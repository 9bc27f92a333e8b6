#pragma once

#include "content/Compare.h"

#include <QList>
#include <QString>
#include <QTransform>

#include "program/JobWatch.h"

#include <optional>
#include <utility>
#include <vector>

class PdfEngine;
struct OpenDocument;

namespace QpdfTools {
struct PlacedSource;
}

// Document comparison's part of PdfEngine: reading pages into comparison
// profiles and the comparison report. PdfEngine derives from this class, so
// callers write engine->compareDocuments(...). The comparison itself is in
// Compare; this class reads the pages and builds the report document.
class CompareJobs
{
public:
    // Where the old and the new page of one page pair land on its report page:
    // view points of each page to view points of the report page.
    using Placement = std::pair<QTransform, QTransform>;

    // The profile of one page (words always, the thumbnail of the 50-dpi
    // picture when withPictures is set, never the picture itself). Engine
    // thread only, inside a job, on an open document.
    Compare::PageProfile pageProfile(int docId, int page, bool withPictures);
    // The page's 50-dpi picture for the comparison; null when the document is
    // not open, the page does not load or is too large. Engine thread only.
    QImage comparisonPicture(int docId, int page);

    // Compares two open documents (pictures and drawings too with graphics,
    // which renders every page, one pair of pictures at a time) and opens the
    // report as a new document without a file: a summary page, then one page
    // 2W x H per page pair (pair i on page i + 1) with the old page on the
    // left half and the new page on the right, a blank page of the side's
    // size standing in for a missing one. Answers the report's id; result and
    // placements (one per pair) are filled then. On failure 0 with the
    // sentence in error: "Both documents must be open." or "The report
    // couldn't be made."; an error that leaves error empty was logged in
    // "edit.log". A comparison stopped through watch gives 0, no report and
    // sets *stopped (when given); watch looks at stop before each page read
    // and each page pair compared, and counts those steps: the pages of both
    // documents plus the pages of the larger one (the pairs aren't known
    // before the pages are read).
    //
    // A blocking call from any thread but the engine's. Each page is read in
    // an engine job of its own and the pages are compared on the calling
    // thread, so that the engine answers the window in between; only the
    // report is made in one job. What is kept meanwhile is each page's words
    // and sizes, never a page or its text.
    int compareDocuments(int oldDocId, int newDocId, bool graphics, Compare::Result* result,
                         QList<Placement>* placements, QString* error, const JobWatch& watch = {},
                         bool* stopped = nullptr);

protected:
    CompareJobs() = default;
    ~CompareJobs() = default;
    CompareJobs(const CompareJobs&) = delete;
    CompareJobs& operator=(const CompareJobs&) = delete;

private:
    PdfEngine& engine();
    // The page's profile, read in an engine job; nothing when the document
    // isn't open or has no such page. Blocking.
    std::optional<Compare::PageProfile> readComparisonProfile(int docId, int page, bool withPictures);
    // The document's page count, -1 when it isn't open. Blocking.
    int comparisonPageCount(int docId);
    // The compared documents as the report shows their pages (pair i on page
    // i + 1, by placements), when one of them holds a link or a named
    // destination; none otherwise. Engine thread only, before the report's
    // record is added.
    static std::vector<QpdfTools::PlacedSource> reportLinkSources(PdfEngine& e, int oldDocId, int newDocId,
                                                                  const Compare::Result& result,
                                                                  const QList<Placement>& placements);
    // The links of the compared pages made again over their halves of the
    // report (QpdfTools::placeLinks); a report they can't be put on stays
    // without them, which "edit.log" notes. Engine thread only.
    static void linkReport(PdfEngine& e, OpenDocument& report, const std::vector<QpdfTools::PlacedSource>& sources);
    // The report of a comparison made: one engine job. Blocking.
    int makeComparisonReport(int oldDocId, int newDocId, const Compare::Result& result,
                             const QList<Compare::PageProfile>& oldPages, const QList<Compare::PageProfile>& newPages,
                             QList<Placement>* placements, QString* error);
};
