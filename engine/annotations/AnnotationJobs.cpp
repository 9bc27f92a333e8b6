// AnnotationJobs: the blocking calls, listing a page and reading annotations.
#include "annotations/AnnotationJobs.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "PdfiumAttachment.h"
#include "PdfiumHandle.h"
#include "PdfiumImage.h"
#include "PdfiumText.h"
#include "annotations/AnnotRead.h"

#include <QImage>

#include <algorithm>
#include <vector>

namespace {

// Caps on what one annotation may make us read.
constexpr unsigned long annotJobsMaxQuads = 10000;
constexpr unsigned long annotJobsMaxVertices = 99999;
constexpr unsigned long annotJobsMaxAppearanceBytes = 16777215;
constexpr unsigned long annotJobsMaxFileNameBytes = 4095;
constexpr unsigned long annotJobsMaxFileBytes = 536870911;
constexpr int annotJobsMaxPictureSide = 8000;

QPointF annotJobsView(FPDF_PAGE page, const FS_POINTF& point)
{
    return PdfEngine::pageToView(page, point.x, point.y);
}

QList<QRectF> annotJobsQuads(FPDF_PAGE page, FPDF_ANNOTATION annot)
{
    QList<QRectF> quads;
    const size_t count = std::min<size_t>(FPDFAnnot_CountAttachmentPoints(annot), annotJobsMaxQuads);
    for (size_t i = 0; i < count; ++i) {
        FS_QUADPOINTSF q{};
        if (!FPDFAnnot_GetAttachmentPoints(annot, i, &q)) {
            continue;
        }
        const QPolygonF corners({annotJobsView(page, {q.x1, q.y1}), annotJobsView(page, {q.x2, q.y2}),
                                 annotJobsView(page, {q.x3, q.y3}), annotJobsView(page, {q.x4, q.y4})});
        quads.append(corners.boundingRect());
    }
    return quads;
}

QImage annotJobsBitmapPicture(FPDF_BITMAP bitmap)
{
    if (FPDFBitmap_GetWidth(bitmap) > annotJobsMaxPictureSide ||
        FPDFBitmap_GetHeight(bitmap) > annotJobsMaxPictureSide) {
        return {};
    }
    const QImage picture = bitmapToImage(bitmap);
    return picture.format() == QImage::Format_BGR888 ? picture.convertToFormat(QImage::Format_RGB32) : picture;
}

// The picture of a stamp whose first object is an image; null otherwise.
QImage annotJobsStampPicture(FPDF_ANNOTATION annot)
{
    if (FPDFAnnot_GetObjectCount(annot) < 1) {
        return {};
    }
    FPDF_PAGEOBJECT object = FPDFAnnot_GetObject(annot, 0);
    if (!object || FPDFPageObj_GetType(object) != FPDF_PAGEOBJ_IMAGE) {
        return {};
    }
    PdfiumBitmap bitmap(FPDFImageObj_GetBitmap(object));
    return bitmap ? annotJobsBitmapPicture(bitmap.get()) : QImage();
}

QString annotJobsAttachmentName(FPDF_ATTACHMENT attachment)
{
    return readPdfiumUtf16(
        [&](void* buffer, unsigned long length) {
            return FPDFAttachment_GetName(attachment, static_cast<FPDF_WCHAR*>(buffer), length);
        },
        3, annotJobsMaxFileNameBytes);
}

QList<QPolygonF> annotJobsInkStrokes(FPDF_PAGE page, FPDF_ANNOTATION annot)
{
    QList<QPolygonF> strokes;
    const unsigned long paths = std::min(FPDFAnnot_GetInkListCount(annot), annotMaxInkPaths);
    for (unsigned long i = 0; i < paths; ++i) {
        const QPolygonF stroke = annotInkPath(page, annot, i);
        if (!stroke.isEmpty()) {
            strokes.append(stroke);
        }
    }
    return strokes;
}

QList<QPointF> annotJobsPoints(FPDF_PAGE page, FPDF_ANNOTATION annot, int subtype)
{
    QList<QPointF> points;
    if (subtype == FPDF_ANNOT_LINE) {
        FS_POINTF start{};
        FS_POINTF end{};
        if (FPDFAnnot_GetLine(annot, &start, &end)) {
            points = {annotJobsView(page, start), annotJobsView(page, end)};
        }
    } else if (subtype == FPDF_ANNOT_POLYGON || subtype == FPDF_ANNOT_POLYLINE) {
        const unsigned long count = FPDFAnnot_GetVertices(annot, nullptr, 0);
        if (count >= 1 && count <= annotJobsMaxVertices) {
            std::vector<FS_POINTF> vertices(count);
            const unsigned long read = std::min(FPDFAnnot_GetVertices(annot, vertices.data(), count), count);
            for (unsigned long i = 0; i < read; ++i) {
                points.append(annotJobsView(page, vertices[i]));
            }
        }
    }
    return points;
}

// The placeholder form of a real line, polygon, polyline or caret.
void annotJobsMakeRecreatable(AnnotSpec* spec)
{
    switch (spec->subtype) {
    case FPDF_ANNOT_LINE:
    case FPDF_ANNOT_POLYGON:
    case FPDF_ANNOT_POLYLINE: {
        QPolygonF stroke(spec->points);
        if (spec->subtype == FPDF_ANNOT_POLYGON && !stroke.isEmpty()) {
            stroke.append(stroke.first());
        }
        spec->inkStrokes.append(stroke);
        spec->ownType = spec->subtype == FPDF_ANNOT_LINE      ? QStringLiteral("Line")
                        : spec->subtype == FPDF_ANNOT_POLYGON ? QStringLiteral("Polygon")
                                                              : QStringLiteral("PolyLine");
        spec->subtype = FPDF_ANNOT_INK;
        spec->points.clear();
        break;
    }
    case FPDF_ANNOT_CARET:
        spec->subtype = FPDF_ANNOT_TEXT;
        spec->ownType = QStringLiteral("Caret");
        break;
    default:
        break;
    }
}

AnnotInfo annotJobsInfo(FPDF_PAGE page, FPDF_ANNOTATION annot, int pageIndex, int index, int subtype)
{
    AnnotInfo info;
    info.name = annotNameAt(annot, index);
    info.subtype = subtype;
    info.rect = annotViewRect(page, annot);
    info.contents = annotString(annot, "Contents");
    info.author = annotString(annot, "T");
    info.subject = annotString(annot, "Subj");
    info.modified = annotString(annot, "M");
    info.color = annotColor(annot);
    info.hasAppearance = FPDFAnnot_HasKey(annot, "AP");
    info.page = pageIndex;
    info.flags = FPDFAnnot_GetFlags(annot);
    info.inReplyTo = readInReplyTo(page, annot);
    info.state = annotString(annot, "State");
    info.stateModel = annotString(annot, "StateModel");
    info.creationDate = annotString(annot, "CreationDate");
    info.replyType = readReplyType(annot);
    return info;
}

} // namespace

