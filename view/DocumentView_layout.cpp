// DocumentView: rows, page rectangles, coordinates, zoom and fit.

#include "DocumentView.h"

#include "PdfEngine.h"
#include "RenderScheduler.h"
#include "ViewReads.h"

#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

// Zoom changes below this are no change at all.
constexpr double layoutZoomEpsilon = 0.000001;
// Fits never aim at less room than this (pixels) nor divide by less than a point.
constexpr double layoutMinRoom = 50;
// Content overhanging the viewport by less than this (pixels) does not scroll.
constexpr double layoutSubPixel = 0.001;

} // namespace

// An index outside the document gets the default page size, so the size math below works for any
// page number.
QSizeF DocumentView::pageSize(int page) const
{
    return page >= 0 && page < doc.pageSizes.size() ? doc.pageSizes.at(page) : PagePlacement::defaultPageSize();
}

// An odd number of quarter turns swaps width and height.
QSizeF DocumentView::rotatedPageSize(int page) const
{
    const QSizeF size = pageSize(page);
    return rotation % 2 == 1 ? size.transposed() : size;
}

// Zoom 1 means 96 pixels per inch and a point is 1/72 inch, so zoom 1.5 gives 2 pixels per point.
double DocumentView::pixelsPerPoint() const
{
    return zoom * 96.0 / 72.0;
}

// Device pixels per point: zoom 1.5 on a screen with a pixel ratio of 2 gives 4, where
// pixelsPerPoint gives 2.
double DocumentView::renderScale() const
{
    return viewport()->devicePixelRatioF() * zoom * 96.0 / 72.0;
}

int DocumentView::rowOf(int page, int fallback) const
{
    // Rows hold every page once, in order.
    const auto after = std::upper_bound(rows.cbegin(), rows.cend(), page,
                                        [](int p, const Row& row) { return p < row.firstPage; });
    // The candidate is the row before the first one that starts past the page. With rows 0 | 1 2 |
    // 3 4 and page 2, the search stops at the row starting with 3, so the answer is row 1. A
    // negative page, a page past the last row and an empty list all end in the fallback.
    if (after == rows.cbegin() || page >= std::prev(after)->firstPage + std::prev(after)->count) {
        return fallback;
    }
    return int(std::prev(after) - rows.cbegin());
}

// A negative page passes the size test but finds no row, so it counts as not placed.
bool DocumentView::placed(int page) const
{
    return page < m_placement.sizes.size() && rowOf(page, -1) >= 0;
}

// Gives a null rectangle for a page that the last layout did not place. The rectangle is in
// content pixels, before scrolling and centering.
QRectF DocumentView::pageRect(int page) const
{
    const int row = page < m_placement.sizes.size() ? rowOf(page, -1) : -1;
    return row >= 0 ? m_placement.rect(rows.at(row), page) : QRectF();
}

// Looks at the whole document rather than the rows in view, so the content width stays the same
// from row to row. Without pages it is 0, which callers that divide by it must guard against.
double DocumentView::widestRotatedPageWidth() const
{
    double widest = 0;
    for (int page = 0; page < pageCount(); ++page) {
        widest = std::max(widest, rotatedPageSize(page).width());
    }
    return widest;
}

// Only decides which pages share a row. The tops and bottoms stay 0 until layoutPages runs, so a
// layout has to follow before any position is read.
void DocumentView::rebuildRows()
{
    rows.clear();
    const bool twoUp = isTwoUp();
    rows.reserve(twoUp ? pageCount() / 2 + 1 : pageCount());
    for (int page = 0; page < pageCount();) {
        // A page stands alone in single layouts, as the cover, or when no partner is left. Four
        // pages with a cover page give 0 | 1 2 | 3.
        const bool alone = !twoUp || (page == 0 && coverPage) || page + 1 >= pageCount();
        const int count = alone ? 1 : 2;
        rows.append(Row{page, count, 0, 0});
        page += count;
    }
    // Fewer rows may remain than before, so the index is pulled back into range. The empty list is
    // handled apart, because a clamp with an upper bound of -1 would be invalid.
    currentRow = rows.size() <= 1 ? 0 : std::clamp(currentRow, 0, int(rows.size()) - 1);
}

