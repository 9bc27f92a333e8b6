#pragma once

#include "program/JobWatch.h"

#include "EditResult.h"
#include "content/CompressOptions.h"
#include "content/OcrWordBox.h"
#include "content/PageObject.h"
#include "content/TextBlock.h"
#include "content/TextEditReport.h"
#include "pdfium/Pdfium.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMap>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QTransform>

#include <functional>
#include <optional>

class PdfEngine;
struct OpenDocument;
namespace PageRewrite {
struct PageShown;
}

// The page content engine's part of PdfEngine: the page text model, the
// recognised-text layer, page objects and pictures, cropping and
// straightening pages, and compressed copies. PdfEngine derives from this
// class, so callers write engine->textBlocks(...). Each operation is a
// blocking call that runs as one job on the engine thread; any thread but the
// engine's may call them. An id that is not open, or a page that does not
// load, gives the empty (or default) answer. The work itself lies in
// TextModel, OcrLayer, PageObjects, PagePictures, PageCrop, the compression
// pass and the font look-ups beside this file.
//
// Edits that keep an undo copy (object, picture, text and crop edits) store
// the document's bytes from before under the result's undoToken; the caller
// undoes with PdfEngine::restoreSnapshot and drops the copy with
// PdfEngine::dropSnapshot once its command is gone. A failed edit keeps no
// copy and leaves the document as it was.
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

    // A picture for export: its JPEG data exactly as stored when it is JPEG,
    // otherwise its pixels as PNG.
    struct Picture
    {
        QByteArray data;
        QString suffix;  // "jpg" or "png", matching data
        QSize pixelSize; // as stored in the document
    };

    // A picture with its place on the page, for the Office export.
    struct PlacedPicture
    {
        QByteArray data;
        QString suffix;
        QSize pixelSize;
        QRectF rect; // bounding box in view points, through every enclosing form's matrix
    };

    // One run per text object of the page, in object-list order.
    QList<TextRun> textRuns(int docId, int page);
    // The page's paragraph-like blocks, in the order of their first lines
    // from the top.
    QList<TextBlock> textBlocks(int docId, int page);
    // The blocks of each of the pages, in their order, as textBlocks gives
    // them: one job for them all, with the page-text children beside the
    // engine when there are enough pages and idle processors.
    QList<QList<TextBlock>> textBlocksOfPages(int docId, const QList<int>& pages);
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

    // Page objects. Object indexes are positions in the page's top-level
    // object list as pageObjects gave them; the edits check them again and
    // fail with "The objects changed on the page; select them again." when
    // they no longer fit. Each successful edit carries an undo copy.

    // The pictures, drawings and form groups of the page, in object-list order.
    QList<PageObject> pageObjects(int docId, int page);
    // Moves group i by transforms[i], a transform in view points; an object
    // named by several groups moves once, by the first.
    EditResult transformObjects(int docId, int page, const QList<QList<int>>& groups,
                                const QList<QTransform>& transforms);
    // Removes the objects (repeats count once).
    EditResult deleteObjects(int docId, int page, const QList<int>& objects);

    // Pictures. A picture file's bytes (read once by the caller through
    // SafeWrite::readFile, so that a redo puts in the same picture) are
    // decoded by Qt; JPEG data goes in unchanged. name is what a refusal
    // names ("<name> isn't a picture Quorvale can read.").

    // Places the picture upright (as the page view shows it) in rect (view
    // points), on top of the page; added is the new object's index.
    EditResult addImage(int docId, int page, const QByteArray& picture, const QString& name, const QRectF& rect);
    // Shows the picture in the picture object's place instead, fitted into
    // its old frame with its own aspect ratio, centred.
    EditResult replaceImage(int docId, int page, int objectIndex, const QByteArray& picture, const QString& name);
    // The picture object's bytes: the stored JPEG data ("jpg") or its pixels
    // as PNG ("png"), the suffix in *suffix (not null). Empty, *suffix
    // untouched, when it is no picture or nothing could be read.
    QByteArray imageFile(int docId, int page, int objectIndex, QString* suffix);
    // Every picture of the page, inside form groups too (8 levels deep), in
    // content order, except those whose pixel sides are both below minSize.
    QList<Picture> pagePictures(int docId, int page, int minSize);
    // The same pictures with their places on the page.
    QList<PlacedPicture> placedPictures(int docId, int page, int minSize);

    // Whole pages.

    // The smallest rectangle (view points) around every inked pixel of the
    // page rendered at 2 pixels a point (less on pages too large for 2^26
    // pixels); null when nothing is inked or the page can't be rendered.
    QRectF contentBounds(int docId, int page);
    // Sets the crop box of each listed page (0-based) to its rectangle in
    // view points, cut to the media box; an empty rectangle, or a cut under a
    // point either way, gives the whole media box. Pages off the document are
    // skipped; when none is left: "No pages to crop.". A rectangle of a page
    // in the document that is not all finite numbers crops nothing: "The crop
    // box for page %1 isn't a rectangle of numbers." (1-based).
    EditResult cropPages(int docId, const QMap<int, QRectF>& cropBoxes);
    // Turns the page's largest picture, which must cover at least half the
    // page, by minus degrees about the page centre (positive degrees turn it
    // counter-clockwise on screen); else "no scanned picture to straighten".
    // No undo copy: the caller holds a snapshot of the whole document.
    EditResult deskewPage(int docId, int page, double degrees);
    // The page (white background, annotations drawn) at scale pixels a point
    // with every text object invisible; the document does not change. Null
    // when the page does not load. Capped like every engine picture at 2^26
    // pixels (scaled down evenly) and 16,384 pixels a side.
    QImage renderWithoutText(int docId, int page, double scale);
    // PdfEngine::snapshot under the name the recognition job uses.
    int snapshotNow(int docId);
    // Puts the snapshot back as the document and keeps it stored, so that it
    // can be put back again; "The earlier version is gone." when there is no
    // such snapshot.
    EditResult restoreSnapshotKeep(int docId, int snapshotId);

    // Writes a smaller copy of the document to path (see
    // QpdfTools::compressPdf); the open document does not change. The copy is
    // opened again and must have the document's page count before anything
    // is written. *report, when given, receives what was done whenever the
    // compression ran. A blocking call: the document's bytes are read and the
    // copy checked and written in engine jobs, the compression itself runs on
    // the calling thread, so that the engine answers meanwhile. A compression
    // stopped through watch writes nothing, fails without a sentence and sets
    // *stopped (when given).
    EditResult compressCopy(int docId, const CompressOptions& options, const QString& path,
                            CompressReport* report, const JobWatch& watch = {}, bool* stopped = nullptr);

