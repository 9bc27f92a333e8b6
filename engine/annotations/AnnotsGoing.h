#pragma once

#include "annotations/AnnotKeys.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>

struct OpenDocument;

// Where the annotations a rewrite of the document is about to take out stand
// in the table of annotation keys, read off the pages as they are now.
// Engine thread.
namespace AnnotsGoing {

// Pages' entries already read off the document as it is now, by page index:
// such a page is not loaded again.
using Prints = QHash<int, QList<AnnotKeys::Print>>;

// Of the (page, index) places about to be taken out, those whose annotation
// is of subtype (below 0: every annotation entry), by page, each index once
// and the last first, as the key table sees the pages now (each page's
// entries are handed to the table first). A page in known is taken as its
// entries there; any other is loaded for them.
QMap<int, QList<int>> places(OpenDocument& doc, const QList<QPair<int, int>>& taken, int subtype,
                             const Prints& known = {});

} // namespace AnnotsGoing
