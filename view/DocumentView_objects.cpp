// DocumentView: the selectable objects of each page and the object selection.

#include "DocumentView.h"

#include "ObjectEditor.h"
#include "ViewReads.h"
#include "PdfEngine.h"

#include <algorithm>
#include <cmath>

namespace {

// Builds, for each page, one list of things the user can select: the page's objects plus one group
// per paragraph, sorted from bottom to top. The list is cached by page, and the selection holds
// only a page number and pairs of kind and first object index, so the selected items are looked up
// again in the list on each request. After a page changes, those pairs can point at other objects,
// and checkSelectedObjects matches them to the new list by bounds. Selection changes made here go
// through setObjectSelection, which also resets the object editor and tells listeners.
constexpr int objectsTextBlockKind = 4;

// An item without parts gives -1 and so sorts below the rest.
int objectsLargestPart(const DocumentView::ObjectItem& item)
{
    return item.parts.isEmpty() ? -1 : *std::max_element(item.parts.cbegin(), item.parts.cend());
}

// The page's selectable items: its objects and a group for each paragraph
// (the objects it is made of), ordered by each one's topmost object.
QList<DocumentView::ObjectItem> objectsItems(const QList<PageObject>& objects, const QList<TextBlock>& blocks)
{
    QList<DocumentView::ObjectItem> items;
    for (const PageObject& object : objects) {
        items.append(DocumentView::ObjectItem{object.kind, {object.index}, object.bounds, object.corners,
                                              object.pixelSize, object.jpeg});
    }
    for (const TextBlock& block : blocks) {
        const QRectF& b = block.bounds;
        items.append(DocumentView::ObjectItem{objectsTextBlockKind, block.objects, b,
                                              QPolygonF({b.topLeft(), b.topRight(), b.bottomRight(), b.bottomLeft()}),
                                              QSize(), false});
    }
    // Stability settles ties: a paragraph of objects 3 and 5 has the same key as object 5, and
    // stays after it because the paragraphs were appended last.
    std::stable_sort(items.begin(), items.end(),
                     [](const DocumentView::ObjectItem& a, const DocumentView::ObjectItem& b) {
                         return objectsLargestPart(a) < objectsLargestPart(b);
                     });
    return items;
}

} // namespace

const QList<DocumentView::ObjectItem>& DocumentView::objectsOn(int page)
{
    static const QList<ObjectItem> noItems;
    if (page < 0 || page >= pageCount()) {
        return noItems;
    }
    if (const auto cached = objectCache.constFind(page); cached != objectCache.cend()) {
        return *cached;
    }
    // Here the caller must not wait: the read is only asked for, and the empty list returned
    // meanwhile looks the same as a page without objects.
    if (ViewReads::heldOnly()) {
        m_reads->ask(engine, this, &objectCache, page, [docId = doc.docId, page](PdfEngine& e) {
            return objectsItems(e.pageObjects(docId, page), e.textBlocks(docId, page));
        });
        return noItems;
    }
    // With the page's paragraphs as the view holds them.
    const QList<TextBlock> blocks = blocksOn(page);
    const QList<ObjectItem>* items =
        m_reads->list(engine, this, &objectCache, page, [docId = doc.docId, page, blocks](PdfEngine& e) {
            return objectsItems(e.pageObjects(docId, page), blocks);
        });
    return items ? *items : noItems;
}

bool DocumentView::isObjectSelected(int page, const ObjectItem& item) const
{
    // The kind is part of the key because a paragraph shares its first index with one of its own
    // objects.
    return page == objectSelectionPage && objectSelection.contains(std::make_pair(item.kind, item.parts.value(0, -1)));
}

QList<DocumentView::ObjectItem> DocumentView::selectedObjects()
{
    QList<ObjectItem> selected;
    if (objectSelectionPage < 0) {
        return selected;
    }
    for (const ObjectItem& item : objectsOn(objectSelectionPage)) {
        if (isObjectSelected(objectSelectionPage, item)) {
            selected.append(item);
        }
    }
    return selected;
}

QList<int> DocumentView::selectedObjectParts()
{
    // An index can repeat: with object 5 and the paragraph of 3 and 5 both selected, the result is
    // 5, 3, 5.
    QList<int> parts;
    for (const ObjectItem& item : selectedObjects()) {
        parts.append(item.parts);
    }
    return parts;
}

