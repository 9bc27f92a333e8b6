#pragma once

#include "EditResult.h"
#include "labels/PageLabels.h"

#include <QList>

class PdfEngine;
struct OpenDocument;

// The engine's page-label ranges of each open document. They are read from
// the document on first need, kept and changed in the document's record, and
// written by the next save.
//
// Blocking calls for any thread but the engine's. PdfEngine derives from this
// class.
class LabelJobs
{
public:
    // Replaces the engine's label ranges. The PDFium document keeps its own
    // labels until the next save writes these: info() reports those, the
    // result's info the new ones.
    EditResult setPageLabels(int docId, const QList<LabelRange>& ranges);
    // The engine's label ranges as kept (not normalised); read from the document
    // on first need. Empty when there are none or the id is not open.
    QList<LabelRange> pageLabelRanges(int docId);

protected:
    LabelJobs() = default;
    ~LabelJobs() = default;
    LabelJobs(const LabelJobs&) = delete;
    LabelJobs& operator=(const LabelJobs&) = delete;

    // Engine thread. Reads the document's label ranges once: from its bytes
    // when it is held in memory, else from its file. A read failure leaves
    // what was read (it is logged by the reader).
    void loadLabelRanges(OpenDocument& doc);
    // Engine thread. Moves the ranges after count pages were inserted at at.
    void shiftLabelsForInsert(OpenDocument& doc, int at, int count);

private:
    PdfEngine& engine();
};
