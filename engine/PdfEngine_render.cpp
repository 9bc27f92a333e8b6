// PdfEngine: page, region and print rendering, and the form-fill environment.
#include "PdfEngine.h"

#include "OpenDocument.h"
#include "pdfium/PdfiumHandle.h"
#include "pdfium/PdfiumPicture.h"
#include "program/AppData.h"
#include "qpdf/OpenChecks.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// A page picture holds at most 2^26 pixels (256 MiB at 4 bytes a pixel),
// whatever the zoom; larger pages are scaled down evenly to that area.
constexpr double renderMaxArea = 67108864.0;
constexpr double renderMaxSide = 16384.0;
// A region is cut from the whole page pictured at the scale; beyond this side
// the page coordinates no longer fit PDFium's int device space safely.
constexpr double renderMaxRegionPageSide = 10000000.0;
constexpr int renderScreenFlags = FPDF_ANNOT | FPDF_LCD_TEXT;
constexpr int renderPrintFormFlags = FPDF_PRINTING | FPDF_ANNOT;
// At most this many annotations are hidden for a print picture.
constexpr int renderMaxPrintAnnotations = 20000;
// Visits of the field tree before the form-fill environment is set up.
// PDFium loads the tree by visiting every field each time a /Kids array names
// it; a tree past this cap would keep it busy for minutes or more. A form of
// this many unique fields is far beyond any real one.
constexpr qint64 renderMaxFieldVisits = 300000;
// Page objects and annotations looked at when drawing fields without the
// environment.
constexpr int renderMaxLayerItems = 200000;

// Draws the normal appearances of the widgets of page pageIndex of doc over
// bitmap, as FPDF_FFLDraw would for a document without a form-fill
// environment. The page alone is copied into a scratch document, everything
// but its widgets is taken off it, the widgets are flattened into its content
// and that is drawn over what the bitmap shows.
void renderWidgetAppearances(FPDF_DOCUMENT doc, int pageIndex, FPDF_BITMAP bitmap, int startX, int startY,
                             int sizeX, int sizeY, int rotate, bool printing)
{
    PdfiumDocument scratch(FPDF_CreateNewDocument());
    if (!scratch || !FPDF_ImportPagesByIndex(scratch.get(), doc, &pageIndex, 1, 0)) {
        return;
    }
    {
        PdfiumPage page(FPDF_LoadPage(scratch.get(), 0));
        if (!page) {
            return;
        }
        for (int i = std::min(FPDFPage_CountObjects(page.get()), renderMaxLayerItems) - 1; i >= 0; --i) {
            FPDF_PAGEOBJECT object = FPDFPage_GetObject(page.get(), i);
            if (object && FPDFPage_RemoveObject(page.get(), object)) {
                FPDFPageObj_Destroy(object);
            }
        }
        FPDFPage_GenerateContent(page.get());
        for (int i = std::min(FPDFPage_GetAnnotCount(page.get()), renderMaxLayerItems) - 1; i >= 0; --i) {
            bool widget = false;
            {
                PdfiumAnnotation annot(FPDFPage_GetAnnot(page.get(), i));
                widget = annot && FPDFAnnot_GetSubtype(annot.get()) == FPDF_ANNOT_WIDGET;
            }
            if (!widget) {
                FPDFPage_RemoveAnnot(page.get(), i);
            }
        }
        if (FPDFPage_Flatten(page.get(), printing ? FLAT_PRINT : FLAT_NORMALDISPLAY) != FLATTEN_SUCCESS) {
            return;
        }
    }
    // The flattened content shows only once the page is loaded again.
    PdfiumPage flat(FPDF_LoadPage(scratch.get(), 0));
    if (flat) {
        FPDF_RenderPageBitmap(bitmap, flat.get(), startX, startY, sizeX, sizeY, rotate,
                              printing ? FPDF_PRINTING : 0);
    }
}

// Quarter turns brought into 0..3: -1 is 3, 5 is 1.
int renderQuarterTurns(int rotation)
{
    return (rotation % 4 + 4) % 4;
}