QRectF DocumentView::objectSelectionBounds()
{
    QRectF bounds;
    for (const ObjectItem& item : selectedObjects()) {
        bounds = bounds.isNull() ? item.bounds : bounds.united(item.bounds);
    }
    return bounds;
}

void DocumentView::setObjectSelection(int page, QList<std::pair<int, int>> selection)
{
    // An empty selection also drops the page, so a page of -1 is enough to tell that nothing is
    // selected.
    objectSelectionPage = selection.isEmpty() ? -1 : page;
    objectSelection = std::move(selection);
    m_objectEditor->reset();
    viewport()->update();
    emit objectSelectionChanged();
}

void DocumentView::checkSelectedObjects(const QList<int>& pages, const QList<ObjectItem>& before)
{
    if (objectSelectionPage < 0 || !pages.contains(objectSelectionPage)) {
        return;
    }
    const QList<ObjectItem>& after = objectsOn(objectSelectionPage);
    const auto sameItem = [](const ObjectItem& a, const ObjectItem& b) {
        return a.kind == b.kind && a.parts.value(0, -1) == b.parts.value(0, -1);
    };
    // The same kinds and first indexes in the same order mean the stored pairs still fit, even if
    // bounds moved. An empty old list can't show this; the search below then finds nothing and the
    // selection is cleared.
    if (!before.isEmpty() && std::equal(before.cbegin(), before.cend(), after.cbegin(), after.cend(), sameItem)) {
        return;
    }
    const auto sameBounds = [](const QRectF& a, const QRectF& b) {
        constexpr double near = 0.01;
        return std::abs(a.left() - b.left()) < near && std::abs(a.top() - b.top()) < near &&
               std::abs(a.right() - b.right()) < near && std::abs(a.bottom() - b.bottom()) < near;
    };
    QList<std::pair<int, int>> found;
    for (const auto& [kind, first] : std::as_const(objectSelection)) {
        const auto was = std::find_if(before.cbegin(), before.cend(), [kind, first](const ObjectItem& item) {
            return item.kind == kind && item.parts.value(0, -1) == first;
        });
        if (was == before.cend()) {
            continue;
        }
        // Of several alike, the one nearest its old place.
        int best = -1;
        for (const ObjectItem& item : after) {
            const int part = item.parts.value(0, -1);
            // If object 5 was selected and equal bounds now belong to 4 and 7, 4 wins with
            // distance 1 against 2. An index already taken is passed over, so two selected
            // lookalikes don't merge into one.
            if (item.kind == kind && sameBounds(item.bounds, was->bounds) && !found.contains({kind, part}) &&
                (best < 0 || std::abs(part - first) < std::abs(best - first))) {
                best = part;
            }
        }
        if (best >= 0) {
            found.append({kind, best});
        }
    }
    // Found pairs follow the selection's order, so the lists are equal only if each pair kept its
    // index; then the editor isn't reset and no signal goes out.
    if (found != objectSelection) {
        setObjectSelection(objectSelectionPage, found);
    }
}

QPoint DocumentView::objectHandlePos(int handle)
{
    if (objectSelectionPage < 0 || objectSelection.isEmpty()) {
        return {-1, -1};
    }
    // Scrolling comes first, since it can move the handle within the viewport.
    ensureVisible(objectSelectionPage, objectSelectionBounds());
    return roundedPos(m_objectEditor->handlePos(handle));
}

QString DocumentView::objectDragState() const
{
    const QTransform& xf = m_objectEditor->liveTransform();
    const auto n = [](double v, int decimals) { return QString::number(v, 'f', decimals); };
    // A pure move by 10 and 5 ends in xf=1.00,0.00,0.00,1.00,10.0,5.0.
    return QStringLiteral("drag=%1 handle=%2 xf=%3,%4,%5,%6,%7,%8")
        .arg(int(m_objectEditor->mode()))
        .arg(m_objectEditor->handle())
        .arg(n(xf.m11(), 2), n(xf.m12(), 2), n(xf.m21(), 2), n(xf.m22(), 2), n(xf.dx(), 1), n(xf.dy(), 1));
}
