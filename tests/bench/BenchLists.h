#pragma once

#include "PdfEngine.h"

#include <QListView>
#include <QRect>
#include <QSet>

namespace BenchTools {

// Whether every item the list shows now has its picture: rendered holds the
// rows whose pictures arrived. Only the rows from the first one in view on
// are looked at, so a list of any length answers at once.
inline bool shownItemsArrived(const QListView& list, const QSet<int>& rendered)
{
    const QRect viewport = list.viewport()->rect();
    const QAbstractItemModel* model = list.model();
    const QModelIndex top = list.indexAt(QPoint(viewport.width() / 2, viewport.top()));
    int first = top.isValid() ? top.row() : 0;
    // A grid's row goes on to the left of the probe.
    while (first > 0 && list.visualRect(model->index(first - 1, 0)).bottom() >= viewport.top()) {
        --first;
    }
    for (int row = first; row < model->rowCount(); ++row) {
        const QRect item = list.visualRect(model->index(row, 0));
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
