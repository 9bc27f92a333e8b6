// AnnotationJobs: the blocking calls, listing a page and reading annotations.
#include "annotations/AnnotationJobs.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "annotations/AnnotAppearance.h"
#include "annotations/AnnotDictionaries.h"
#include "annotations/AnnotRead.h"
#include "pdfium/PdfiumHandle.h"
#include "pdfium/PdfiumImage.h"
#include "pdfium/PdfiumText.h"
#include "program/AppData.h"
#include "qpdf/QpdfFailure.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Caps on what one annotation may make us read.
constexpr unsigned long annotJobsMaxQuads = 10000;
// Unlike the quads, which are cut off at their cap, a shape with more vertices than this is read
// with no points.
constexpr unsigned long annotJobsMaxVertices = 99999;
// Counted in UTF-16 bytes, so the stream itself can have about half as many characters.
constexpr unsigned long annotJobsMaxAppearanceBytes = 16777215;
constexpr unsigned long annotJobsMaxFileNameBytes = 4095;
// For a file over this size annotFile() sets its tooLarge flag.
constexpr unsigned long annotJobsMaxFileBytes = 536870911;
constexpr int annotJobsMaxPictureSide = 8000;
// The pages a listing reads in one job: a blocking call of the window that
// comes meanwhile waits for one such run, never for the whole document.
constexpr qsizetype annotJobsListingPagesPerJob = 32;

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
        // A quadrilateral that cannot be read is left out and the rest are kept, so a position in
        // the result need not be the position in the annotation.
        if (!FPDFAnnot_GetAttachmentPoints(annot, i, &q)) {
            continue;
        }
        const QPolygonF corners({annotJobsView(page, {q.x1, q.y1}), annotJobsView(page, {q.x2, q.y2}),
                                 annotJobsView(page, {q.x3, q.y3}), annotJobsView(page, {q.x4, q.y4})});
        // The box does not depend on the order in which the file lists the corners. A slanted one
        // grows to its enclosing rectangle: (0,0), (10,2), (10,12), (0,10) gives 10 wide and 12
        // high.
        quads.append(corners.boundingRect());
    }
    return quads;
}

QImage annotJobsBitmapPicture(FPDF_BITMAP bitmap)
{
    // The size is tested before the pixels are copied into a QImage. Both ways of reading a
    // stamp's picture end here.
    if (FPDFBitmap_GetWidth(bitmap) > annotJobsMaxPictureSide ||
        FPDFBitmap_GetHeight(bitmap) > annotJobsMaxPictureSide) {
        return {};
    }
    const QImage picture = bitmapToImage(bitmap);
    return picture.format() == QImage::Format_BGR888 ? picture.convertToFormat(QImage::Format_RGB32) : picture;
}

// The picture of an image object of that many pixels with its soft mask:
// PDFium renders the object with the mask, at the object's size, so for the
// render the object is one image pixel to the unit and then put back.
QImage annotJobsMaskedPicture(FPDF_DOCUMENT document, FPDF_PAGEOBJECT object, unsigned width, unsigned height)
{
    FS_MATRIX placed{};
    // An image object fills the unit square, so this matrix makes a 300 by 200 pixel picture 300
    // by 200 units large, and the render gives one pixel for one of the image's own.
    const FS_MATRIX pixels{float(width), 0, 0, float(height), 0, 0};
    // The old matrix is fetched first; if that fails the new one is not set, since there would be
    // nothing to put back.
    if (!FPDFPageObj_GetMatrix(object, &placed) || !FPDFPageObj_SetMatrix(object, &pixels)) {
        return {};
    }
    PdfiumBitmap bitmap(FPDFImageObj_GetRenderedBitmap(document, nullptr, object));
    // The object belongs to the open document, so its matrix is restored before the bitmap is
    // looked at, also when the render gave none. Returning earlier would leave the stamp at the
    // wrong size.
    FPDFPageObj_SetMatrix(object, &placed);
    const QImage picture = bitmap ? annotJobsBitmapPicture(bitmap.get()) : QImage();
    int format = 0;
    return picture.isNull() ? picture : imageObjectPixels(picture, &format);
}

