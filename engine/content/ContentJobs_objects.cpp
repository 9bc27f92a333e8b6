// PdfEngine: the page content engine's object and picture jobs.
#include "content/ContentJobs.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "content/ContentJobs_page.h"
#include "content/PageObjects.h"
#include "content/PagePictures.h"
#include "content/PageRewrite.h"
#include "content/TextModel.h"
#include "pdfium/PdfiumHandle.h"
#include "program/AppData.h"

#include <QPair>

namespace {

// Runs the page-object and picture calls in two shapes: reads load the page once through withPage
// and return values, while edits hand a check and a change to objectEdit. That frame loads the
// page to check it, takes the document's bytes, then loads the page again to change it, generate
// its content and read that back. Taking the bytes may load the document again, so no page handle
// or object pointer passes from check to change; each finds its objects by index. Success stores
// the bytes under an undo token, failure puts them back.
const QString objectsNotRewritten = QStringLiteral("The page couldn't be written again.");
const QString objectsNotAdded = QStringLiteral("The picture couldn't be added.");
const QString objectsNotReplaced = QStringLiteral("The picture couldn't be replaced.");
const QString objectsNoPicture = QStringLiteral("That isn't a picture any more; select it again.");

// Tests the range before asking PDFium, so a stale index gives false: on a page with 3 objects, 0
// to 2 are looked up and 3 or -1 is refused. Only top-level objects count; a picture inside a form
// group isn't reached.
bool objectsIsPicture(FPDF_PAGE page, int index)
{
    if (index < 0 || index >= FPDFPage_CountObjects(page)) {
        return false;
    }
    FPDF_PAGEOBJECT object = FPDFPage_GetObject(page, index);
    return object && FPDFPageObj_GetType(object) == FPDF_PAGEOBJ_IMAGE;
}

} // namespace

EditResult ContentJobs::objectEdit(int docId, int page, const PageCheck& check, const PageChange& change,
                                   const QString& failure)
{
    // The steps are copied into the job, which may outlive a caller that
    // stopped waiting (see PdfEngine::call).
    return engine().callWithDocument(&ContentJobs::objectEditJob, docId, page, check, change, failure);
}

EditResult ContentJobs::objectEditJob(OpenDocument& doc, int page, const PageCheck& check, const PageChange& change,
                                      const QString& failure)
{
    PdfEngine& e = engine();
    EditResult result;
    {
        PdfiumPage loaded = loadPdfiumPage(doc.doc, page);
        if (!loaded) {
            // Nothing has been copied or changed yet, so there is nothing to put back; ok stays
            // false and message empty.
            return e.finishEdit(doc, result);
        }
        // addImage passes no check. Calling an empty std::function throws, hence the test first.
        result.message = check ? check(loaded.get()) : QString();
        if (!result.message.isEmpty()) {
            return e.finishEdit(doc, result);
        }
        // The page closes here, before the document may be loaded again.
    }
    bool merged = false;
    // Comes after the check, so that a refused selection doesn't cost a copy of the whole
    // document.
    QByteArray before = bytesBeforeRewrite(doc, page, &result.message, &merged);
    if (before.isEmpty()) {
        return e.finishEdit(doc, result);
    }
    bool changed = false;
    {
        PdfiumPage loaded = loadPdfiumPage(doc.doc, page);
        // Each step runs only when the one before it succeeded. A change that returns false may
        // have altered some objects already, which is why the failure path below puts the bytes
        // back whatever the cause.
        changed = loaded && change(loaded.get(), result) && FPDFPage_GenerateContent(loaded.get());
        // Has to be recorded while the edited page is still open; it is what the page loaded again
        // is compared with.
        const PageRewrite::PageShown written =
            changed ? PageRewrite::shownBy(loaded.get()) : PageRewrite::PageShown();
        // rewriteHolds needs the edited page closed, and the end of this scope would come too
        // late, as the call stands inside it.
        loaded.reset();
        changed = changed && rewriteHolds(doc, page, written);
    }
    if (changed) {
        const int token = doc.nextUndoToken++;
        // QByteArray shares its data, so storing before doesn't duplicate the bytes.
        doc.snapshots.insert(token, before);
        result.undoToken = token;
        result.changedPages = {page};
        result.ok = true;
        return e.finishEdit(doc, result);
    }
    // A sentence the change set itself, such as the one loadPicture can write, is more exact and
    // wins over the general one.
    if (result.message.isEmpty()) {
        result.message = failure;
    }
    // addImage sets added before the content is generated and read back; a failure after that
    // would leave the index of an object that is about to vanish.
    result.added = 0;
    putBack(doc, std::move(before), QStringLiteral("object edit"));
    return e.finishEdit(doc, result);
}

QList<PageObject> ContentJobs::pageObjects(int docId, int page)
{
    return withPage<QList<PageObject>>(docId, page,
                                       [page](FPDF_PAGE loaded) { return PageObjects::list(loaded, page); });
}

EditResult ContentJobs::transformObjects(int docId, int page, const QList<QList<int>>& groups,
                                         const QList<QTransform>& transforms)
{
    // Captured by value, like every caller argument in these edits: copying a lambda into the job
    // doesn't help if the lambda holds references to the caller's lists.
    const PageCheck check = [groups, transforms](FPDF_PAGE loaded) {
        return PageObjects::groupsFit(groups, int(transforms.size()), FPDFPage_CountObjects(loaded))
                   ? QString()
                   : PageObjects::staleSelectionMessage();
    };
    const PageChange change = [groups, transforms](FPDF_PAGE loaded, EditResult&) {
        PageObjects::transformGroups(loaded, groups, transforms);
        return true;
    };
    return objectEdit(docId, page, check, change, objectsNotRewritten);
}

