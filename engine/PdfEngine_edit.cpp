// PdfEngine: page edits (delete and restore, import, insert, reorder, rotate) and the edit tail.
#include "PdfEngine.h"

#include "OpenDocument.h"
#include "labels/PageLabels.h"
#include "pdfium/PdfiumHandle.h"
#include "pdfium/PdfiumPages.h"
#include "program/AppData.h"
#include "qpdf/QpdfFailure.h"
#include "qpdf/QpdfTools.h"
#include "qpdf/QpdfToolsDestinations.h"
#include "qpdf/QpdfToolsPages.h"
#include "security/PagePermissions.h"
#include "security/PdfPassword.h"

#include <QPainter>

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

const QString editNoPagesToDelete = QStringLiteral("No pages to delete.");
const QString editKeepOnePage = QStringLiteral("A PDF must keep at least one page.");
const QString editCopyForUndoFailed = QStringLiteral("PDFium could not copy the pages for undo.");
const QString editDeleteFailed = QStringLiteral("The pages couldn't be deleted.");
const QString editQpdfLog = QStringLiteral("qpdf.log");
const QString editNothingToRestore = QStringLiteral("Nothing to restore.");
const QString editRestoreFailed = QStringLiteral("PDFium could not restore a page.");
const QString editImportFailed = QStringLiteral("PDFium could not copy the pages.");
const QString editRangeDoesNotFit = QStringLiteral("The page range \"%1\" does not fit that file.");
const QString editAddPageFailed = QStringLiteral("PDFium could not add a page.");
const QString editNoPicture = QStringLiteral("There is no picture to insert.");
const QString editPlacePictureFailed = QStringLiteral("PDFium could not place the picture.");
const QString editInvalidOrder = QStringLiteral("Invalid page order.");
const QString editMoveFailed = QStringLiteral("PDFium could not move the pages.");
const QString editOverflowLine = QStringLiteral("[\u2026 more text did not fit on this page]");

// Page sides, in points: the smallest and largest a new page gets. 14,400
// points (200 inches) is the largest page the PDF format describes.
constexpr double editMaxSide = 14400.0;
constexpr double editMinBlankSide = 72.0;
constexpr double editMinPictureSide = 36.0;
constexpr double editMinTextSide = 144.0;
// The most bytes of a file whose pages are inserted that are read again to
// carry their links: what the in-memory copies of a document hold at most.
constexpr qint64 editMaxSourceBytes = qint64(1) << 31;
// A picture's pixel is 0.75 point: 96 pixels to the inch.
constexpr double editPointsPerPixel = 0.75;

// The text page: 72-point margins, Helvetica 11 on 14-point lines, about 5.5
// points a character.
constexpr double editTextMargin = 72.0;
constexpr double editTextFontSize = 11.0;
constexpr double editTextLeading = 14.0;
constexpr double editTextCharWidth = 5.5;
constexpr int editTextMinChars = 10;

// Most annotations of a page copied in that are looked at for replies.
constexpr int editMaxAnnotsLooked = 20000;

// Whether an annotation of the count pages from first on is a reply (it
// names a target, or a reply type).
bool editPagesHoldReplies(FPDF_DOCUMENT doc, int first, int count)
{
    for (int i = first; i < first + count; ++i) {
        PdfiumPage page = loadPdfiumPage(doc, i);
        const int annots = page ? std::min(FPDFPage_GetAnnotCount(page.get()), editMaxAnnotsLooked) : 0;
        for (int k = 0; k < annots; ++k) {
            PdfiumAnnotation annot(FPDFPage_GetAnnot(page.get(), k));
            if (annot && (FPDFAnnot_HasKey(annot.get(), "IRT") || FPDFAnnot_HasKey(annot.get(), "RT"))) {
                return true;
            }
        }
    }
    return false;
}