// Turns rows, zoom and rotation into positions, content size and scroll ranges. It must run after
// a change to any of these and before scroll values are set, since the bars cut values to their
// current range.
void DocumentView::layoutPages()
{
    const double px = pixelsPerPoint();
    const double widest = widestRotatedPageWidth() * px;
    const bool twoUp = isTwoUp();
    const bool continuous = isContinuous();
    // Set before the loop, because the page rectangles measured there come from it.
    m_placement = PagePlacement{px, widest, twoUp, coverPage, rotation, doc.pageSizes};

    double y = PagePlacement::margin;
    for (Row& row : rows) {
        // Paged layouts show one row at a time, so the rows all start at the same top and overlap
        // in content coordinates.
        if (!continuous) {
            y = PagePlacement::margin;
        }
        row.top = y;
        double tallest = 0;
        for (int page = row.firstPage; page < row.firstPage + row.count; ++page) {
            tallest = std::max(tallest, m_placement.rect(row, page).height());
        }
        row.bottom = y + tallest;
        y = row.bottom + PagePlacement::gap;
    }

    // Two-up reserves two columns of the widest page each, even for a row holding a single page.
    const double width = twoUp ? 2 * widest + PagePlacement::gap + 2 * PagePlacement::margin : widest + 2 * PagePlacement::margin;
    double height = PagePlacement::margin;
    if (!rows.isEmpty()) {
        // In paged layouts the height is that of the current row alone, which is why changing
        // currentRow calls for a new layout.
        height = (continuous ? rows.last().bottom : rows.at(currentRow).bottom) + PagePlacement::margin;
    }
    contentSize = QSizeF(width, height);
    updateScrollBars();
    scheduleRenderPass();
}

void DocumentView::updateScrollBars()
{
    // Rounding of a fitted zoom may leave the content a hair wider than the
    // viewport; that is no reason for a scroll bar.
    const QSize view = viewport()->size();
    // A width of 800.0005 rounds up to 800, while 800.4 becomes 801 and can scroll in an 800 pixel
    // viewport.
    const int width = int(std::ceil(contentSize.width() - layoutSubPixel));
    const int height = int(std::ceil(contentSize.height() - layoutSubPixel));
    // The range is just the overhang, so content that fits gets 0 to 0. A smaller range also cuts
    // the bar's value, and that change can call scrollContentsBy while a layout is still under
    // way.
    horizontalScrollBar()->setRange(0, std::max(width - view.width(), 0));
    verticalScrollBar()->setRange(0, std::max(height - view.height(), 0));
    horizontalScrollBar()->setPageStep(view.width());
    verticalScrollBar()->setPageStep(view.height());
    horizontalScrollBar()->setSingleStep(40);
    verticalScrollBar()->setSingleStep(40);
}

// Added to a content position it gives a viewport position; subtracted, the reverse. Content 600
// wide in a viewport of 1000 starts at x 200. Vertically nothing is centered, so short content
// stays at the top.
QPointF DocumentView::contentOrigin() const
{
    const double viewWidth = viewport()->width();
    const double x = contentSize.width() < viewWidth ? (viewWidth - contentSize.width()) / 2
                                                     : -double(horizontalScrollBar()->value());
    return QPointF(x, -double(verticalScrollBar()->value()));
}

// Maps points of the unrotated page to content pixels. QTransform applies the left factor first:
// turn, then scale, then move to the page's place.
QTransform DocumentView::pageTransform(int page) const
{
    const QSizeF size = pageSize(page);
    const double w = size.width();
    const double h = size.height();
    QTransform turn;
    switch (rotation) {
    case 1:
        // A clockwise quarter turn, shifted back into positive coordinates: on a 600 x 800 page
        // the corner (0, 0) goes to (800, 0) and (0, 800) goes to (0, 0).
        turn = QTransform(0, 1, -1, 0, h, 0);
        break;
    case 2:
        turn = QTransform(-1, 0, 0, -1, w, h);
        break;
    case 3:
        turn = QTransform(0, -1, 1, 0, 0, w);
        break;
    default:
        break;
    }
    const double px = pixelsPerPoint();
    const QPointF topLeft = pageRect(page).topLeft();
    return turn * QTransform::fromScale(px, px) * QTransform::fromTranslate(topLeft.x(), topLeft.y());
}

