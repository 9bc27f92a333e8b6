// The engine's page-label ranges of a document.
#include "labels/LabelJobs.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "labels/QpdfToolsLabels.h"
#include "qpdf/QpdfTools.h"
#include "qpdf/WatchedInputSource.h"

namespace {

// The file the document reads, through its open descriptor: its name may
// lead to another file by now, or to none. Null when it isn't read from a
// file that is open.
std::shared_ptr<WatchedInputSource> labelsFileOf(const OpenDocument& doc)
{
    return doc.reader && doc.reader->file.isOpen()
               ? WatchedInputSource::fromHandle(doc.reader->file.handle(), doc.path)
               : nullptr;
}

} // namespace

PdfEngine& LabelJobs::engine()
{
    return static_cast<PdfEngine&>(*this);
}

void LabelJobs::loadLabelRanges(OpenDocument& doc)
{
    if (doc.labelsLoaded) {
        return;
    }
    doc.labelsLoaded = true;
    doc.labelRanges.clear();
    // The reader logs its failures; whatever it read before one is kept.
    QString error;
    if (doc.heldInMemory) {
        if (!doc.bytes.isEmpty()) {
            QpdfTools::readPageLabelsFromBytes(doc.bytes, doc.password, &doc.labelRanges, &error);
        }
    } else if (const std::shared_ptr<WatchedInputSource> file = labelsFileOf(doc)) {
        QpdfTools::readPageLabelsFromSource(file, doc.path, doc.password, &doc.labelRanges, &error);
    } else if (!doc.path.isEmpty()) {
        QpdfTools::readPageLabels(doc.path, doc.password, &doc.labelRanges, &error);
    }
    doc.fileLabelRanges = doc.labelRanges;
}

void LabelJobs::shiftLabelsForInsert(OpenDocument& doc, int at, int count)
{
    loadLabelRanges(doc);
    if (!doc.labelRanges.isEmpty() && count > 0) {
        doc.labelRanges = PageLabels::afterInsertion(doc.labelRanges, at, count);
        doc.labelsChanged = true;
    }
}

EditResult LabelJobs::setPageLabels(int docId, const QList<LabelRange>& ranges)
{
    return engine().call(
        [](PdfEngine& engine, int docId, const QList<LabelRange>& ranges) {
            OpenDocument* doc = engine.findDocument(docId);
            if (!doc) {
                return EditResult{};
            }
            // Loaded first so that the file is never read later over the new list.
            engine.loadLabelRanges(*doc);
            doc->labelRanges = PageLabels::normalize(ranges, FPDF_GetPageCount(doc->doc));
            doc->labelsChanged = true;
            EditResult result;
            result.ok = true;
            return engine.finishEdit(*doc, result);
        },
        docId, ranges);
}

QList<LabelRange> LabelJobs::pageLabelRanges(int docId)
{
    return engine().call(
        [](PdfEngine& engine, int docId) {
            OpenDocument* doc = engine.findDocument(docId);
            if (!doc) {
                return QList<LabelRange>();
            }
            engine.loadLabelRanges(*doc);
            return doc->labelRanges;
        },
        docId);
}
