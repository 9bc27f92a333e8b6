// OcrJob: the text recognition run over a document's pages.
#include "OcrJob.h"

#include "JobGuard.h"
#include "PdfEngine.h"
#include "WinOcr.h"
#include "program/AppData.h"

#include <algorithm>
#include <cmath>

namespace {

const QString ocrJobLog = QStringLiteral("ocr.log");
const QString ocrJobPageUnread = QStringLiteral("Page %1 couldn't be read.");

// A page holding more visible characters than this is not a scan.
constexpr int ocrJobMaxVisibleChars = 20;
// Straightening: the slant is read from a render at 150 dpi, and turned back
// only from a quarter degree (less is not worth a new picture) up to 20
// degrees (more is no slant but a page set at an angle).
constexpr double ocrJobSlantDpi = 150;
constexpr double ocrJobMinSlant = 0.25;
constexpr double ocrJobMaxSlant = 20;
// Scans coarser than 150 dpi, or of one bit per pixel, are read at 400 dpi.
constexpr double ocrJobCoarseScanDpi = 150;
constexpr double ocrJobFineDpi = 400;

// The row facts of one recognised line, from the union of its word boxes.
struct OcrJobRow
{
    double left = 0;
    double right = 0;
    double bottom = 0;
    double height = 0;
};

OcrJobRow ocrJobRow(const QList<OcrWordBox>& line)
{
    QRectF bounds;
    for (const OcrWordBox& word : line) {
        bounds = bounds.united(word.box);
    }
    return {bounds.left(), bounds.right(), bounds.bottom(), bounds.height()};
}

} // namespace

OcrJob::OcrJob(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<OcrJob::Summary>("OcrJob::Summary");
}

OcrJob::~OcrJob()
{
    stop.store(true);
    if (thread.joinable()) {
        thread.join();
    }
}

void OcrJob::run()
{
    Summary summary;
    int done = 0;
    const int total = int(pages.size());
    for (const int page : pages) {
        if (stop.load() || (maxPages >= 0 && done >= maxPages)) {
            summary.cancelled = true;
            break;
        }
        // One page's trouble never ends the run, nor the process.
        const bool handled = trapErrors<bool>(ocrJobLog, QStringLiteral("page %1").arg(page + 1), [&] {
            handlePage(page, &summary);
            return true;
        });
        if (!handled) {
            failPage(page, {}, &summary);
        }
        ++done;
        emit pageDone(done, total, page);
    }
    emit finished(summary);
}

void OcrJob::handlePage(int page, Summary* summary)
{
    const PdfEngine::PageTextInfo info =
        engine ? engine->pageTextInfo(docId, page) : PdfEngine::PageTextInfo{};
    if (info.visibleChars > ocrJobMaxVisibleChars || (info.invisibleChars > 0 && !options.redo)) {
        ++summary->skipped;
        return;
    }
    if (options.deskew && info.pictures > 0 && straighten(page)) {
        ++summary->deskewed;
    }
    double dpi = options.dpi;
    const bool coarse = info.scanDpi > 0 && info.scanDpi < ocrJobCoarseScanDpi;
    if (info.pictures > 0 && (coarse || info.bitsPerPixel == 1) && dpi < ocrJobFineDpi) {
        dpi = ocrJobFineDpi;
        ++summary->bw;
    }
    recognizePage(page, dpi, summary);
}

QImage OcrJob::render(int page, double dpi) const
{
    if (!engine) {
        return {};
    }
    QImage picture = engine->renderForPrint(docId, page, dpi / 72.0, false, false, false, false);
    if (picture.isNull()) {
        return picture;
    }
    // The resolution the render came out at, which guides the recogniser: a
    // page too large to render at dpi comes back smaller.
    const QSizeF size = pageSize(page);
    const double actual = size.width() > 0 ? picture.width() * 72.0 / size.width() : dpi;
    const int dotsPerMeter = int(std::lround(actual / 0.0254));
    picture.setDotsPerMeterX(dotsPerMeter);
    picture.setDotsPerMeterY(dotsPerMeter);
    return picture;
}

QSizeF OcrJob::pageSize(int page) const
{
    return page >= 0 && page < pageSizes.size() ? pageSizes.at(page) : QSizeF();
}

bool OcrJob::straighten(int page)
{
    const QImage picture = render(page, ocrJobSlantDpi);
    WinOcr::Result result;
    if (picture.isNull() || !WinOcr::recognize(picture, options.language, &result, nullptr) ||
        !result.hasAngle) {
        return false;
    }
    const double slant = std::abs(result.textAngle);
    if (slant < ocrJobMinSlant || slant > ocrJobMaxSlant) {
        return false;
    }
    return engine->deskewPage(docId, page, result.textAngle).ok;
}