// Undoes the scroll or centering offset first, then the page's own transform. The result may lie
// outside the page.
QPointF DocumentView::viewportToPage(int page, QPoint viewportPos) const
{
    return pageTransform(page).inverted().map(QPointF(viewportPos) - contentOrigin());
}

std::pair<int, int> DocumentView::visibleRows(int margin) const
{
    if (rows.isEmpty()) {
        // An end before the start makes a loop from first to last run zero times.
        return {0, -1};
    }
    if (!isContinuous()) {
        // The margin has no effect here, as paged layouts have no neighbouring rows on screen.
        return {currentRow, currentRow};
    }
    const double v = verticalScrollBar()->value();
    const double bottomEdge = v + viewport()->height();
    // Rows are stacked, so tops and bottoms both ascend.
    auto firstIt = std::lower_bound(rows.cbegin(), rows.cend(), v,
                                    [](const Row& row, double value) { return row.bottom < value; });
    // Scrolled into the space below the last row, the search finds nothing and the last row is
    // taken.
    const int first = firstIt == rows.cend() ? int(rows.size()) - 1 : int(firstIt - rows.cbegin());
    // The search starts after the first row, so last is never less than first, even when the
    // viewport shows only a gap.
    auto pastIt = std::upper_bound(rows.cbegin() + first + 1, rows.cend(), bottomEdge,
                                   [](double value, const Row& row) { return value < row.top; });
    const int last = int(pastIt - rows.cbegin()) - 1;
    const int lastRow = int(rows.size()) - 1;
    return {std::clamp(first - margin, 0, lastRow), std::clamp(last + margin, 0, lastRow)};
}

int DocumentView::pageAt(QPointF contentPos, bool nearest) const
{
    // Keeping to the visible rows matters in paged layouts, where hidden rows lie at the same
    // place as the shown one.
    const auto [first, last] = visibleRows(0);
    int best = -1;
    double bestDistance = 0;
    for (int row = first; row <= last; ++row) {
        const Row& r = rows.at(row);
        for (int page = r.firstPage; page < r.firstPage + r.count; ++page) {
            const QRectF rect = pageRect(page);
            if (rect.contains(contentPos)) {
                return page;
            }
            // Each distance is 0 while the point is within the page's span on that axis. Squared
            // distances are enough for comparing, and on a tie the earlier page stays.
            const double dx = std::max({rect.left() - contentPos.x(), 0.0, contentPos.x() - rect.right()});
            const double dy = std::max({rect.top() - contentPos.y(), 0.0, contentPos.y() - rect.bottom()});
            const double distance = dx * dx + dy * dy;
            if (best < 0 || distance < bestDistance) {
                best = page;
                bestDistance = distance;
            }
        }
    }
    return nearest ? best : -1;
}

void DocumentView::updateCurrentPage()
{
    if (rows.isEmpty()) {
        return;
    }
    const int row = isContinuous() ? topVisibleRow() : currentRow;
    // The current page is the first page of its row, so a two-up row of pages 1 and 2 reports 1
    // for both.
    const int page = rows.at(row).firstPage;
    // The signal goes out only on a real change, since this runs on every scroll, layout step and
    // resize.
    if (page != currentPage) {
        currentPage = page;
        emit currentPageChanged(page);
    }
}

