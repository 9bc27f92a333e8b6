// The object editor's page work: listing, checking, moving and removing objects.
#include "content/PageObjects.h"

#include "content/TextModel.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <climits>

namespace {

// Objects smaller than this both ways can't be picked up on screen.
constexpr double objectsMinSide = 0.5;
// How far an object may lie off the page and still be listed.
constexpr double objectsPageMargin = 1.0;
// Objects listed at most: far more than anyone picks from, and a bound on
// the work a page made of nothing but objects can cause.
constexpr int objectsMaxListed = 200000;
// A filter name is a short PDF name; anything longer is not DCTDecode.
constexpr unsigned long objectsFilterBytes = 64;

// A result of 0 means the object isn't one the editor offers, such as text; it matches none of the
// three kinds, and list drops such objects before it asks for their bounds.
int objectsKind(FPDF_PAGEOBJECT object)
{
    switch (FPDFPageObj_GetType(object)) {
    case FPDF_PAGEOBJ_IMAGE:
        return PageObject::Picture;
    case FPDF_PAGEOBJ_PATH: {
        int fill = FPDF_FILLMODE_NONE;
        FPDF_BOOL stroke = 0;
        // Clipping paths and other paths that paint nothing are not drawings.
        if (FPDFPath_GetDrawMode(object, &fill, &stroke) && fill == FPDF_FILLMODE_NONE && !stroke) {
            return 0;
        }
        return PageObject::Drawing;
    }
    case FPDF_PAGEOBJ_FORM:
        return PageObject::FormGroup;
    default:
        return 0;
    }
}

// Each corner is mapped by itself, so a turned object keeps its tilt; mapping a rectangle would
// only give its upright box again. The fallback corners come from bounds, which is already in view
// points and so isn't mapped a second time.
QPolygonF objectsCorners(FPDF_PAGEOBJECT object, const QTransform& toView, const QRectF& bounds)
{
    FS_QUADPOINTSF quad{};
    if (FPDFPageObj_GetRotatedBounds(object, &quad)) {
        const std::array<QPointF, 4> points{QPointF(quad.x1, quad.y1), QPointF(quad.x2, quad.y2),
                                           QPointF(quad.x3, quad.y3), QPointF(quad.x4, quad.y4)};
        QPolygonF corners;
        for (const QPointF& point : points) {
            corners.append(toView.map(point));
        }
        return corners;
    }
    return QPolygonF({bounds.topLeft(), bounds.topRight(), bounds.bottomRight(), bounds.bottomLeft()});
}

} // namespace

QString PageObjects::staleSelectionMessage()
{
    return QStringLiteral("The objects changed on the page; select them again.");
}

QList<PageObject> PageObjects::list(FPDF_PAGE page, int pageIndex)
{
    QList<PageObject> objects;
    const QTransform toView = pageViewTransform(page);
    const QRectF pageRect(0, 0, FPDF_GetPageWidthF(page), FPDF_GetPageHeightF(page));
    const QRectF nearPage =
        pageRect.adjusted(-objectsPageMargin, -objectsPageMargin, objectsPageMargin, objectsPageMargin);
    // The cap is on positions looked at, not on entries found: with 200001 objects the last one is
    // never examined, even if few before it were listed. A negative count, PDFium's answer on
    // failure, makes the loop run zero times.
    const int count = std::min(FPDFPage_CountObjects(page), objectsMaxListed);
    for (int i = 0; i < count; ++i) {
        FPDF_PAGEOBJECT object = FPDFPage_GetObject(page, i);
        const int kind = object ? objectsKind(object) : 0;
        float left = 0;
        float bottom = 0;
        float right = 0;
        float top = 0;
        if (kind == 0 || !FPDFPageObj_GetBounds(object, &left, &bottom, &right, &top)) {
            continue;
        }
        // PDFium's box has y pointing up, so the mapping swaps top and bottom. On an unrotated
        // page 792 points high with its origin at 0,0, bottom 700 and top 750 become a view
        // rectangle from y 42 to 92.
        const QRectF bounds = toView.mapRect(QRectF(QPointF(left, bottom), QPointF(right, top)).normalized());
        if (bounds.width() < objectsMinSide && bounds.height() < objectsMinSide) {
            continue;
        }
        // A zero-width line has an empty rectangle, which QRectF never counts
        // as intersecting: compare the edges instead.
        if (bounds.right() < nearPage.left() || bounds.left() > nearPage.right() ||
            bounds.bottom() < nearPage.top() || bounds.top() > nearPage.bottom()) {
            continue;
        }
        PageObject entry;
        entry.page = pageIndex;
        // The position in the page's object list, not in the returned list: when object 0 is
        // skipped, the first entry can carry index 1. Edits look objects up by this number.
        entry.index = i;
        entry.kind = kind;
        entry.bounds = bounds;
        entry.corners = objectsCorners(object, toView, bounds);
        if (kind == PageObject::Picture) {
            unsigned int width = 0;
            unsigned int height = 0;
            // The range is tested before the casts to int. A picture that fails here is still
            // listed, with its pixelSize left invalid.
            if (FPDFImageObj_GetImagePixelSize(object, &width, &height) && width <= INT_MAX && height <= INT_MAX) {
                entry.pixelSize = QSize(int(width), int(height));
            }
            entry.jpeg = isJpegPicture(object);
        }
        objects.append(entry);
    }
    return objects;
}

