#pragma once

#include "DocumentView.h"

#include <QSize>

#include <memory>

// Pages of a document the engine does not have open: the view lays them out
// and asks for them, and only searches ever answer (with nothing).
inline DocInfo viewTestPages(int count)
{
    DocInfo doc;
    doc.docId = 999;
    doc.pageSizes = QList<QSizeF>(count, QSizeF(612, 792));
    return doc;
}

// A shown view at one point a pixel (zoom 0.75) without scroll bars, so that
// page points and viewport pixels differ by whole pixels.
inline std::unique_ptr<DocumentView> viewAtPointScale(PdfEngine* engine, const DocInfo& doc,
                                                      QSize size = {700, 900})
{
    auto view = std::make_unique<DocumentView>(engine, doc);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->resize(size);
    view->setZoom(0.75);
    view->show();
    return view;
}