int DocumentView::topVisibleRow() const
{
    // The topmost row of which at least half shows, or that fills at least
    // half of a viewport it is too tall for; when none does, the row that
    // shows the most of itself.
    const double top = verticalScrollBar()->value();
    const double bottom = top + viewport()->height();
    auto it = std::lower_bound(rows.cbegin(), rows.cend(), top,
                               [](const Row& r, double value) { return r.bottom < value; });
    // Below the last row's bottom the search runs off the end and falls back to the last row. The
    // caller has made sure that there is one.
    int best = std::min(int(it - rows.cbegin()), int(rows.size()) - 1);
    double bestShown = -1;
    for (int row = best; row < rows.size() && rows.at(row).top < bottom; ++row) {
        const Row& r = rows.at(row);
        const double shown = std::min(r.bottom, bottom) - std::max(r.top, top);
        // A row 1000 high in a viewport of 600 needs 300 pixels showing, not 500; a row 400 high
        // needs 200.
        if (shown >= std::min(r.bottom - r.top, bottom - top) / 2) {
            return row;
        }
        if (shown > bestShown) {
            best = row;
            bestShown = shown;
        }
    }
    return best;
}

void DocumentView::showRow(int row, bool atEnd)
{
    if (rows.isEmpty()) {
        return;
    }
    // Rows before the first or past the last become the nearest existing one. The layout comes
    // next because the bar's range depends on this row's height.
    currentRow = std::clamp(row, 0, int(rows.size()) - 1);
    layoutPages();
    QScrollBar* bar = verticalScrollBar();
    // Turning back opens a row at its end, so that scrolling up goes on from there.
    bar->setValue(atEnd ? bar->maximum() : 0);
    viewport()->update();
    updateCurrentPage();
}

void DocumentView::ensureVisible(int page, const QRectF& pageRect)
{
    if (page < 0 || page >= pageCount()) {
        return;
    }
    // The row has to be shown first: in paged layouts the scroll range belongs to the current row.
    if (!isContinuous() && rowOf(page, currentRow) != currentRow) {
        showRow(rowOf(page, currentRow), false);
    }
    const QRectF r = pageTransform(page).mapRect(pageRect);
    QScrollBar* vertical = verticalScrollBar();
    const double v = vertical->value();
    const double height = viewport()->height();
    // Scrolls only when the area comes within 20 pixels of the top or bottom edge, and then
    // centers it. In a viewport 600 high, a center at 1000 asks for the value 700.
    if (r.top() < v + 20 || r.bottom() > v + height - 20) {
        vertical->setValue(int(r.center().y() - height / 2));
    }
    QScrollBar* horizontal = horizontalScrollBar();
    const double width = viewport()->width();
    if (horizontal->maximum() > horizontal->minimum() &&
        (r.left() < horizontal->value() || r.right() > horizontal->value() + width)) {
        horizontal->setValue(int(r.center().x() - width / 2));
    }
    updateCurrentPage();
}

// Zooms around the middle of the viewport, or its top edge with keepTop. Leaves fit alone, so both
// fits and manual zooming can use it.
void DocumentView::applyZoom(double newZoom, bool keepTop)
{
    const double z = std::clamp(newZoom, minZoom, maxZoom);
    // An unchanged zoom causes no layout and no signal. Callers that need either must see to it
    // themselves.
    if (std::abs(z - zoom) < layoutZoomEpsilon) {
        return;
    }
    // The point of the content that stays in place, as fractions of the content.
    const double viewWidth = viewport()->width();
    const double viewHeight = viewport()->height();
    const double anchorY = keepTop ? 0 : viewHeight / 2;
    // Content narrower than the viewport counts as held at its middle, so it opens centered once
    // it outgrows the viewport.
    const double fx = contentSize.width() > viewWidth
                          ? (horizontalScrollBar()->value() + viewWidth / 2) / contentSize.width()
                          : 0.5;
    // Taken before the zoom changes. With content 2000 high, value 400 and a viewport of 600, the
    // middle is at 0.35; if the content grows to 4000, the new value is 1400 - 300 = 1100. Margins
    // and gaps do not scale, so the place is held only approximately.
    const double fy =
        contentSize.height() > 0 ? (verticalScrollBar()->value() + anchorY) / contentSize.height() : 0;
    zoom = z;
    layoutPages();
    horizontalScrollBar()->setValue(int(contentSize.width() * fx - viewport()->width() / 2.0));
    verticalScrollBar()->setValue(int(contentSize.height() * fy - anchorY));
    viewport()->update();
    updateCurrentPage();
    emit zoomChanged(zoom);
}

