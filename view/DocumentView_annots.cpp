// DocumentView: the annotations each page shows, the one under the pointer, the selected one, and snapping.

#include "DocumentView.h"

#include "ViewReads.h"
#include "PdfEngine.h"

#include <QLineF>
#include <QScrollBar>

#include <algorithm>

namespace {

// The Hidden bit of an annotation's flags.
constexpr int annotsHiddenFlag = 2;
// Points around an annotation's rectangle that still hit it.
constexpr double annotsHitMargin = 2.0;
// Screen pixels within which a measurement point snaps.
constexpr double annotsSnapPixels = 8.0;
// The smallest pixel scale the snap radius is worked out for.
constexpr double annotsMinSnapScale = 0.05;

// Replies are listed by the comments panel, not drawn on the page; replies
// that group an annotation with another are part of it and shown.
bool annotsShown(const AnnotInfo& annot)
{
    if (annot.flags & annotsHiddenFlag) {
        return false;
    }
    return annot.inReplyTo.isEmpty() || annot.replyType == QLatin1String("Group");
}

// What the page view shows of a page's annotations.
QList<AnnotInfo> annotsShownOf(QList<AnnotInfo> annots)
{
    annots.removeIf([](const AnnotInfo& annot) { return !annotsShown(annot); });
    return annots;
}

} // namespace

QList<AnnotInfo> DocumentView::annotsOn(int page)
{
    if (page < 0 || page >= pageCount()) {
        return {};
    }
    const QList<AnnotInfo>* shown =
        m_reads->list(engine, this, &annotCache, page, [docId = doc.docId, page](PdfEngine& e) {
            return annotsShownOf(e.annotationPlaces(docId, page));
        });
    return shown ? *shown : QList<AnnotInfo>();
}

QString DocumentView::annotAtPoint(QPoint viewportPos, int* page)
{
    const int hit = pageAt(QPointF(viewportPos) - contentOrigin(), false);
    if (hit < 0) {
        return {};
    }
    const QPointF q = viewportToPage(hit, viewportPos);
    const QList<AnnotInfo> annots = annotsOn(hit);
    // The last drawn is on top.
    for (auto it = annots.crbegin(); it != annots.crend(); ++it) {
        // An annotation without a rectangle is nowhere on the page.
        if (it->rect.isNull()) {
            continue;
        }
        const QRectF grown =
            it->rect.adjusted(-annotsHitMargin, -annotsHitMargin, annotsHitMargin, annotsHitMargin);
        if (grown.contains(q)) {
            if (page) {
                *page = hit;
            }
            return it->name;
        }
    }
    return {};
}

void DocumentView::selectAnnot(int page, QString name)
{
    selectedAnnotPage = name.isEmpty() ? -1 : page;
    selectedAnnotName = std::move(name);
    viewport()->update();
}

QString DocumentView::selectedAnnot(int* page) const
{
    if (page) {
        *page = selectedAnnotPage;
    }
    return selectedAnnotName;
}

QString DocumentView::selectedAnnot() const
{
    return selectedAnnotName;
}

void DocumentView::showAnnot(int page, QString name)
{
    if (page < 0 || page >= pageCount()) {
        return;
    }
    jumpToPage(page);
    const QList<AnnotInfo> annots = annotsOn(page);
    const auto found = std::find_if(annots.cbegin(), annots.cend(),
                                    [&name](const AnnotInfo& annot) { return annot.name == name; });
    if (found != annots.cend()) {
        const QRectF r = pageTransform(page).mapRect(found->rect);
        const double viewWidth = viewport()->width();
        verticalScrollBar()->setValue(int(r.center().y() - viewport()->height() / 2.0));
        if (contentSize.width() > viewWidth) {
            const QRectF shown = pageRect(page);
            const double x = shown.width() <= viewWidth ? shown.center().x() : r.center().x();
            horizontalScrollBar()->setValue(int(x - viewWidth / 2));
        }
    }
    selectAnnot(page, std::move(name));
    emit viewChanged();
}

void DocumentView::checkSelectedAnnot(const QList<int>& pages)
{
    if (selectedAnnotName.isEmpty() || !pages.contains(selectedAnnotPage)) {
        return;
    }
    const QList<AnnotInfo> annots = annotsOn(selectedAnnotPage);
    const bool alive = std::any_of(annots.cbegin(), annots.cend(),
                                   [this](const AnnotInfo& annot) { return annot.name == selectedAnnotName; });
    if (!alive) {
        selectedAnnotPage = -1;
        selectedAnnotName.clear();
        viewport()->update();
    }
}

QPointF DocumentView::snapped(int page, QPointF displayPoint)
{
    if (!measureSnap || page < 0) {
        return displayPoint;
    }
    const auto* points = m_reads->list(engine, this, &snapPointCache, page, [docId = doc.docId, page](PdfEngine& e) {
        return e.snapPoints(docId, page);
    });
    if (!points) {
        return displayPoint;
    }
    double radius = annotsSnapPixels / std::max(pixelsPerPoint(), annotsMinSnapScale);
    QPointF answer = displayPoint;
    for (const QPointF& point : *points) {
        const double distance = QLineF(displayPoint, point).length();
        // Only a strictly nearer point replaces: the first of equals stays.
        if (distance < radius) {
            answer = point;
            radius = distance;
        }
    }
    return answer;
}
