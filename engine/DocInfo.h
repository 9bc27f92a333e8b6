#pragma once

#include "links/OutlineItem.h"

#include <QList>
#include <QSizeF>
#include <QString>

// What the engine reports about an open document: a plain value, copied freely
// across threads. The default (docId 0) stands for "no document".
struct DocInfo
{
    int docId = 0;                 // 0 when opening failed
    QString path;                  // the path the caller gave
    QString error;                 // empty, "password", "certificate", "idpassword:" + a digital ID's
                                   // reference, or one plain sentence
    QList<QSizeF> pageSizes;       // points, in page order
    // Set by open for a long document: only the first pages' sizes are read,
    // the others take the first page's size until PdfEngine::pageSizesRead
    // brings theirs (requestPageSizes). Every later DocInfo has them all.
    bool pageSizesPending = false;
    QList<OutlineItem> outline;    // top level first
    QList<QString> pageLabels;     // one per page, or empty when no page has a label
};