// The picture of a stamp whose first object is an image; null otherwise.
// With the document its soft mask is read too; without it the pixels the
// mask hides read as white.
QImage annotJobsStampPicture(FPDF_ANNOTATION annot, FPDF_DOCUMENT document)
{
    // Just the first object is examined. A stamp that starts with text or a path yields no
    // picture, even if an image follows.
    if (FPDFAnnot_GetObjectCount(annot) < 1) {
        return {};
    }
    FPDF_PAGEOBJECT object = FPDFAnnot_GetObject(annot, 0);
    if (!object || FPDFPageObj_GetType(object) != FPDF_PAGEOBJ_IMAGE) {
        return {};
    }
    // The size the picture declares is checked before PDFium decodes it: a
    // small stamp can hold a picture that decodes to gigabytes.
    unsigned int width = 0;
    unsigned int height = 0;
    if (!FPDFImageObj_GetImagePixelSize(object, &width, &height) || width < 1 || height < 1 ||
        width > unsigned(annotJobsMaxPictureSide) || height > unsigned(annotJobsMaxPictureSide)) {
        return {};
    }
    if (document) {
        return annotJobsMaskedPicture(document, object, width, height);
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
    const unsigned long paths = std::min(FPDFAnnot_GetInkListCount(annot), AnnotRead::annotMaxInkPaths);
    for (unsigned long i = 0; i < paths; ++i) {
        const QPolygonF stroke = AnnotRead::annotInkPath(page, annot, i);
        // Empty strokes, including those annotInkPath refused, are dropped, so a stroke's position
        // here can differ from its ink path index.
        if (!stroke.isEmpty()) {
            strokes.append(stroke);
        }
    }
    return strokes;
}

QList<QPointF> annotJobsPoints(FPDF_PAGE page, FPDF_ANNOTATION annot, int subtype)
{
    QList<QPointF> points;
    // A Line gives its start and then its end, a Polygon or PolyLine its vertices in stored order,
    // and other kinds an empty list.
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
            // The smaller of the two counts is used, so the loop stays inside the vector even if
            // the second call reports more than the first.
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
        // The ink stroke of a polygon has to return to its start or its last side would be
        // missing: the vertices A, B, C become A, B, C, A. annotJobsMakeReal takes the extra point
        // off again.
        if (spec->subtype == FPDF_ANNOT_POLYGON && !stroke.isEmpty()) {
            stroke.append(stroke.first());
        }
        // With no readable points this appends an empty stroke. AnnotSpec::hasInkStroke looks for
        // points rather than strokes, so it still answers false.
        spec->inkStrokes.append(stroke);
        // The kind is recorded before the subtype is overwritten below; afterwards the three
        // shapes could not be told apart.
        spec->ownType = spec->subtype == FPDF_ANNOT_LINE      ? QStringLiteral("Line")
                        : spec->subtype == FPDF_ANNOT_POLYGON ? QStringLiteral("Polygon")
                                                              : QStringLiteral("PolyLine");
        spec->subtype = FPDF_ANNOT_INK;
        spec->points.clear();
        break;
    }
    case FPDF_ANNOT_CARET:
        // A caret needs no stroke. Its look is in the appearance text, which readAnnot has fetched
        // before this runs.
        spec->subtype = FPDF_ANNOT_TEXT;
        spec->ownType = QStringLiteral("Caret");
        break;
    default:
        break;
    }
}

// The real kind of a placeholder that this system made and has not saved
// yet: a line, polygon or polyline drawn as Ink, its points from the first
// stroke, and a caret written as a Text annotation. Marks whose stroke is too
// short for their kind stay Ink.
void annotJobsMakeReal(AnnotSpec* spec)
{
    // A caret is settled before the ink test, since its placeholder is a Text annotation and has
    // no stroke.
    if (spec->subtype == FPDF_ANNOT_TEXT && spec->ownType == QLatin1String("Caret")) {
        spec->subtype = FPDF_ANNOT_CARET;
        spec->ownType.clear();
        return;
    }
    if (spec->subtype != FPDF_ANNOT_INK || spec->inkStrokes.isEmpty()) {
        return;
    }
    // This is a copy, so a polygon found too short below returns with the spec's own stroke
    // untouched, closing point included.
    QPolygonF stroke = spec->inkStrokes.first();
    if (spec->ownType == QLatin1String("Line") && stroke.size() >= 2) {
        // Points between the first and the last are dropped, as a Line has just two ends.
        spec->points = {stroke.first(), stroke.last()};
        spec->subtype = FPDF_ANNOT_LINE;
    } else if (spec->ownType == QLatin1String("Polygon")) {
        // A closed stroke A, B, C, A gives the vertices A, B, C. A stroke A, B, A is left with two
        // points and stays Ink.
        if (stroke.size() >= 2 && stroke.first() == stroke.last()) {
            stroke.removeLast();
        }
        if (stroke.size() < 3) {
            return;
        }
        spec->points = QList<QPointF>(stroke.cbegin(), stroke.cend());
        spec->subtype = FPDF_ANNOT_POLYGON;
    } else if (spec->ownType == QLatin1String("PolyLine") && stroke.size() >= 2) {
        spec->points = QList<QPointF>(stroke.cbegin(), stroke.cend());
        spec->subtype = FPDF_ANNOT_POLYLINE;
    } else {
        // Ordinary ink drawings, whose ownType is none of these kinds, leave here with their
        // strokes kept.
        return;
    }
    // Reached only after a conversion: the points now hold the shape, so the stroke and the
    // placeholder's kind are removed to avoid describing the mark twice.
    spec->inkStrokes.clear();
    spec->ownType.clear();
}