// A side in pixels: rounded to the nearest pixel and kept within 1..16,384
// (not finite gives 1).
int renderSide(double length)
{
    const double rounded = std::trunc(length + 0.5);
    if (!(rounded >= 1.0)) {
        return 1;
    }
    return int(std::min(rounded, renderMaxSide));
}

// Where a print picture lies: the size in pixels the whole page is laid out
// at, and the pixels of it that the picture holds.
struct RenderPart
{
    QSize page;
    QRect picture;
};

// The part of a page of w x h pixels that pictures region: the region itself,
// or, past the caps of a page picture, page and region scaled down evenly.
// None for a page over renderMaxRegionPageSide a side.
std::optional<RenderPart> renderPartOf(double w, double h, const QRect& region)
{
    // Written so that sizes that are not numbers fail too.
    if (!(w <= renderMaxRegionPageSide && h <= renderMaxRegionPageSide) || region.isEmpty()) {
        return std::nullopt;
    }
    const double area = double(region.width()) * double(region.height());
    const double shrink = std::min({area > renderMaxArea ? std::sqrt(renderMaxArea / area) : 1.0,
                                    renderMaxSide / region.width(), renderMaxSide / region.height()});
    const QSize page(std::max(1, int(w * std::min(shrink, 1.0))), std::max(1, int(h * std::min(shrink, 1.0))));
    if (shrink >= 1.0) {
        return RenderPart{page, region};
    }
    const QRect picture(int(std::floor(region.x() * shrink)), int(std::floor(region.y() * shrink)),
                        renderSide(region.width() * shrink), renderSide(region.height() * shrink));
    return RenderPart{page, picture};
}

// The form-fill callbacks. The environment only draws fields and serves the
// form operations: nothing navigates, no timer ever starts and there is no
// scripting platform, so no document script can run.
void formFillNoPageRect(FPDF_FORMFILLINFO*, FPDF_PAGE, double, double, double, double) {}
void formFillNoCursor(FPDF_FORMFILLINFO*, int) {}
int formFillNoTimer(FPDF_FORMFILLINFO*, int, TimerCallback)
{
    return 0;
}
void formFillNoKillTimer(FPDF_FORMFILLINFO*, int) {}
void formFillNoChange(FPDF_FORMFILLINFO*) {}
FPDF_PAGE formFillNoPage(FPDF_FORMFILLINFO*, FPDF_DOCUMENT, int)
{
    return nullptr;
}
FPDF_PAGE formFillNoCurrentPage(FPDF_FORMFILLINFO*, FPDF_DOCUMENT)
{
    return nullptr;
}
int formFillNoRotation(FPDF_FORMFILLINFO*, FPDF_PAGE)
{
    return 0;
}
void formFillNoNamedAction(FPDF_FORMFILLINFO*, FPDF_BYTESTRING) {}
void formFillNoFocus(FPDF_FORMFILLINFO*, FPDF_WIDESTRING, FPDF_DWORD, FPDF_BOOL) {}
void formFillNoUri(FPDF_FORMFILLINFO*, FPDF_BYTESTRING) {}
void formFillNoGoTo(FPDF_FORMFILLINFO*, int, int, float*, int) {}

} // namespace

QSize PdfEngine::cappedRenderSize(double w, double h)
{
    const double area = w * h;
    if (area > renderMaxArea) {
        const double shrink = std::sqrt(renderMaxArea / area);
        w *= shrink;
        h *= shrink;
    }
    return {renderSide(w), renderSide(h)};
}

void PdfEngine::requestRender(int docId, int page, double scale, int priority, quintptr owner, quint64 ticket,
                              int rotation)
{
    const int turns = renderQuarterTurns(rotation);
    EngineJob job = requestJob(priority, owner, ticket, docId, page);
    job.kind = "render";
    job.coalescable = true;
    job.scale = scale;
    job.rotation = turns;
    // A later equal request folds into this job and gives it its ticket; the
    // answer carries the ticket the job has when it runs, not the one it was
    // queued with.
    job.work = [this, docId, page, scale, turns, owner] {
        renderJob(docId, page, scale, turns, owner, runningTicket, QImage::Format_RGB32);
    };
    enqueue(std::move(job));
}