// The document's bytes in which a reply among the count pages from first on,
// just copied in from another file, whose comment stayed behind on a page not
// taken is a comment of its own: its /IRT would lead to a copy of that comment
// on no page, or to nothing. The bytes themselves when no reply is such;
// empty, with the reason in "qpdf.log", when they couldn't be read or written.
QByteArray editRepliesCut(const QByteArray& bytes, const QByteArray& password, int first, int count)
{
    try {
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, bytes, password);
        QList<int> pages;
        for (int i = first; i < first + count; ++i) {
            pages.append(i);
        }
        if (QpdfTools::removeRepliesLeadingNowhere(qpdf, nullptr, &pages) == 0) {
            return bytes;
        }
        return QpdfTools::writePdf(qpdf);
    } catch (const std::exception& e) {
        AppData::appendLog(editQpdfLog, QStringLiteral("replies of pages copied in: %1").arg(QpdfFailure::logText(e)));
    }
    return {};
}

// Sorted, without repeats, only indexes of pages that exist.
QList<int> editNormalizePages(QList<int> pages, int count)
{
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    pages.removeIf([count](int page) { return page < 0 || page >= count; });
    return pages;
}

int editClampIndex(int at, int count)
{
    return std::clamp(at, 0, std::max(count, 0));
}

// A side kept to lo..hi; not finite counts as lo.
double editClampSide(double side, double lo, double hi)
{
    if (!std::isfinite(side)) {
        return lo;
    }
    return std::clamp(side, lo, hi);
}

// Breaks the text into the lines of one page: paragraphs at line feeds (CR LF
// counts as one), words at single spaces, at most chars UTF-16 units a line
// unless one word is longer, and at most lines lines, the last of them saying
// that the rest did not fit.
QStringList editTextLines(const QString& text, int chars, int lines)
{
    QString plain = text;
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList out;
    const QStringList paragraphs = plain.split(QLatin1Char('\n'));
    for (const QString& paragraph : paragraphs) {
        QString line;
        for (const QString& word : paragraph.split(QLatin1Char(' '))) {
            if (!line.isEmpty() && word.size() + line.size() + 1 > chars) {
                out.append(line);
                line.clear();
            }
            if (!line.isEmpty()) {
                line.append(QLatin1Char(' '));
            }
            line.append(word);
        }
        out.append(line);
        // Enough is known once there is one line more than fits.
        if (out.size() > lines) {
            break;
        }
    }
    if (out.size() > lines) {
        out = out.mid(0, lines - 1);
        out.append(editOverflowLine);
    }
    return out;
}

// The pages of a new order (place → page before) that keep their places
// relative to one another: a longest run of pages already in rising order.
// Every other page has to move once.
QList<bool> editStayingPages(const QList<int>& order)
{
    // ends[k]: the place ending the best run of k + 1 pages found so far;
    // before[i]: the place before place i in its run.
    QList<qsizetype> ends;
    QList<qsizetype> before(order.size(), -1);
    const auto lowerPage = [&order](qsizetype place, int page) { return order.at(place) < page; };
    for (qsizetype i = 0; i < order.size(); ++i) {
        const auto at = std::lower_bound(ends.begin(), ends.end(), order.at(i), lowerPage);
        const qsizetype length = at - ends.begin();
        before[i] = length > 0 ? ends.at(length - 1) : -1;
        if (at == ends.end()) {
            ends.append(i);
        } else {
            *at = i;
        }
    }
    QList<bool> stays(order.size(), false);
    for (qsizetype i = ends.isEmpty() ? -1 : ends.last(); i >= 0; i = before.at(i)) {
        stays[order.at(i)] = true;
    }
    return stays;
}

} // namespace