// The graphics state that adding gives a translucent mark's appearance: the
// opacity travels in the colour's alpha and is given again when the mark is
// added again, so the appearance is read without it.
QString annotJobsWithoutOwnOpacity(const QString& appearance)
{
    static const QLatin1String own("/QvCA gs\n");
    // The prefix is matched at the very start and removed once; the same operator further on in
    // the stream stays.
    return appearance.startsWith(own) ? appearance.mid(own.size()) : appearance;
}

AnnotInfo annotJobsInfo(FPDF_PAGE page, FPDF_ANNOTATION annot, int pageIndex, int index, int subtype,
                        AnnotDictionaries* dictionaries, const AnnotKeys::Page& keys)
{
    AnnotInfo info;
    // This is the key from the document's table, not the stored /NM, so two annotations that share
    // an /NM still get different names. The lists, selections and later lookups depend on that.
    info.name = keys.keys.value(index);
    info.subtype = subtype;
    info.rect = AnnotRead::annotViewRect(page, annot);
    info.contents = AnnotRead::annotString(annot, "Contents");
    info.author = AnnotRead::annotString(annot, "T");
    info.subject = AnnotRead::annotString(annot, "Subj");
    info.modified = AnnotRead::annotString(annot, "M");
    info.color = AnnotRead::annotColor(annot, dictionaries, pageIndex, index);
    info.hasAppearance = FPDFAnnot_HasKey(annot, "AP");
    info.page = pageIndex;
    info.flags = FPDFAnnot_GetFlags(annot);
    info.inReplyTo = AnnotRead::readInReplyTo(page, annot, &keys);
    info.state = AnnotRead::annotString(annot, "State");
    info.stateModel = AnnotRead::annotString(annot, "StateModel");
    info.creationDate = AnnotRead::annotString(annot, "CreationDate");
    info.replyType = AnnotRead::readReplyType(annot);
    return info;
}

} // namespace

AnnotationJobs::AnnotationJobs()
{
    // Qt needs the type registered by name before a queued signal can carry it between threads.
    qRegisterMetaType<AnnotInfo>("AnnotInfo");
}

PdfEngine& AnnotationJobs::engine()
{
    // The cast is unchecked and holds only while this object is the base part of a PdfEngine.
    // Creating an AnnotationJobs by itself and calling a method would be undefined behaviour.
    return static_cast<PdfEngine&>(*this);
}

QList<AnnotInfo> AnnotationJobs::annotations(int docId, int page)
{
    return engine().call(&AnnotationJobs::annotationsJob, docId, page);
}

QList<AnnotInfo> AnnotationJobs::annotationPlaces(int docId, int page)
{
    // Lists the same annotations as annotations() but without dictionaries. A /C that PDFium does
    // not give up is then replaced by a colour from the appearance, or stays invalid.
    return engine().call(&AnnotationJobs::annotationPlacesJob, docId, page);
}