// Keeps the page point under the given position in place. It does not clear fit; wheelEvent does
// that first, as the next resize would otherwise fit the pages again.
void DocumentView::zoomAt(QPoint viewportPos, double newZoom)
{
    const double z = std::clamp(newZoom, minZoom, maxZoom);
    if (std::abs(z - zoom) < layoutZoomEpsilon) {
        return;
    }
    // The nearest page serves as reference, so zooming also works with the pointer over a gap or
    // margin.
    const int page = pageAt(QPointF(viewportPos) - contentOrigin(), true);
    if (page < 0) {
        zoom = z;
        layoutPages();
    } else {
        // Must be read with the old zoom and scroll values. After the new layout the same page
        // point is mapped again, and the difference to the pointer position becomes the scroll
        // value.
        const QPointF q = viewportToPage(page, viewportPos);
        zoom = z;
        layoutPages();
        const QPointF at = pageTransform(page).map(q);
        horizontalScrollBar()->setValue(int(at.x() - viewportPos.x()));
        verticalScrollBar()->setValue(int(at.y() - viewportPos.y()));
    }
    viewport()->update();
    updateCurrentPage();
    emit zoomChanged(zoom);
}

void DocumentView::setZoom(double newZoom)
{
    // Cleared first, otherwise the next resize would replace the chosen zoom by a fitted one.
    fit = none;
    applyZoom(newZoom, false);
}

void DocumentView::zoomIn()
{
    fit = none;
    applyZoom(zoom * zoomStep, false);
}

void DocumentView::zoomOut()
{
    fit = none;
    applyZoom(zoom / zoomStep, false);
}

void DocumentView::setFit(Fit newFit)
{
    fit = newFit;
    applyFit(false);
    // applyZoom is silent when the zoom stays the same, so this tells listeners of the new fit in
    // that case too. When the zoom does change, they hear the signal twice.
    emit zoomChanged(zoom);
}

// Gives the content box in points of the page as turned on screen, not yet scaled. No value means
// that the box is not held yet.
std::optional<QRectF> DocumentView::contentBoxInView(int page)
{
    const auto it = contentBoxes.constFind(page);
    if (it == contentBoxes.cend()) {
        return std::nullopt;
    }
    const QRectF box = *it;
    // An empty box stands for the whole page, which keeps the fit from dividing by a tiny width.
    if (box.isEmpty()) {
        return QRectF(QPointF(0, 0), rotatedPageSize(page));
    }
    const QSizeF size = pageSize(page);
    const double w = size.width();
    const double h = size.height();
    switch (rotation) {
    case 1:
        // On a 600 x 800 page the box at (50, 100), 200 wide and 300 high, moves to (400, 50) and
        // becomes 300 wide and 200 high.
        return QRectF(h - box.bottom(), box.left(), box.height(), box.width());
    case 2:
        return QRectF(w - box.right(), h - box.bottom(), box.width(), box.height());
    case 3:
        return QRectF(box.top(), w - box.right(), box.height(), box.width());
    default:
        return box;
    }
}

void DocumentView::applyFit(bool keepTop)
{
    applyFitFor(currentPage, keepTop);
}

