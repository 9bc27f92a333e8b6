// DocumentView: the links of each page, the selected link, and the jumps a link target makes.

#include "DocumentView.h"

#include "HandleGeometry.h"
#include "LinkEditor.h"
#include "ViewReads.h"
#include "PdfEngine.h"

#include <QScrollBar>

#include <algorithm>

namespace {

// A jump to a height puts that height this many pixels below the top.
constexpr int linksJumpMargin = 8;

} // namespace

QList<LinkInfo> DocumentView::linksOn(int page)
{
    if (page < 0 || page >= pageCount()) {
        return {};
    }
    // No list means that the links are not held yet. The caller then gets an empty list, the same
    // as for a page without links.
    const QList<LinkInfo>* links = m_reads->list(
        engine, this, &linkCache, page, [docId = doc.docId, page](PdfEngine& e) { return e.links(docId, page); });
    return links ? *links : QList<LinkInfo>();
}

std::optional<LinkInfo> DocumentView::selectedLinkInfo()
{
    if (selectedLinkPage < 0) {
        return std::nullopt;
    }
    const QList<LinkInfo> links = linksOn(selectedLinkPage);
    // Looked up by key rather than by index, so the selection does not depend on the link's place
    // in the list.
    const auto it = std::find_if(links.cbegin(), links.cend(),
                                 [this](const LinkInfo& link) { return link.key == selectedLinkKey; });
    if (it == links.cend()) {
        return std::nullopt;
    }
    return *it;
}

void DocumentView::selectLink(int page, int index)
{
    // Cleared before the search, so a negative page or an index that matches nothing deselects.
    selectedLinkPage = -1;
    selectedLinkKey.clear();
    for (const LinkInfo& link : page < 0 ? QList<LinkInfo>{} : linksOn(page)) {
        // A link without a key cannot be selected, as selectedLinkInfo would have nothing to find
        // it by.
        if (link.annotIndex == index && !link.key.isEmpty()) {
            selectedLinkPage = page;
            selectedLinkKey = link.key;
        }
    }
    viewport()->update();
}

std::pair<int, int> DocumentView::selectedLink()
{
    const std::optional<LinkInfo> link = selectedLinkInfo();
    return link ? std::pair{link->page, link->annotIndex} : std::pair{-1, -1};
}

void DocumentView::checkSelectedLink(const QList<int>& pages)
{
    // The lookup comes last, so links are asked for only when the selected link's page is among
    // those given. Its list should be held by then, since one not yet read looks the same as a
    // link that is gone.
    if (selectedLinkPage >= 0 && pages.contains(selectedLinkPage) && !selectedLinkInfo()) {
        selectedLinkPage = -1;
        selectedLinkKey.clear();
        viewport()->update();
    }
}

QPoint DocumentView::linkHandlePos(int page, int index, int handle)
{
    const QList<LinkInfo> links = linksOn(page);
    const auto it = std::find_if(links.cbegin(), links.cend(),
                                 [index](const LinkInfo& link) { return link.annotIndex == index; });
    if (it == links.cend()) {
        return {-1, -1};
    }
    const QTransform transform = pageTransform(page);
    // Any handle number outside the range, such as -1, means the middle of the link.
    const QPointF content = handle >= 0 && handle < HandleGeometry::count
                                ? HandleGeometry::positions(transform, it->rect).at(size_t(handle))
                                : transform.map(it->rect.center());
    return roundedPos(content + contentOrigin());
}

void DocumentView::jumpToView(int page, double top)
{
    jumpToPage(page);
    if (currentPage != page) {
        goToPage(page);
    }
    // A negative top asks for the page alone, without a height.
    if (top < 0 || page < 0 || page >= pageCount()) {
        return;
    }
    const QTransform transform = pageTransform(page);
    // Subtracting the mapped page corner leaves only the distance in pixels: at zoom 1.5 a top of
    // 100 gives 200. On a page turned by one or three quarters, heights run sideways and this is
    // 0.
    const double d = transform.map(QPointF(0, top)).y() - transform.map(QPointF(0, 0)).y();
    QScrollBar* bar = verticalScrollBar();
    // A height from a file may lie far off the page: kept within the bar's
    // range before it becomes a whole number.
    const double wanted = std::clamp(bar->value() + d - linksJumpMargin, double(bar->minimum()),
                                     double(bar->maximum()));
    bar->setValue(int(wanted));
    updateCurrentPage();
}

// The counterpart of jumpToView: the height on the current page, in points, at the viewport's top
// left corner. Its -1 for no answer is what jumpToView takes as no height.
double DocumentView::viewTop() const
{
    if (currentPage < 0 || currentPage >= pageCount()) {
        return -1;
    }
    bool invertible = false;
    const QTransform inverse = pageTransform(currentPage).inverted(&invertible);
    if (!invertible) {
        return -1;
    }
    const double y = inverse.map(QPointF(0, 0) - contentOrigin()).y();
    // With the viewport's corner in the margin or gap above an unrotated page, the height is
    // negative and becomes 0.
    return std::clamp(y, 0.0, pageSize(currentPage).height());
}