QMap<int, QList<AnnotInfo>> AnnotationJobs::annotationsOfPages(int docId, const QList<int>& pages)
{
    QMap<int, QList<AnnotInfo>> byPage;
    // With 70 pages the jobs take 32, 32 and 6 pages; mid() stops at the end of the list. Other
    // engine work can run between two of them, so the result is not one snapshot of the document.
    for (qsizetype first = 0; first < pages.size(); first += annotJobsListingPagesPerJob) {
        // Inserting a map merges it into the result. A page asked for twice ends up with the later
        // listing, not with both.
        byPage.insert(engine().call(&AnnotationJobs::annotationsOfPagesJob, docId,
                                    pages.mid(first, annotJobsListingPagesPerJob)));
    }
    return byPage;
}

QByteArray AnnotationJobs::annotFile(int docId, int page, const QString& name, QString* fileName, bool* tooLarge,
                                     const JobWatch& watch)
{
    const AnnotFileRead file = engine().call(&AnnotationJobs::annotFileJob, docId, page, name, true, watch);
    // The caller's text is left as it was when no attachment was found or it has no name, so a
    // default set beforehand survives.
    if (fileName && !file.name.isEmpty()) {
        *fileName = file.name;
    }
    if (tooLarge) {
        *tooLarge = file.tooLarge;
    }
    return file.data;
}

QString AnnotationJobs::annotFileName(int docId, int page, const QString& name)
{
    // Passing false for the data skips reading the file itself; the name comes from PDFium alone.
    return engine().call(&AnnotationJobs::annotFileJob, docId, page, name, false, JobWatch()).name;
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
    // The document is looked up inside the job, not by the caller, so an id that is no longer open
    // simply gives an empty list.
    OpenDocument* doc = engine().findDocument(docId);
    if (!doc) {
        return {};
    }
    // Opened only when an annotation's colour needs it.
    const std::unique_ptr<AnnotDictionaries> dictionaries = annotDictionaries(*doc);
    return listPage(*doc, page, dictionaries.get());
}

QList<AnnotInfo> AnnotationJobs::annotationPlacesJob(int docId, int page)
{
    OpenDocument* doc = engine().findDocument(docId);
    return doc ? listPage(*doc, page, nullptr) : QList<AnnotInfo>();
}

QMap<int, QList<AnnotInfo>> AnnotationJobs::annotationsOfPagesJob(int docId, const QList<int>& pages)
{
    QMap<int, QList<AnnotInfo>> byPage;
    OpenDocument* doc = engine().findDocument(docId);
    if (!doc) {
        return byPage;
    }
    // One reader serves the whole run, so what it opens for one page can be used for the next.
    const std::unique_ptr<AnnotDictionaries> dictionaries = annotDictionaries(*doc);
    for (int page : pages) {
        QList<AnnotInfo> list = listPage(*doc, page, dictionaries.get());
        // A page without listed annotations gets no entry, and neither does a page that fails to
        // load. Callers have to treat a missing page number as an empty list.
        if (!list.isEmpty()) {
            byPage.insert(page, std::move(list));
        }
    }
    return byPage;
}

QList<AnnotInfo> AnnotationJobs::listPage(OpenDocument& doc, int page, AnnotDictionaries* dictionaries)
{
    QList<AnnotInfo> list;
    PdfiumPage loaded = loadPdfiumPage(doc.doc, page);
    if (!loaded) {
        return list;
    }
    // Keys are worked out for the whole page at once, because whether an /NM is unique depends on
    // its neighbours.
    const AnnotKeys::Page keys = pageKeys(doc, loaded.get(), page);
    for (int i = 0; i < keys.prints.size(); ++i) {
        const int subtype = keys.prints.at(i).subtype;
        // Links, popups and form fields are hidden from the list, yet they keep their index and
        // their key. That is why the loop runs over the prints and skips, instead of working on a
        // filtered list.
        if (subtype < 0 || subtype == FPDF_ANNOT_LINK || subtype == FPDF_ANNOT_POPUP ||
            subtype == FPDF_ANNOT_WIDGET) {
            continue;
        }
        PdfiumAnnotation annot(FPDFPage_GetAnnot(loaded.get(), i));
        if (!annot) {
            continue;
        }
        AnnotInfo info = annotJobsInfo(loaded.get(), annot.get(), page, i, subtype, dictionaries, keys);
        QString target;
        const int targetPage = replyTargetElsewhere(doc, loaded.get(), page, annot.get(), &target);
        // A parent found on another page overrides the name annotJobsInfo read, since that one was
        // looked up among this page's keys.
        if (targetPage >= 0) {
            info.inReplyTo = target;
            info.inReplyToPage = targetPage;
        }
        list.append(std::move(info));
    }
    return list;
}