PdfEngine::EditResult PdfEngine::finishEdit(OpenDocument& doc, EditResult result, bool sizesKept)
{
    doc.widgetPagesKnown = false;
    doc.widgetPagesScanned = 0;
    doc.annotCurrent.reset();
    doc.fieldsCurrent.reset();
    // Neither the file nor the bytes it was loaded from hold what the
    // document shows any more (a whole-document edit marks its own bytes
    // again once this is done).
    doc.textSourceOf = nullptr;
    doc.bytesSourceOf = nullptr;
    doc.pageCopiesOf = nullptr;
    if (textChildren.running(doc.docId)) {
        textChildren.stop();
    }
    // A failed edit leaves the document as it was; one that doesn't say which
    // pages it changed may have changed, added or moved any of them.
    if (result.ok && result.changedPages.isEmpty()) {
        pageTexts.dropDocument(doc.docId);
        doc.subsetFontNames.pagesMoved = true;
    } else if (result.ok) {
        for (int page : result.changedPages) {
            pageTexts.dropPage(doc.docId, page);
        }
    }
    result.info.docId = doc.docId;
    refreshKeptInfo(doc, result, sizesKept);
    result.info.pageSizes = doc.keptInfo.pageSizes;
    result.info.pageSizesPending = false;
    result.info.outline = doc.keptInfo.outline;
    result.info.pageLabels = doc.keptInfo.pageLabels;
    if (doc.labelsChanged) {
        result.info.pageLabels =
            PageLabels::labelsForPages(doc.labelRanges, int(result.info.pageSizes.size()));
    }
    return result;
}

void PdfEngine::refreshKeptInfo(OpenDocument& doc, const EditResult& result, bool sizesKept)
{
    DocInfo& kept = doc.keptInfo;
    const int count = std::max(FPDF_GetPageCount(doc.doc), 0);
    // An edit that succeeded without naming its pages may have changed any
    // of them, their order, the outline or the labels.
    const bool whole = doc.keptInfoOf != doc.doc || kept.pageSizes.size() != count ||
                       (result.ok && result.changedPages.isEmpty());
    if (whole) {
        fillDocInfo(doc.doc, &kept);
        doc.keptInfoOf = doc.doc;
        return;
    }
    // Kept from the open of a long document, only the first pages' sizes
    // were read: the others are read now, whatever the edit changed.
    if (kept.pageSizesPending) {
        kept.pageSizes = readPageSizes(doc.doc, count);
        kept.pageSizesPending = false;
        return;
    }
    // A failed edit left the document as it was; with sizesKept the caller
    // vouches for the changed pages' sizes.
    if (!result.ok || sizesKept) {
        return;
    }
    // Pages keep their places, the outline and the labels: only the named
    // pages' boxes may have moved.
    for (int page : result.changedPages) {
        if (page >= 0 && page < count) {
            kept.pageSizes[page] = readPageSize(doc.doc, page);
        }
    }
}

int PdfEngine::createDocument()
{
    return call([](PdfEngine& engine) {
        PdfiumDocument created(FPDF_CreateNewDocument());
        if (!created) {
            return 0;
        }
        OpenDocument& record = engine.documents.emplace_back();
        record.docId = engine.nextDocId++;
        record.doc = created.release();
        engine.initFormFill(record);
        return record.docId;
    });
}

DocInfo PdfEngine::info(int docId)
{
    return call(
        [](PdfEngine& engine, int docId) {
            DocInfo info;
            FPDF_DOCUMENT doc = engine.documentHandle(docId);
            if (doc) {
                info.docId = docId;
                fillDocInfo(doc, &info);
            }
            return info;
        },
        docId);
}

PdfEngine::EditResult PdfEngine::deletePages(int docId, const QList<int>& pages)
{
    return callWithDocument(&PdfEngine::deletePagesJob, docId, pages);
}

