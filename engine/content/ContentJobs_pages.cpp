// PdfEngine: the page content engine's whole-page jobs (bounds, crop, deskew, text-free pictures,
// snapshots) and compressed copies.
#include "content/ContentJobs.h"

#include "FiniteRect.h"
#include "OpenDocument.h"
#include "PdfEngine.h"
#include "content/ContentJobs_page.h"
#include "content/PageCrop.h"
#include "content/PageObjects.h"
#include "content/PageRewrite.h"
#include "content/QpdfToolsContent.h"
#include "pdfium/PdfiumHandle.h"
#include "program/AppData.h"
#include "qpdf/QpdfTools.h"
#include "save/SafeWrite.h"

#include <QFile>
#include <QFileInfo>

#include <memory>
#include <optional>

namespace {

// Runs the whole-page jobs and the compressed copy. Bounds and text-free pictures are plain reads
// through withPage; cropping and straightening each change the document in one engine job that
// takes its bytes first. A crop keeps those bytes under an undo token, while straightening needs
// them only until its result has been read back. Compression goes in three steps: one job gathers
// bytes, password and page count, the calling thread compresses, and a second job checks the copy
// and writes it.
const QString pagesNothingToCrop = QStringLiteral("No pages to crop.");
const QString pagesNoCropBox = QStringLiteral("The crop box for page %1 isn't a rectangle of numbers.");
const QString pagesNoScan = QStringLiteral("no scanned picture to straighten");
const QString pagesNotRewritten = QStringLiteral("The page couldn't be written again.");
const QString pagesCopyFailedCheck = QStringLiteral("The compressed copy didn't check out, so nothing was written.");

// The page count of a document in memory under password; -1 when it doesn't load.
int pagesCountOf(const QByteArray& pdf, const QByteArray& password)
{
    // PDFium reads from this memory without copying it, so pdf must outlive the handle; here the
    // handle closes on return.
    PdfiumDocument loaded(FPDF_LoadMemDocument64(pdf.constData(), static_cast<unsigned long>(pdf.size()),
                                                 password.isEmpty() ? nullptr : password.constData()));
    return loaded ? FPDF_GetPageCount(loaded.get()) : -1;
}

} // namespace

QRectF ContentJobs::contentBounds(int docId, int page)
{
    return withPage<QRectF>(docId, page, [](FPDF_PAGE loaded) { return PageCrop::contentBounds(loaded); });
}

QImage ContentJobs::renderWithoutText(int docId, int page, double scale)
{
    return withPage<QImage>(docId, page,
                            [scale](FPDF_PAGE loaded) { return PageCrop::renderWithoutText(loaded, scale); });
}

EditResult ContentJobs::cropPages(int docId, const QMap<int, QRectF>& cropBoxes)
{
    return engine().callWithDocument(&ContentJobs::cropPagesJob, docId, cropBoxes);
}

EditResult ContentJobs::cropPagesJob(OpenDocument& doc, const QMap<int, QRectF>& cropBoxes)
{
    PdfEngine& e = engine();
    EditResult result;
    const int count = FPDF_GetPageCount(doc.doc);
    for (auto it = cropBoxes.cbegin(); it != cropBoxes.cend(); ++it) {
        // Goes through all the boxes before anything is loaded or copied, so one bad rectangle
        // leaves every page as it was. Pages off the document are passed over even when their
        // rectangle is bad. Keys are 0-based and the sentence 1-based: key 4 is reported as page
        // 5.
        if (it.key() >= 0 && it.key() < count && !FiniteRect::isFiniteRect(it.value())) {
            result.message = pagesNoCropBox.arg(it.key() + 1);
            return e.finishEdit(doc, result);
        }
    }
    // Every page is cropped or none: one that doesn't load refuses the whole
    // crop before any page changed.
    for (auto it = cropBoxes.cbegin(); it != cropBoxes.cend(); ++it) {
        // The page is opened just for this test; the temporary handle closes it again at once.
        if (it.key() >= 0 && it.key() < count && !loadPdfiumPage(doc.doc, it.key())) {
            result.message = pageNotLoadedSentence(it.key());
            return e.finishEdit(doc, result);
        }
    }
    // The copy an undo puts back holds the catalog's /PageLabels as the file
    // does: the page labels are left unread.
    QByteArray before = e.saveToMemory(doc, &result.message);
    // Without these bytes the crop couldn't be undone, so no page is touched.
    if (before.isEmpty()) {
        return e.finishEdit(doc, result);
    }
    // QMap keeps its keys ascending.
    for (auto it = cropBoxes.cbegin(); it != cropBoxes.cend(); ++it) {
        // With 3 pages and the keys -1, 1 and 7, only key 1 is cropped and listed in changedPages.
        if (it.key() < 0 || it.key() >= count) {
            continue;
        }
        PdfiumPage loaded = loadPdfiumPage(doc.doc, it.key());
        if (!loaded) {
            continue;
        }
        const QRectF box = PageCrop::cropBoxFor(loaded.get(), it.value());
        // The arguments are left, bottom, right, top. Page space has y growing upwards, so
        // QRectF's top(), the smaller y, is the lower edge: top() 100 and bottom() 700 go in as
        // bottom 100 and top 700. The crop box is an entry of the page, not part of its content,
        // so no content is generated or read back.
        FPDFPage_SetCropBox(loaded.get(), float(box.left()), float(box.top()), float(box.right()),
                            float(box.bottom()));
        result.changedPages.append(it.key());
    }
    // Reached with an empty map or with none but pages off the document. No crop box was set, so
    // the bytes are simply dropped.
    if (result.changedPages.isEmpty()) {
        result.message = pagesNothingToCrop;
        return e.finishEdit(doc, result);
    }
    const int token = doc.nextUndoToken++;
    doc.snapshots.insert(token, std::move(before));
    result.undoToken = token;
    result.ok = true;
    return e.finishEdit(doc, result);
}