void DocumentView::applyFitFor(int page, bool keepTop)
{
    // Settling the bars can resize the viewport, and resizeEvent calls applyFit again. That inner
    // call ends here.
    if (m_applyingFit) {
        return;
    }
    // A new zoom can show or hide a scroll bar, which resizes the viewport the
    // fit was computed for. The scroll area would do that later, and the fit
    // that this resize starts could hide or show the bar again, without end.
    // Instead the bars are settled at once after each pass, a resize caused
    // by the fit does not start another fit, and the fit is computed again
    // for each new viewport size; when the sizes come round again the smaller
    // one wins: there the pages fit with the bar shown or hidden.
    m_applyingFit = true;
    // The last entry is the viewport size that the latest fit was computed for. As no size enters
    // twice, the loop comes to an end.
    QList<QSize> used{viewport()->size()};
    applyFitOnce(page, keepTop);
    settleScrollBars();
    while (viewport()->size() != used.last()) {
        const QSize now = viewport()->size();
        if (used.contains(now)) {
            // Going 985, 1000, 985 wide, the last fit was for 1000 and is done again for 985.
            // Going 1000, 985, 1000, the fit for 985 is kept.
            if (now.width() < used.last().width() || now.height() < used.last().height()) {
                applyFitOnce(page, keepTop);
                settleScrollBars();
            }
            break;
        }
        used.append(now);
        applyFitOnce(page, keepTop);
        settleScrollBars();
    }
    m_applyingFit = false;
}

// The margins keep their values; setting them is only a way to make the scroll area lay itself out
// at once.
void DocumentView::settleScrollBars()
{
    // Lays out the bars and the viewport for the current ranges right away.
    setViewportMargins(viewportMargins());
}

// One pass for the viewport size of the moment. applyFitFor repeats it until that size holds
// still.
void DocumentView::applyFitOnce(int page, bool keepTop)
{
    if (rows.isEmpty() || fit == none) {
        return;
    }
    const double availW = std::max(viewport()->width() - 2 * PagePlacement::margin, layoutMinRoom);
    const double availH = std::max(viewport()->height() - 2 * PagePlacement::margin, layoutMinRoom);
    page = std::clamp(page, 0, pageCount() - 1);
    const Row& row = rows.at(rowOf(page, 0));
    double rowHeight = 0;
    for (int p = row.firstPage; p < row.firstPage + row.count; ++p) {
        rowHeight = std::max(rowHeight, rotatedPageSize(p).height());
    }

    // Two-up has no fit to the content box and goes on below, where it ends up with the width of
    // two columns.
    if (fit == fitVisible && !isTwoUp()) {
        const std::optional<QRectF> held = contentBoxInView(page);
        if (!held) {
            // A fit never waits on the engine: the box is asked for, and the
            // pages are fitted to it when it comes.
            m_reads->ask(
                engine, this, &contentBoxes, page,
                [docId = doc.docId, page](PdfEngine& e) { return e.contentBox(docId, page); },
                [this, keepTop] {
                    // The fit may have been changed before the box arrived. The page fitted now is
                    // the current one, which need not be the one asked about.
                    if (fit == fitVisible) {
                        applyFit(keepTop);
                    }
                });
            return;
        }
        const QRectF box = *held;
        // Room of 800 pixels for a box 400 points wide gives 2 pixels per point, which is zoom
        // 1.5.
        applyZoom(availW / std::max(box.width(), 1.0) * 72.0 / 96.0, keepTop);
        // Computed after applyZoom, because the scale and the page's place depend on the new zoom.
        // It puts the box's left edge one margin inside the viewport.
        horizontalScrollBar()->setValue(
            int(box.left() * pixelsPerPoint() + pageRect(page).left() - PagePlacement::margin));
        return;
    }

    // Fitting the width fits the widest page, so that no page runs out of
    // the viewport; fitting a whole page goes by the page shown.
    const double widest = std::max(widestRotatedPageWidth(), 1.0);
    const bool byWidest = fit == fitWidth || fit == automatic;
    // Pixels per point for the width. In two-up the room less the gap is shared by two columns of
    // the widest page, matching the content width in layoutPages.
    const double rw = isTwoUp()   ? (availW - PagePlacement::gap) / (2 * widest)
                      : byWidest ? availW / widest
                                 : availW / std::max(rotatedPageSize(page).width(), 1.0);
    const double rh = availH / std::max(rowHeight, 1.0);
    double ratio = rw;
    switch (fit) {
    case automatic:
        // At most 2 pixels per point, so zoom 1.5, however wide the window is.
        ratio = std::min(rw, 2.0);
        break;
    case fitHeight:
        ratio = rh;
        break;
    case fitPage:
        ratio = std::min(rw, rh);
        break;
    default:
        break;
    }
    applyZoom(ratio * 72.0 / 96.0, keepTop);
    if (fit == fitHeight || fit == fitPage) {
        // applyZoom holds a point of the content, not a page, so the fitted row is brought back
        // into view. keepTop therefore has no lasting effect in these two fits.
        goToPage(page);
        // A wider page elsewhere makes the content wider than the viewport:
        // the row fitted is the one shown, in the middle.
        if (horizontalScrollBar()->maximum() > 0) {
            const Row& shownRow = rows.at(rowOf(page, 0));
            QRectF shown;
            for (int p = shownRow.firstPage; p < shownRow.firstPage + shownRow.count; ++p) {
                shown |= pageRect(p);
            }
            horizontalScrollBar()->setValue(int(shown.center().x() - viewport()->width() / 2.0));
        }
    }
}

