#pragma once

#include "EditResult.h"
#include "layers/QpdfToolsLayers.h"
#include "program/JobWatch.h"

#include <QList>

class PdfEngine;
struct OpenDocument;

// The engine's layers (optional-content groups): reading the tree and showing
// or hiding layers by rewriting the document's default configuration.
//
// Blocking calls for any thread but the engine's. PdfEngine derives from this
// class.
class LayerJobs
{
public:
    // The layer tree in the order the document presents it; empty when the
    // document is not open, has no layers or they cannot be read (or watch
    // stopped the reading). Read from the document's bytes when it is held in
    // memory, else from the file PDFium reads, on the calling thread as
    // PdfEngine::attachments reads: a damaged file of gigabytes holds up
    // neither the engine nor the window that waits for it beside.
    QList<QpdfTools::Layer> layers(int docId, const JobWatch& watch = {});
    // Shows and hides layers by rewriting the document's default configuration
    // and reloading it, so rendering, printing and saving follow. visibility[i]
    // is for the layer with id i; layers past its end count as shown, except
    // locked ones, which keep their state. A call whose list would show or hide
    // a locked layer is refused as a whole. There is no undo token: callers
    // undo by setting the visibility read before the change.
    EditResult setLayersVisible(int docId, const QList<bool>& visibility);

protected:
    LayerJobs() = default;
    ~LayerJobs() = default;
    LayerJobs(const LayerJobs&) = delete;
    LayerJobs& operator=(const LayerJobs&) = delete;

private:
    PdfEngine& engine();
    EditResult setLayersVisibleJob(OpenDocument& doc, const QList<bool>& visibility);
};
