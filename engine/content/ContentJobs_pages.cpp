// PdfEngine: the page content engine's whole-page jobs (bounds, crop, deskew, text-free pictures,
// snapshots) and compressed copies.
#include "content/ContentJobs.h"

#include "AppData.h"
#include "FiniteRect.h"
#include "OpenDocument.h"
#include "PdfEngine.h"
#include "PdfiumHandle.h"
#include "QpdfTools.h"
#include "SafeWrite.h"
#include "content/ContentJobs_page.h"
#include "content/PageCrop.h"
#include "content/PageObjects.h"
#include "content/PageRewrite.h"

#include <QFile>
#include <QFileInfo>

#include <memory>
#include <optional>

namespace {

const QString pagesNothingToCrop = QStringLiteral("No pages to crop.");
const QString pagesNoCropBox = QStringLiteral("The crop box for page %1 isn't a rectangle of numbers.");
const QString pagesNoScan = QStringLiteral("no scanned picture to straighten");
const QString pagesNotRewritten = QStringLiteral("The page couldn't be written again.");
const QString pagesSnapshotGone = QStringLiteral("The earlier version is gone.");
const QString pagesCopyFailedCheck = QStringLiteral("The compressed copy didn't check out, so nothing was written.");

// The page count of a document in memory under password; -1 when it doesn't load.
int pagesCountOf(const QByteArray& pdf, const QByteArray& password)
{
    PdfiumDocument loaded(FPDF_LoadMemDocument64(pdf.constData(), static_cast<unsigned long>(pdf.size()),
                                                 password.isEmpty() ? nullptr : password.constData()));
    return loaded ? FPDF_GetPageCount(loaded.get()) : -1;
}

// Writes bytes to path through a temporary file beside it that replaces it
// in one step; nothing is left behind on failure. Empty on success, else the
// system's reason.
QString pagesWriteFile(const QString& path, const QByteArray& bytes)
{
    QString target;
    int error = 0;
    if (!SafeWrite::resolveTarget(path, &target, &error) || !SafeWrite::mayReplace(target, &error)) {
        return SafeWrite::errorText(error);
    }
    const QString temp = PdfEngine::tempFileFor(target);
    if (!SafeWrite::writeNewFile(temp, bytes, SafeWrite::attributesForReplacing(target), &error)) {
        return SafeWrite::errorText(error);
    }
    if (!SafeWrite::replace(temp, target, &error)) {
        QFile::remove(temp);
        return SafeWrite::errorText(error);
    }
    return {};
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
    PdfEngine& e = engine();
    return e.call<EditResult>([this, &e, docId, cropBoxes] {
        OpenDocument* doc = e.findDocument(docId);
        return doc ? cropPagesJob(*doc, cropBoxes) : EditResult();
    });
}

EditResult ContentJobs::cropPagesJob(OpenDocument& doc, const QMap<int, QRectF>& cropBoxes)
{
    PdfEngine& e = engine();
    EditResult result;
    const int count = FPDF_GetPageCount(doc.doc);
    for (auto it = cropBoxes.cbegin(); it != cropBoxes.cend(); ++it) {
        if (it.key() >= 0 && it.key() < count && !isFiniteRect(it.value())) {
            result.message = pagesNoCropBox.arg(it.key() + 1);
            return e.finishEdit(doc, result);
        }
    }
    e.loadLabelRanges(doc);
    QByteArray before = e.saveToMemory(doc, &result.message);
    if (before.isEmpty()) {
        return e.finishEdit(doc, result);
    }
    // QMap keeps its keys ascending.
    for (auto it = cropBoxes.cbegin(); it != cropBoxes.cend(); ++it) {
        if (it.key() < 0 || it.key() >= count) {
            continue;
        }
        PdfiumPage loaded = loadPdfiumPage(doc.doc, it.key());
        if (!loaded) {
            continue;
        }
        const QRectF box = PageCrop::cropBoxFor(loaded.get(), it.value());
        FPDFPage_SetCropBox(loaded.get(), float(box.left()), float(box.top()), float(box.right()),
                            float(box.bottom()));
        result.changedPages.append(it.key());
    }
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
    PdfEngine& e = engine();
    return e.call<EditResult>([this, &e, docId, page, degrees] {
        OpenDocument* doc = e.findDocument(docId);
        return doc ? deskewPageJob(*doc, page, degrees) : EditResult();
    });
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
    FPDF_PAGEOBJECT scan = loaded ? PageCrop::largestScan(loaded.get()) : nullptr;
    bool generated = false;
    PageRewrite::PageShown written;
    if (scan) {
        PageObjects::transformObject(scan, PageCrop::deskewMatrix(loaded.get(), degrees));
        generated = FPDFPage_GenerateContent(loaded.get());
        if (generated) {
            written = PageRewrite::shownBy(loaded.get());
        }
    } else if (loaded) {
        result.message = pagesNoScan;
    }
    loaded.reset();
    if (generated && rewriteHolds(doc, page, written)) {
        result.changedPages = {page};
        result.ok = true;
        return e.finishEdit(doc, result);
    }
    if (scan) {
        result.message = pagesNotRewritten;
    }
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
    PdfEngine& e = engine();
    return e.call<EditResult>([&e, docId, snapshotId] {
        OpenDocument* doc = e.findDocument(docId);
        if (!doc) {
            EditResult result;
            result.message = pagesSnapshotGone;
            return result;
        }
        return e.restoreSnapshotJob(*doc, snapshotId, true);
    });
}

EditResult ContentJobs::compressCopy(int docId, const CompressOptions& options, const QString& path,
                                     CompressReport* report)
{
    PdfEngine& e = engine();
    // The report is shared with the job, which may outlive a caller that
    // stopped waiting (see PdfEngine::call).
    const auto written = std::make_shared<std::optional<CompressReport>>();
    EditResult result = e.call<EditResult>([this, &e, written, docId, options, path] {
        OpenDocument* doc = e.findDocument(docId);
        return doc ? compressCopyJob(*doc, options, path, written.get()) : EditResult();
    });
    if (report && written->has_value()) {
        *report = **written;
    }
    return result;
}

EditResult ContentJobs::compressCopyJob(OpenDocument& doc, const CompressOptions& options, const QString& path,
                                        std::optional<CompressReport>* report)
{
    PdfEngine& e = engine();
    EditResult result;
    const QByteArray bytes = e.saveToMemory(doc, &result.message);
    if (bytes.isEmpty()) {
        return e.finishEdit(doc, result);
    }
    const int pages = FPDF_GetPageCount(doc.doc);
    report->emplace();
    const QByteArray copy = QpdfTools::compressPdf(bytes, doc.password, options, &**report, &result.message);
    if (copy.isEmpty()) {
        return e.finishEdit(doc, result);
    }
    if (pagesCountOf(copy, doc.password) != pages) {
        result.message = pagesCopyFailedCheck;
        return e.finishEdit(doc, result);
    }
    const QString error = pagesWriteFile(path, copy);
    if (!error.isEmpty()) {
        AppData::appendLog(QStringLiteral("qpdf.log"),
                           QStringLiteral("the compressed copy couldn't be written to %1: %2").arg(path, error));
        result.message = QStringLiteral("Couldn't write %1.").arg(QFileInfo(path).fileName());
        return e.finishEdit(doc, result);
    }
    result.ok = true;
    return e.finishEdit(doc, result);
}
