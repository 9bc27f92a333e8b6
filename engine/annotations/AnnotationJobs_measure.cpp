// AnnotationJobs: writing measurements and reading a drawing's own scale.
#include "annotations/AnnotationJobs.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "pdfium/PdfiumHandle.h"
#include "syntax/PdfNumber.h"

#include <memory>
#include <optional>

namespace {

// The records in page space, or why they are not: a page that did not load,
// else (ran false) the call did not run.
struct MeasurePlaced
{
    bool ran = false;
    std::optional<int> missingPage;
    QList<Measure::Spec> specs;
    QString message; // the engine's answer when busy
};

// The measurement's points as written: view points taken to the page, with
// the three decimals the annotation keeps, so that the value computed from
// them is the value of the numbers in the file.
QPolygonF measureWrittenPoints(FPDF_PAGE page, const QPolygonF& points)
{
    QPolygonF written;
    written.reserve(points.size());
    for (const QPointF& point : points) {
        const QPointF inPage = PdfEngine::viewToPage(page, point);
        written.append(
            QPointF(PdfNumber::text(inPage.x(), 3).toDouble(), PdfNumber::text(inPage.y(), 3).toDouble()));
    }
    return written;
}

} // namespace

EditResult AnnotationJobs::addMeasurements(int docId, const QList<Measure::Spec>& specs)
{
    const QString label = QStringLiteral("add the measurement");
    // A record whose page does not load fails the batch: its view points
    // cannot be placed on the page, and a batch short of it would look done.
    const MeasurePlaced placed = engine().call(
        [](PdfEngine& engine, int docId, const QList<Measure::Spec>& specs) {
            MeasurePlaced out;
            FPDF_DOCUMENT doc = engine.documentHandle(docId);
            out.ran = doc != nullptr;
            for (const Measure::Spec& spec : doc ? specs : QList<Measure::Spec>()) {
                PdfiumPage loaded = loadPdfiumPage(doc, spec.page);
                if (!loaded) {
                    out.missingPage = spec.page;
                    out.specs.clear();
                    return out;
                }
                Measure::Spec copy = spec;
                copy.points = measureWrittenPoints(loaded.get(), spec.points);
                out.specs.append(copy);
            }
            return out;
        },
        docId, specs);
    if (!placed.ran || placed.missingPage) {
        // A page that did not load, else the conversion did not run (the
        // engine is busy or stopped, or ran out of memory; the call logged why).
        EditResult result;
        result.message = placed.missingPage
                             ? QStringLiteral("Page %1 isn't in this document.").arg(qint64(*placed.missingPage) + 1)
                         : !placed.message.isEmpty() ? placed.message
                                                     : QStringLiteral("Couldn't %1.").arg(label);
        return result;
    }
    auto names = std::make_shared<QStringList>();
    EditResult result = engine().transformForm(
        docId, label,
        [specs = placed.specs, names](const QByteArray& pdf, const QByteArray& password, QString* error) {
            names->clear();
            return Measure::writeAnnotations(pdf, password, specs, names.get(), error);
        });
    if (result.ok) {
        result.names = *names;
    }
    return result;
}

QPolygonF AnnotationJobs::measurementPoints(int docId, int page, const QPolygonF& points)
{
    return engine().call(
        [](PdfEngine& engine, int docId, int page, const QPolygonF& points) {
            FPDF_DOCUMENT doc = engine.documentHandle(docId);
            PdfiumPage loaded = doc ? loadPdfiumPage(doc, page) : PdfiumPage();
            return loaded ? measureWrittenPoints(loaded.get(), points) : QPolygonF();
        },
        docId, page, points);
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
