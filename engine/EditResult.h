#pragma once

#include "DocInfo.h"
#include "annotations/AnnotSpec.h"

#include <QList>
#include <QString>

// What every change to a document returns, known to callers as
// PdfEngine::EditResult. It stands outside the engine class so that the area
// classes the engine is built from can declare edits before the engine itself
// is complete. A plain value, built in an engine job and handed to the caller
// by value. Callers use info only when ok.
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
