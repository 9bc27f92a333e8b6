// PdfEngine: document comparison's jobs (page profiles and the comparison report).
#include "content/CompareJobs.h"

#include "JobGuard.h"
#include "OpenDocument.h"
#include "PdfEngine.h"
#include "pdfium/PdfiumHandle.h"
#include "pdfium/PdfiumPages.h"
#include "pdfium/PdfiumPicture.h"
#include "program/AppData.h"
#include "qpdf/QpdfToolsDestinations.h"
#include "save/SafeWrite.h"

#include <QFileInfo>

#include <cmath>
#include <vector>

namespace {

const QString compareNotOpen = QStringLiteral("Both documents must be open.");
const QString compareReportFailed = QStringLiteral("The report couldn't be made.");
const QString compareLog = QStringLiteral("edit.log");

// A page picture stays within what a page render may take; a page larger
// than that is compared by its words alone.
constexpr qint64 compareMaxPicturePixels = 67108864;
constexpr int compareMaxPictureSide = 16384;

// What the comparison job hands back; returned by value, so that nothing of
// the caller's is written from the engine thread.
struct CompareOutcome
{
    int reportId = 0;
    QList<CompareJobs::Placement> placements;
    QString error;
};

// The page at 50 dpi on white, unrotated beyond its own rotation, without
// annotations or form fields; null when it is too large or cannot be
// allocated.
QImage comparePicture(FPDF_PAGE page, QSizeF size, int index)
{
    const double w = std::floor(size.width() * Compare::pixelsPerPoint);
    const double h = std::floor(size.height() * Compare::pixelsPerPoint);
    const int width = int(std::clamp(w, 1.0, double(compareMaxPictureSide) + 1));
    const int height = int(std::clamp(h, 1.0, double(compareMaxPictureSide) + 1));
    if (width > compareMaxPictureSide || height > compareMaxPictureSide ||
        qint64(width) * height > compareMaxPicturePixels) {
        AppData::appendLog(compareLog, QStringLiteral("compare: page %1 is too large to compare as a picture")
                                           .arg(index + 1));
        return {};
    }
    return renderPdfiumPicture(page, width, height, 0);
}

// The page's size in points as PDFium reports it (after its rotation).
QSizeF comparePageSize(FPDF_DOCUMENT doc, FPDF_PAGE page, int index)
{
    if (page) {
        return {FPDF_GetPageWidthF(page), FPDF_GetPageHeightF(page)};
    }
    FS_SIZEF size{};
    return FPDF_GetPageSizeByIndexF(doc, index, &size) ? QSizeF(size.width, size.height) : QSizeF();
}

// Appends every page of source to target; imported[i] tells whether page i
// arrived. One import for all pages shares their resources (fonts, pictures)
// in the report; only when that fails is each page tried alone.
std::vector<bool> compareImportAll(FPDF_DOCUMENT target, FPDF_DOCUMENT source)
{
    const int count = std::max(FPDF_GetPageCount(source), 0);
    const int before = FPDF_GetPageCount(target);
    if (count == 0 || FPDF_ImportPages(target, source, nullptr, before)) {
        return std::vector<bool>(size_t(count), true);
    }
    for (int i = FPDF_GetPageCount(target) - 1; i >= before; --i) {
        FPDFPage_Delete(target, i);
    }
    std::vector<bool> imported(size_t(count), false);
    for (int i = 0; i < count; ++i) {
        imported[size_t(i)] = FPDF_ImportPagesByIndex(target, source, &i, 1, FPDF_GetPageCount(target)) != 0;
    }
    return imported;
}

// The sizes of the two sides of a pair: each page's own, the other's for a
// missing one.
std::pair<QSizeF, QSizeF> compareSideSizes(const Compare::PagePair& pair,
                                           const QList<Compare::PageProfile>& oldPages,
                                           const QList<Compare::PageProfile>& newPages)
{
    const QSizeF oldSize = pair.oldPage >= 0 ? oldPages.at(pair.oldPage).size : QSizeF();
    const QSizeF newSize = pair.newPage >= 0 ? newPages.at(pair.newPage).size : QSizeF();
    return {pair.oldPage >= 0 ? oldSize : newSize, pair.newPage >= 0 ? newSize : oldSize};
}

// Where each page of a source landed in the pool its pages were appended to
// from at (compareImportAll): -1 for one that didn't arrive.
std::vector<int> comparePoolIndexes(const std::vector<bool>& imported, int at)
{
    std::vector<int> indexes(imported.size(), -1);
    for (size_t i = 0; i < imported.size(); ++i) {
        if (imported.at(i)) {
            indexes[i] = at++;
        }
    }
    return indexes;
}

// The pool's index of the page standing for one side of a pair: the page
// itself when it arrived, else a blank page of size added at the pool's end;
// -1 when none could be added.
int compareSidePage(FPDF_DOCUMENT pool, const std::vector<int>& indexes, int page, QSizeF size)
{
    if (page >= 0 && size_t(page) < indexes.size() && indexes.at(size_t(page)) >= 0) {
        return indexes.at(size_t(page));
    }
    const int at = FPDF_GetPageCount(pool);
    PdfiumPage blank(FPDFPage_New(pool, at, size.width(), size.height()));
    return blank ? at : -1;
}

// Fills sides with two pages per pair, old then new, blank pages standing in
// for missing ones. Both documents' pages are appended to a pool in order,
// then taken from it in the pairs' order with one import: moving each new
// page up to its old one would edit a page tree that grows with the
// documents once per page.
bool compareSidePages(FPDF_DOCUMENT sides, FPDF_DOCUMENT oldDoc, FPDF_DOCUMENT newDoc,
                      const Compare::Result& result, const QList<Compare::PageProfile>& oldPages,
                      const QList<Compare::PageProfile>& newPages)
{
    PdfiumDocument pool(FPDF_CreateNewDocument());
    if (!pool) {
        return false;
    }
    const std::vector<int> oldIndexes = comparePoolIndexes(compareImportAll(pool.get(), oldDoc), 0);
    const int newFrom = FPDF_GetPageCount(pool.get());
    const std::vector<int> newIndexes = comparePoolIndexes(compareImportAll(pool.get(), newDoc), newFrom);
    std::vector<int> order;
    order.reserve(size_t(result.pages.size()) * 2);
    for (const Compare::PagePair& pair : result.pages) {
        const auto [oldSize, newSize] = compareSideSizes(pair, oldPages, newPages);
        for (const int at : {compareSidePage(pool.get(), oldIndexes, pair.oldPage, oldSize),
                             compareSidePage(pool.get(), newIndexes, pair.newPage, newSize)}) {
            if (at < 0) {
                return false;
            }
            order.push_back(at);
        }
    }
    if (order.empty()) {
        return true;
    }
    const auto count = static_cast<unsigned long>(order.size());
    return FPDF_ImportPagesByIndex(sides, pool.get(), order.data(), count, 0) &&
           FPDF_GetPageCount(sides) == int(order.size());
}

bool compareSummaryPage(FPDF_DOCUMENT report, QSizeF pageSize, const QList<Compare::SummaryLine>& lines)
{
    PdfiumPage page(FPDFPage_New(report, 0, pageSize.width(), pageSize.height()));
    if (!page) {
        return false;
    }
    for (const Compare::SummaryLine& line : lines) {
        FPDF_PAGEOBJECT text =
            FPDFPageObj_NewTextObj(report, line.bold ? "Helvetica-Bold" : "Helvetica", float(line.size));
        if (!text) {
            return false;
        }
        FPDFPageObj_Transform(text, 1, 0, 0, 1, line.x, line.y);
        if (!FPDFText_SetText(text, reinterpret_cast<FPDF_WIDESTRING>(line.text.utf16())) ||
            !FPDFPage_InsertObject(page.get(), text)) {
            FPDFPageObj_Destroy(text);
            return false;
        }
    }
    return FPDFPage_GenerateContent(page.get()) != 0;
}

// The profiles with their sizes alone: what the report needs of them.
QList<Compare::PageProfile> compareSizesOnly(const QList<Compare::PageProfile>& pages)
{
    QList<Compare::PageProfile> sizes(pages.size());
    for (qsizetype i = 0; i < pages.size(); ++i) {
        sizes[i].size = pages.at(i).size;
    }
    return sizes;
}

QString compareDocumentName(const OpenDocument& doc)
{
    return doc.path.isEmpty() ? QStringLiteral("(not saved)") : SafeWrite::shownName(doc.path);
}

} // namespace

