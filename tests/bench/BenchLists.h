#pragma once

#include "PdfEngine.h"

#include <QListWidget>
#include <QRect>
#include <QSet>

namespace BenchTools {

// Whether every item the list shows now has its picture: rendered holds the
// rows whose pictures arrived.
inline bool shownItemsArrived(const QListWidget& list, const QSet<int>& rendered)
{
    const QRect viewport = list.viewport()->rect();
    for (int row = 0; row < list.count(); ++row) {
        const QRect item = list.visualItemRect(list.item(row));
        if (item.top() > viewport.bottom()) {
            break;
        }
        if (item.intersects(viewport) && !rendered.contains(row)) {
            return false;
        }
    }
    return true;
}

// Collects into rendered the pages whose pictures the engine delivers to
// owner.
inline void trackRendered(PdfEngine& engine, QObject* owner, QSet<int>& rendered)
{
    QObject::connect(&engine, &PdfEngine::rendered, owner,
                     [owner, &rendered](int, int page, double, int, quintptr to, qulonglong, QImage) {
                         if (to == quintptr(owner)) {
                             rendered.insert(page);
                         }
                     });
}

} // namespace BenchTools