void PdfEngine::requestRenderBgr888(int docId, int page, double scale, int priority, quintptr owner,
                                    quint64 ticket, int rotation)
{
    const int turns = renderQuarterTurns(rotation);
    EngineJob job = requestJob(priority, owner, ticket, docId, page);
    job.kind = "render";
    job.scale = scale;
    job.rotation = turns;
    job.work = [this, docId, page, scale, turns, owner, ticket] {
        renderJob(docId, page, scale, turns, owner, ticket, QImage::Format_BGR888);
    };
    enqueue(std::move(job));
}

void PdfEngine::renderJob(int docId, int page, double scale, int rotation, quintptr owner, quint64 ticket,
                          QImage::Format format)
{
    // Every request is answered: whoever waits for the page learns why there
    // is no picture.
    const auto failed = [&](const QString& reason) {
        emit renderFailed(docId, page, scale, rotation, owner, ticket, reason);
    };
    FPDF_DOCUMENT doc = documentHandle(docId);
    if (!doc) {
        failed(QStringLiteral("The document is no longer open."));
        return;
    }
    PdfiumPage loaded = loadPdfiumPage(doc, page);
    if (!loaded) {
        failed(pageNotLoadedSentence(page));
        return;
    }
    double w = FPDF_GetPageWidthF(loaded.get());
    double h = FPDF_GetPageHeightF(loaded.get());
    if (rotation % 2 == 1) {
        std::swap(w, h);
    }
    const QSize size = cappedRenderSize(w * scale, h * scale);
    PdfiumPictureTarget target = whitePdfiumTarget(size, format);
    if (target.image.isNull()) {
        failed(QStringLiteral("There isn't enough memory to draw page %1.").arg(qint64(page) + 1));
        return;
    }
    FPDF_RenderPageBitmap(target.bitmap.get(), loaded.get(), 0, 0, size.width(), size.height(), rotation,
                          renderScreenFlags);
    drawForms(doc, target.bitmap.get(), loaded.get(), 0, 0, size.width(), size.height(), rotation,
              renderScreenFlags, page);
    target.bitmap.reset();
    loaded.reset();
    emit rendered(docId, page, scale, rotation, owner, ticket, target.image);
}

void PdfEngine::requestRegion(int docId, int page, double scale, int rotation, const QRect& region,
                              quintptr owner, quint64 ticket)
{
    const int turns = renderQuarterTurns(rotation);
    EngineJob job = requestJob(-1, owner, ticket, docId, page);
    job.kind = "region";
    job.work = [this, docId, page, scale, turns, region, owner, ticket] {
        const QImage image = regionJob(docId, page, scale, turns, region);
        if (!image.isNull()) {
            emit regionRendered(docId, page, owner, ticket, image);
        }
    };
    enqueue(std::move(job));
}

QImage PdfEngine::regionJob(int docId, int page, double scale, int rotation, const QRect& region)
{
    FPDF_DOCUMENT doc = documentHandle(docId);
    PdfiumPage loaded = loadPdfiumPage(doc, page);
    if (!loaded) {
        return {};
    }
    const double pageW = FPDF_GetPageWidthF(loaded.get());
    const double pageH = FPDF_GetPageHeightF(loaded.get());
    const bool turned = rotation % 2 == 1;
    const double fullW = (turned ? pageH : pageW) * scale;
    const double fullH = (turned ? pageW : pageH) * scale;
    // Written so that a scale that is not a number fails too.
    if (!(fullW <= renderMaxRegionPageSide && fullH <= renderMaxRegionPageSide)) {
        return {};
    }
    const int fw = int(fullW);
    const int fh = int(fullH);
    // QRect takes a negative size as a rectangle reaching left and up from the
    // origin: a page of no positive size has no pixels to cut from.
    if (fw <= 0 || fh <= 0) {
        return {};
    }
    const QRect cut = region.intersected(QRect(0, 0, fw, fh));
    if (cut.isEmpty() || cut.width() > renderMaxSide || cut.height() > renderMaxSide) {
        return {};
    }
    PdfiumPictureTarget target = whitePdfiumTarget(cut.size());
    if (target.image.isNull()) {
        return {};
    }
    FPDF_RenderPageBitmap(target.bitmap.get(), loaded.get(), -cut.x(), -cut.y(), fw, fh, rotation,
                          renderScreenFlags);
    drawForms(doc, target.bitmap.get(), loaded.get(), -cut.x(), -cut.y(), fw, fh, rotation,
              renderScreenFlags, page);
    return target.image;
}

