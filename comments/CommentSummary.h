#pragma once

#include "DocInfo.h"
#include "annotations/AnnotInfo.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>

class PdfEngine;
class QPainter;
class QPdfWriter;

// The comment summary: a new PDF that lists a document's comments page by
// page, alone or beside pictures of the pages.
//
// threadsOfPage (threadsOfDocument for the whole document) and sortKey
// arrange comments into numbered threads and give their display order; write
// draws the summary with Qt's PDF writer.
// These rules are the summary's own and differ on purpose from the Comments
// panel's (replies go by their modification date alone, check marks are not
// shown, threads are numbered in reading order on each page).
//
// Implemented in CommentSummary.cpp (threads and orders) and
// CommentSummary_writer.cpp (the writer); the options dialog is in
// CommentSummaryDialog.h. The writer paints on the thread that calls it (beside
// the window) and waits on the engine for each page picture.
namespace CommentSummary {

enum Layout : int {
    CommentsOnly = 0,   // the comments alone, page by page
    ConnectorLines = 1, // each page's picture on a landscape sheet, its comments beside it
    SeparatePages = 2,  // each page's picture with numbered markers, its comments on the next sheet
};

enum SortBy : int { ByPage = 0, ByAuthor = 1, ByDate = 2, ByType = 3 };

// What the user chose for a summary. The window keeps one for the life of
// the program and never stores it in the settings.
struct Options
{
    int layout = ConnectorLines; // a Layout
    int sort = ByPage;           // a SortBy
    bool allPages = false;       // also pages without comments (not for CommentsOnly)
};

// One root comment of one page as the summary shows it.
struct Thread
{
    AnnotInfo root;
    QList<AnnotInfo> replies; // plain replies, oldest first
    QString status;           // the latest review state; empty for none or "None"
    int number = 0;           // 1-based position in reading order on its page
    QString statusBy;         // who set the status (the author of that state); empty when not known
};

// The threads of one page's comments (in the engine's order), in reading
// order and numbered 1..n. Hidden roots, Group members, state replies and
// replies whose chain leads to no root of this page are not listed.
QList<Thread> threadsOfPage(const QList<AnnotInfo>& list);
// The threads of the document's comments (0-based page -> that page's list),
// each under its root's page, every page's in reading order and numbered
// 1..n. Built as threadsOfPage builds a page's, over names and targets made
// unique in the document (CommentPlaces): a reply on another page than its
// root is listed under the root. Pages without a thread are left out.
QMap<int, QList<Thread>> threadsOfDocument(const QMap<int, QList<AnnotInfo>>& byPage);
// The thread's display key under options.sort: the author or type name in
// lower case, the local date as "yyyy-MM-ddTHH:mm:ss" (empty when it cannot
// be read), or the empty text for page order.
QString sortKey(const Options& options, const Thread& thread);
// The threads sorted stably by sortKey; their numbers stay.
QList<Thread> displayOrder(const Options& options, QList<Thread> threads);
// The options a scripted "summarize:" step names with its comma-separated
// words: the first word "list" or "separate" picks the layout (else connector
// lines), "author", "date" or "type" the order (in that priority), "all"
// every page.
Options scriptedOptions(const QString& words);

// The summary's text font: "Segoe UI" (its installed stand-in where it is
// missing) at points, weight 700 when bold, else 400.
QFont summaryFont(double points, bool bold);

// Where a run of the writer draws: sheets of pageSize points, at 72 dots per
// inch, with y the top of the next free line. Every sheet keeps 36 points
// clear on each side.
struct PageCursor
{
    QPdfWriter* writer = nullptr;
    QPainter* painter = nullptr;
    QSizeF pageSize;
    double y = 36;

    // The height of text word-wrapped between left and right; with draw it is
    // also drawn at y, on a new sheet when it would run past the foot (a
    // block is never split), and y moves below it.
    double drawBlock(const QString& text, double left, double right, const QFont& font, const QColor& colour,
                     bool draw);
    // A new sheet when height does not fit between y and the foot.
    void ensureSpace(double height);
    void newPage();
    // The last line a block may reach.
    double bottom() const { return pageSize.height() - 36; }
};

// One entry: a header line, the contents, the status and the replies. Without
// draw only measures: the height including the 6 points below the entry.
double drawThread(PageCursor& cursor, const Thread& thread, double left, double right, bool draw);
// The comments-only layout's "Page %1" heading (page 0-based), on a new sheet
// when fewer than 40 points are left above the foot, and 4 points under it.
void drawPageHeading(PageCursor& cursor, int page);
// A numbered disc 14 points across centred on centre, filled with colour
// made darker (a fixed blue for an invalid colour) and ringed in white.
void drawMarker(QPainter& painter, QPointF centre, int number, const QColor& colour);

// Where the marker of a comment (its rect in page points) goes on the page's
// picture drawn in box at scale: beside what the picture shows of the comment
// (outside its top left corner, else above, left of, right of or below it),
// wholly inside the picture and clear of the comment. Only a comment that
// leaves no room beside it gets the marker over its top left corner.
QPointF markerCentre(const QRectF& box, const QRectF& comment, double scale);

// Writes the summary of comments (0-based page -> that page's list; pages
// may be absent) of the open document info to path, replacing any file there.
// name is the document's name in the title. False with the sentence in error
// when the file cannot be written. A page picture the engine cannot render
// leaves its box empty. Waits on the engine for each page picture. proceed,
// when given, is asked before each page of the document drawn, with the
// pages drawn and their number: false stops the writing (false, with
// "Stopped." in error, and no file left).
bool write(PdfEngine& engine, const DocInfo& info, const QString& name,
           const QMap<int, QList<AnnotInfo>>& comments, const Options& options, const QString& path,
           QString* error = nullptr, const std::function<bool(int done, int total)>& proceed = {});

} // namespace CommentSummary