// The page is passed in because laying out can scroll, and scrolling can change currentPage on the
// way.
void DocumentView::relayoutAt(int page)
{
    rebuildRows();
    // Needed before layoutPages, which takes the height of a paged layout from the current row.
    currentRow = rowOf(page, 0);
    layoutPages();
    if (fit != none) {
        applyFitFor(page, false);
    }
    goToPage(page);
    viewport()->update();
    emit viewChanged();
}

void DocumentView::setLayout(Layout newLayout)
{
    if (newLayout == layout) {
        return;
    }
    const int page = currentPage;
    layout = newLayout;
    relayoutAt(page);
}

void DocumentView::setCoverPage(bool on)
{
    if (on == coverPage) {
        return;
    }
    const int page = currentPage;
    coverPage = on;
    relayoutAt(page);
}

void DocumentView::rotateView(int quarterTurns)
{
    const int page = currentPage;
    // The added 4 keeps the result within 0 to 3 for turns to the left: from 0, a turn of -1 gives
    // 3.
    rotation = ((rotation + quarterTurns) % 4 + 4) % 4;
    // Pictures of the old rotation no longer match the pages. The rows stay as they are, since
    // rotation does not affect which pages share one.
    m_scheduler->pageImages.clear();
    m_scheduler->invalidate();
    layoutPages();
    if (fit != none) {
        applyFitFor(page, false);
    }
    goToPage(page);
    viewport()->update();
    emit viewChanged();
}

void DocumentView::applyInitialView(Fit newFit, double newZoom, Layout newLayout)
{
    // Rows are rebuilt only for a different layout, so they must already match the document when
    // this is called.
    if (newLayout != layout) {
        layout = newLayout;
        rebuildRows();
    }
    fit = newFit;
    // With a fit, newZoom is ignored. Without one the zoom is set directly, and no zoomChanged is
    // sent.
    if (fit == none) {
        zoom = std::clamp(newZoom, minZoom, maxZoom);
    }
    layoutPages();
    if (fit != none) {
        applyFit(false);
    }
    goToPage(currentPage);
}

void DocumentView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (fit != none) {
        // The top edge is held, so resizing the window does not shift the line at the top away.
        // During a running fit this returns at once, and the steps below still run.
        applyFit(true);
    }
    // Also when the zoom stayed: the ranges follow the new viewport size.
    updateScrollBars();
    updateCurrentPage();
    scheduleRenderPass();
    placeNote();
}

void DocumentView::scrollContentsBy(int /*dx*/, int /*dy*/)
{
    // Everything is painted again rather than moved: pages are drawn from
    // their pictures, which is cheap, and overlays follow without seams.
    viewport()->update();
    updateCurrentPage();
    scheduleRenderPass();
}

void DocumentView::startPan(QPoint viewportPos)
{
    panning = true;
    panStart = viewportPos;
    // Taken together with the pointer position, before the pan scrolls anything.
    panStartScroll = {horizontalScrollBar()->value(), verticalScrollBar()->value()};
    viewport()->setCursor(Qt::ClosedHandCursor);
}