EditResult ContentJobs::deskewPage(int docId, int page, double degrees)
{
    return engine().callWithDocument(&ContentJobs::deskewPageJob, docId, page, degrees);
}

EditResult ContentJobs::deskewPageJob(OpenDocument& doc, int page, double degrees)
{
    PdfEngine& e = engine();
    EditResult result;
    bool merged = false;
    QByteArray before = bytesBeforeRewrite(doc, page, &result.message, &merged);
    if (before.isEmpty()) {
        return e.finishEdit(doc, result);
    }
    PdfiumPage loaded = loadPdfiumPage(doc.doc, page);
    // scan belongs to the loaded page and may be followed only until loaded.reset() below.
    FPDF_PAGEOBJECT scan = loaded ? PageCrop::largestScan(loaded.get()) : nullptr;
    bool generated = false;
    PageRewrite::PageShown written;
    if (scan) {
        PageObjects::transformObject(scan, PageCrop::deskewMatrix(loaded.get(), degrees));
        generated = FPDFPage_GenerateContent(loaded.get());
        if (generated) {
            // Recorded before the page closes, for rewriteHolds to compare with the page as loaded
            // again.
            written = PageRewrite::shownBy(loaded.get());
        }
    } else if (loaded) {
        // A page that didn't load gets no sentence here, so that it isn't reported as having no
        // scan.
        result.message = pagesNoScan;
    }
    loaded.reset();
    if (generated && rewriteHolds(doc, page, written)) {
        result.changedPages = {page};
        result.ok = true;
        return e.finishEdit(doc, result);
    }
    // The page is closed by now, so scan is only compared with null: it tells whether a turn was
    // tried. Otherwise the sentence set above stays.
    if (scan) {
        result.message = pagesNotRewritten;
    }
    // Generated content and merged streams both change the document itself. A page with split
    // streams and no scan therefore still needs its bytes back, though nothing was turned. With
    // neither, the turn was made only on the page that is now closed.
    if (generated || merged) {
        putBack(doc, std::move(before), QStringLiteral("straightening"));
    }
    return e.finishEdit(doc, result);
}

int ContentJobs::snapshotNow(int docId)
{
    return engine().snapshot(docId);
}

EditResult ContentJobs::restoreSnapshotKeep(int docId, int snapshotId)
{
    return engine().call(&PdfEngine::restoreSnapshotOf, docId, snapshotId, true);
}

EditResult ContentJobs::compressCopy(int docId, const CompressOptions& options, const QString& path,
                                     CompressReport* report, const JobWatch& watch, bool* stopped)
{
    // The job returns its own copies of all it read, so the compression below needs nothing from
    // the open document.
    const CompressSource source = engine().callWithDocument(&ContentJobs::compressSourceJob, docId);
    EditResult result;
    if (source.bytes.isEmpty()) {
        result.message = source.message;
        return result;
    }
    CompressReport counted;
    const QByteArray copy =
        QpdfTools::compressPdf(source.bytes, source.password, options, &counted, &result.message, watch, stopped);
    // Filled in before the outcome is looked at, so the caller gets the figures of a failed or
    // stopped run too.
    if (report) {
        *report = counted;
    }
    // watch is asked again because a stop can arrive after the compression has finished; the
    // complete copy is then dropped unwritten.
    if (copy.isEmpty() || watch.stopped()) {
        // Tells a stop from a failure: an empty copy without a stop sets false.
        if (stopped) {
            *stopped = watch.stopped();
        }
        return result;
    }
    // The page count goes along from the moment the bytes were taken. If a 10-page document loses
    // a page during the compression, the copy must still have 10.
    return engine().callWithDocument(&ContentJobs::compressWriteJob, docId, copy, source.pages, path);
}

ContentJobs::CompressSource ContentJobs::compressSourceJob(OpenDocument& doc)
{
    PdfEngine& e = engine();
    CompressSource source;
    EditResult result;
    // Unchanged since it was read, the document's copy starts from what it
    // was read from, and a copy that comes out no smaller is those bytes.
    source.bytes = e.currentBytes(doc, &result.message);
    source.password = doc.password;
    // Read in the same job as the bytes, so no edit can come between the two.
    source.pages = FPDF_GetPageCount(doc.doc);
    result.ok = !source.bytes.isEmpty();
    // finishEdit works on an EditResult, so the outcome passes through one, and the sentence is
    // taken from what it returns.
    result = e.finishEdit(doc, result);
    source.message = result.message;
    return source;
}

EditResult ContentJobs::compressWriteJob(OpenDocument& doc, const QByteArray& copy, int pages, const QString& path)
{
    PdfEngine& e = engine();
    EditResult result;
    // A copy that doesn't load counts as -1, which no real page count equals, so this one
    // comparison refuses both an unreadable copy and one with missing pages. The copy is opened
    // with the document's own password.
    if (pagesCountOf(copy, doc.password) != pages) {
        result.message = pagesCopyFailedCheck;
        return e.finishEdit(doc, result);
    }
    // The answer is a sentence for a failure and empty for success.
    const QString error = PdfEngine::replaceWithBytes(path, copy);
    if (!error.isEmpty()) {
        AppData::appendLog(QStringLiteral("qpdf.log"),
                           QStringLiteral("the compressed copy couldn't be written to %1: %2").arg(path, error));
        // The writer's sentence names the cause (a full disk, a size limit).
        result.message = error;
        return e.finishEdit(doc, result);
    }
    // No undo token and no changed pages: only the file at path was written.
    result.ok = true;
    return e.finishEdit(doc, result);
}
