// AnnotationJobs: moving annotations inside the document, and the snap points of a page's drawing.
#include "annotations/AnnotationJobs.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "annotations/AnnotRead.h"
#include "annotations/QpdfToolsAnnots.h"
#include "pdfium/PdfiumHandle.h"

namespace {

// Snap points stop here: a page of dense drawing still answers at once, and
// the page view keeps the list for each page.
constexpr int moveMaxSnapPoints = 20000;
// Form objects nested deeper than this give no points.
constexpr int moveMaxFormDepth = 8;

} // namespace

EditResult AnnotationJobs::moveAnnotInPlace(int docId, int page, const QString& name, QRectF from, QRectF to)
{
    // Null rectangles when the page does not load: the move then finds no page
    // to change and says there was nothing to do.
    const QPair<QRectF, QRectF> inPage = engine().call(
        [](PdfEngine& engine, int docId, int page, QRectF from, QRectF to) {
            PdfiumPage loaded = loadPdfiumPage(engine.documentHandle(docId), page);
            if (!loaded) {
                return QPair<QRectF, QRectF>();
            }
            return qMakePair(PdfEngine::pageRectOf(loaded.get(), from), PdfEngine::pageRectOf(loaded.get(), to));
        },
        docId, page, from, to);
    const EditResult result = engine().transformForm(
        docId, QStringLiteral("move the comment"),
        [page, name, inPage](const QByteArray& pdf, const QByteArray& password, QString* error) {
            return QpdfTools::moveAnnotation(pdf, password, page, name, inPage.first, inPage.second, error);
        });
    if (result.ok) {
        engine().callWithDocument(
            [](PdfEngine& engine, OpenDocument& doc, int page, const QString& name) {
                engine.forgetAddedSpec(doc, page, name);
                return true;
            },
            docId, page, name);
    }
    return result;
}

void AnnotationJobs::forgetAddedSpec(OpenDocument& doc, int page, const QString& name)
{
    const auto specs = addedAnnots.find(doc.docId);
    if (specs == addedAnnots.end()) {
        return;
    }
    QString key = name;
    if (name.startsWith(QLatin1Char('#'))) {
        PdfiumPage loaded = loadPdfiumPage(doc.doc, page);
        const int index = loaded ? annotIndexByName(loaded.get(), name) : -1;
        PdfiumAnnotation annot(index >= 0 ? FPDFPage_GetAnnot(loaded.get(), index) : nullptr);
        if (annot) {
            key = annotString(annot.get(), "NM");
        }
    }
    specs->remove(key);
}

QList<QPointF> AnnotationJobs::snapPoints(int docId, int page)
{
    return engine().call(
        [](PdfEngine& engine, int docId, int page) {
            QList<QPointF> points;
            PdfiumPage loaded = loadPdfiumPage(engine.documentHandle(docId), page);
            if (!loaded) {
                return points;
            }
            const int count = FPDFPage_CountObjects(loaded.get());
            for (int i = 0; i < count && points.size() <= moveMaxSnapPoints; ++i) {
                collectSnapPoints(FPDFPage_GetObject(loaded.get(), i), QTransform(), points, 0);
            }
            for (QPointF& point : points) {
                point = PdfEngine::pageToView(loaded.get(), point.x(), point.y());
            }
            return points;
        },
        docId, page);
}

void AnnotationJobs::collectSnapPoints(FPDF_PAGEOBJECT object, const QTransform& transform,
                                       QList<QPointF>& points, int depth)
{
    if (!object || depth > moveMaxFormDepth || points.size() > moveMaxSnapPoints) {
        return;
    }
    const int type = FPDFPageObj_GetType(object);
    if (type != FPDF_PAGEOBJ_FORM && type != FPDF_PAGEOBJ_PATH) {
        return;
    }
    // The object's own matrix goes first, then its parent's.
    FS_MATRIX m{};
    const QTransform own =
        FPDFPageObj_GetMatrix(object, &m) ? QTransform(m.a, m.b, m.c, m.d, m.e, m.f) : QTransform();
    const QTransform toPage = own * transform;
    if (type == FPDF_PAGEOBJ_FORM) {
        const int count = FPDFFormObj_CountObjects(object);
        for (int i = 0; i < count; ++i) {
            collectSnapPoints(FPDFFormObj_GetObject(object, static_cast<unsigned long>(i)), toPage, points,
                              depth + 1);
        }
        return;
    }
    const int segments = FPDFPath_CountSegments(object);
    for (int i = 0; i < segments && points.size() < moveMaxSnapPoints; ++i) {
        FPDF_PATHSEGMENT segment = FPDFPath_GetPathSegment(object, i);
        float x = 0;
        float y = 0;
        // Curve points are not where the drawing's lines end.
        if (segment && FPDFPathSegment_GetPoint(segment, &x, &y) &&
            FPDFPathSegment_GetType(segment) != FPDF_SEGMENT_BEZIERTO) {
            points.append(toPage.map(QPointF(x, y)));
        }
    }
}
