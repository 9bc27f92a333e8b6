// Listing layers and showing or hiding them.
#include "layers/LayerJobs.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "program/AppData.h"
#include "qpdf/QpdfTools.h"

namespace {

const QString engineLayersPrepareFailed =
    QStringLiteral("Couldn't prepare the document for showing or hiding layers.");
const QString engineLayersNone = QStringLiteral("This document has no layers.");
const QString engineLayersChangeFailed = QStringLiteral("Couldn't change the layers.");
const QString engineLayersLocked = QStringLiteral("This layer is locked by the document.");

} // namespace

PdfEngine& LayerJobs::engine()
{
    // The cast holds only because the object is a PdfEngine; the protected constructor keeps a
    // LayerJobs from being created on its own.
    return static_cast<PdfEngine&>(*this);
}

QList<QpdfTools::Layer> LayerJobs::layers(int docId, const JobWatch& watch)
{
    // Only this lookup goes through the engine; the reading below works from the returned source.
    const PdfEngine::QpdfSource source = engine().call(&PdfEngine::qpdfSourceJob, docId);
    QList<QpdfTools::Layer> tree;
    // Failures are logged by the reader; the panel shows what was read.
    const bool read = PdfEngine::readQpdfBeside(source, watch, QStringLiteral("layers of %1").arg(source.path),
                                                [&tree](QPDF& qpdf) { QpdfTools::readLayers(qpdf, &tree); });
    // A failed or stopped read gives an empty list, even if some nodes had already reached tree.
    return read ? tree : QList<QpdfTools::Layer>();
}

EditResult LayerJobs::setLayersVisible(int docId, const QList<bool>& visibility)
{
    return engine().call(
        [](PdfEngine& engine, int docId, const QList<bool>& visibility) {
            // The id is resolved inside the job, so the document pointer is obtained and used
            // within one engine call. An id that is not open gives a default result without a
            // message.
            OpenDocument* doc = engine.findDocument(docId);
            return doc ? engine.setLayersVisibleJob(*doc, visibility) : EditResult{};
        },
        docId, visibility);
}

// Saves the document to memory, has qpdf rewrite the layer state in those bytes, then installs
// them in place of the loaded document. Each outcome, failed or not, leaves through finishEdit.
EditResult LayerJobs::setLayersVisibleJob(OpenDocument& doc, const QList<bool>& visibility)
{
    PdfEngine& e = engine();
    EditResult result;
    // The page labels are left unread: the layer change keeps the catalog's
    // /PageLabels, so the bytes the document moves into read as its file.
    const QByteArray before = e.saveToMemory(doc, nullptr);
    if (before.isEmpty()) {
        result.message = engineLayersPrepareFailed;
        return e.finishEdit(doc, result);
    }
    QString error;
    bool locked = false;
    QByteArray after = QpdfTools::setLayerVisibility(before, doc.password, visibility, &error, &locked);
    if (after.isEmpty()) {
        // Empty bytes have three causes. locked must be tested first: a refusal also leaves error
        // empty and would otherwise be reported as a document without layers.
        result.message = locked ? engineLayersLocked : error.isEmpty() ? engineLayersNone : engineLayersChangeFailed;
        return e.finishEdit(doc, result);
    }
    unsigned long code = 0;
    if (!e.installBytes(doc, std::move(after), &code)) {
        AppData::appendLog(QStringLiteral("qpdf.log"),
                           QStringLiteral("layer change: the changed document didn't load (%1)").arg(code));
        result.message = engineLayersChangeFailed;
        return e.finishEdit(doc, result);
    }
    // Counted after the install, so from the reloaded document. Every page is listed because the
    // rewrite does not tell which pages use the switched layers.
    const int count = FPDF_GetPageCount(doc.doc);
    for (int i = 0; i < count; ++i) {
        result.changedPages.append(i);
    }
    result.ok = true;
    return e.finishEdit(doc, result);
}