AnnotKeys::Page AnnotationJobs::pageKeys(OpenDocument& doc, FPDF_PAGE page, int pageIndex)
{
    // Reading the prints afresh brings the document's key table up to date with the page as it is
    // now. The jobs here take their keys through this method before looking anything up; an index
    // kept from an earlier call may be out of date.
    return doc.annotKeys.page(pageIndex, AnnotRead::annotPrints(page));
}

QString AnnotationJobs::annotKey(int docId, int page, const QString& name)
{
    return engine().call(&AnnotationJobs::annotKeyJob, docId, page, name);
}

QString AnnotationJobs::annotKeyJob(int docId, int page, const QString& name)
{
    OpenDocument* doc = engine().findDocument(docId);
    // For an unknown document a null handle is passed on. The code below dereferences doc once a
    // page has loaded, so it depends on a null handle giving no page.
    PdfiumPage loaded = loadPdfiumPage(doc ? doc->doc : nullptr, page);
    if (!loaded || name.isEmpty()) {
        return {};
    }
    const AnnotKeys::Page keys = pageKeys(*doc, loaded.get(), page);
    // A key is tried first and returned as it is. Trying the typed forms first could let a name
    // that reads as an index win over a key.
    if (keys.indexOf(name) >= 0) {
        return name;
    }
    // Accepts what a person or a step may type: "#2" gives the key of the third entry, and a
    // shared /NM gives the key of its first bearer. With no match the index is -1 and value()
    // returns an empty string.
    return keys.keys.value(AnnotRead::annotIndexByName(loaded.get(), name));
}

AnnotSpec AnnotationJobs::annotSpec(int docId, int page, const QString& key)
{
    return engine().call(&AnnotationJobs::annotSpecJob, docId, page, key);
}

AnnotSpec AnnotationJobs::annotSpecJob(int docId, int page, const QString& key)
{
    OpenDocument* doc = engine().findDocument(docId);
    PdfiumPage loaded = loadPdfiumPage(doc ? doc->doc : nullptr, page);
    if (!loaded) {
        return {};
    }
    const AnnotKeys::Page keys = pageKeys(*doc, loaded.get(), page);
    const int index = keys.indexOf(key);
    PdfiumAnnotation annot(index >= 0 ? FPDFPage_GetAnnot(loaded.get(), index) : nullptr);
    // The temporary reader lives until the end of this whole expression, so the bare pointer stays
    // valid throughout readAnnot. Passing false asks for real kinds, so an unsaved Line
    // placeholder comes back as a Line.
    return annot ? readAnnot(loaded.get(), annot.get(), page, false, annotDictionaries(*doc).get(), &keys, doc->doc)
                 : AnnotSpec();
}

AnnotationJobs::AnnotFileRead AnnotationJobs::annotFileJob(int docId, int page, const QString& name, bool withData,
                                                           const JobWatch& watch)
{
    OpenDocument* doc = engine().findDocument(docId);
    PdfiumPage loaded = loadPdfiumPage(doc ? doc->doc : nullptr, page);
    if (!loaded) {
        return {};
    }
    // The name has to be a key here. An /NM that two annotations share is the key of neither, so
    // it finds nothing; annotKey() translates such a name first.
    const int index = pageKeys(*doc, loaded.get(), page).indexOf(name);
    PdfiumAnnotation annot(index >= 0 ? FPDFPage_GetAnnot(loaded.get(), index) : nullptr);
    FPDF_ATTACHMENT attachment = annot ? FPDFAnnot_GetFileAttachment(annot.get()) : nullptr;
    if (!attachment) {
        return {};
    }
    AnnotFileRead read;
    read.name = annotJobsAttachmentName(attachment);
    if (withData) {
        // The bytes are read through the dictionaries, which need the page and index to find the
        // annotation. Failures other than an oversized file leave tooLarge false, so that flag
        // alone does not tell whether the read succeeded.
        read.tooLarge = annotDictionaries(*doc)->file(annot.get(), page, index, annotJobsMaxFileBytes, &read.data,
                                                      watch) == QpdfTools::AttachmentRead::TooLarge;
    }
    return read;
}

