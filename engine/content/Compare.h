#pragma once

#include "PageText.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <functional>

// Comparing two versions of a document: which pages correspond, which words
// were inserted, deleted or replaced on each pair of corresponding pages, and
// (on request) where pictures and drawings changed; plus the geometry and the
// summary text of the side-by-side report.
//
// Pure functions over values: the engine reads the pages into profiles
// (CompareJobs::pageProfile) and everything from there on happens here, on
// any thread. Rectangles are view points of their page (origin at the top left
// of the displayed page, y downwards): old rectangles on the old page, new
// ones on the new page.
namespace Compare {

// Change kinds, as kindName names them.
enum Kind {
    Inserted = 0,
    Deleted = 1,
    Replaced = 2,
    Graphics = 3,
    PageInserted = 4,
    PageDeleted = 5,
};

// One aligned pair of pages; a pair without changes is still listed.
struct PagePair
{
    int oldPage = -1;   // 0-based page of the old document; -1 when only the new one has it
    int newPage = -1;   // likewise for the new document
    QList<int> changes; // indices into Result::changes, in the order found
};

struct Change
{
    int kind = 0;
    int pair = -1; // index of its page pair in Result::pages
    int oldPage = -1;
    int newPage = -1;
    QList<QRectF> oldRects;
    QList<QRectF> newRects;
    QString oldText;
    QString newText;
};

// The outcome of one comparison; counts start at 0.
struct Result
{
    QList<PagePair> pages; // in document order
    QList<Change> changes; // grouped by pair, in pair order
    int insertedWords = 0; // words in Inserted changes
    int deletedWords = 0;  // words in Deleted changes
    int replaced = 0;      // number of Replaced changes
    int imageChanges = 0;  // number of picture and drawing changes
    int pagesInserted = 0; // pages only in the new document
    int pagesDeleted = 0;  // pages only in the old document
};

struct Word
{
    QString text;
    QRectF rect; // the union of its characters' boxes
};

// What the comparison knows of one page.
struct PageProfile
{
    QList<Word> words; // in reading order
    QImage picture;    // the page at 50 dpi as Format_RGB32, when the caller keeps it (see PictureSource)
    QImage thumbnail;  // the 32 x 32 grey thumbnail (see thumbnail); made from picture when null
    QSizeF size;       // width and height in points
};

// One step of a word-level edit script.
struct Edit
{
    enum Op { Equal = 0, Insert = 1, Delete = 2 };
    int op = Equal;
    int oldIndex = -1; // -1 for an insert
    int newIndex = -1; // -1 for a delete
};

// How a word difference went, for callers that watch its cost.
struct DiffStats
{
    int steps = 0;        // edit distance searched (the last d looked at)
    qint64 keptBytes = 0; // bytes of the diagonal bands kept for tracing back
    bool gaveUp = false;  // the search stopped at a limit: the edits are the fallback
};

// Pixels per point of the pictures the comparison renders (50 dpi).
inline constexpr double pixelsPerPoint = 0.6944444444444444;

// The search gives up after this many edit steps...
inline constexpr int maxDiffSteps = 20000;
// ...or once the bands it keeps for tracing back would pass this many bytes.
inline constexpr qint64 maxDiffBandBytes = 256LL * 1024 * 1024;

// The page's words: a character with code 9, 10, 13, 32 or 160, or without a
// box (or with an empty one), ends the current word; every other character,
// punctuation included, belongs to it.
QList<Word> pageWords(const PageText& text);

// 0 to 1: the Dice coefficient of the two pages' word multisets (exact
// strings); for two pages without words 0.5 when either picture is null, else
// how alike their 32 x 32 grey thumbnails are.
double pageSimilarity(const PageProfile& a, const PageProfile& b);

// The global alignment of the two page sequences: (old index, new index)
// pairs in document order, -1 for a missing side. Two pages pair only when
// they are alike enough (similarity at least 0.15), so a page with words never
// pairs with one without.
QList<std::pair<int, int>> alignPages(const QList<PageProfile>& oldPages, const QList<PageProfile>& newPages);

// The shortest edit script from the old to the new word list, in forward
// order. A search that passes maxDiffSteps or maxDiffBandBytes gives every old
// word deleted, then every new word inserted. stats, when given, tells how the
// search went.
QList<Edit> diffWords(const QStringList& oldWords, const QStringList& newWords, DiffStats* stats = nullptr);

// Rectangles of words running on along a line become one; empty ones are
// skipped, and every merged rectangle is grown by 1 on every side.
QList<QRectF> mergeRects(const QList<QRectF>& rects);

// The texts of the words first..end-1 of the page joined by single blanks
// (the range cut to the page's words).
QString joinWords(const PageProfile& page, int first, int end);

// The 50-dpi picture of a page of the old (newSide false) or new document,
// made when a pair needs it and let go once the pair is compared, so that a
// long comparison holds two pictures at a time.
using PictureSource = std::function<QImage(bool newSide, int index)>;

// Called after each page pair compared; false stops the comparison there,
// leaving the pairs after it out of the result.
using PairWatch = std::function<bool()>;

// The whole comparison; graphics adds the picture and drawing changes of each
// pair with both pages, from pictures when given, else from the pictures the
// profiles carry.
Result compare(const QList<PageProfile>& oldPages, const QList<PageProfile>& newPages, bool graphics,
               const PictureSource& pictures = {}, const PairWatch& watch = {});

// The 32 x 32 grey thumbnail that pages without words are paired by; null for
// a null picture.
QImage thumbnail(const QImage& picture);

// "Inserted", "Deleted", "Replaced", "Images and graphics", "Page inserted",
// "Page deleted"; empty for any other kind.
QString kindName(int kind);

// Pictures and drawings: the changed regions of two 50-dpi renderings over
// their common top-left area, in view points, in the order found. Empty when
// either picture is null.
QList<QRectF> pictureChanges(const QImage& oldPicture, const QImage& newPicture);

// Whether at least half of the region's area lies under the rectangles grown
// by 2 on every side (overlapping rectangles count twice).
bool mostlyCovered(const QRectF& region, const QList<QRectF>& rects);

// The report: every page is 2W x H, W and H the largest page width and height
// over both documents (612 x 792 when neither has a page).
QSizeF reportHalfSize(const QList<PageProfile>& oldPages, const QList<PageProfile>& newPages);

// Where a page of this size lands on its report page: scaled evenly to fit
// its W x H half and centred in it, the left half for the old side.
QTransform reportPlacement(QSizeF page, QSizeF half, bool newSide);

// One text line of the report's summary page, with its baseline start in page
// space (from the bottom of the page).
struct SummaryLine
{
    QString text;
    double size = 0;
    bool bold = false;
    double x = 0;
    double y = 0;
};

// What the summary page says, in order; lines that would fall below 40
// points from the bottom are left out. oldName and newName are the
// documents' file names, "(not saved)" for one without a file.
QList<SummaryLine> summaryLines(const Result& result, const QString& oldName, int oldPageCount,
                                const QString& newName, int newPageCount, double pageHeight);

} // namespace Compare