AnnotationJobs::AnnotationJobs()
{
    qRegisterMetaType<AnnotInfo>("AnnotInfo");
}

PdfEngine& AnnotationJobs::engine()
{
    return static_cast<PdfEngine&>(*this);
}

QList<AnnotInfo> AnnotationJobs::annotations(int docId, int page)
{
    return engine().call(&AnnotationJobs::annotationsJob, docId, page);
}

QByteArray AnnotationJobs::annotFile(int docId, int page, const QString& name, QString* fileName)
{
    const QPair<QByteArray, QString> file = engine().call(&AnnotationJobs::annotFileJob, docId, page, name);
    if (fileName && !file.second.isEmpty()) {
        *fileName = file.second;
    }
    return file.first;
}

EditResult AnnotationJobs::addAnnot(int docId, const AnnotSpec& spec)
{
    return engine().callWithDocument(&AnnotationJobs::addAnnotJob, docId, spec);
}

EditResult AnnotationJobs::removeAnnot(int docId, int page, const QString& name)
{
    return engine().callWithDocument(&AnnotationJobs::removeAnnotJob, docId, page, name);
}

QList<QString> AnnotationJobs::inkTouching(int docId, int page, const QPolygonF& eraser, double distance)
{
    return engine().call(&AnnotationJobs::inkTouchingJob, docId, page, eraser, distance);
}

