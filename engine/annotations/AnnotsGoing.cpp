// AnnotsGoing: the places a rewrite takes out, in the table of annotation keys.
#include "annotations/AnnotsGoing.h"

#include "OpenDocument.h"
#include "annotations/AnnotRead.h"
#include "pdfium/PdfiumHandle.h"

#include <algorithm>
#include <functional>

namespace AnnotsGoing {

// Groups the places by page, hands each page's entries to the key table, and then drops the
// indexes that match no wanted entry. A page that is neither in known nor loadable has no entries,
// so all its indexes drop out, but the page stays in the map with an empty list.
QMap<int, QList<int>> places(OpenDocument& doc, const QList<QPair<int, int>>& taken, int subtype,
                             const Prints& known)
{
    QMap<int, QList<int>> going;
    for (const auto& [page, index] : taken) {
        going[page].append(index);
    }
    for (auto it = going.begin(); it != going.end(); ++it) {
        QList<AnnotKeys::Print> prints;
        const auto read = known.constFind(it.key());
        if (read != known.cend()) {
            prints = read.value();
            doc.annotKeys.page(it.key(), prints);
        } else if (PdfiumPage loaded = loadPdfiumPage(doc.doc, it.key())) {
            prints = AnnotRead::annotPrints(loaded.get());
            doc.annotKeys.page(it.key(), prints);
        }
        QList<int>& indexes = it.value();
        // The range check comes first, since prints.at() must not be reached with an index outside
        // the list.
        indexes.erase(std::remove_if(indexes.begin(), indexes.end(),
                                     [&prints, subtype](int index) {
                                         return index < 0 || index >= prints.size() ||
                                                (subtype >= 0 ? prints.at(index).subtype != subtype
                                                              : prints.at(index).subtype < 0);
                                     }),
                      indexes.end());
        // Descending order lets a caller remove entries without shifting those still to go.
        // Sorting also puts duplicates side by side for std::unique: 1, 4, 4, 2 becomes 4, 2, 1.
        std::sort(indexes.begin(), indexes.end(), std::greater<>());
        indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    }
    return going;
}

} // namespace AnnotsGoing