PdfEngine& CompareJobs::engine()
{
    return static_cast<PdfEngine&>(*this);
}

Compare::PageProfile CompareJobs::pageProfile(int docId, int page, bool withPictures)
{
    PdfEngine& e = engine();
    FPDF_DOCUMENT doc = e.documentHandle(docId);
    Compare::PageProfile profile;
    {
        PdfiumPage loaded = loadPdfiumPage(doc, page);
        profile.size = comparePageSize(doc, loaded.get(), page);
        if (loaded && withPictures) {
            profile.thumbnail = Compare::thumbnail(comparePicture(loaded.get(), profile.size, page));
        }
    }
    if (const std::shared_ptr<PageText> text = e.makePageText(docId, page)) {
        profile.words = Compare::pageWords(*text);
    }
    return profile;
}

QImage CompareJobs::comparisonPicture(int docId, int page)
{
    FPDF_DOCUMENT doc = engine().documentHandle(docId);
    PdfiumPage loaded = doc ? loadPdfiumPage(doc, page) : PdfiumPage();
    if (!loaded) {
        return {};
    }
    return comparePicture(loaded.get(), comparePageSize(doc, loaded.get(), page), page);
}

int CompareJobs::comparisonPageCount(int docId)
{
    return engine().call(
        [](PdfEngine& e, int docId) {
            FPDF_DOCUMENT doc = e.documentHandle(docId);
            return doc ? std::max(FPDF_GetPageCount(doc), 0) : -1;
        },
        docId);
}

