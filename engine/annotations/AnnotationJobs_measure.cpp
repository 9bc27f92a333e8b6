// AnnotationJobs: writing measurements and reading a drawing's own scale.
#include "annotations/AnnotationJobs.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "pdfium/PdfiumHandle.h"

#include <memory>
#include <optional>

EditResult AnnotationJobs::addMeasurements(int docId, const QList<Measure::Spec>& specs)
{
    const QString label = QStringLiteral("add the measurement");
    // A record whose page does not load is left out: its view points cannot be
    // placed on the page, and written as they are they would show a wrong
    // measurement where none was drawn.
    const auto inPage = engine().call(
        [](PdfEngine& engine, int docId, const QList<Measure::Spec>& specs) {
            QList<Measure::Spec> converted;
            FPDF_DOCUMENT doc = engine.documentHandle(docId);
            for (const Measure::Spec& spec : doc ? specs : QList<Measure::Spec>()) {
                PdfiumPage loaded = loadPdfiumPage(doc, spec.page);
                if (!loaded) {
                    continue;
                }
                Measure::Spec copy = spec;
                for (QPointF& point : copy.points) {
                    point = PdfEngine::viewToPage(loaded.get(), point);
                }
                converted.append(copy);
            }
            return std::optional<QList<Measure::Spec>>(std::move(converted));
        },
        docId, specs);
    if (!inPage) {
        // The conversion did not run (the engine stopped, or it ran out of
        // memory; the engine call logged why).
        EditResult result;
        result.message = QStringLiteral("Couldn't %1.").arg(label);
        return result;
    }
    auto names = std::make_shared<QStringList>();
    EditResult result = engine().transformForm(
        docId, label,
        [specs = *inPage, names](const QByteArray& pdf, const QByteArray& password, QString* error) {
            names->clear();
            return Measure::writeAnnotations(pdf, password, specs, names.get(), error);
        });
    if (result.ok) {
        result.names = *names;
    }
    return result;
}

bool AnnotationJobs::drawingScale(int docId, int page, QPointF at, Measure::Scale* scale)
{
    const auto found = engine().callWithDocument(
        [](PdfEngine& engine, OpenDocument& doc, int page, QPointF at) {
            std::optional<Measure::Scale> none;
            QPointF inPage;
            if (PdfiumPage loaded = loadPdfiumPage(doc.doc, page)) {
                inPage = PdfEngine::viewToPage(loaded.get(), at);
            } else {
                return none;
            }
            // The viewports are read from the document as it is now, edits
            // made through PDFium included.
            const QByteArray bytes = engine.saveToMemory(doc, nullptr);
            Measure::Scale read;
            if (bytes.isEmpty() || !Measure::readScale(bytes, doc.password, page, inPage, &read)) {
                return none;
            }
            return std::optional<Measure::Scale>(read);
        },
        docId, page, at);
    if (found && scale) {
        *scale = *found;
    }
    return found.has_value();
}
