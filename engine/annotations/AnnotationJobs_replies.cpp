// AnnotationJobs: replies whose target is on another page, and a comment's whole thread.
#include "annotations/AnnotationJobs.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "annotations/AnnotRead.h"
#include "pdfium/PdfiumHandle.h"

#include <QHash>
#include <QSet>

namespace {

using RepliesPlace = QPair<int, QString>; // (page, key)

// Whether entries of this subtype are comments (links, pop-ups and form
// fields are not, and are never listed as replies).
bool repliesIsComment(int subtype)
{
    // A negative subtype marks an entry that holds no annotation, so it is refused before the
    // three excluded kinds are compared.
    return subtype >= 0 && subtype != FPDF_ANNOT_LINK && subtype != FPDF_ANNOT_POPUP && subtype != FPDF_ANNOT_WIDGET;
}

} // namespace

// Returns the target's page and sets *key only when the "IRT" target stands on another page and
// has a key there. Every other outcome is -1: no linked target, a target on this page, one found
// on no page, or one with an empty key. *key may have been overwritten by then, so a caller must
// set it again on -1, as commentThreadJob does.
int AnnotationJobs::replyTargetElsewhere(OpenDocument& doc, FPDF_PAGE page, int pageIndex, FPDF_ANNOTATION annot,
                                         QString* key)
{
    PdfiumAnnotation target(FPDFAnnot_GetLinkedAnnot(annot, "IRT"));
    if (!target || FPDFPage_GetAnnotIndex(page, target.get()) >= 0) {
        return -1;
    }
    // A page's /Annots holds its annotations' own objects, so the target is
    // found by the object itself; such replies usually sit beside their root.
    const int count = FPDF_GetPageCount(doc.doc);
    // Pages are tried by distance: from page 4 of 10 the order is 3, 5, 2, 6 and so on. Running
    // step up to count - 1 still reaches the far end when the reply is on the first or last page.
    for (int step = 1; step < count; ++step) {
        for (const int other : {pageIndex - step, pageIndex + step}) {
            if (other < 0 || other >= count) {
                continue;
            }
            PdfiumPage loaded = loadPdfiumPage(doc.doc, other);
            const int index = loaded ? FPDFPage_GetAnnotIndex(loaded.get(), target.get()) : -1;
            if (index < 0) {
                continue;
            }
            *key = pageKeys(doc, loaded.get(), other).keys.value(index);
            return key->isEmpty() ? -1 : other;
        }
    }
    return -1;
}

QList<QPair<int, QString>> AnnotationJobs::commentThread(int docId, int page, const QString& key)
{
    return engine().call(&AnnotationJobs::commentThreadJob, docId, page, key);
}

// Collects every reply link of the document in one pass over the pages, then walks the links from
// the given comment. The result starts with that comment, followed by its direct and indirect
// replies in page order.
QList<QPair<int, QString>> AnnotationJobs::commentThreadJob(int docId, int page, const QString& key)
{
    OpenDocument* doc = engine().findDocument(docId);
    if (!doc || !doc->doc || key.isEmpty()) {
        return {};
    }
    QMultiHash<RepliesPlace, RepliesPlace> repliesTo; // target -> reply, in page order
    QList<RepliesPlace> order;
    bool found = false;
    const int count = FPDF_GetPageCount(doc->doc);
    for (int p = 0; p < count; ++p) {
        PdfiumPage loaded = loadPdfiumPage(doc->doc, p);
        if (!loaded) {
            continue;
        }
        const AnnotKeys::Page keys = pageKeys(*doc, loaded.get(), p);
        // The pass goes on after the comment is found, because its replies may stand on earlier or
        // later pages.
        found = found || (p == page && keys.indexOf(key) >= 0);
        for (int i = 0; i < keys.prints.size(); ++i) {
            if (!repliesIsComment(keys.prints.at(i).subtype)) {
                continue;
            }
            PdfiumAnnotation annot(FPDFPage_GetAnnot(loaded.get(), i));
            if (!annot || (!FPDFAnnot_HasKey(annot.get(), "IRT") && !FPDFAnnot_HasKey(annot.get(), "QuorvaleIRT"))) {
                continue;
            }
            QString target;
            int targetPage = replyTargetElsewhere(*doc, loaded.get(), p, annot.get(), &target);
            // No target on another page: the link is read against this page's own keys instead.
            if (targetPage < 0) {
                targetPage = p;
                target = AnnotRead::readInReplyTo(loaded.get(), annot.get(), &keys);
            }
            if (!target.isEmpty()) {
                const RepliesPlace reply{p, keys.keys.at(i)};
                repliesTo.insert({targetPage, target}, reply);
                order.append(reply);
            }
        }
    }
    if (!found) {
        return {};
    }
    // Starting with the comment itself in the set ends the walk when two comments reply to each
    // other.
    QSet<RepliesPlace> inThread{{page, key}};
    for (QList<RepliesPlace> pending{{page, key}}; !pending.isEmpty();) {
        const RepliesPlace target = pending.takeLast();
        // Entries of equal key are adjacent in a QMultiHash, so the loop stops at the first
        // different key.
        for (auto it = repliesTo.constFind(target); it != repliesTo.constEnd() && it.key() == target; ++it) {
            if (!inThread.contains(it.value())) {
                inThread.insert(it.value());
                pending.append(it.value());
            }
        }
    }
    QList<RepliesPlace> thread{{page, key}};
    for (const RepliesPlace& reply : std::as_const(order)) {
        // The starting comment can itself be a reply and so appear in order; it already heads the
        // list.
        if (inThread.contains(reply) && reply != thread.constFirst()) {
            thread.append(reply);
        }
    }
    return thread;
}