void OcrJob::recognizePage(int page, double dpi, Summary* summary)
{
    const QImage picture = render(page, dpi);
    WinOcr::Result result;
    QString error;
    if (picture.isNull() || !WinOcr::recognize(picture, options.language, &result, &error)) {
        failPage(page, error, summary);
        return;
    }
    summary->language = result.language;
    // Pixels per point: by the widths first, so that a render that came back
    // smaller than asked still maps onto the page.
    const QSizeF size = pageSize(page);
    const double perPoint = size.width() > 0 ? picture.width() / size.width() : dpi / 72.0;
    QList<QList<OcrWordBox>> lines = layoutLines(result.lines);
    int words = 0;
    for (QList<OcrWordBox>& line : lines) {
        for (OcrWordBox& word : line) {
            const QRectF box = word.box;
            word.box = QRectF(box.x() / perPoint, box.y() / perPoint, box.width() / perPoint,
                              box.height() / perPoint);
            ++words;
        }
    }
    if (words == 0) {
        ++summary->empty;
        return;
    }
    QString fontUsed;
    const PdfEngine::EditResult written = engine->addOcrText(docId, page, lines, options.redo, &fontUsed);
    if (!written.ok) {
        failPage(page, written.message, summary);
        return;
    }
    ++summary->pages;
    summary->words += written.added;
    if (!fontUsed.isEmpty()) {
        summary->font = fontUsed;
    }
}

void OcrJob::failPage(int page, const QString& error, Summary* summary)
{
    ++summary->failed;
    const QString sentence = error.isEmpty() ? ocrJobPageUnread.arg(page + 1) : error;
    AppData::appendLog(ocrJobLog, QStringLiteral("page %1: %2").arg(page + 1).arg(sentence));
    if (summary->firstError.isEmpty()) {
        summary->firstError = sentence;
    }
}

QList<QList<OcrWordBox>> OcrJob::layoutLines(const QList<QList<OcrWordBox>>& lines)
{
    const qsizetype count = lines.size();
    QList<OcrJobRow> rows;
    rows.reserve(count);
    double smallestLeft = 1e300;
    double largestRight = -1e300;
    for (const QList<OcrWordBox>& line : lines) {
        rows.append(ocrJobRow(line));
        smallestLeft = std::min(smallestLeft, rows.last().left);
        largestRight = std::max(largestRight, rows.last().right);
    }
    const double narrow = 0.3 * (largestRight - smallestLeft);

    // Rows are found from an anchor line: every later free line whose bottom
    // lies within half the smaller height of the anchor's bottom.
    QList<int> group(count, -1);
    int groups = 0;
    for (qsizetype i = 0; i < count; ++i) {
        if (group.at(i) >= 0) {
            continue;
        }
        const OcrJobRow& anchor = rows.at(i);
        QList<qsizetype> members{i};
        for (qsizetype j = i + 1; j < count; ++j) {
            const OcrJobRow& other = rows.at(j);
            if (group.at(j) < 0 &&
                0.5 * std::min(anchor.height, other.height) > std::abs(anchor.bottom - other.bottom)) {
                members.append(j);
            }
        }
        const auto isNarrow = [&](qsizetype k) { return rows.at(k).right - rows.at(k).left < narrow; };
        if (members.size() >= 3 ||
            (members.size() == 2 && isNarrow(members.at(0)) && isNarrow(members.at(1)))) {
            for (const qsizetype k : members) {
                group[k] = groups;
            }
            ++groups;
        }
    }

    QList<QList<OcrWordBox>> out;
    QList<bool> emitted(groups, false);
    for (qsizetype i = 0; i < count; ++i) {
        const int g = group.at(i);
        if (g < 0) {
            out.append(lines.at(i));
            continue;
        }
        if (emitted.at(g)) {
            continue;
        }
        emitted[g] = true;
        QList<qsizetype> members;
        for (qsizetype k = i; k < count; ++k) {
            if (group.at(k) == g) {
                members.append(k);
            }
        }
        std::stable_sort(members.begin(), members.end(),
                         [&](qsizetype a, qsizetype b) { return rows.at(a).left < rows.at(b).left; });
        QList<OcrWordBox> joined;
        for (const qsizetype k : members) {
            joined.append(lines.at(k));
        }
        out.append(joined);
    }
    return out;
}