std::optional<Compare::PageProfile> CompareJobs::readComparisonProfile(int docId, int page, bool withPictures)
{
    return engine().call(
        [](PdfEngine& e, int docId, int page, bool withPictures) {
            return trapErrors<std::optional<Compare::PageProfile>>(compareLog, QStringLiteral("compare"), [&] {
                FPDF_DOCUMENT doc = e.documentHandle(docId);
                if (!doc || page >= FPDF_GetPageCount(doc)) {
                    return std::optional<Compare::PageProfile>();
                }
                return std::optional<Compare::PageProfile>(e.pageProfile(docId, page, withPictures));
            });
        },
        docId, page, withPictures);
}

int CompareJobs::makeComparisonReport(int oldDocId, int newDocId, const Compare::Result& result,
                                      const QList<Compare::PageProfile>& oldPages,
                                      const QList<Compare::PageProfile>& newPages, QList<Placement>* placements,
                                      QString* error)
{
    CompareOutcome outcome = engine().call(
        [](PdfEngine& e, int oldDocId, int newDocId, Compare::Result compared, QList<Compare::PageProfile> oldPages,
           QList<Compare::PageProfile> newPages) {
            return trapErrors<CompareOutcome>(compareLog, QStringLiteral("compare"), [&] {
                CompareOutcome out;
                const OpenDocument* oldDoc = e.findDocument(oldDocId);
                const OpenDocument* newDoc = e.findDocument(newDocId);
                if (!oldDoc || !oldDoc->doc || !newDoc || !newDoc->doc) {
                    out.error = compareNotOpen;
                    return out;
                }
                const QSizeF half = Compare::reportHalfSize(oldPages, newPages);
                const QSizeF reportPage(2 * half.width(), half.height());
                PdfiumDocument sides(FPDF_CreateNewDocument());
                if (!sides ||
                    !compareSidePages(sides.get(), oldDoc->doc, newDoc->doc, compared, oldPages, newPages)) {
                    out.error = compareReportFailed;
                    return out;
                }
                // Two documents without pages leave nothing to put side by side.
                PdfiumDocument report(compared.pages.isEmpty()
                                          ? FPDF_CreateNewDocument()
                                          : FPDF_ImportNPagesToOne(sides.get(), float(reportPage.width()),
                                                                   float(reportPage.height()), 2, 1));
                sides.reset();
                const QList<Compare::SummaryLine> lines =
                    Compare::summaryLines(compared, compareDocumentName(*oldDoc), int(oldPages.size()),
                                          compareDocumentName(*newDoc), int(newPages.size()), half.height());
                if (!report || !compareSummaryPage(report.get(), reportPage, lines)) {
                    out.error = compareReportFailed;
                    return out;
                }
                for (const Compare::PagePair& pair : std::as_const(compared.pages)) {
                    const auto [oldSize, newSize] = compareSideSizes(pair, oldPages, newPages);
                    out.placements.append({Compare::reportPlacement(oldSize, half, false),
                                           Compare::reportPlacement(newSize, half, true)});
                }
                const std::vector<QpdfTools::PlacedSource> linked =
                    reportLinkSources(e, oldDocId, newDocId, compared, out.placements);
                // The records move when one is added: oldDoc and newDoc are
                // not used past this point.
                OpenDocument& record = e.documents.emplace_back();
                record.docId = e.nextDocId++;
                record.doc = report.release();
                e.initFormFill(record);
                linkReport(e, record, linked);
                out.reportId = record.docId;
                return out;
            });
        },
        oldDocId, newDocId, result, compareSizesOnly(oldPages), compareSizesOnly(newPages));
    if (outcome.reportId == 0 && error) {
        *error = outcome.error;
    }
    if (placements) {
        *placements = std::move(outcome.placements);
    }
    return outcome.reportId;
}