PdfEngine::EditResult PdfEngine::deletePagesJob(OpenDocument& doc, const QList<int>& pages)
{
    EditResult result;
    const int count = FPDF_GetPageCount(doc.doc);
    const QList<int> sorted = editNormalizePages(pages, count);
    if (sorted.isEmpty()) {
        result.message = editNoPagesToDelete;
        return result;
    }
    if (sorted.size() >= count) {
        result.message = editKeepOnePage;
        return result;
    }
    // The file's ranges are read in the numbering they were written for.
    loadLabelRanges(doc);
    // The document as it stands is kept for undo, which puts it back as it
    // was (every object under its own number, every bookmark and link leading
    // where it led). The pages go with everything that leads to them, so
    // that no reader meets a reference outside the page tree and a save
    // writes them nowhere.
    QString error;
    QByteArray before = saveToMemory(doc, &error);
    if (before.isEmpty()) {
        result.message = editCopyForUndoFailed;
        return result;
    }
    QByteArray after = QpdfTools::removePages(before, doc.password, sorted, &error);
    unsigned long code = 0;
    if (after.isEmpty() || !installBytes(doc, std::move(after), &code, count - int(sorted.size()))) {
        AppData::appendLog(editQpdfLog, QStringLiteral("pages not deleted: %1").arg(error.isEmpty()
                                                                                      ? QStringLiteral("PDFium error %1").arg(code)
                                                                                      : error));
        result.message = editDeleteFailed;
        return result;
    }
    const int token = doc.nextUndoToken++;
    doc.snapshots.insert(token, before);
    doc.deletedPages.insert(token, sorted);
    if (!doc.labelRanges.isEmpty()) {
        doc.savedLabelRanges.insert(token, doc.labelRanges);
        doc.labelRanges = PageLabels::afterRemoval(doc.labelRanges, sorted, count);
        doc.labelsChanged = true;
    }
    result.ok = true;
    result.undoToken = token;
    return finishEdit(doc, result);
}

PdfEngine::EditResult PdfEngine::restorePages(int docId, int undoToken)
{
    return callWithDocument(&PdfEngine::restorePagesJob, docId, undoToken);
}

PdfEngine::EditResult PdfEngine::restorePagesJob(OpenDocument& doc, int undoToken)
{
    EditResult result;
    if (!doc.deletedPages.contains(undoToken) || !doc.snapshots.contains(undoToken)) {
        result.message = editNothingToRestore;
        return result;
    }
    // A restore that fails keeps its token, so that it can be tried again.
    const QList<int> pages = doc.deletedPages.value(undoToken);
    unsigned long code = 0;
    if (!installBytes(doc, doc.snapshots.value(undoToken), &code,
                      FPDF_GetPageCount(doc.doc) + int(pages.size()))) {
        AppData::appendLog(editQpdfLog, QStringLiteral("pages not restored: PDFium error %1").arg(code));
        result.message = editRestoreFailed;
        return finishEdit(doc, result);
    }
    doc.deletedPages.remove(undoToken);
    doc.snapshots.remove(undoToken);
    result.added = int(pages.size());
    if (doc.savedLabelRanges.contains(undoToken)) {
        doc.labelRanges = doc.savedLabelRanges.take(undoToken);
        doc.labelsChanged = true;
    }
    result.ok = true;
    return finishEdit(doc, result);
}

void PdfEngine::dropDeletedPages(int docId, int undoToken)
{
    callWithDocument(
        [](PdfEngine&, OpenDocument& doc, int undoToken) {
            if (doc.deletedPages.remove(undoToken) == 0) {
                return false;
            }
            doc.snapshots.remove(undoToken);
            doc.savedLabelRanges.remove(undoToken);
            return true;
        },
        docId, undoToken);
}

PdfEngine::EditResult PdfEngine::importPages(int docId, const QString& path, const QByteArray& password,
                                             const QString& range, int at, const JobWatch& watch)
{
    return callWithDocument(&PdfEngine::importPagesJob, docId, path, password, range, at, watch);
}

PdfEngine::EditResult PdfEngine::importPagesJob(OpenDocument& doc, const QString& path,
                                                const QByteArray& password, const QString& range, int at,
                                                const JobWatch& watch)
{
    FPDF_DOCUMENT loaded = nullptr;
    std::shared_ptr<FileReader> reader;
    QByteArray accepted;
    const QString error = loadPageSource(path, password, &loaded, &reader, watch, &accepted);
    if (!error.isEmpty()) {
        EditResult result;
        result.message = error;
        return result;
    }
    // Declared after the reader, so the document closes before its file.
    PdfiumDocument other(loaded);
    if (!PagePermissions::allowsTakingPages(loadedPermissions(other.get()))) {
        EditResult result;
        result.message = PagePermissions::refused;
        return result;
    }
    return importFrom(doc, other.get(), range, at, reader.get(), accepted);
}