QList<AnnotInfo> AnnotationJobs::annotationsJob(int docId, int page)
{
    QList<AnnotInfo> list;
    PdfiumPage loaded = loadPdfiumPage(engine().documentHandle(docId), page);
    if (!loaded) {
        return list;
    }
    const int count = std::min(FPDFPage_GetAnnotCount(loaded.get()), annotMaxPerPage);
    for (int i = 0; i < count; ++i) {
        PdfiumAnnotation annot(FPDFPage_GetAnnot(loaded.get(), i));
        if (!annot) {
            continue;
        }
        const int subtype = FPDFAnnot_GetSubtype(annot.get());
        if (subtype == FPDF_ANNOT_LINK || subtype == FPDF_ANNOT_POPUP || subtype == FPDF_ANNOT_WIDGET) {
            continue;
        }
        list.append(annotJobsInfo(loaded.get(), annot.get(), page, i, subtype));
    }
    return list;
}

QPair<QByteArray, QString> AnnotationJobs::annotFileJob(int docId, int page, const QString& name)
{
    PdfiumPage loaded = loadPdfiumPage(engine().documentHandle(docId), page);
    if (!loaded) {
        return {};
    }
    const int index = annotIndexByName(loaded.get(), name);
    PdfiumAnnotation annot(index >= 0 ? FPDFPage_GetAnnot(loaded.get(), index) : nullptr);
    FPDF_ATTACHMENT attachment = annot ? FPDFAnnot_GetFileAttachment(annot.get()) : nullptr;
    if (!attachment) {
        return {};
    }
    QString fileName = annotJobsAttachmentName(attachment);
    return {readPdfiumAttachment(attachment, annotJobsMaxFileBytes), fileName};
}

AnnotSpec AnnotationJobs::readAnnot(FPDF_PAGE page, FPDF_ANNOTATION annot, int pageIndex, bool recreatable)
{
    AnnotSpec spec;
    spec.subtype = FPDFAnnot_GetSubtype(annot);
    spec.page = pageIndex;
    spec.rect = annotViewRect(page, annot);
    spec.color = annotColor(annot);
    // PDFium reports black for a missing /IC: only the key counts.
    spec.interiorColor = annotStoredColor(annot, FPDFANNOT_COLORTYPE_InteriorColor);
    float horizontal = 0;
    float vertical = 0;
    float width = 0;
    if (FPDFAnnot_GetBorder(annot, &horizontal, &vertical, &width)) {
        spec.borderWidth = width;
    }
    spec.flags = FPDFAnnot_GetFlags(annot);
    spec.name = annotString(annot, "NM");
    spec.contents = annotString(annot, "Contents");
    spec.author = annotString(annot, "T");
    spec.subject = annotString(annot, "Subj");
    spec.modified = annotString(annot, "M");
    spec.defaultAppearance = annotString(annot, "DA");
    spec.quads = annotJobsQuads(page, annot);
    spec.inkStrokes = annotJobsInkStrokes(page, annot);
    if (!annotDrawsOwnAppearance(spec.subtype)) {
        spec.appearance = annotAppearanceText(annot, annotJobsMaxAppearanceBytes);
    }
    if (spec.subtype == FPDF_ANNOT_FILEATTACHMENT) {
        if (FPDF_ATTACHMENT attachment = FPDFAnnot_GetFileAttachment(annot)) {
            spec.fileName = annotJobsAttachmentName(attachment);
            spec.fileData = readPdfiumAttachment(attachment, annotJobsMaxFileBytes);
        }
    }
    spec.inReplyTo = readInReplyTo(page, annot);
    spec.replyType = readReplyType(annot);
    spec.points = annotJobsPoints(page, annot, spec.subtype);
    if (recreatable) {
        annotJobsMakeRecreatable(&spec);
    }
    spec.state = annotString(annot, "State");
    spec.stateModel = annotString(annot, "StateModel");
    spec.creationDate = annotString(annot, "CreationDate");
    if (FPDFAnnot_GetValueType(annot, "Name") == FPDF_OBJECT_NAME) {
        spec.iconName = annotString(annot, "Name");
    }
    if (spec.subtype == FPDF_ANNOT_STAMP) {
        spec.image = annotJobsStampPicture(annot);
    }
    return spec;
}
