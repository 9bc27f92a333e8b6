// AnnotationJobs: moving annotations inside the document, and the snap points of a page's drawing.
#include "annotations/AnnotationJobs.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "annotations/AnnotAppearance.h"
#include "annotations/AnnotFormat.h"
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

EditResult AnnotationJobs::moveAnnotInPlace(int docId, int page, const QString& key, QRectF from, QRectF to)
{
    AnnotChange change;
    change.from = from;
    change.to = to;
    return changeAnnotInPlace(docId, page, key, change);
}

EditResult AnnotationJobs::changeAnnotInPlace(int docId, int page, const QString& key, const AnnotChange& change)
{
    // What the change is in page space, and where the annotation stands; the
    // entry stays where it is in the change, so its index holds for the
    // transform that follows. Nothing found leaves the index at -1, which the
    // transform refuses ("not found"), or the page at none ("nothing to do").
    using Prepared = std::pair<QpdfTools::AnnotEdit, int>; // the change, and its page (-1: none)
    const Prepared prepared = engine().call(
        [](PdfEngine& engine, int docId, int page, const QString& key, const AnnotChange& change) {
            Prepared out{{}, -1};
            OpenDocument* doc = engine.findDocument(docId);
            PdfiumPage loaded = loadPdfiumPage(doc ? doc->doc : nullptr, page);
            if (!loaded) {
                return out;
            }
            out.second = page;
            const AnnotKeys::Page keys = pageKeys(*doc, loaded.get(), page);
            QpdfTools::AnnotEdit& edit = out.first;
            edit.index = keys.indexOf(key);
            edit.name = keys.prints.value(edit.index).name;
            if (!change.from.isNull()) {
                edit.from = PdfEngine::pageRectOf(loaded.get(), change.from);
                edit.to = PdfEngine::pageRectOf(loaded.get(), change.to);
            }
            edit.setsContents = change.setsContents;
            edit.contents = change.contents;
            edit.modified = change.modified.isEmpty() ? AnnotFormat::pdfDateNow() : change.modified;
            if (!change.redrawn.paths.isEmpty()) {
                edit.appearance = AnnotAppearance::pathsAppearance(loaded.get(), change.redrawn.paths);
                edit.box =
                    PdfEngine::pageRectOf(loaded.get(), AnnotAppearance::annotSpecBounds(change.redrawn));
            }
            return out;
        },
        docId, page, key, change);
    const QString label = change.setsContents || !change.redrawn.paths.isEmpty() || change.from.isNull()
                              ? QStringLiteral("change the comment")
                              : QStringLiteral("move the comment");
    const QpdfTools::AnnotEdit edit = prepared.first;
    const int onPage = prepared.second;
    const EditResult result = engine().transformForm(
        docId, label, [onPage, edit](const QByteArray& pdf, const QByteArray& password, QString* error) {
            return QpdfTools::changeAnnotation(pdf, password, onPage, edit, error);
        });
    if (result.ok) {
        engine().callWithDocument(
            [](PdfEngine& engine, OpenDocument& doc, const QString& key) {
                engine.forgetAddedSpec(doc, key);
                return true;
            },
            docId, key);
    }
    return result;
}

void AnnotationJobs::forgetAddedSpec(OpenDocument& doc, const QString& key)
{
    // A stored spec goes by the /NM it was added under, which is the key of
    // an annotation whose name no other shares.
    const auto specs = addedAnnots.find(doc.docId);
    if (specs != addedAnnots.end() && !AnnotKeys::isOwnKey(key)) {
        specs->remove(key);
    }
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
