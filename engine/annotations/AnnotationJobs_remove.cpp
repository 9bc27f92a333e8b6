// AnnotationJobs: removing an annotation for undo, and the ink an eraser touches.
#include "annotations/AnnotationJobs.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "annotations/AnnotDictionaries.h"
#include "annotations/AnnotFormat.h"
#include "annotations/AnnotRead.h"
#include "annotations/Eraser.h"
#include "pdfium/PdfiumHandle.h"

#include <algorithm>

namespace {

const QString removeNotOnPage = QStringLiteral("That comment is not on the page any more.");
const QString removeRefused = QStringLiteral("PDFium could not remove the comment.");

// An ink annotation the pencil made: Ink without a subject or with "Pencil".
// Placeholders for lines and shapes are Ink too, but name their tool.
bool removeIsPencilInk(FPDF_ANNOTATION annot)
{
    if (FPDFAnnot_GetSubtype(annot) != FPDF_ANNOT_INK) {
        return false;
    }
    const QString subject = annotString(annot, "Subj");
    return subject.isEmpty() || subject == QLatin1String("Pencil");
}

bool removeInkIsTouched(FPDF_PAGE page, FPDF_ANNOTATION annot, const QPolygonF& eraser, double distance)
{
    const unsigned long paths = std::min(FPDFAnnot_GetInkListCount(annot), annotMaxInkPaths);
    for (unsigned long i = 0; i < paths; ++i) {
        if (Eraser::touches(annotInkPath(page, annot, i), eraser, distance)) {
            return true;
        }
    }
    return false;
}

} // namespace

EditResult AnnotationJobs::removeAnnotJob(OpenDocument& doc, int page, const QString& name)
{
    PdfEngine& owner = engine();
    EditResult result;
    PdfiumPage loaded = loadPdfiumPage(doc.doc, page);
    if (!loaded) {
        return owner.finishEdit(doc, result);
    }
    const int index = annotIndexByName(loaded.get(), name);
    if (index < 0) {
        result.message = removeNotOnPage;
        return owner.finishEdit(doc, result);
    }

    AnnotSpec spec;
    const QHash<QString, AnnotSpec> added = addedAnnots.value(doc.docId);
    const auto stored = added.constFind(name);
    if (stored != added.constEnd()) {
        spec = *stored;
    } else if (PdfiumAnnotation annot(FPDFPage_GetAnnot(loaded.get(), index)); annot) {
        spec = readAnnot(loaded.get(), annot.get(), page, true, annotDictionaries(doc).get());
        if (spec.name.isEmpty()) {
            spec.name = newAnnotName();
        }
    }
    spec.page = page;

    const bool removed = FPDFPage_RemoveAnnot(loaded.get(), index);
    loaded.reset();
    if (removed) {
        result.removed.append(spec);
        result.changedPages.append(page);
        result.ok = true;
    } else {
        result.message = removeRefused;
    }
    return owner.finishEdit(doc, result);
}

QList<QString> AnnotationJobs::inkTouchingJob(int docId, int page, const QPolygonF& eraser, double distance)
{
    QList<QString> names;
    if (eraser.isEmpty()) {
        return names;
    }
    PdfiumPage loaded = loadPdfiumPage(engine().documentHandle(docId), page);
    if (!loaded) {
        return names;
    }
    const int count = std::min(FPDFPage_GetAnnotCount(loaded.get()), annotMaxPerPage);
    for (int i = 0; i < count; ++i) {
        PdfiumAnnotation annot(FPDFPage_GetAnnot(loaded.get(), i));
        if (annot && removeIsPencilInk(annot.get()) &&
            removeInkIsTouched(loaded.get(), annot.get(), eraser, distance)) {
            names.append(annotNameAt(annot.get(), i));
        }
    }
    return names;
}
