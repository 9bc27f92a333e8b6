// The folding of several engine results into one.
#include "EditResults.h"

// Starts from a success and folds the parts in list order. A failing part's pages, names and
// removals are added before its ok flag is tested, so they stay in the result.
EditResult EditResults::mergeEditResults(const QList<EditResult>& parts)
{
    EditResult merged;
    merged.ok = true;
    for (const EditResult& part : parts) {
        merged.info = part.info;
        merged.changedPages += part.changedPages;
        merged.names += part.names;
        merged.removed += part.removed;
        if (!part.ok) {
            merged.ok = false;
            merged.message = part.message;
            break;
        }
    }
    return merged;
}