QString PdfEngine::pageSourceAccess(const QString& path, const QByteArray& password, const JobWatch& watch)
{
    return call(
        [](PdfEngine& engine, const QString& path, const QByteArray& password, const JobWatch& watch) {
            FPDF_DOCUMENT loaded = nullptr;
            std::shared_ptr<FileReader> reader;
            const QString error = engine.loadPageSource(path, password, &loaded, &reader, watch);
            if (!error.isEmpty()) {
                return error;
            }
            const PdfiumDocument other(loaded);
            return PagePermissions::allowsTakingPages(loadedPermissions(other.get())) ? QString()
                                                                                      : PagePermissions::refused;
        },
        path, password, watch);
}

QString PdfEngine::loadPageSource(const QString& path, const QByteArray& password, FPDF_DOCUMENT* doc,
                                  std::shared_ptr<FileReader>* reader, const JobWatch& watch,
                                  QByteArray* accepted)
{
    if (watch.stopped()) {
        return openStoppedText();
    }
    QString error;
    PdfPassword::firstAccepted(password, [&](const QByteArray& candidate) {
        error = openDocumentFile(path, candidate, doc, reader, watch);
        if (accepted) {
            *accepted = candidate;
        }
        return error != QLatin1String("password");
    });
    if (watch.stopped()) {
        // What PDFium made of the reads refused after the stop is no answer.
        if (error.isEmpty()) {
            FPDF_CloseDocument(*doc);
            *doc = nullptr;
            reader->reset();
        }
        return openStoppedText();
    }
    if (error.isEmpty() && *reader) {
        (*reader)->watch = {};
    }
    return error;
}

unsigned int PdfEngine::loadedPermissions(FPDF_DOCUMENT doc)
{
    // A document without security, or one made here that was never parsed
    // from a file, for which PDFium answers no bits at all.
    if (FPDF_GetSecurityHandlerRevision(doc) < 0) {
        return 0xFFFFFFFFu;
    }
    return static_cast<unsigned int>(FPDF_GetDocPermissions(doc));
}

unsigned int PdfEngine::permissionsOf(const OpenDocument& doc)
{
    if (doc.security.isActive()) {
        return quint32(doc.security.permissions);
    }
    return loadedPermissions(doc.doc);
}

// The pages are copied by their indexes, read from the range as PDFium reads
// it, so that the copies are known to be of those pages.
PdfEngine::EditResult PdfEngine::importFrom(OpenDocument& doc, FPDF_DOCUMENT other, const QString& range,
                                            int at, FileReader* source, const QByteArray& sourcePassword)
{
    EditResult result;
    const int before = FPDF_GetPageCount(doc.doc);
    const int index = editClampIndex(at, before);
    const QByteArray pageRange = range.trimmed().toUtf8();
    QList<int> pages;
    if (pageRange.isEmpty()) {
        for (int i = 0; i < FPDF_GetPageCount(other); ++i) {
            pages.append(i);
        }
    } else {
        pages = pdfiumPageRange(pageRange, FPDF_GetPageCount(other)).value_or(QList<int>());
    }
    const bool imported = !pages.isEmpty() && FPDF_ImportPagesByIndex(doc.doc, other, pages.constData(),
                                                                      static_cast<unsigned long>(pages.size()),
                                                                      index);

    const int added = FPDF_GetPageCount(doc.doc) - before;
    if (!imported) {
        for (int i = index + added - 1; i >= index; --i) {
            FPDFPage_Delete(doc.doc, i);
        }
        result.message = pageRange.isEmpty() ? editImportFailed : editRangeDoesNotFit.arg(range);
        return finishEdit(doc, result);
    }
    result.added = std::max(added, 0);
    result.ok = result.added > 0;
    // A reply whose comment stayed behind in the other file becomes a
    // comment of its own; the pages come out again when that can't be done.
    bool cut = true;
    if (result.ok && editPagesHoldReplies(doc.doc, index, result.added)) {
        // The ranges are shifted for the new pages below: read in the
        // numbering they were written for.
        loadLabelRanges(doc);
        QString error;
        const QByteArray bytes = saveToMemory(doc, &error);
        QByteArray after = bytes.isEmpty() ? QByteArray() : editRepliesCut(bytes, doc.password, index, result.added);
        if (bytes.isEmpty()) {
            AppData::appendLog(editQpdfLog, QStringLiteral("pages copied in: %1").arg(error));
        }
        cut = !after.isEmpty() && (after == bytes || reloadFromBytes(doc, std::move(after), &error));
    }
    if (!cut) {
        for (int i = index + added - 1; i >= index; --i) {
            FPDFPage_Delete(doc.doc, i);
        }
        result.ok = false;
        result.added = 0;
        result.message = editImportFailed;
        return finishEdit(doc, result);
    }
    if (result.ok) {
        shiftLabelsForInsert(doc, index, result.added);
        if (source && result.added == pages.size()) {
            linkImportedPages(doc, other, *source, sourcePassword, pages, index);
        }
    }
    return finishEdit(doc, result);
}