protected:
    ContentJobs() = default;
    ~ContentJobs() = default;
    ContentJobs(const ContentJobs&) = delete;
    ContentJobs& operator=(const ContentJobs&) = delete;

private:
    // What an object edit checks before it copies the document: empty when
    // the edit may go on, else the sentence it fails with.
    using PageCheck = std::function<QString(FPDF_PAGE)>;
    // The change itself; false when it failed (a sentence in result.message,
    // or none for the edit's own). It may set result.added.
    using PageChange = std::function<bool(FPDF_PAGE, EditResult&)>;

    PdfEngine& engine();
    // One blocking job that returns read(loaded page); T() when the document
    // is not open or the page does not load. Defined in ContentJobs_page.h.
    template <typename T, typename Read>
    T withPage(int docId, int page, Read read);
    // The frame of every object edit: loads the page, checks, copies the
    // document, changes and regenerates the page; on success the copy is kept
    // under a new undo token, on failure the document is loaded again from it
    // and the message is the change's own or failure.
    EditResult objectEdit(int docId, int page, const PageCheck& check, const PageChange& change,
                          const QString& failure);
    EditResult objectEditJob(OpenDocument& doc, int page, const PageCheck& check, const PageChange& change,
                             const QString& failure);
    // The pictures of pagePictures and placedPictures; with placed, their rects.
    QList<PlacedPicture> placedPicturesOf(int docId, int page, int minSize, bool placed);
    EditResult cropPagesJob(OpenDocument& doc, const QMap<int, QRectF>& cropBoxes);
    EditResult deskewPageJob(OpenDocument& doc, int page, double degrees);
    // What a compression starts from: the document's bytes (empty, with the
    // sentence, when they can't be had), its password and page count.
    struct CompressSource
    {
        QByteArray bytes;
        QByteArray password;
        int pages = 0;
        QString message;
    };
    CompressSource compressSourceJob(OpenDocument& doc);
    // Checks the copy's page count and writes it to path.
    EditResult compressWriteJob(OpenDocument& doc, const QByteArray& copy, int pages, const QString& path);
    // One blocking job that loads the page and its text page and returns
    // read(page, text page); T() when the page does not load.
    template <typename T, typename Read>
    T readPage(int docId, int page, Read read);
    // Writing a page's content again (PageRewrite). The document's bytes from
    // before a change of page's content; when that content is split over
    // several streams, they are merged into one and the document is loaded
    // again from the result (*merged is set), so pages are loaded after this;
    // a change that then does not happen puts the bytes back. Empty, with the
    // save's sentence in *message, when the bytes can't be taken.
    QByteArray bytesBeforeRewrite(OpenDocument& doc, int page, QString* message, bool* merged);
    // Whether page, loaded again from the content just written (the page
    // that was written closed first), shows what written recorded; when it
    // does not, "edit.log" says what differs.
    bool rewriteHolds(OpenDocument& doc, int page, const PageRewrite::PageShown& written);
    // Puts the bytes from before a failed change back; "edit.log" says so
    // when they don't load. change names the edit there ("text edit").
    void putBack(OpenDocument& doc, QByteArray before, const QString& change);

    // The edit's result, and its report once the new text was set.
    struct TextEditOutcome
    {
        EditResult result;
        std::optional<TextEditReport> report;
    };
    TextEditOutcome editTextBlockJob(OpenDocument& doc, int page, const QList<int>& objects,
                                     const QString& blockText, const QString& typed);
    // The recognised-text layer's result and the name of the font it used.
    struct OcrTextOutcome
    {
        EditResult result;
        QString fontName;
    };
    OcrTextOutcome addOcrTextJob(OpenDocument& doc, int page, const QList<QList<OcrWordBox>>& lines,
                                 bool removeOldInvisibleText);
};