EditResult ContentJobs::deleteObjects(int docId, int page, const QList<int>& objects)
{
    const PageCheck check = [objects](FPDF_PAGE loaded) {
        return PageObjects::deletableIndexes(objects, FPDFPage_CountObjects(loaded)).isEmpty()
                   ? PageObjects::staleSelectionMessage()
                   : QString();
    };
    const PageChange change = [objects](FPDF_PAGE loaded, EditResult&) {
        // The indexes are worked out a second time because a check can only hand back a sentence,
        // not its list.
        return PageObjects::removeObjects(loaded, PageObjects::deletableIndexes(objects, FPDFPage_CountObjects(loaded)));
    };
    return objectEdit(docId, page, check, change, objectsNotRewritten);
}

EditResult ContentJobs::addImage(int docId, int page, const QByteArray& pictureData, const QString& name,
                                 const QRectF& rect)
{
    PdfEngine& e = engine();
    const PageChange change = [&e, docId, pictureData, name, rect](FPDF_PAGE loaded, EditResult& result) {
        // The document handle is looked up inside the change, not before objectEdit:
        // bytesBeforeRewrite may have loaded the document again, and an earlier handle would then
        // be stale.
        FPDF_PAGEOBJECT picture = FPDFPageObj_NewImageObj(e.documentHandle(docId));
        if (!picture) {
            return false;
        }
        // rect is in view points, but the matrix must place the picture in page space; the page's
        // view transform links the two.
        const FS_MATRIX matrix = PagePictures::placementMatrix(pageViewTransform(loaded), rect);
        // Insertion comes last, so the page gets the object only once it has its picture and its
        // place. The first failing step skips the rest.
        if (!loadPicture(loaded, picture, pictureData, name, &result.message).isValid() ||
            !FPDFPageObj_SetMatrix(picture, &matrix) || !FPDFPage_InsertObject(loaded, picture)) {
            // Not on the page yet: nobody else will release it.
            FPDFPageObj_Destroy(picture);
            return false;
        }
        // The new object goes to the end of the list: on a page that had 4 objects the count is
        // now 5 and added is 4.
        result.added = FPDFPage_CountObjects(loaded) - 1;
        return true;
    };
    return objectEdit(docId, page, {}, change, objectsNotAdded);
}

EditResult ContentJobs::replaceImage(int docId, int page, int objectIndex, const QByteArray& pictureData,
                                     const QString& name)
{
    const PageCheck check = [objectIndex](FPDF_PAGE loaded) {
        return objectsIsPicture(loaded, objectIndex) ? QString() : objectsNoPicture;
    };
    const PageChange change = [objectIndex, pictureData, name](FPDF_PAGE loaded, EditResult& result) {
        // The check saw a picture at this index, but its pointer went with the page that was
        // closed, so the object is fetched again.
        FPDF_PAGEOBJECT picture = FPDFPage_GetObject(loaded, objectIndex);
        FS_MATRIX m{};
        // The old matrix is the record of the frame to fit into. Without it the change stops
        // before the picture's data is replaced.
        if (!FPDFPageObj_GetMatrix(picture, &m)) {
            return false;
        }
        const QSize pixels = loadPicture(loaded, picture, pictureData, name, &result.message);
        if (!pixels.isValid()) {
            return false;
        }
        // Comes after loading because the fit needs the new picture's pixel size. A square picture
        // in an upright frame of 200 by 100 points becomes 100 by 100, with 50 points free on the
        // left and right. PDFium's a, b, c, d, e, f match m11, m12, m21, m22, dx, dy in that
        // order, both here and on the way back.
        const QTransform fitted = PagePictures::fittedMatrix(QTransform(m.a, m.b, m.c, m.d, m.e, m.f), pixels);
        const FS_MATRIX matrix{float(fitted.m11()), float(fitted.m12()), float(fitted.m21()),
                               float(fitted.m22()), float(fitted.dx()),  float(fitted.dy())};
        return bool(FPDFPageObj_SetMatrix(picture, &matrix));
    };
    return objectEdit(docId, page, check, change, objectsNotReplaced);
}

QByteArray ContentJobs::imageFile(int docId, int page, int objectIndex, QString* suffix)
{
    using Found = QPair<QByteArray, QString>;
    const Found found = withPage<Found>(docId, page, [objectIndex](FPDF_PAGE loaded) {
        Found bytes;
        if (objectsIsPicture(loaded, objectIndex)) {
            pictureBytes(FPDFPage_GetObject(loaded, objectIndex), &bytes.first, &bytes.second);
        }
        return bytes;
    });
    // A document that isn't open, a page that doesn't load and an object that is no picture all
    // arrive as empty bytes. suffix is written here, after the wait, so the job never holds the
    // caller's pointer.
    if (!found.first.isEmpty()) {
        *suffix = found.second;
    }
    return found.first;
}

QList<ContentJobs::Picture> ContentJobs::pagePictures(int docId, int page, int minSize)
{
    QList<Picture> pictures;
    // The returned list lives until the loop ends and belongs to nobody else, so the bytes can be
    // moved out. Places aren't asked for, as Picture has no field for them.
    for (PlacedPicture& picture : placedPicturesOf(docId, page, minSize, false)) {
        pictures.append(Picture{std::move(picture.data), picture.suffix, picture.pixelSize});
    }
    return pictures;
}

QList<ContentJobs::PlacedPicture> ContentJobs::placedPictures(int docId, int page, int minSize)
{
    return placedPicturesOf(docId, page, minSize, true);
}

QList<ContentJobs::PlacedPicture> ContentJobs::placedPicturesOf(int docId, int page, int minSize, bool placed)
{
    return withPage<QList<PlacedPicture>>(docId, page, [minSize, placed](FPDF_PAGE loaded) {
        return PagePictures::collect(loaded, minSize, placed);
    });
}
