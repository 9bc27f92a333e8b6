/*
 * Turns the rows in view into render, text and page-size requests to the engine, and files the
 * render answers by page. Calls to scheduleRenderPass fold into one queued scheduleRenders, which
 * works out the rows and hands their pages down to requestPage. Answers come back through
 * onRendered and onRenderFailed, which fill pageImages and failedPages; requestPage reads both to
 * skip what is settled. The two tickets tie the halves together: renderTicket stamps a request,
 * minRenderTicket decides whether its answer still counts.
 */
#include "RenderScheduler.h"

#include "PdfEngine.h"

#include <QScrollBar>
#include <QTimer>

#include <cmath>

RenderScheduler::RenderScheduler(DocumentView& view) : m_view(view) {}

void RenderScheduler::scheduleRenderPass()
{
    if (renderPassPending) {
        return;
    }
    renderPassPending = true;
    // The view is the timer's context: a pass never runs for a view that is gone.
    QTimer::singleShot(0, &m_view, [this] {
        // Cleared before the pass runs, so a call made from within the pass queues another one
        // instead of being lost.
        renderPassPending = false;
        scheduleRenders();
    });
}

void RenderScheduler::scheduleRenders()
{
    const auto [first, last] = m_view.visibleRows(1);
    // An empty range leaves the ticket alone, so requests already queued stay queued.
    if (last < first) {
        return;
    }
    ++renderTicket;
    m_view.engine->cancelRequests(owner(), renderTicket);

    for (int row = first; row <= last; ++row) {
        requestRowRenders(row, 0);
    }
    requestVisibleText(first, last);
    requestPendingSizes();

    if (!m_view.isContinuous()) {
        if (m_view.currentRow + 1 < m_view.rows.size()) {
            requestRowRenders(m_view.currentRow + 1, nextRowPriority);
        }
        if (m_view.currentRow > 0) {
            requestRowRenders(m_view.currentRow - 1, previousRowPriority);
        }
    }
}

void RenderScheduler::requestRowRenders(int row, int basePriority)
{
    const double scale = m_view.renderScale();
    // In content pixels, like pageRect: scrolled to 1000 in a viewport 800 high, mid is 1400, and
    // a page centred at 1650 gets base priority plus 250.
    const double mid = m_view.verticalScrollBar()->value() + m_view.viewport()->height() / 2.0;
    const DocumentView::Row& r = m_view.rows.at(row);
    for (int page = r.firstPage; page < r.firstPage + r.count; ++page) {
        requestPage(page, scale, basePriority + distancePriority(page, mid));
    }
}

void RenderScheduler::requestPendingSizes()
{
    if (!m_view.doc.pageSizesPending || m_sizesAskedFor == m_view.doc.docId) {
        return;
    }
    m_sizesAskedFor = m_view.doc.docId;
    // An owner of its own, so that a later render pass does not drop it.
    m_view.engine->requestPageSizes(m_view.doc.docId, pageSizesPriority, quintptr(&m_sizesAskedFor));
}

void RenderScheduler::requestVisibleText(int firstRow, int lastRow)
{
    // Text is asked for in page order: with 12 as the first page in view, pages 12, 13 and 14 go
    // out at 400000, 400001 and 400002.
    const int base = m_view.rows.at(firstRow).firstPage;
    for (int row = firstRow; row <= lastRow; ++row) {
        const DocumentView::Row& r = m_view.rows.at(row);
        for (int page = r.firstPage; page < r.firstPage + r.count; ++page) {
            requestPageText(page, page - base);
        }
    }
}

void RenderScheduler::requestPageText(int page, int offset)
{
    if (m_view.pageTexts.contains(page) || m_view.textRequested.contains(page)) {
        return;
    }
    // Marked when asked, not when answered, so the passes in between do not ask again.
    m_view.textRequested.insert(page);
    m_view.engine->requestText(m_view.doc.docId, page, textPriority + offset, quintptr(&m_view.pageTexts),
                               m_view.textTicket);
}

void RenderScheduler::invalidate()
{
    // Failed pages may be tried again from here on. pageImages is not touched, and requestPage
    // still skips a page cached there at the current scale.
    failedPages.clear();
    ++renderTicket;
    // With renderTicket at 7, both become 8, and an answer carrying 7 fails the test in onRendered
    // and onRenderFailed.
    minRenderTicket = renderTicket;
    m_view.engine->cancelRequests(owner(), renderTicket);
}

void RenderScheduler::onRendered(int docId, int page, double scale, int rotation, quintptr answerOwner,
                                 quint64 ticket, const QImage& image)
{
    // The scale is compared exactly: it is the very value the request carried,
    // and a picture at any other scale would be drawn stretched.
    if (answerOwner != owner() || docId != m_view.doc.docId || ticket < minRenderTicket ||
        scale != m_view.renderScale() || rotation != m_view.rotation || page < 0 ||
        page >= m_view.pageCount() || image.isNull()) {
        return;
    }
    auto* cached = new CachedPage{image, scale};
    cached->image.setDevicePixelRatio(m_view.viewport()->devicePixelRatioF());
    // Replacing goes through removal so that the old entry's cost leaves the
    // total before the budget is checked; a picture over the whole budget is
    // not stored and the page keeps none.
    pageImages.remove(page);
    // The cache owns the entry from here and may delete it at once, so cached must not be used
    // after this call.
    pageImages.insert(page, cached, imageCost(cached->image));
    failedPages.remove(page);
    m_view.viewport()->update();
}

void RenderScheduler::onRenderFailed(int docId, int page, double scale, int rotation, quintptr answerOwner,
                                     quint64 ticket, const QString& reason)
{
    if (answerOwner != owner() || docId != m_view.doc.docId || ticket < minRenderTicket ||
        scale != m_view.renderScale() || rotation != m_view.rotation || page < 0 || page >= m_view.pageCount()) {
        return;
    }
    failedPages.insert(page, qMakePair(scale, reason));
    m_view.viewport()->update();
}

QString RenderScheduler::failureOf(int page) const
{
    return failedPages.value(page).second;
}

const RenderScheduler::CachedPage* RenderScheduler::cachedPage(int page) const
{
    return pageImages.object(page);
}

qsizetype RenderScheduler::imageCost(const QImage& image)
{
    // A 2000 x 1500 picture at 4 bytes a pixel costs 11718. Without the floor of 1, pictures under
    // 1 KiB would count for nothing.
    return std::max<qsizetype>(1, image.sizeInBytes() / 1024);
}

int RenderScheduler::distancePriority(int page, double mid) const
{
    const QRectF rect = m_view.pageRect(page);
    return int(std::abs(rect.center().y() - mid));
}

void RenderScheduler::requestPage(int page, double scale, int priority)
{
    const RenderScheduler::CachedPage* cached = cachedPage(page);
    // A picture at another scale does not stop the request, but it stays cached until onRendered
    // replaces it.
    if (cached && cached->scale == scale) {
        return;
    }
    const auto failed = failedPages.constFind(page);
    if (failed != failedPages.constEnd() && failed->first == scale) {
        return;
    }
    m_view.engine->requestRender(m_view.doc.docId, page, scale, priority, owner(), renderTicket,
                                 m_view.rotation);
}