void PdfEngine::linkImportedPages(OpenDocument& doc, FPDF_DOCUMENT other, FileReader& source,
                                  const QByteArray& sourcePassword, const QList<int>& pages, int index)
{
    QList<int> copies;
    for (int i = 0; i < pages.size(); ++i) {
        copies.append(index + i);
    }
    if (!pdfiumAnyLink(doc.doc, copies) && FPDF_CountNamedDests(other) == 0) {
        return;
    }
    QString error;
    const QByteArray file = source.wholeFile(editMaxSourceBytes);
    QByteArray bytes = file.isEmpty() ? QByteArray() : saveToMemory(doc, &error);
    QByteArray linked =
        bytes.isEmpty() ? QByteArray()
                        : QpdfTools::linkCopiedPages(bytes, doc.password, file, sourcePassword, pages, index, &error);
    bytes.clear();
    unsigned long code = 0;
    if (linked.isEmpty() || !installBytes(doc, std::move(linked), &code)) {
        if (error.isEmpty()) {
            error = file.isEmpty() ? QStringLiteral("the file couldn't be read again")
                                   : QStringLiteral("PDFium error %1").arg(code);
        }
        AppData::appendLog(editQpdfLog, QStringLiteral("links of inserted pages not carried: %1").arg(error));
    }
}

PdfEngine::EditResult PdfEngine::insertBlankPage(int docId, int at, QSizeF size)
{
    return callWithDocument(&PdfEngine::insertBlankPageJob, docId, at, size);
}

PdfEngine::EditResult PdfEngine::insertBlankPageJob(OpenDocument& doc, int at, QSizeF size)
{
    EditResult result;
    const double width = editClampSide(size.width(), editMinBlankSide, editMaxSide);
    const double height = editClampSide(size.height(), editMinBlankSide, editMaxSide);
    const int index = editClampIndex(at, FPDF_GetPageCount(doc.doc));
    PdfiumPage page(FPDFPage_New(doc.doc, index, width, height));
    if (!page) {
        result.message = editAddPageFailed;
        return result;
    }
    page.reset();
    result.added = 1;
    shiftLabelsForInsert(doc, index, 1);
    result.ok = true;
    return finishEdit(doc, result);
}

PdfEngine::EditResult PdfEngine::insertImagePage(int docId, int at, const QImage& picture)
{
    // The flattening happens here, on the calling thread, so the engine thread
    // only places finished pixels.
    const QImage converted = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage flat;
    if (!converted.isNull()) {
        flat = QImage(converted.size(), QImage::Format_RGB32);
    }
    if (flat.isNull()) {
        EditResult result;
        result.message = editNoPicture;
        return result;
    }
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, converted);
    }
    const double pw = flat.width() * editPointsPerPixel;
    const double ph = flat.height() * editPointsPerPixel;
    const double shrink = std::min({1.0, editMaxSide / pw, editMaxSide / ph});
    PicturePlacement placement;
    placement.page = QSizeF(std::max(editMinPictureSide, shrink * pw), std::max(editMinPictureSide, shrink * ph));
    placement.matrix[0] = placement.page.width();
    placement.matrix[3] = placement.page.height();
    return insertSamplesPage(docId, at, flat, placement, editPlacePictureFailed);
}

