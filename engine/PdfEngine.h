#pragma once

#include "AttachmentInfo.h"
#include "CallWait.h"
#include "DocInfo.h"
#include "DocProperties.h"
#include "EditResult.h"
#include "EngineCall.h"
#include "EngineJob.h"
#include "FileReader.h"
#include "JobGuard.h"
#include "PageCoords.h"
#include "PageText.h"
#include "QpdfSource.h"
#include "annotations/AnnotationJobs.h"
#include "annotations/CommentFileJobs.h"
#include "combine/CombineJobs.h"
#include "content/CompareJobs.h"
#include "content/ContentJobs.h"
#include "forms/FormJobs.h"
#include "labels/LabelJobs.h"
#include "layers/LayerJobs.h"
#include "links/LinkJobs.h"
#include "marks/PageMarkJobs.h"
#include "pdfium/Pdfium.h"
#include "program/JobWatch.h"
#include "pictures/PicturePageJobs.h"
#include "qpdf/QpdfTools.h"
#include "save/SafeWrite.h"
#include "save/SaveJobs.h"
#include "save/SnapshotJobs.h"
#include "security/RedactionJobs.h"
#include "security/SecurityJobs.h"
#include "text/TextJobs.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSet>
#include <QSize>
#include <QSizeF>
#include <QTransform>

#include <atomic>
#include <climits>
#include <chrono>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

struct OpenDocument;
namespace QpdfTools {
struct PagesSource;
}
class QPDF;
class WatchedInputSource;

