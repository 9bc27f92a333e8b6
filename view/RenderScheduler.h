#pragma once

#include "DocumentView.h"

#include <QCache>
#include <QHash>
#include <QPair>
#include <QImage>

// The render passes of one DocumentView and the page pictures they bring back.
//
// A pass runs at most once per turn of the event loop (renderPassPending). It
// raises renderTicket, cancels the view's older queued renders and asks the
// engine, under the view's address as owner, for every page of the visible rows
// (one row of margin in the continuous layouts) that has no picture at exactly
// the current scale, the page nearest to the viewport's middle first; then the
// text of those rows, then (paged layouts) the next and the previous row.
//
// An answer (a picture, or the reason there is none) is kept when it is for
// the view, its current document, exactly the current scale and rotation, and
// not older than minRenderTicket, which rises
// only when cached pictures become wrong (a new document state, changed pages,
// a rotation). An answer of an earlier pass that is still right is therefore
// kept even after newer passes.
//
// pageImages holds the pictures by page, least recently used first out, each
// costing its size in KiB; the budget is 512 MiB of pictures per view, a bound
// on memory rather than on the number of pages. Looking a page up while
// painting or planning marks it recently used.
//
// Owned by its view; GUI thread only.
class RenderScheduler
{
public:
    static constexpr qsizetype cacheBudgetKiB = 524288;

    // A drawn page as the cache keeps it.
    struct CachedPage
    {
        QImage image;       // device pixel ratio set to the view's
        double scale = 0.0; // device pixels per page point it was rendered at
    };

    // Priorities of the requests of a pass; the engine runs the lowest first.
    static constexpr int textPriority = 400000;
    static constexpr int nextRowPriority = 500000;
    static constexpr int previousRowPriority = 500001;
    // A long document's remaining page sizes: after the pages in sight.
    static constexpr int pageSizesPriority = textPriority - 1;

    explicit RenderScheduler(DocumentView& view);
    RenderScheduler(const RenderScheduler&) = delete;
    RenderScheduler& operator=(const RenderScheduler&) = delete;

    // Queues one pass for the next turn of the event loop unless one is queued.
    void scheduleRenderPass();
    // The pass itself.
    void scheduleRenders();
    // Asks for every page of the row not cached at the current scale, at base
    // plus the page's distance from the viewport's middle.
    void requestRowRenders(int row, int basePriority);
    // Asks for the text of the pages of the rows not cached or asked for yet.
    void requestVisibleText(int firstRow, int lastRow);
    // Asks for the page's text at textPriority plus offset unless it is
    // cached or asked for.
    void requestPageText(int page, int offset);
    // Pictures computed so far no longer fit: answers of the current and older
    // tickets are refused and the queued renders dropped.
    void invalidate();
    void onRendered(int docId, int page, double scale, int rotation, quintptr owner, quint64 ticket,
                    const QImage& image);
    // A page the engine could not draw is not asked for again at that scale
    // until the pictures go out of date; the painter shows the reason on it.
    void onRenderFailed(int docId, int page, double scale, int rotation, quintptr owner, quint64 ticket,
                        const QString& reason);
    // Why the page has no picture, when the engine said it can't draw it; empty otherwise.
    QString failureOf(int page) const;

    // The page's picture, marked most recently used; null when none is cached.
    const CachedPage* cachedPage(int page) const;
    // A picture's cost in the cache: its size in KiB, at least 1.
    static qsizetype imageCost(const QImage& image);

    QCache<int, CachedPage> pageImages{cacheBudgetKiB};
    // Pages the engine could not draw: the scale it was asked for, and why.
    QHash<int, QPair<double, QString>> failedPages;
    quint64 renderTicket = 0;
    quint64 minRenderTicket = 0;
    bool renderPassPending = false;

private:
    quintptr owner() const { return quintptr(&m_view); }
    // |centre y of the page's rectangle - mid|, truncated.
    int distancePriority(int page, double mid) const;
    void requestPage(int page, double scale, int priority);
    // Asks once per document for the page sizes open left out.
    void requestPendingSizes();

    DocumentView& m_view;
    int m_sizesAskedFor = 0; // the document whose sizes were asked for
};