PdfEngine::EditResult PdfEngine::insertPicturePageJob(OpenDocument& doc, int at, QSizeF size,
                                                      const FS_MATRIX& matrix,
                                                      const std::function<bool(FPDF_PAGE, FPDF_PAGEOBJECT)>& setContent,
                                                      const QString& notPlaced)
{
    EditResult result;
    const int index = editClampIndex(at, FPDF_GetPageCount(doc.doc));
    PdfiumPage page(FPDFPage_New(doc.doc, index, size.width(), size.height()));
    if (!page) {
        result.message = editAddPageFailed;
        return result;
    }
    FPDF_PAGEOBJECT image = FPDFPageObj_NewImageObj(doc.doc);
    bool placed = image && setContent(page.get(), image) && FPDFPageObj_SetMatrix(image, &matrix);
    // Once inserted, the page owns the object.
    if (placed && FPDFPage_InsertObject(page.get(), image)) {
        image = nullptr;
        placed = FPDFPage_GenerateContent(page.get());
    } else {
        placed = false;
    }
    if (image) {
        FPDFPageObj_Destroy(image);
    }
    page.reset();
    if (!placed) {
        FPDFPage_Delete(doc.doc, index);
        result.message = notPlaced;
        return finishEdit(doc, result);
    }
    result.added = 1;
    shiftLabelsForInsert(doc, index, 1);
    result.ok = true;
    return finishEdit(doc, result);
}

PdfEngine::EditResult PdfEngine::insertTextPage(int docId, int at, const QString& text, QSizeF size)
{
    return callWithDocument(&PdfEngine::insertTextPageJob, docId, at, text, size);
}

PdfEngine::EditResult PdfEngine::insertTextPageJob(OpenDocument& doc, int at, const QString& text,
                                                   QSizeF size)
{
    EditResult result;
    const double width = editClampSide(size.width(), editMinTextSide, editMaxSide);
    const double height = editClampSide(size.height(), editMinTextSide, editMaxSide);
    const int index = editClampIndex(at, FPDF_GetPageCount(doc.doc));
    const int chars = std::max(editTextMinChars, int((width - 2 * editTextMargin) / editTextCharWidth));
    const int lines = std::max(1, int((height - 2 * editTextMargin) / editTextLeading));
    const QStringList layout = editTextLines(text, chars, lines);

    PdfiumPage page(FPDFPage_New(doc.doc, index, width, height));
    if (!page) {
        result.message = editAddPageFailed;
        return result;
    }
    bool made = true;
    double baseline = height - editTextMargin - editTextFontSize;
    for (const QString& line : layout) {
        if (!line.isEmpty()) {
            FPDF_PAGEOBJECT object = FPDFPageObj_NewTextObj(doc.doc, "Helvetica", float(editTextFontSize));
            if (!object) {
                made = false;
                break;
            }
            FPDFPageObj_Transform(object, 1, 0, 0, 1, editTextMargin, baseline);
            if (!FPDFText_SetText(object, reinterpret_cast<FPDF_WIDESTRING>(line.utf16())) ||
                !FPDFPage_InsertObject(page.get(), object)) {
                FPDFPageObj_Destroy(object);
                made = false;
                break;
            }
        }
        baseline -= editTextLeading;
    }
    made = made && FPDFPage_GenerateContent(page.get());
    page.reset();
    if (!made) {
        FPDFPage_Delete(doc.doc, index);
        result.message = editAddPageFailed;
        return result;
    }
    result.added = 1;
    shiftLabelsForInsert(doc, index, 1);
    result.ok = true;
    return finishEdit(doc, result);
}