// The one object of the process that calls PDFium.
//
// It owns a single worker thread, the engine thread, and a priority queue of
// jobs; every PDFium call (and the qpdf and font work of engine operations)
// runs inside a job on that thread, one job at a time. Operations come in two
// shapes: a blocking call, which queues a closure at the top priority and waits
// for its value, and an asynchronous request, which carries the requester's
// identity (owner) and generation (ticket) and is answered through one of the
// five signals below, delivered queued to the requester's thread.
//
// Queue order: the lowest priority number first, the earlier job on ties.
// Requesters raise their ticket before each batch of requests and cancel the
// older ones; a render request equal to a queued one folds into it.
//
// The operations of the engine's areas are declared in each area's own class,
// one of the base classes below; they run their jobs through the same queue.
//
// Jobs never throw (every one runs inside an exception trap) and never make a
// blocking call themselves: it would wait for a job that can only run after
// them. A blocking call still waiting when the engine stops comes back with
// the busy answer (CallWait), but every thread that makes blocking calls must
// be done with the engine before the engine is destroyed.
class PdfEngine : public QObject,
                  public PageCoords,
                  public AnnotationJobs,
                  public CombineJobs,
                  public CommentFileJobs,
                  public CompareJobs,
                  public ContentJobs,
                  public FormJobs,
                  public LabelJobs,
                  public LayerJobs,
                  public LinkJobs,
                  public PageMarkJobs,
                  public PicturePageJobs,
                  public RedactionJobs,
                  public SaveJobs,
                  public SecurityJobs,
                  public SnapshotJobs,
                  public TextJobs
{
    Q_OBJECT
    // The area classes reach the engine's jobs, records and runners.
    friend class AnnotationJobs;
    friend class CombineJobs;
    friend class CommentFileJobs;
    friend class CompareJobs;
    friend class ContentJobs;
    friend class FormJobs;
    friend class LabelJobs;
    friend class LayerJobs;
    friend class LinkJobs;
    friend class PageMarkJobs;
    friend class PicturePageJobs;
    friend class RedactionJobs;
    friend class SaveJobs;
    friend class SecurityJobs;
    friend class SnapshotJobs;
    friend class TextJobs;
    // A blocking call's wait reads what the engine is running and whether it stopped.
    friend class CallWait;

public:
    // Starts the engine thread; throws std::system_error when the system
    // refuses a thread.
    explicit PdfEngine(QObject* parent = nullptr);
    // Stops the engine thread after the running job and waits for it; queued
    // jobs are dropped without running. Call from a thread other than the
    // engine thread, and never after stop returned false.
    ~PdfEngine() override;

    // Stops the engine thread as the destructor does, but waits at most waitMs
    // for the running job and the closing of the documents. True when the
    // thread has ended (the engine may then be destroyed). False when a job
    // is still running (stuck inside PDFium, say): the line "the engine
    // stopped without its thread: ..." in "qpdf.log" names the job and its
    // document, and the thread is left running. Such an engine must never be
    // destroyed, since its thread still uses it; the owner lets it go and the
    // process ends without waiting (see threadsLeftRunning). Any thread but
    // the engine's.
    bool stop(int waitMs);
    // How long an owner waits for the engine thread at shutdown.
    static constexpr int shutdownWaitMs = 5000;
    // Engine threads that stop left running in this process. While there are
    // any, the process must end at once (_exit), without the destructors of
    // statics that those threads may still be using.
    static int threadsLeftRunning();

    // Test runs only (nothing otherwise): queues, as the next job, one that
    // never returns, as a document that hangs the library would; its kind is
    // "test job that never returns", its document docId.
    void queueStuckJob(int docId);

    // What every change to a document returns (see EditResult.h).
    using EditResult = ::EditResult;

    // A qpdf step over a document's bytes: gets them with the password and
    // returns the changed bytes; empty means nothing changed, with the reason in
    // error when it failed and error left empty when there was nothing to do.
    using Transform = std::function<QByteArray(const QByteArray&, const QByteArray&, QString*)>;

    // The file behind a document opened from disk (see FileReader.h).
    using FileReader = ::FileReader;

    PdfEngine(const PdfEngine&) = delete;
    PdfEngine& operator=(const PdfEngine&) = delete;

    // Opening and closing (blocking open, queued close).

    // Opens the file; docId is not 0 exactly when the document is now open.
    // On failure error is "password" (needed or wrong), "certificate"
    // (encrypted for certificate recipients) or one plain sentence, and no id
    // is used up. An empty password means none. Any thread but the engine's.
    // A long document's DocInfo holds only its first pages' sizes
    // (pageSizesPending; see requestPageSizes), so that page 1 shows first.
    // One only looked at (forViewing: the render test) isn't readied for edits.
    // Through watch a caller on another thread follows the reading and may
    // stop it (the error is then openStoppedText); its flag outlives the call.
    DocInfo open(const QString& path, const QByteArray& password, bool forViewing = false, JobWatch watch = {});
    static QString openStoppedText();
    // Open reads this many pages' sizes at most.
    static constexpr int openSizesRead = 64;
    // Queues the reading of every page's size; answers through pageSizesRead
    // once the sizes are read and the document is open. A long document is
    // read a slice at a time (pageSizesSliceMs), each slice a job of its own
    // queued at priority, so that other calls wait for one slice at most.
    void requestPageSizes(int docId, int priority, quintptr owner);
    // About how long one slice of requestPageSizes reads.
    static constexpr int pageSizesSliceMs = 8;
    // Drops the document's waiting requests (their requesters get no answer)
    // and queues its closing; returns at once. Blocking calls queued earlier
    // still run first. Any thread; an id that is not open is ignored.
    void close(int docId);
    // How many documents are open (diagnostics and tests); a blocking call.
    int openDocumentCount();

    // Rendering. Pictures are Format_RGB32 (but requestRenderBgr888's), the
    // page drawn on white with its annotations and then the interactive form
    // fields over it.

    // Queues a page render, folded into an equal queued one. Answers once
    // through rendered (with the requested scale and the rotation brought into
    // 0..3) when the picture was made, else through renderFailed (the document
    // is not open, the page does not load or the picture cannot be allocated).
    // Pictures are capped at 2^26 pixels (scaled down evenly), 16,384 a side.
    void requestRender(int docId, int page, double scale, int priority, quintptr owner, quint64 ticket,
                       int rotation);
    // The same render into a picture of three bytes a pixel, Format_BGR888:
    // the same pixels without the unused fourth byte, for a picture written
    // out once as red, green and blue (a quarter less memory). Never folded
    // into another request.
    void requestRenderBgr888(int docId, int page, double scale, int priority, quintptr owner, quint64 ticket,
                             int rotation);
    // Queues the render of a region (pixels of the whole page at that scale
    // and rotation, origin top left) at priority -1. Answers through
    // regionRendered only with a picture: a region off the page, a page over
    // 10,000,000 pixels a side or a region over 16,384 a side gets no answer.
    void requestRegion(int docId, int page, double scale, int rotation, const QRect& region, quintptr owner,
                       quint64 ticket);
    // The page for printing and exports, unrotated; null on failure. comments
    // draws annotations; with stampsOnly only links, stamps and widgets among
    // them; forms draws the form fields; formsOnly draws nothing but them.
    // Annotations are left as they were. A blocking call. A region (pixels of
    // the page at scale, origin top left) pictures just those, white off the
    // page, scaled down evenly past requestRender's caps; null for a page over
    // 10,000,000 pixels a side.
    QImage renderForPrint(int docId, int page, double scale, bool comments, bool stampsOnly, bool forms,
                          bool formsOnly, const QRect& region = {});

    // Document facts.

    // Scans the first pages for fonts at priority 600000; always answers
    // through fontsReady once the job runs.
    void requestFonts(int docId, int pages, quintptr owner);
    // What a document reads from as qpdf reads it (see QpdfSource.h).
    using QpdfSource = ::QpdfSource;
    // Reads source with qpdf on the calling thread (never the engine's) under
    // watch and hands the document to read; false when there is no source,
    // when watch stopped the reading (nothing logged: the caller asked for
    // it) or when qpdf failed (logged under label in "qpdf.log").
    static bool readQpdfBeside(const QpdfSource& source, const JobWatch& watch, const QString& label,
                               const std::function<void(QPDF&)>& read);
    // The same into qpdf, a fresh QPDF that the caller keeps: the watch is
    // let go once the reading ends, later reads of qpdf are not watched.
    static bool readQpdfBeside(const QpdfSource& source, const JobWatch& watch, const QString& label, QPDF& qpdf,
                               const std::function<void(QPDF&)>& read);
    // Blocking calls; their defaults (empty) when the document is not open.
    DocProperties properties(int docId);
    // The attached files, in the document's order, at most 10,000. Read from
    // the document's file (or its bytes when it is held in memory) without
    // inflating anything: sizes are as declared, and names and descriptions
    // over 2,047 characters come back empty.
    //
    // The engine only hands over what the document reads from; qpdf reads it
    // on the calling thread, so a damaged file of gigabytes that qpdf must
    // scan whole to rebuild holds up neither the engine nor its other
    // documents. watch's stop ends that reading at its next block (empty
    // then), and its progress counts thousandths of the source read. Any
    // thread but the engine's.
    QList<AttachmentInfo> attachments(int docId, const JobWatch& watch = {});
    // The attached file attachments() listed as which (by key and file specification), inflated up to maxBytes;
    // empty for none, unreadable, too large (then *tooLarge) or stopped by watch (looked at while reading the
    // document and while inflating). Read on the calling thread, as attachments() is.
    QByteArray attachmentData(int docId, const AttachmentInfo& which, qint64 maxBytes, bool* tooLarge = nullptr,
                              const JobWatch& watch = {});
    // The part of the page its objects cover, cut to the page; the whole page
    // when nothing shows, null when the page does not load.
    QRectF contentBox(int docId, int page);

    // Page edits. Blocking calls from any thread but the engine's; each works on
    // the PDFium document in memory and writes nothing to disk. An id that is
    // not open gives the default result. A failed edit leaves the document as
    // it was before the call. at is the index the new pages take, clamped to
    // 0..page count.

    // A new document without pages and without a path; 0 when PDFium refuses.
    int createDocument();
    // Deletes the pages (0-based; repeats and indexes off the document are
    // dropped) with everything that leads to them (QpdfTools::removePages),
    // keeping the document from before for restorePages under undoToken.
    EditResult deletePages(int docId, const QList<int>& pages);
    // Puts the document from before a deletion back (a token once; one that
    // fails stays): every page and reference as it was.
    EditResult restorePages(int docId, int undoToken);
    // Lets go of what a deletion's token keeps once nothing can restore it
    // (the undo command that held it is gone); unknown ids and tokens are
    // ignored.
    void dropDeletedPages(int docId, int undoToken);
    // Inserts pages of another file; range is PDFium's page-range text (1-based,
    // "1,3,5-7"), empty for every page. A file that does not open fails with its
    // opening error, "password" included; one whose security doesn't let its
    // pages be taken (PagePermissions) fails with PagePermissions::refused,
    // and nothing is inserted. Through watch a caller on another thread
    // follows the reading of the file (a damaged one is read end to end) and
    // may stop it: nothing is inserted then, and the message is
    // openStoppedText. Once the file is read, the pages go in whole.
    EditResult importPages(int docId, const QString& path, const QByteArray& password, const QString& range,
                           int at, const JobWatch& watch = {});
    // Whether importPages could take pages of the file with this password,
    // asked before anything is imported: empty when it could, "password"
    // when the file needs another password, PagePermissions::refused when its
    // security keeps its pages in, else the file's opening error
    // (openStoppedText when watch stopped the reading).
    QString pageSourceAccess(const QString& path, const QByteArray& password, const JobWatch& watch = {});
    // Sides are kept to 72..14,400 points.
    EditResult insertBlankPage(int docId, int at, QSizeF size);
    // A page that the picture fills, at 96 pixels to the inch, shrunk evenly to
    // fit 14,400 points and at least 36 points a side. Transparent parts come
    // out white, and a grey picture stays grey. The picture is flattened on
    // the calling thread.
    EditResult insertImagePage(int docId, int at, const QImage& picture);
    // One page of plain text in Helvetica 11 with 72-point margins; text that
    // does not fit ends in a line saying so and is not carried further.
    EditResult insertTextPage(int docId, int at, const QString& text, QSizeF size);
    // order[i] is the current index of the page that is to stand at i; it must
    // name every page once.
    EditResult reorderPages(int docId, const QList<int>& order);
    // Positive quarter turns turn clockwise; pages off the document are ignored.
    EditResult rotatePages(int docId, const QList<int>& pages, int quarterTurns);
    // The document as PDFium reads it: page sizes, outline and the labels
    // stored in it (not the engine's changed ranges). Default when not open.
    DocInfo info(int docId);

    // Saving (save, writePages, installFile and their checks) is SaveJobs'.

    // The permission bits in force in a document PDFium loaded: every bit
    // without security (also for a document made here and not parsed from a
    // file), all of them when it was opened with its permissions password.
    // Engine thread only.
    static unsigned int loadedPermissions(FPDF_DOCUMENT doc);
    // The same for an open document: its envelope's grant when certificate
    // security is in force. Engine thread only.
    static unsigned int permissionsOf(const OpenDocument& doc);

    // Page space and view points (pageToView, viewToPage, ViewMapping): PageCoords.
    // The size of a page picture of w x h pixels as the engine makes it: an
    // area over 2^26 pixels scaled down evenly to that, each side rounded to
    // the nearest pixel and kept within 1..16,384. Any thread.
    static QSize cappedRenderSize(double w, double h);

    // Adds a job, or folds a page render request into an equal one already
    // queued (same owner, document, page, exact scale and rotation): that job
    // takes the new priority and ticket and keeps its place. Any thread,
    // including from inside a job.
    void enqueue(EngineJob job);

    // Drops the owner's queued jobs whose ticket is lower than the given one
    // (unsigned comparison). Owner 0 (blocking calls, closes) is never dropped;
    // running jobs are not affected. Any thread.
    void cancelRequests(quintptr owner, quint64 ticket);

    // Asks without waiting: read runs on a thread of the engine's own, whose
    // blocking calls wait as long as they take, one read at a time in the
    // order asked; its value then goes to answer on the application's thread
    // (the window's), as an event, unless context went or the engine began
    // to stop meanwhile. For a window that must not wait on the engine: it
    // asks and goes on, and acts on the answer when it comes. read has the
    // shape Value(PdfEngine&) and answer void(Value). Any thread but the
    // engine's. Answers the ask's id for withdrawAsk; 0 when it was dropped.
    template <typename Read, typename Answer>
    quint64 ask(QObject* context, Read read, Answer answer);
    // Takes back an ask whose read hasn't started: it is neither read nor
    // answered. False when it has started (its answer comes as usual), ended
    // or was never made. For asks no longer wanted, so that those still
    // wanted don't wait behind them. Any thread.
    bool withdrawAsk(quint64 id);

    // Jobs waiting in the queue, and whether the engine has begun to stop
    // (diagnostics and tests).
    int queuedJobCount() const;
    bool isStopping() const;
    // Waits up to waitMs until the queue is empty and no job runs, so that
    // what the last job held (its closure, the caller's promise) is gone; true
    // when it is. A blocking call returns as soon as its answer is set, a
    // moment before the engine thread lets go of the job (diagnostics and
    // tests that count what a call leaves behind).
    bool waitUntilIdle(int waitMs) const;

signals:
    void rendered(int docId, int page, double scale, int rotation, quintptr owner, qulonglong ticket,
                  QImage image);
    // The answer to a page render that made no picture, instead of rendered:
    // the document is not open, the page does not load or its picture cannot
    // be allocated; reason says which, as one sentence.
    void renderFailed(int docId, int page, double scale, int rotation, quintptr owner, qulonglong ticket,
                      QString reason);
    void textReady(int docId, int page, quintptr owner, qulonglong ticket, PageTextPtr text);
    void regionRendered(int docId, int page, quintptr owner, qulonglong ticket, QImage image);
    void fontsReady(int docId, quintptr owner, QList<FontInfo> fonts, int pagesScanned);
    void findDone(int docId, int page, quintptr owner, qulonglong ticket, QList<FindMatch> matches);
    // The answer to requestPageSizes: every page's size, in points.
    void pageSizesRead(int docId, quintptr owner, QList<QSizeF> sizes);

protected:
    // Runs job at the top priority as job(engine, inputs...) and returns its
    // value; the calling thread waits. A job owns everything it works with: it takes no captures
    // (a function, a member function of the engine or of one of its areas, or a lambda with an
    // empty capture list) and its inputs are copies, never pointers, references or views into the
    // caller's frame, and it hands back everything as its value. A call the caller gave up on may
    // still run to its end later, when that frame is long gone.
    //
    // An exception escaping the job is logged and gives the default value, as does a call whose
    // job was dropped because the engine stopped. How long the caller waits, and the busy answer
    // it gets when it stops waiting: CallWait.
    template <typename Job, typename... Inputs>
    auto call(Job job, Inputs... inputs) -> std::invoke_result_t<Job&, PdfEngine&, Inputs&&...>;
    // The same for the common shape of an edit or a question about one
    // document: job(engine, record, inputs...) runs with the record of docId,
    // typically a member job such as &PdfEngine::deletePagesJob; a document
    // that is not open gives the default value without running it.
    template <typename Job, typename... Inputs>
    auto callWithDocument(Job job, int docId, Inputs... inputs)
        -> std::invoke_result_t<Job&, PdfEngine&, OpenDocument&, Inputs&&...>;

    // The record or the PDFium document of an id; null when it is not open.
    // Engine thread only; the pointer is good only inside the asking job.
    OpenDocument* findDocument(int docId);
    FPDF_DOCUMENT documentHandle(int docId);

    // The pieces that every edit job of the engine (and of the engine services
    // of the other areas) is built from. Engine thread only, inside jobs.

    // The common tail of an edit once the document was touched: stamps the id,
    // refreshes info (labels from the engine's ranges once they changed) and
    // marks the widget pages unknown. After a successful edit the kept page
    // text of its changed pages goes, or of every page when it names none. The
    // other fields pass through. With sizesKept the caller knows that the
    // changed pages kept their sizes (a document reopened from the file it was
    // just written to), so they are not read again.
    EditResult finishEdit(OpenDocument& doc, EditResult result, bool sizesKept = false);
    // Brings doc.keptInfo up to date after an edit (see OpenDocument::keptInfo).
    void refreshKeptInfo(OpenDocument& doc, const EditResult& result, bool sizesKept = false);
    // One page's size, in points; Letter when it cannot be read.
    static QSizeF readPageSize(FPDF_DOCUMENT doc, int index);
    // The document's outline as fillDocInfo reads it.
    static QList<OutlineItem> readOutline(FPDF_DOCUMENT doc);
    // Reads title, page and open state of the bookmarks at paths into outline's items there, as
    // readOutline does (children and path stay; paths in order share one walk); false when one is missing.
    static bool readOutlineItemsAt(FPDF_DOCUMENT doc, const QList<QList<int>>& paths, QList<OutlineItem>& outline);
    // The tagged names of subset fonts whose tag PDFium drops (FontNames), read with qpdf from
    // what the document was loaded from: those of pages (each page read once while the document
    // stays loaded), or the whole file's once its pages may have moved; empty when they can't be read.
    const QHash<QString, QString>& subsetFontNames(OpenDocument& doc, const QList<int>& pages);
    // subsetFontNames of the loaded page: none read when no text on it is in an embedded font,
    // the only fonts whose names are looked up.
    const QHash<QString, QString>& subsetFontNamesOfPage(OpenDocument& doc, FPDF_PAGE loaded, int page);
    // The document's bytes (a field being edited hands its value over first):
    // see SaveJobs::sourceWithUpdate, else a full rewrite. Empty on failure,
    // with "Couldn't prepare the document." in error. Capped at 2^31 bytes.
    QByteArray saveToMemory(OpenDocument& doc, QString* error);
    // The bytes the document was read from while nothing changed it since (its file, or the
    // bytes an edit left it in); empty otherwise or when the file can't be read.
    static QByteArray unchangedBytes(const OpenDocument& doc);
    // unchangedBytes, or else saveToMemory: the document as it stands.
    QByteArray currentBytes(OpenDocument& doc, QString* error);
    // Puts bytes in place of the document under the same id when they load
    // with as many pages; the record then holds them (PDFium reads them in
    // place). False, with "The changed document didn't load." in error when
    // given, leaves the document untouched. Path, password, labels, snapshots
    // and deletion tokens are kept either way.
    bool reloadFromBytes(OpenDocument& doc, QByteArray bytes, QString* error);
    // Puts loaded, a document PDFium reads from bytes in place with as many
    // pages as the open one, in place of the document, which then owns both;
    // the form-fill environment is set up again and the document's kept page
    // text goes.
    void installDocument(OpenDocument& doc, FPDF_DOCUMENT loaded, QByteArray bytes);

    // 0 .. page count - 1: the changed pages of an edit of the whole document.
    static QList<int> allPageIndexes(FPDF_DOCUMENT doc);

    // Runs transform over the document's bytes and reloads the result when it
    // keeps the page count; the bytes from before stay as a snapshot whose id is
    // the result's undoToken. label is the action as it reads after "Couldn't"
    // ("add the link"). A blocking call; the transform runs on the engine thread
    // and may throw (reported like a failure, the document unchanged). A
    // transform that leaves every page's content as it was (one that only adds
    // annotations, say) says so with textEffect, and the pages' kept text then
    // holds for the result too.
    // A transform that knows what it did to the outline says so with
    // outlineEffect: called on the engine thread with the document loaded in
    // the old one's place and the outline read before, it brings that outline
    // up to date (what readOutline would now give) and returns true, or
    // returns false and the outline is read whole. Without one it is read whole.
    enum class TextEffect { mayChange, unchanged };
    using OutlineEffect = std::function<bool(FPDF_DOCUMENT, QList<OutlineItem>&)>;
    EditResult transformForm(int docId, const QString& label, const Transform& transform,
                             TextEffect textEffect = TextEffect::mayChange, const OutlineEffect& outlineEffect = {});

private:
    void workerLoop();
    void stopSequence();
    // What the engine thread is running now, as one phrase for the log.
    QString runningJobText() const;

    // Opening and closing; engine thread only.
    DocInfo openJob(const QString& path, const QByteArray& password, bool forViewing, const JobWatch& watch);
    // Loads the file through a new reader. Empty on success (doc and reader
    // filled), else the error text (both left alone, the file closed again).
    QString openDocumentFile(const QString& path, const QByteArray& password, FPDF_DOCUMENT* doc,
                             std::shared_ptr<FileReader>* reader, const JobWatch& watch = {});
    static int readBlock(void* param, unsigned long position, unsigned char* buffer, unsigned long size);
    // Whether what the document reads from is still whole: false for good
    // once its file was found changed under it (OpenDocument::changedSource,
    // said once in "qpdf.log"). Every job's look-up asks, as does every write.
    static bool sourceIntact(OpenDocument& doc);
    // The sentence of a write refused because the source changed.
    static QString sourceChangedText(const OpenDocument& doc);
    // Reads the document as qpdf sees it into qpdf: its bytes when it is held
    // in memory, else the very file PDFium reads (through the reader's own
    // descriptor, whatever its name now leads to). False when it has neither
    // (a new document); throws what qpdf throws.
    static bool openSource(const OpenDocument& doc, QPDF& qpdf);
    // Refills pageSizes, outline and pageLabels; docId, path and error stay.
    // Reads the sizes of the first sizesToRead pages only, the others taking
    // the first page's (pageSizesPending), when the document has more.
    static void fillDocInfo(FPDF_DOCUMENT doc, DocInfo* info, int sizesToRead = INT_MAX);
    // Every page's size, in points; a page whose size cannot be read is Letter.
    static QList<QSizeF> readPageSizes(FPDF_DOCUMENT doc, int count);
    // One job of requestPageSizes: reads a slice and queues the next, or
    // answers with every size.
    void pageSizesJob(int docId, int priority, quintptr owner);
    // Reads the record's sizes for pageSizesJob: every one (true), or a slice
    // more of those pending since the open (false while some are left).
    static bool readPageSizesSlice(OpenDocument& record, QList<QSizeF>* sizes);
    // The sizes of every page in one go, from a passing load when there is one.
    static QList<QSizeF> readEveryPageSize(OpenDocument& record);
    static void releaseSizesReading(OpenDocument& record);
    static void loadOutline(FPDF_DOCUMENT doc, FPDF_BOOKMARK parent, int depth, int* count,
                            QSet<FPDF_BOOKMARK>* visited, QList<OutlineItem>* out, QList<int> parentPath);
    // Releases everything the record holds; the record itself stays for the
    // caller to remove.
    void closeDocument(OpenDocument& record);
    void closeJob(int docId);

    // The queue record of an asynchronous request, without its work.
    static EngineJob requestJob(int priority, quintptr owner, quint64 ticket, int docId, int page);

    // Rendering and the form-fill environment; engine thread only.
    void renderJob(int docId, int page, double scale, int rotation, quintptr owner, quint64 ticket,
                   QImage::Format format);
    QImage regionJob(int docId, int page, double scale, int rotation, const QRect& region);
    QImage printJob(int docId, int page, double scale, bool comments, bool stampsOnly, bool forms,
                    bool formsOnly, const QRect& region);
    // Draws the form fields of page when the open document behind doc has a
    // form-fill environment. A document left without one for its field tree
    // (see initFormFill) gets the normal appearances of the widgets of page
    // pageIndex instead; other documents nothing.
    void drawForms(FPDF_DOCUMENT doc, FPDF_BITMAP bitmap, FPDF_PAGE page, int startX, int startY, int sizeX,
                   int sizeY, int rotate, int flags, int pageIndex = -1);
    // Leaves any environment the record has and sets up one for its doc.
    // Every operation that puts a new PDFium document into a record calls it.
    // A field tree whose walk (through qpdf) takes more than 300,000 visits,
    // which PDFium's form loading would take as long to go through, gets no
    // environment: the document is shown with its fields drawn from their
    // appearances, and "forms.log" says so once per document.
    void initFormFill(OpenDocument& record);
    // Whether the record's field tree is small enough for PDFium to load.
    bool formTreeWithinCap(const OpenDocument& record);
    void exitFormFill(OpenDocument& record);
    static FPDF_SYSTEMTIME localTimeCallback(FPDF_FORMFILLINFO* self);

    // Page edits, labels, snapshots and layers; engine thread only.
    EditResult deletePagesJob(OpenDocument& doc, const QList<int>& pages);
    EditResult restorePagesJob(OpenDocument& doc, int undoToken);
    EditResult importPagesJob(OpenDocument& doc, const QString& path, const QByteArray& password,
                              const QString& range, int at, const JobWatch& watch);
    // Loads a file whose pages are to be taken through openDocumentFile with
    // watch, trying the password as typed and as PDF keeps it (the one
    // tried last in *accepted when given); the error,
    // openStoppedText once watch stopped (nothing loaded then). Reads after
    // the load are no longer watched: what uses the pages isn't cut short.
    QString loadPageSource(const QString& path, const QByteArray& password, FPDF_DOCUMENT* doc,
                           std::shared_ptr<FileReader>* reader, const JobWatch& watch,
                           QByteArray* accepted = nullptr);
    // Copies the pages of other in range (PDFium's page-range text, empty
    // for all) into doc at at (clamped); pages copied before PDFium gave up
    // come out again. With the file other was read from (and the password
    // it took), the copies' links and other's named destinations come along
    // (linkImportedPages).
    EditResult importFrom(OpenDocument& doc, FPDF_DOCUMENT other, const QString& range, int at,
                          FileReader* source = nullptr, const QByteArray& sourcePassword = {});
    // The pages at index on are PDFium's copies of the pages of other read
    // from source: their links lead to the copies of their targets again (a
    // copy keeps none), other's named destinations that lead to them join
    // doc's, and links whose target stayed behind go. When that fails the
    // copies stay as PDFium made them and "qpdf.log" says why.
    void linkImportedPages(OpenDocument& doc, FPDF_DOCUMENT other, FileReader& source,
                           const QByteArray& sourcePassword, const QList<int>& pages, int index);
    EditResult insertBlankPageJob(OpenDocument& doc, int at, QSizeF size);
    // Inserts a page of size points at at (clamped) showing one new image
    // object drawn through matrix, which setContent fills with the picture.
    // When the picture cannot be placed the page goes again and the message is
    // notPlaced; on success added is 1 and the page labels move along.
    EditResult insertPicturePageJob(OpenDocument& doc, int at, QSizeF size, const FS_MATRIX& matrix,
                                    const std::function<bool(FPDF_PAGE, FPDF_PAGEOBJECT)>& setContent,
                                    const QString& notPlaced);
    EditResult insertTextPageJob(OpenDocument& doc, int at, const QString& text, QSizeF size);
    EditResult reorderPagesJob(OpenDocument& doc, const QList<int>& order);
    EditResult rotatePagesJob(OpenDocument& doc, const QList<int>& pages, int quarterTurns);
    EditResult transformJob(OpenDocument& doc, const QString& label, const Transform& transform,
                            TextEffect textEffect, const OutlineEffect& outlineEffect);
    // Loads bytes with the record's password and, when they have pages pages
    // (below 0: as many as the current document), installs them (form-fill
    // environment set up again). On failure nothing changes and *pdfiumError
    // holds PDFium's last error code.
    bool installBytes(OpenDocument& doc, QByteArray bytes, unsigned long* pdfiumError, int pages = -1);
    // The WriteBlock of the in-memory writer: appends to the writer's target;
    // 0 (refused) when the target would pass 2^31 bytes.
    static int appendToBuffer(FPDF_FILEWRITE* writer, const void* data, unsigned long size);

    // Saving; engine thread only.
    EditResult saveJob(int docId, const QString& path, bool allowIncremental);
    // Why a save to path can't start (empty when it can), *target the file it replaces.
    QString saveStartRefusal(OpenDocument& doc, const QString& path, QString* target);
    // Saves a document that is still its file with page copies of their own:
    // that file, left as it is or copied to target.
    EditResult savePageCopiesFile(OpenDocument& doc, const QString& target, const QString& temp,
                                  const SafeWrite::Attributes& attributes, bool sameFile);
    // The steps of save once temp holds the document: the fix-up (none for a
    // signed or an unchanged copy of the file), the recipients' encryption and
    // a last look at the source. Empty, or the sentence.
    QString finishTemp(OpenDocument& doc, const QString& temp, const QString& target, int pages,
                       const SafeWrite::Attributes& attributes, bool repairedSource, bool signedCopy,
                       bool unchangedCopy, Appended& appended, bool* labelsWritten);
    EditResult writePagesJob(int docId, const QList<int>& pages, const QString& path);
    EditResult writePagePartsJob(int docId, const QList<SaveJobs::PagePart>& parts);
    // Why pages of doc can't be written to path (empty when they can), with
    // the file that writing replaces in *target.
    QString pagesRefusal(OpenDocument& doc, const QList<int>& pages, const QString& path, QString* target);
    // A file of pages on its way to its name (PdfEngine_pages.cpp).
    struct PagesFile;
    // The pages of doc copied into a new document by the renderer's library, as bytes; empty with *error.
    QByteArray copyPages(OpenDocument& doc, const QList<int>& pages, QString* error);
    // qpdf's part of a file of pages, on any thread: written lean or whole.
    static void pagesSideWork(PagesFile& file);
    // Its last step once the side is done: read back by the renderer's library and by qpdf, the whole
    // copy taking the lean one's place when that fails. Empty, or the sentence; nothing left at its temp.
    QString finishPagesFile(PagesFile& file);
    EditResult installFileJob(int docId, const QString& file, const QString& target);
    // Whether a document open in the engine reads from the file at path.
    bool readsFrom(const QString& path) const;
    // Writes doc into a new file at path (created exclusively with attributes)
    // with FPDF_SaveAsCopy's flags and forces it to the disk. Empty on
    // success; else the sentence, and nothing is left at path that this call
    // made.
    QString writeDocument(FPDF_DOCUMENT doc, const QString& path, int flags,
                          const SafeWrite::Attributes& attributes);
    // The read-back check of a written file: PDFium opens it and finds its
    // page count and first page, and qpdf reads it as it stands, without
    // rebuilding anything (QpdfTools::strictReadProblem; with repairedSource,
    // when the document's own source needs qpdf's repairs too, qpdf need only
    // read it). Empty when it passes, else the sentence; qpdf's own words go
    // to "qpdf.log".
    QString checkSavedFile(const QString& path, const QByteArray& password, int expectedPages,
                           bool repairedSource = false);
    // PDFium's half of the check, and qpdf's (any thread).
    QString pdfiumReadProblem(const QString& path, const QByteArray& password, int expectedPages);
    static QString qpdfReadProblem(const QString& path, const QByteArray& password, int expectedPages,
                                   bool repairedSource = false);
    // Writes doc's file with an update appended into a new file at path
    // (created exclusively with attributes): the old bytes are copied from
    // the file doc was read from, the update after them is the minimal one
    // when it was made beside the copy, else PDFium's. Not yet forced to the
    // disk. Empty on success; else the sentence, and nothing is left at path.
    QString writeUpdateOnCopy(OpenDocument& doc, const QString& path, const SafeWrite::Attributes& attributes,
                              SaveUpdate* update);
    // Moves temp over target and puts the document read from the result in
    // place of doc's (see save for what happens when the replace fails). The
    // old PDFium document stays open until the new one has loaded, so a
    // document whose new file does not open goes on as it was. labelsWritten:
    // temp holds the engine's page labels, which stop counting as changed once
    // the document reads from it. written: temp was written from doc itself,
    // so its pages have the sizes doc's have (a file made elsewhere is read).
    EditResult replaceAndReopen(OpenDocument& doc, const QString& temp, const QString& target,
                                EditResult result, bool labelsWritten = false, bool written = false);
    // The steps of save between the written temporary file and the replace:
    // each only ever swaps temp for a checked better file or leaves it alone.
    // The minimal update rewrites temp's tail in place into one update with
    // only the changed objects; *minimal is set when temp now holds it,
    // checked. It returns a sentence when temp could not be put back as PDFium
    // wrote it after that failed. The fix-up returns true when temp now holds
    // the engine's page labels; with dropRenderer it also takes out what the
    // renderer left in the document.
    QString minimalUpdateStep(OpenDocument& doc, const QString& temp, const QString& target, int pages,
                              bool repairedSource, const SaveUpdate& update, bool* minimal);
    // appended: what temp holds (an appended update: how much of it is the
    // document's own file, which the fix-up then looks at no more than it
    // must; pages gone: the file is written again without what nothing
    // refers to; rendererCheckDue is cleared when the output takes temp's place).
    bool fixUpStep(OpenDocument& doc, const QString& temp, const QString& target, int pages,
                   const SafeWrite::Attributes& attributes, bool repairedSource, bool dropRenderer,
                   Appended& appended);
    // Writes the document whole into a new file temp, read back by qpdf
    // (PDFium's reading is left to the steps after, rendererCheckDue);
    // written->minimal when what the renderer changed was taken back. Empty,
    // or the sentence.
    QString writeWhole(OpenDocument& doc, const QString& temp, int pages, const SafeWrite::Attributes& attributes,
                       bool repairedSource, Appended* written);
    // The document pages are copied from, as bytes qpdf reads to lead the
    // copies' links to their targets' copies (pages left for the caller).
    QpdfTools::PagesSource linkSource(OpenDocument& doc);
    // Looks for the minimal update of the first keep bytes of the file open
    // at from followed by update->pdfium, into update (looked stays false
    // when the end of those bytes does not settle what an update needs).
    static void lookForMinimalUpdate(const OpenDocument& doc, int from, qint64 keep, SaveUpdate* update);
    // Encrypts temp for the document's certificate recipients again; empty on
    // success, else the sentence.
    QString encryptForRecipients(OpenDocument& doc, const QString& temp, int pages);

    // Fonts and document facts; engine thread only.
    void fontsJob(int docId, int pages, quintptr owner);
    DocProperties propertiesJob(int docId);
    QpdfSource qpdfSourceJob(int docId);
    QRectF contentBoxJob(int docId, int page);

    // Queues one read of ask for the asking thread, started with the first.
    quint64 askBeside(std::function<void()> read);
    void askerLoop();
    // Ends the asking thread once the engine thread has ended (or lets it go
    // with an engine left running); from stop.
    void stopAsker(bool workerEnded);

    std::thread worker;
    // The asking thread (ask) and its reads; guarded by askLock.
    std::thread asker;
    std::mutex askLock;
    std::condition_variable askReady;
    std::deque<std::pair<quint64, std::function<void()>>> asks; // by id
    quint64 lastAskId = 0;
    bool askerStopping = false;
    // Guards queue, stopping, running, workerDone, leftRunning and what
    // callWait keeps.
    mutable std::mutex queueLock;
    std::condition_variable queueReady;
    std::deque<EngineJob> queue;
    bool stopping = false;
    std::vector<OpenDocument> documents;         // engine thread only, in opening order
    int nextDocId = 1;                           // engine thread only; ids are never reused
    // The ticket of the job that is running, as the queue last set it (a folded
    // render request updates it); engine thread only.
    quint64 runningTicket = 0;

    // The job on the engine thread, for the log lines of stop and call; guarded
    // by queueLock. serial counts the jobs started; the document is the one
    // the job looked up last (findDocument), or the one its queue entry names.
    struct RunningJob
    {
        bool active = false;
        quint64 serial = 0;
        const char* kind = nullptr;
        int docId = 0;
        int page = 0;
        QString document;
    };
    RunningJob running;
    // How blocking calls wait (it reads the engine's state under queueLock).
    CallWait callWait;
    // Set by the engine thread when it has ended; guarded by queueLock.
    bool workerDone = false;
    std::condition_variable workerEnded;
    // Told each time a job has ended and let go of its closure.
    mutable std::condition_variable jobEnded;
    // Set when stop gave up on the engine thread and left it running.
    bool leftRunning = false;
};

// The bodies of the call templates, in their own slice.
#include "PdfEngine_call.h"

// The record's definition needs the complete engine (it holds a FileReader);
// it comes last so that either header may be included first.
#include "OpenDocument.h"