QImage PdfEngine::renderForPrint(int docId, int page, double scale, bool comments, bool stampsOnly,
                                 bool forms, bool formsOnly, const QRect& region)
{
    return call(&PdfEngine::printJob, docId, page, scale, comments, stampsOnly, forms, formsOnly, region);
}

QImage PdfEngine::printJob(int docId, int page, double scale, bool comments, bool stampsOnly, bool forms,
                           bool formsOnly, const QRect& region)
{
    FPDF_DOCUMENT doc = documentHandle(docId);
    PdfiumPage loaded = loadPdfiumPage(doc, page);
    if (!loaded) {
        return {};
    }
    const double pageW = FPDF_GetPageWidthF(loaded.get());
    const double pageH = FPDF_GetPageHeightF(loaded.get());
    const QSize whole = cappedRenderSize(pageW * scale, pageH * scale);
    const std::optional<RenderPart> part = region.isEmpty() ? RenderPart{whole, QRect(QPoint(0, 0), whole)}
                                                            : renderPartOf(pageW * scale, pageH * scale, region);
    if (!part) {
        return {};
    }
    PdfiumPictureTarget target = whitePdfiumTarget(part->picture.size());
    if (target.image.isNull()) {
        return {};
    }

    // Annotations other than links, stamps and widgets are hidden for this one
    // picture; their flags go back afterwards, so the document is unchanged.
    QList<QPair<int, int>> hidden; // index, flags before
    if (comments && stampsOnly) {
        const int count = std::min(FPDFPage_GetAnnotCount(loaded.get()), renderMaxPrintAnnotations);
        for (int i = 0; i < count; ++i) {
            PdfiumAnnotation annot(FPDFPage_GetAnnot(loaded.get(), i));
            if (!annot) {
                continue;
            }
            const int subtype = FPDFAnnot_GetSubtype(annot.get());
            if (subtype == FPDF_ANNOT_LINK || subtype == FPDF_ANNOT_STAMP || subtype == FPDF_ANNOT_WIDGET) {
                continue;
            }
            const int flags = FPDFAnnot_GetFlags(annot.get());
            if ((flags & FPDF_ANNOT_FLAG_HIDDEN) == 0) {
                hidden.append({i, flags});
                FPDFAnnot_SetFlags(annot.get(), flags | FPDF_ANNOT_FLAG_HIDDEN);
            }
        }
    }

    // The whole page is laid out at part's size and only the bitmap's pixels
    // are drawn: a tile of a poster costs its own pixels, not the page's.
    const QRect& at = part->picture;
    if (!formsOnly) {
        FPDF_RenderPageBitmap(target.bitmap.get(), loaded.get(), -at.x(), -at.y(), part->page.width(),
                              part->page.height(), 0, FPDF_PRINTING | (comments ? FPDF_ANNOT : 0));
    }
    if (forms || formsOnly) {
        drawForms(doc, target.bitmap.get(), loaded.get(), -at.x(), -at.y(), part->page.width(),
                  part->page.height(), 0, renderPrintFormFlags, page);
    }

    for (const auto& [index, flags] : hidden) {
        PdfiumAnnotation annot(FPDFPage_GetAnnot(loaded.get(), index));
        if (annot) {
            FPDFAnnot_SetFlags(annot.get(), flags);
        }
    }
    return target.image;
}

void PdfEngine::drawForms(FPDF_DOCUMENT doc, FPDF_BITMAP bitmap, FPDF_PAGE page, int startX, int startY,
                          int sizeX, int sizeY, int rotate, int flags, int pageIndex)
{
    const auto it = std::find_if(documents.begin(), documents.end(),
                                 [doc](const OpenDocument& record) { return record.doc == doc; });
    if (it == documents.end()) {
        return;
    }
    if (!it->form) {
        if (it->formTreeTooLarge && pageIndex >= 0) {
            renderWidgetAppearances(doc, pageIndex, bitmap, startX, startY, sizeX, sizeY, rotate,
                                    (flags & FPDF_PRINTING) != 0);
        }
        return;
    }
    FORM_OnAfterLoadPage(page, it->form);
    FPDF_FFLDraw(it->form, bitmap, page, startX, startY, sizeX, sizeY, rotate, flags);
    FORM_OnBeforeClosePage(page, it->form);
}