// This has to hold before transformGroups runs, which reads one transform per group without
// checking. Repeated indexes pass here, because transformGroups deals with them.
bool PageObjects::groupsFit(const QList<QList<int>>& groups, int transformCount, int objectCount)
{
    if (groups.isEmpty() || groups.size() != transformCount) {
        return false;
    }
    return std::all_of(groups.cbegin(), groups.cend(), [objectCount](const QList<int>& group) {
        return !group.isEmpty() && std::all_of(group.cbegin(), group.cend(), [objectCount](int index) {
            return index >= 0 && index < objectCount;
        });
    });
}

// Read left to right: page to view, the move, view back to page. With a page 792 high and a move
// 10 down on screen, (50, 700) goes to (50, 92), (50, 102) and then (50, 690), so y falls by 10 in
// page space.
QTransform PageObjects::pageSpaceMatrix(const QTransform& pageToView, const QTransform& viewTransform)
{
    return pageToView * viewTransform * pageToView.inverted();
}

void PageObjects::transformObject(FPDF_PAGEOBJECT object, const QTransform& m)
{
    // Only the six affine entries are handed over, so a perspective part of m would be lost.
    FPDFPageObj_Transform(object, m.m11(), m.m12(), m.m21(), m.m22(), m.dx(), m.dy());
}

void PageObjects::transformGroups(FPDF_PAGE page, const QList<QList<int>>& groups,
                                  const QList<QTransform>& transforms)
{
    const QTransform toView = pageViewTransform(page);
    // One set serves all groups: with groups {3, 5} and {5, 7}, object 5 follows the first
    // transform only. Moving objects adds and removes none, so the indexes hold throughout the
    // loop.
    QSet<int> moved;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        const QTransform m = pageSpaceMatrix(toView, transforms.at(g));
        for (int index : groups.at(g)) {
            if (moved.contains(index)) {
                continue;
            }
            moved.insert(index);
            if (FPDF_PAGEOBJECT object = FPDFPage_GetObject(page, index)) {
                transformObject(object, m);
            }
        }
    }
}

QList<int> PageObjects::deletableIndexes(const QList<int>& objects, int objectCount)
{
    QList<int> sorted = objects;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // After sorting, the two ends vouch for everything between them. {4, 1, 4} gives {1, 4} on a
    // page of 5 objects, but nothing at all on a page of 4.
    if (sorted.isEmpty() || sorted.first() < 0 || sorted.last() >= objectCount) {
        return {};
    }
    return sorted;
}

bool PageObjects::removeObjects(FPDF_PAGE page, const QList<int>& indexes)
{
    // Every handle is taken before the first removal shifts the positions.
    QList<FPDF_PAGEOBJECT> objects;
    for (int index : indexes) {
        // Removing by position would go wrong: once object 1 is gone, position 2 holds what was
        // object 3. A repeated index would put the same handle in twice, and the second use would
        // come after its destruction, hence the need for deletableIndexes first.
        objects.append(FPDFPage_GetObject(page, index));
    }
    for (FPDF_PAGEOBJECT object : objects) {
        if (!object || !FPDFPage_RemoveObject(page, object)) {
            return false;
        }
        // Removal hands the object over to the caller, so it must be freed here, and only after
        // the page has let go of it.
        FPDFPageObj_Destroy(object);
    }
    return true;
}

bool isJpegPicture(FPDF_PAGEOBJECT picture)
{
    // With a second filter around it the stored data would not be a JPEG file as it stands, and
    // pictureBytes hands that data out unchanged as "jpg".
    if (FPDFImageObj_GetImageFilterCount(picture) != 1) {
        return false;
    }
    // Without a buffer the call only reports the size needed, which is 10 for DCTDecode: nine
    // letters and the zero.
    const unsigned long length = FPDFImageObj_GetImageFilter(picture, 0, nullptr, 0);
    if (length == 0 || length > objectsFilterBytes) {
        return false;
    }
    QByteArray name(qsizetype(length), '\0');
    FPDFImageObj_GetImageFilter(picture, 0, name.data(), length);
    // The length counts the terminating zero.
    return QByteArray(name.constData()) == "DCTDecode";
}
