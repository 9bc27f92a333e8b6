#pragma once

#include "DocInfo.h"
#include "annotations/AnnotSpec.h"

#include <QList>
#include <QString>

// What every change to a document returns (PdfEngine::EditResult). A plain
// value, built in an engine job and handed to the caller by value. Callers use
// info only when ok. It stands outside PdfEngine so that the engine's area
// classes, which PdfEngine derives from, can name it.
struct EditResult
{
    bool ok = false;
    QString message;           // when !ok: one sentence, or empty when the id was not open
    DocInfo info;              // the document after the edit (path and error stay empty)
    int undoToken = 0;         // deletion token or snapshot id; 0 when none
    int added = 0;             // pages or objects added (or the new object's index)
    QList<QString> names;      // annotations made or touched
    QList<AnnotSpec> removed;  // annotations removed, kept whole for undo
    QList<int> changedPages;   // 0-based pages whose content changed
};