// The report shows each page as a picture of its content, which its links
// don't come along with.
std::vector<QpdfTools::PlacedSource> CompareJobs::reportLinkSources(PdfEngine& e, int oldDocId, int newDocId,
                                                                    const Compare::Result& result,
                                                                    const QList<Placement>& placements)
{
    std::vector<QpdfTools::PlacedSource> sources(2);
    bool any = false;
    for (size_t side = 0; side < sources.size(); ++side) {
        OpenDocument* doc = e.findDocument(side == 0 ? oldDocId : newDocId);
        QList<int> shown;
        for (qsizetype i = 0; i < result.pages.size() && i < placements.size(); ++i) {
            const int page = side == 0 ? result.pages.at(i).oldPage : result.pages.at(i).newPage;
            if (page < 0) {
                continue;
            }
            const QTransform& at = side == 0 ? placements.at(i).first : placements.at(i).second;
            sources[side].pages[page] = {int(i) + 1, at.m11(), at.dx(), at.dy()};
            shown.append(page);
        }
        any = any || (doc && (pdfiumAnyLink(doc->doc, shown) || FPDF_CountNamedDests(doc->doc) > 0));
    }
    if (!any) {
        return {};
    }
    for (size_t side = 0; side < sources.size(); ++side) {
        OpenDocument* doc = e.findDocument(side == 0 ? oldDocId : newDocId);
        QString error;
        sources[side].pdf = doc ? e.currentBytes(*doc, &error) : QByteArray();
        sources[side].password = doc ? doc->password : QByteArray();
        if (sources[side].pdf.isEmpty()) {
            AppData::appendLog(compareLog, QStringLiteral("compare: links of the %1 document not carried: %2")
                                               .arg(side == 0 ? QStringLiteral("old") : QStringLiteral("new"), error));
            sources[side].pages.clear();
        }
    }
    return sources;
}

void CompareJobs::linkReport(PdfEngine& e, OpenDocument& report, const std::vector<QpdfTools::PlacedSource>& sources)
{
    if (sources.empty()) {
        return;
    }
    QString error;
    const QByteArray bytes = e.saveToMemory(report, &error);
    QByteArray linked = bytes.isEmpty() ? QByteArray() : QpdfTools::placeLinks(bytes, sources, &error);
    unsigned long code = 0;
    if (linked.isEmpty() || !e.installBytes(report, std::move(linked), &code)) {
        AppData::appendLog(compareLog, QStringLiteral("compare: links of the compared pages not carried: %1")
                                           .arg(error.isEmpty() ? QStringLiteral("PDFium error %1").arg(code) : error));
    }
}

int CompareJobs::compareDocuments(int oldDocId, int newDocId, bool graphics, Compare::Result* result,
                                  QList<Placement>* placements, QString* error, const JobWatch& watch,
                                  bool* stopped)
{
    const auto halted = [&watch, stopped] {
        const bool halt = watch.stopped();
        if (halt && stopped) {
            *stopped = true;
        }
        return halt;
    };
    const auto fail = [error](const QString& sentence) {
        if (error) {
            *error = sentence;
        }
        return 0;
    };
    const int oldCount = comparisonPageCount(oldDocId);
    const int newCount = comparisonPageCount(newDocId);
    if (oldCount < 0 || newCount < 0) {
        return fail(compareNotOpen);
    }
    const int total = oldCount + newCount + std::max(oldCount, newCount);
    int done = 0;
    const auto step = [&watch, &done, total] { watch.report(std::min(++done, total), total); };
    // Only words, sizes and thumbnails are kept of each page.
    const auto readPages = [&](int docId, int count, QList<Compare::PageProfile>* pages) {
        pages->reserve(count);
        for (int i = 0; i < count; ++i) {
            if (halted()) {
                return false;
            }
            std::optional<Compare::PageProfile> profile = readComparisonProfile(docId, i, graphics);
            if (!profile) {
                return false;
            }
            pages->append(std::move(*profile));
            step();
        }
        return true;
    };
    QList<Compare::PageProfile> oldPages;
    QList<Compare::PageProfile> newPages;
    if (!readPages(oldDocId, oldCount, &oldPages) || !readPages(newDocId, newCount, &newPages)) {
        return halted() ? 0 : fail(compareNotOpen);
    }
    // Each pair's pictures are made for it and let go after it.
    const Compare::PictureSource pictures = [this, oldDocId, newDocId](bool newSide, int index) {
        return engine().call([](PdfEngine& e, int docId, int index) { return e.comparisonPicture(docId, index); },
                             newSide ? newDocId : oldDocId, index);
    };
    const Compare::PairWatch pairs = [&halted, &step] {
        step();
        return !halted();
    };
    std::optional<Compare::Result> compared =
        trapErrors<std::optional<Compare::Result>>(compareLog, QStringLiteral("compare"), [&] {
            return std::optional<Compare::Result>(Compare::compare(oldPages, newPages, graphics, pictures, pairs));
        });
    if (halted() || !compared) {
        return 0;
    }
    const int reportId = makeComparisonReport(oldDocId, newDocId, *compared, oldPages, newPages, placements, error);
    if (reportId != 0 && result) {
        *result = std::move(*compared);
    }
    return reportId;
}