void PdfEngine::initFormFill(OpenDocument& record)
{
    exitFormFill(record);
    // Every document installed comes here: its pages are those of what it
    // was loaded from, in that order.
    record.subsetFontNames.of = record.doc;
    if (!record.doc) {
        return;
    }
    record.formTreeTooLarge = !formTreeWithinCap(record);
    if (record.formTreeTooLarge) {
        if (!record.formTreeLogged) {
            record.formTreeLogged = true;
            AppData::appendLog(QStringLiteral("forms.log"),
                               QStringLiteral("form layer skipped for %1: its field tree takes more than %2 "
                                              "visits; fields are drawn from their appearances")
                                   .arg(record.path)
                                   .arg(renderMaxFieldVisits));
        }
        return;
    }
    // Value-initialised: every member of later versions of the table stays zero.
    auto table = std::make_shared<FPDF_FORMFILLINFO>();
    table->version = 1;
    table->Release = nullptr;
    table->FFI_Invalidate = &formFillNoPageRect;
    table->FFI_OutputSelectedRect = &formFillNoPageRect;
    table->FFI_SetCursor = &formFillNoCursor;
    table->FFI_SetTimer = &formFillNoTimer;
    table->FFI_KillTimer = &formFillNoKillTimer;
    table->FFI_GetLocalTime = &PdfEngine::localTimeCallback;
    table->FFI_OnChange = &formFillNoChange;
    table->FFI_GetPage = &formFillNoPage;
    table->FFI_GetCurrentPage = &formFillNoCurrentPage;
    table->FFI_GetRotation = &formFillNoRotation;
    table->FFI_ExecuteNamedAction = &formFillNoNamedAction;
    table->FFI_SetTextFieldFocus = &formFillNoFocus;
    table->FFI_DoURIAction = &formFillNoUri;
    table->FFI_DoGoToAction = &formFillNoGoTo;
    table->m_pJsPlatform = nullptr;

    record.form = FPDFDOC_InitFormFillEnvironment(record.doc, table.get());
    if (record.form) {
        record.formInfo = std::move(table);
    }
    record.widgetPagesKnown = false;
    record.widgetPagesScanned = 0;
}

bool PdfEngine::formTreeWithinCap(const OpenDocument& record)
{
    // Without a form dictionary the library walks no field tree: there is
    // nothing to count, and no reason to read the whole file with qpdf (for a
    // long document the most costly step of opening it).
    if (FPDF_GetFormType(record.doc) == 0) {
        return true;
    }
    return OpenChecks::fieldTreeWithinCap(record, renderMaxFieldVisits);
}

void PdfEngine::exitFormFill(OpenDocument& record)
{
    if (record.form) {
        FPDFDOC_ExitFormFillEnvironment(record.form);
    }
    record.form = nullptr;
    record.formInfo.reset();
    record.widgetPagesKnown = false;
    record.widgetPagesScanned = 0;
    record.fieldMaxLengths.reset();
    record.subsetFontNames = {};
}

FPDF_SYSTEMTIME PdfEngine::localTimeCallback(FPDF_FORMFILLINFO*)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    FPDF_SYSTEMTIME result{};
    result.wYear = static_cast<unsigned short>(date.year());
    result.wMonth = static_cast<unsigned short>(date.month());
    result.wDayOfWeek = static_cast<unsigned short>(date.dayOfWeek() % 7); // Sunday 0
    result.wDay = static_cast<unsigned short>(date.day());
    result.wHour = static_cast<unsigned short>(time.hour());
    result.wMinute = static_cast<unsigned short>(time.minute());
    result.wSecond = static_cast<unsigned short>(time.second());
    result.wMilliseconds = static_cast<unsigned short>(time.msec());
    return result;
}