PdfEngine::EditResult PdfEngine::reorderPages(int docId, const QList<int>& order)
{
    return callWithDocument(&PdfEngine::reorderPagesJob, docId, order);
}

PdfEngine::EditResult PdfEngine::reorderPagesJob(OpenDocument& doc, const QList<int>& order)
{
    EditResult result;
    const int count = FPDF_GetPageCount(doc.doc);
    QList<int> check = order;
    std::sort(check.begin(), check.end());
    bool valid = count >= 1 && check.size() == count;
    for (int i = 0; valid && i < count; ++i) {
        valid = check.at(i) == i;
    }
    if (!valid) {
        result.message = editInvalidOrder;
        return result;
    }

    // The ranges move with their pages below: read in the order they were
    // written for.
    loadLabelRanges(doc);
    // Each page out of the longest rising run moves once, straight after the
    // page that comes before it in the new order, and the run stays: moving to
    // each place in turn from the front would move nearly every page of the
    // document when one page goes to the end.
    const QList<bool> stays = editStayingPages(order);
    // cur[k]: the index before the reordering of the page now at k.
    QList<int> cur(count);
    std::iota(cur.begin(), cur.end(), 0);
    QList<QPair<int, int>> moves; // (from, to), to undo them should one fail
    for (int i = 0; i < count; ++i) {
        if (stays.at(order.at(i))) {
            continue;
        }
        const int from = int(cur.indexOf(order.at(i)));
        int to = 0;
        if (i > 0) {
            const int after = int(cur.indexOf(order.at(i - 1)));
            to = from > after ? after + 1 : after;
        }
        if (from == to) {
            continue;
        }
        if (!FPDF_MovePages(doc.doc, &from, 1, to)) {
            // Move back what was moved, last first, so the order is as it was.
            for (auto it = moves.crbegin(); it != moves.crend(); ++it) {
                const int back = it->second;
                FPDF_MovePages(doc.doc, &back, 1, it->first);
            }
            result.message = editMoveFailed;
            return finishEdit(doc, result);
        }
        moves.append({from, to});
        cur.move(from, to);
    }
    if (!doc.labelRanges.isEmpty()) {
        doc.labelRanges = PageLabels::afterReorder(doc.labelRanges, order);
        doc.labelsChanged = true;
    }
    result.ok = true;
    return finishEdit(doc, result);
}

PdfEngine::EditResult PdfEngine::rotatePages(int docId, const QList<int>& pages, int quarterTurns)
{
    return callWithDocument(&PdfEngine::rotatePagesJob, docId, pages, quarterTurns);
}

PdfEngine::EditResult PdfEngine::rotatePagesJob(OpenDocument& doc, const QList<int>& pages, int quarterTurns)
{
    EditResult result;
    const int turns = quarterTurns % 4;
    const QList<int> targets = editNormalizePages(pages, FPDF_GetPageCount(doc.doc));
    if (targets.isEmpty()) {
        result.message = pageNotLoadedSentence(pages.isEmpty() ? 0 : pages.first());
        return result;
    }
    // All the pages turn or none: a page that doesn't load turns the ones
    // before it back, so that nothing is recorded for a turn that didn't happen.
    const auto turn = [&doc](int index, int by) {
        PdfiumPage page = loadPdfiumPage(doc.doc, index);
        if (page) {
            const int current = std::max(FPDFPage_GetRotation(page.get()), 0);
            FPDFPage_SetRotation(page.get(), ((current + by) % 4 + 4) % 4);
        }
        return bool(page);
    };
    for (qsizetype i = 0; i < targets.size(); ++i) {
        if (!turn(targets.at(i), turns)) {
            for (qsizetype back = 0; back < i; ++back) {
                turn(targets.at(back), -turns);
            }
            result.message = pageNotLoadedSentence(targets.at(i));
            return result;
        }
    }
    result.ok = true;
    return finishEdit(doc, result);
}
