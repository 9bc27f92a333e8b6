// Crop settings turned into crop rectangles, and the scripted crop answer.
#include "CropPlan.h"

#include <QStringList>

namespace CropPlan {

namespace {

// What is drawn on a page, with room to spare, kept on the page.
constexpr double cropWhitePadding = 2.0;

} // namespace

// Each page ends up in boxes, tooSmall or blank, depending on the mode. One page that fails does
// not stop the loop, so the caller gets the full list of page numbers to report.
Plan build(const QList<int>& pages, const QList<QSizeF>& pageSizes, const CropDialog::Options& options,
           const std::function<QRectF(int)>& contentBounds)
{
    Plan plan;
    for (int page : pages) {
        // A page outside pageSizes gets -1 by -1, so margins of zero or more put it in tooSmall.
        const QSizeF size = pageSizes.value(page, QSizeF());
        if (options.reset) {
            plan.boxes.insert(page, QRectF());
            continue;
        }
        if (options.white) {
            // Without a contentBounds function every page counts as blank.
            const QRectF drawn = contentBounds ? contentBounds(page) : QRectF();
            // Marks wholly off the page are nothing drawn: an empty box would
            // show the whole page instead.
            const QRectF onPage =
                drawn.isEmpty() ? QRectF()
                                : drawn.adjusted(-cropWhitePadding, -cropWhitePadding, cropWhitePadding, cropWhitePadding)
                                      .intersected(QRectF(QPointF(0, 0), size));
            // Ink from (1, 50) to (101, 70) is padded to (-1, 48) and (103, 72), then clipped at
            // the page edge to start at (0, 48).
            if (onPage.isEmpty()) {
                plan.blank.append(page + 1);
            } else {
                plan.boxes.insert(page, onPage);
            }
            continue;
        }
        const QRectF kept(options.left, options.top, size.width() - options.left - options.right,
                          size.height() - options.top - options.bottom);
        if (kept.width() < CropDialog::smallestSide || kept.height() < CropDialog::smallestSide) {
            plan.tooSmall.append(page + 1);
            continue;
        }
        plan.boxes.insert(page, kept);
    }
    return plan;
}

// Margins are the gaps between drawn and the page edges: on a 612 × 792 page, a box from (100,
// 200) to (400, 600) gives left 100, top 200, right 212 and bottom 192.
CropDialog::Options startOptions(int page, const QSizeF& pageSize, const QRectF& drawn)
{
    CropDialog::Options options;
    options.pages = QString::number(page + 1);
    if (!drawn.isNull()) {
        options.left = drawn.left();
        options.top = drawn.top();
        options.right = pageSize.width() - drawn.right();
        options.bottom = pageSize.height() - drawn.bottom();
    }
    return options;
}

// Empty parts are kept so that fields hold their positions: "||" has three fields and means every
// page, parity 0 and the margins start already had. Text that is no number reads as 0.
bool readAnswer(const QString& answer, CropDialog::Options* start)
{
    const QStringList fields = answer.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    if (fields.size() < 3) {
        return false;
    }
    start->pages = fields.at(0);
    start->parity = fields.at(1).toInt();
    const QStringList margins = fields.at(2).split(QLatin1Char(','));
    if (margins.size() == 4) {
        start->left = margins.at(0).toDouble();
        start->top = margins.at(1).toDouble();
        start->right = margins.at(2).toDouble();
        start->bottom = margins.at(3).toDouble();
    }
    // Both flags are overwritten, so an answer without these words switches off a mode that start
    // had on.
    start->white = fields.contains(QLatin1String("white"));
    start->reset = fields.contains(QLatin1String("reset"));
    return true;
}

} // namespace CropPlan
