// AnnotationJobs: removing an annotation for undo, and the ink an eraser touches.
#include "annotations/AnnotationJobs.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "annotations/AnnotDictionaries.h"
#include "annotations/AnnotFormat.h"
#include "annotations/AnnotRead.h"
#include "annotations/AnnotsGoing.h"
#include "annotations/Eraser.h"
#include "pdfium/PdfiumHandle.h"

#include <QMap>

#include <algorithm>
#include <functional>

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
    const QString subject = AnnotRead::annotString(annot, "Subj");
    return subject.isEmpty() || subject == QLatin1String("Pencil");
}

// Strokes are tested in order and the first hit settles it. The cap bounds the work on one
// annotation: a stroke at or beyond annotMaxInkPaths is not looked at, so it cannot make the
// annotation count as touched.
bool removeInkIsTouched(FPDF_PAGE page, FPDF_ANNOTATION annot, const QPolygonF& eraser, double distance)
{
    const unsigned long paths = std::min(FPDFAnnot_GetInkListCount(annot), AnnotRead::annotMaxInkPaths);
    for (unsigned long i = 0; i < paths; ++i) {
        if (Eraser::touches(AnnotRead::annotInkPath(page, annot, i), eraser, distance)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Removes one annotation and hands back a spec in result.removed from which it can be added again.
// No snapshot of the document is taken here, unlike in deleteAnnotsJob, so the spec has to be
// complete before the removal.
EditResult AnnotationJobs::removeAnnotJob(OpenDocument& doc, int page, const QString& name)
{
    PdfEngine& owner = engine();
    EditResult result;
    PdfiumPage loaded = loadPdfiumPage(doc.doc, page);
    if (!loaded) {
        return owner.finishEdit(doc, result);
    }
    const AnnotKeys::Page keys = pageKeys(doc, loaded.get(), page);
    const int index = keys.indexOf(name);
    if (index < 0) {
        result.message = removeNotOnPage;
        return owner.finishEdit(doc, result);
    }

    AnnotSpec spec;
    // A local copy, so the iterator below stays valid and is compared with the end of the same
    // hash. A document nothing was added to gives an empty one.
    const QHash<QString, AnnotSpec> added = addedAnnots.value(doc.docId);
    // What was added under a name another annotation shares may be that one.
    const auto stored = AnnotKeys::isOwnKey(name) ? added.constEnd() : added.constFind(name);
    // The spec kept by addAnnotJob is preferred to reading the annotation back. It holds the
    // values as they were given, and forgetAddedSpec drops it after a change in place, so that an
    // outdated one is not returned.
    if (stored != added.constEnd()) {
        spec = *stored;
    } else if (PdfiumAnnotation annot(FPDFPage_GetAnnot(loaded.get(), index)); annot) {
        spec = readAnnot(loaded.get(), annot.get(), page, true, annotDictionaries(doc).get(), &keys, doc.doc);
        if (spec.name.isEmpty()) {
            spec.name = AnnotFormat::newAnnotName();
        }
    }
    // A stored spec carries the page number it was added under; the annotation was found on this
    // page, and that is where it has to go back.
    spec.page = page;

    const bool removed = FPDFPage_RemoveAnnot(loaded.get(), index);
    loaded.reset();
    if (removed) {
        // PDFium closes the gap, so with index 2 gone the former 3 becomes 2. The key table has to
        // be told of each removal to stay in step.
        doc.annotKeys.removed(page, index);
        result.removed.append(spec);
        result.changedPages.append(page);
        result.ok = true;
    } else {
        result.message = removeRefused;
    }
    return owner.finishEdit(doc, result);
}

EditResult AnnotationJobs::deleteAnnots(int docId, const QList<QPair<int, QString>>& marks)
{
    return engine().callWithDocument(&AnnotationJobs::deleteAnnotsJob, docId, marks);
}

// Deletes the marked comments with their pop-ups on all pages or on none. The first failure puts a
// message in the result, which ends the loop and leads to the reload of the copy taken at the
// start.
EditResult AnnotationJobs::deleteAnnotsJob(OpenDocument& doc, const QList<QPair<int, QString>>& marks)
{
    PdfEngine& owner = engine();
    EditResult result;
    // The copy that an undo puts back. The page labels are left unread: it
    // holds the catalog's /PageLabels as the file does.
    const QByteArray before = owner.saveToMemory(doc, &result.message);
    if (before.isEmpty()) {
        return owner.finishEdit(doc, result);
    }
    // Grouping resolves all keys of a page to indexes before the first removal there shifts them.
    QMap<int, QStringList> byPage;
    for (const QPair<int, QString>& mark : marks) {
        byPage[mark.first].append(mark.second);
    }
    bool touched = false;
    for (auto it = byPage.cbegin(); it != byPage.cend() && result.message.isEmpty(); ++it) {
        PdfiumPage loaded = loadPdfiumPage(doc.doc, it.key());
        const AnnotKeys::Page keys = loaded ? pageKeys(doc, loaded.get(), it.key()) : AnnotKeys::Page();
        QList<int> indices;
        for (const QString& key : it.value()) {
            indices.append(keys.indexOf(key));
        }
        if (!loaded || indices.contains(-1)) {
            result.message = removeNotOnPage;
            continue;
        }
        // Set before the removal, not after it succeeds: removeWithPopups can fail with some
        // annotations already gone, and that page needs the restore as well.
        touched = true;
        if (removeWithPopups(doc, loaded.get(), it.key(), indices, &result.message)) {
            result.changedPages.append(it.key());
            result.names += it.value();
        }
    }
    if (!result.message.isEmpty()) {
        // Nothing stays half done: pages already changed go back too.
        result.names.clear();
        result.changedPages.clear();
        // When no removal was begun, the document is still as it was and the reload is spared.
        // After a reload every page is reported, because the whole document has been replaced.
        if (touched && owner.reloadFromBytes(doc, before, nullptr)) {
            result.changedPages = PdfEngine::allPageIndexes(doc.doc);
        }
        return owner.finishEdit(doc, result);
    }
    result.undoToken = doc.nextUndoToken++;
    doc.snapshots.insert(result.undoToken, before);
    result.ok = true;
    return owner.finishEdit(doc, result);
}

// The caller's indexes are widened by those of the pop-ups, then removed in one pass. On false
// some may already be gone; putting them back is left to the caller.
bool AnnotationJobs::removeWithPopups(OpenDocument& doc, FPDF_PAGE page, int pageIndex, QList<int> indices,
                                      QString* message)
{
    // A pop-up is reached from its comment (/Popup) or reaches it (/Parent).
    const int count = std::min(FPDFPage_GetAnnotCount(page), AnnotRead::annotMaxPerPage);
    // Keeps the comments alone while indices grows, so that pop-ups found in the first loop are
    // not themselves searched for a pop-up.
    const QList<int> comments = indices;
    for (int i = 0; i < count; ++i) {
        PdfiumAnnotation annot(FPDFPage_GetAnnot(page, i));
        if (!annot || FPDFAnnot_GetSubtype(annot.get()) != FPDF_ANNOT_POPUP) {
            continue;
        }
        PdfiumAnnotation parent(FPDFAnnot_GetLinkedAnnot(annot.get(), "Parent"));
        if (parent && comments.contains(FPDFPage_GetAnnotIndex(page, parent.get()))) {
            indices.append(i);
        }
    }
    for (int index : comments) {
        PdfiumAnnotation annot(FPDFPage_GetAnnot(page, index));
        PdfiumAnnotation popup(annot ? FPDFAnnot_GetLinkedAnnot(annot.get(), "Popup") : nullptr);
        const int at = popup ? FPDFPage_GetAnnotIndex(page, popup.get()) : -1;
        // A linked pop-up that is not among this page's annotations has index -1 and is left
        // alone, as is one past the per-page cap.
        if (at >= 0 && at < count) {
            indices.append(at);
        }
    }
    // Highest first, so that a removal never shifts an index still to come. Comments 2 and 5 with
    // pop-ups 3 and 6 go as 6, 5, 3, 2.
    std::sort(indices.begin(), indices.end(), std::greater<int>());
    // A pop-up linked in both directions is listed twice, and a comment may be marked twice.
    // Removing index 3 twice would also take the annotation that moved down from 4. Only
    // neighbours are compared, hence the sort first.
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    for (int index : std::as_const(indices)) {
        if (!FPDFPage_RemoveAnnot(page, index)) {
            *message = removeRefused;
            return false;
        }
        doc.annotKeys.removed(pageIndex, index);
    }
    return true;
}

QList<QString> AnnotationJobs::inkTouchingJob(int docId, int page, const QPolygonF& eraser, double distance)
{
    QList<QString> names;
    if (eraser.isEmpty()) {
        return names;
    }
    OpenDocument* doc = engine().findDocument(docId);
    PdfiumPage loaded = loadPdfiumPage(doc ? doc->doc : nullptr, page);
    // This return also has to cover a missing document, since doc is dereferenced right after it.
    if (!loaded) {
        return names;
    }
    const AnnotKeys::Page keys = pageKeys(*doc, loaded.get(), page);
    // The position in prints is the annotation's index on the page and also its place in keys. The
    // recorded subtype spares opening annotations that are not ink.
    for (int i = 0; i < keys.prints.size(); ++i) {
        PdfiumAnnotation annot(keys.prints.at(i).subtype == FPDF_ANNOT_INK ? FPDFPage_GetAnnot(loaded.get(), i)
                                                                           : nullptr);
        if (annot && removeIsPencilInk(annot.get()) &&
            removeInkIsTouched(loaded.get(), annot.get(), eraser, distance)) {
            names.append(keys.keys.at(i));
        }
    }
    return names;
}

QMap<int, QList<int>> AnnotationJobs::annotsGoing(OpenDocument& doc, const QList<QPair<int, int>>& places,
                                                  int subtype)
{
    return AnnotsGoing::places(doc, places, subtype);
}

void AnnotationJobs::keysRemoved(OpenDocument& doc, const QMap<int, QList<int>>& going)
{
    // Last first, so that each index still names its annotation.
    for (auto it = going.cbegin(); it != going.cend(); ++it) {
        // The indexes are taken in the order of the list, which must be descending. With 4 and 1
        // going, taking 1 first would leave the other at 3.
        for (int index : it.value()) {
            doc.annotKeys.removed(it.key(), index);
        }
    }
}

EditResult AnnotationJobs::transformTakingAnnots(OpenDocument& doc, const QString& label,
                                                 const TakingTransform& transform)
{
    // The transform runs while the document is still the one it was made
    // from: what it took is looked up in the key table then.
    QMap<int, QList<int>> going;
    const PdfEngine::Transform run = [&doc, &going, &transform](const QByteArray& pdf, const QByteArray& password,
                                                                 QString* error) {
        QList<QPair<int, int>> taken;
        QByteArray after = transform(pdf, password, error, &taken);
        // An empty result means the transform failed, so nothing is noted as going.
        if (!after.isEmpty()) {
            going = annotsGoing(doc, taken, -1);
        }
        return after;
    };
    EditResult result = engine().transformJob(doc, label, run, PdfEngine::TextEffect::mayChange, {});
    // The key table changes only once the edit has succeeded; after a failure the annotations are
    // still in place and their keys must stay.
    if (result.ok) {
        keysRemoved(doc, going);
    }
    return result;
}