std::unique_ptr<AnnotDictionaries> AnnotationJobs::annotDictionaries(OpenDocument& doc)
{
    // What was read from another source than the document's now is let go.
    if (doc.annotSourceOf.get() != doc.sourceKey()) {
        doc.annotSource.reset();
        // The origin itself is held, not just its address. While it is held no new source can get
        // the same address, so the comparison above cannot take a new source for the old one.
        doc.annotSourceOf = doc.sourceOrigin();
    }
    PdfEngine& owner = engine();
    // The callbacks hold the document by reference and the last arguments point into it, so the
    // reader must not outlive the job that made it or the document.
    return std::make_unique<AnnotDictionaries>([&doc](QPDF& qpdf) { return PdfEngine::openSource(doc, qpdf); },
                                               [&owner, &doc] { return owner.saveToMemory(doc, nullptr); },
                                               doc.password, &doc.annotCurrent,
                                               doc.annotWritten.of == doc.doc ? &doc.annotWritten : nullptr,
                                               &doc.annotSource);
}

bool AnnotationJobs::readAnnotationSource(int docId, const JobWatch& watch)
{
    PdfEngine& e = engine();
    // Works in three steps: an engine job fetches the source, the calling thread reads it, and a
    // second engine job stores the result. The source stays empty when the document is gone or a
    // view of its present source is already kept.
    const PdfEngine::QpdfSource source = e.call(
        [](PdfEngine& engine, int docId) {
            OpenDocument* doc = engine.findDocument(docId);
            const bool kept = doc && doc->annotSource && doc->annotSourceOf.get() == doc->sourceKey();
            return !doc || kept ? PdfEngine::QpdfSource() : engine.qpdfSourceJob(docId);
        },
        docId);
    std::shared_ptr<AnnotDictionariesView> view;
    try {
        // This runs on the caller's thread, outside the engine's jobs, so a long read does not
        // hold up listings or rendering.
        view = AnnotDictionaries::readSource([&](QPDF& qpdf) {
            return PdfEngine::readQpdfBeside(source, watch, QStringLiteral("annotation entries of %1").arg(source.path),
                                             qpdf, {});
        });
    } catch (const std::exception& error) {
        // Only the page tree is read after the file: a damaged one leaves
        // the listings to read what they can themselves.
        AppData::appendLog(QStringLiteral("qpdf.log"),
                           QStringLiteral("annotation entries: %1").arg(QpdfFailure::logText(error)));
    }
    // A stopped read ends here, before anything is stored, and is the one case that returns false.
    if (watch.stopped()) {
        return false;
    }
    if (view) {
        e.call(
            [](PdfEngine& engine, int docId, const std::shared_ptr<AnnotDictionariesView>& view,
               const std::shared_ptr<const void>& origin) {
                OpenDocument* doc = engine.findDocument(docId);
                // The document may have been closed or given another source while the file was
                // being read. A view of the old source would then supply wrong entries, so it is
                // dropped. A source left empty above has no origin and is refused too.
                if (!doc || !origin || origin.get() != doc->sourceKey()) {
                    return false;
                }
                doc->annotSource = view;
                // View and origin are set together in one job, because annotDictionaries judges by
                // the origin whether the view still fits.
                doc->annotSourceOf = origin;
                return true;
            },
            docId, view, source.origin);
    }
    // True means that the read was not stopped. It is also returned after a logged failure or when
    // nothing had to be stored; listings then open the source themselves when they need it.
    return true;
}

AnnotSpec AnnotationJobs::readAnnot(FPDF_PAGE page, FPDF_ANNOTATION annot, int pageIndex, bool recreatable,
                                    AnnotDictionaries* dictionaries, const AnnotKeys::Page* keys,
                                    FPDF_DOCUMENT document)
{
    AnnotSpec spec;
    // The dictionaries find an annotation by page and index rather than by PDFium's handle, so the
    // index is fetched before the colours are read.
    const int index = FPDFPage_GetAnnotIndex(page, annot);
    spec.subtype = FPDFAnnot_GetSubtype(annot);
    spec.page = pageIndex;
    spec.rect = AnnotRead::annotViewRect(page, annot);
    spec.ownType = AnnotRead::annotString(annot, "QuorvaleType");
    // The colours and the opacity as the dictionary has them, whatever the
    // appearance; the alpha of the colour is the opacity.
    spec.color = AnnotRead::annotColor(annot, dictionaries, pageIndex, index);
    if (spec.color.isValid()) {
        // An opacity of 0.5 becomes 127.5 and is rounded to 128; a missing /CA counts as 1 and
        // gives 255.
        spec.color.setAlpha(int(std::lround(AnnotRead::annotOpacity(annot) * 255)));
    }
    spec.interiorColor =
        AnnotRead::annotEntryColor(annot, FPDFANNOT_COLORTYPE_InteriorColor, dictionaries, pageIndex, index);
    float horizontal = 0;
    float vertical = 0;
    float width = 0;
    // When PDFium reports no border the spec keeps its default width of 1. The two corner radii
    // are read because the call demands them and are then dropped.
    if (FPDFAnnot_GetBorder(annot, &horizontal, &vertical, &width)) {
        spec.borderWidth = width;
    }
    spec.flags = FPDFAnnot_GetFlags(annot);
    // The stored /NM is used here, not the key: the spec's name is written to the file when the
    // annotation is added again, and keys made by the table must not get there.
    spec.name = AnnotRead::annotOwnName(annot);
    spec.contents = AnnotRead::annotString(annot, "Contents");
    spec.author = AnnotRead::annotString(annot, "T");
    spec.subject = AnnotRead::annotString(annot, "Subj");
    spec.modified = AnnotRead::annotString(annot, "M");
    spec.defaultAppearance = AnnotRead::annotString(annot, "DA");
    spec.quads = annotJobsQuads(page, annot);
    spec.inkStrokes = annotJobsInkStrokes(page, annot);
    // A caret's look is its appearance, also while it is still a Text
    // annotation.
    const bool caret = spec.subtype == FPDF_ANNOT_TEXT && spec.ownType == QLatin1String("Caret");
    // The test uses the stored subtype, so a placeholder Ink line gets its appearance read. The
    // caret exception is needed because Text is one of the kinds PDFium draws itself, and the
    // caret's look would be lost.
    if (!AnnotRead::annotDrawsOwnAppearance(spec.subtype) || caret) {
        spec.appearance =
            annotJobsWithoutOwnOpacity(AnnotRead::annotAppearanceText(annot, annotJobsMaxAppearanceBytes));
        // An appearance whose box is not the rectangle (a moved annotation)
        // keeps its place in the text itself.
        const QTransform placement =
            !spec.appearance.isEmpty() && dictionaries ? dictionaries->appearancePlacement(annot, pageIndex, index)
                                                       : QTransform();
        if (!placement.isIdentity()) {
            spec.appearance = AnnotAppearance::placedAppearance(spec.appearance, placement);
        }
    }
    if (spec.subtype == FPDF_ANNOT_FILEATTACHMENT) {
        if (FPDF_ATTACHMENT attachment = FPDFAnnot_GetFileAttachment(annot)) {
            spec.fileName = annotJobsAttachmentName(attachment);
            // Never through PDFium, which inflates the whole file to say how
            // long it is.
            if (dictionaries) {
                dictionaries->file(annot, pageIndex, index, annotJobsMaxFileBytes, &spec.fileData);
            }
        }
    }
    spec.inReplyTo = AnnotRead::readInReplyTo(page, annot, keys);
    spec.replyType = AnnotRead::readReplyType(annot);
    spec.points = annotJobsPoints(page, annot, spec.subtype);
    // Conversion comes after the points, strokes and appearance are read: it moves points and
    // strokes into each other and changes the subtype that the steps above tested.
    if (recreatable) {
        annotJobsMakeRecreatable(&spec);
    } else {
        annotJobsMakeReal(&spec);
    }
    spec.state = AnnotRead::annotString(annot, "State");
    spec.stateModel = AnnotRead::annotString(annot, "StateModel");
    spec.creationDate = AnnotRead::annotString(annot, "CreationDate");
    // An entry of another type, such as a string, is ignored and leaves the icon name empty.
    if (FPDFAnnot_GetValueType(annot, "Name") == FPDF_OBJECT_NAME) {
        spec.iconName = AnnotRead::annotString(annot, "Name");
    }
    // Neither conversion above touches a Stamp, so this test still sees the stored kind. The
    // picture is decoded just for this kind, as that can be costly.
    if (spec.subtype == FPDF_ANNOT_STAMP) {
        spec.image = annotJobsStampPicture(annot, document);
    }
    return spec;
}
