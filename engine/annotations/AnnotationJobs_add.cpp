// AnnotationJobs: adding an annotation with its appearance, picture, file and opacity.
#include "annotations/AnnotationJobs.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "annotations/AnnotAppearance.h"
#include "annotations/AnnotFormat.h"
#include "annotations/AnnotRead.h"
#include "annotations/QpdfToolsAnnots.h"
#include "pdfium/PdfiumHandle.h"
#include "pdfium/PdfiumImage.h"
#include "program/AppData.h"

#include <vector>

namespace {

const QString addNoSuchPage = QStringLiteral("That page does not exist.");
const QString addUnsupportedKind = QStringLiteral("PDFium cannot make this kind of annotation.");
const QString addPageNotLoaded = QStringLiteral("The page could not be loaded.");
const QString addNotCreated = QStringLiteral("PDFium could not add the annotation.");
const QString addNotFinished = QStringLiteral("PDFium could not finish the annotation.");
const QString addNoStroke = QStringLiteral("An ink comment needs at least one stroke.");
const QString addNoParent = QStringLiteral("The comment this replies to is not on the page any more.");
const QString addNotLinked = QStringLiteral("The reply couldn't be linked to its comment.");
const QString addLog = QStringLiteral("qpdf.log");

// The page-space rectangle of a view rectangle, as PDFium takes it.
FS_RECTF addPageRect(FPDF_PAGE page, const QRectF& view)
{
    const QRectF r = PdfEngine::pageRectOf(page, view);
    return FS_RECTF{float(r.left()), float(r.bottom()), float(r.right()), float(r.top())};
}

FPDF_WIDESTRING addWide(const QString& text)
{
    return reinterpret_cast<FPDF_WIDESTRING>(text.utf16());
}

void addString(FPDF_ANNOTATION annot, const char* key, const QString& value)
{
    if (!value.isEmpty()) {
        FPDFAnnot_SetStringValue(annot, key, addWide(value));
    }
}

void addColour(FPDF_ANNOTATION annot, FPDFANNOT_COLORTYPE type, const QColor& colour)
{
    if (colour.isValid()) {
        FPDFAnnot_SetColor(annot, type, unsigned(colour.red()), unsigned(colour.green()), unsigned(colour.blue()),
                           unsigned(colour.alpha()));
    }
}

// A colour as PDFium holds it now, in parts 0..1; empty when it has none.
// Asked before the annotation has an appearance: PDFium refuses it after.
QList<double> addColourHeld(FPDF_ANNOTATION annot, FPDFANNOT_COLORTYPE type)
{
    unsigned r = 0;
    unsigned g = 0;
    unsigned b = 0;
    unsigned a = 0;
    if (!FPDFAnnot_GetColor(annot, type, &r, &g, &b, &a)) {
        return {};
    }
    return {r / 255.0, g / 255.0, b / 255.0};
}

// Keeps what was written into the annotation at index of the page for
// readers of its entries (AnnotDictionaries), with the entries that tell it
// apart as PDFium holds them once it is made.
void addRemember(OpenDocument& doc, FPDF_PAGE page, int index, AnnotWritten written)
{
    if (doc.annotWritten.of != doc.doc) {
        doc.annotWritten = AnnotWrittenTable{doc.doc, {}};
    }
    PdfiumAnnotation annot(page && index >= 0 ? FPDFPage_GetAnnot(page, index) : nullptr);
    const QString name = annot ? AnnotRead::annotString(annot.get(), "NM") : QString();
    if (name.isEmpty() || !FPDFAnnot_GetRect(annot.get(), &written.rect)) {
        return;
    }
    written.subtype = FPDFAnnot_GetSubtype(annot.get());
    written.modified = AnnotRead::annotString(annot.get(), "M");
    doc.annotWritten.byName.insert(name, std::move(written));
}

// Reply links and placeholder kinds go under the system's own keys: PDFium
// cannot write a reference, and the fix-up after saving turns them into
// standard entries. A reply linked by reference at once (withReplyKeys
// false) carries neither reply key.
void addTexts(FPDF_ANNOTATION annot, const AnnotSpec& spec, bool withReplyKeys)
{
    addString(annot, "NM", spec.name);
    addString(annot, "Contents", spec.contents);
    addString(annot, "T", spec.author);
    addString(annot, "Subj", spec.subject);
    addString(annot, "M", spec.modified);
    addString(annot, "CreationDate", spec.creationDate.isEmpty() ? spec.modified : spec.creationDate);
    addString(annot, "State", spec.state);
    addString(annot, "StateModel", spec.stateModel);
    if (withReplyKeys) {
        addString(annot, "QuorvaleIRT", spec.inReplyTo);
        addString(annot, "QuorvaleRT", spec.replyType);
    }
    addString(annot, "QuorvaleType", spec.ownType);
    addString(annot, "DA", spec.defaultAppearance);
}

// The text values PDFium would cut at a NUL character (it takes them
// NUL-terminated), by key: qpdf writes them whole afterwards.
QList<QPair<QString, QString>> addTextsWithNul(const AnnotSpec& spec)
{
    QList<QPair<QString, QString>> texts;
    const QPair<const char*, const QString*> values[] = {
        {"Contents", &spec.contents}, {"T", &spec.author},     {"Subj", &spec.subject},
        {"State", &spec.state},       {"StateModel", &spec.stateModel}, {"DA", &spec.defaultAppearance},
    };
    for (const auto& [key, value] : values) {
        if (value->contains(QChar(0))) {
            texts.append({QLatin1String(key), *value});
        }
    }
    return texts;
}

FS_POINTF addPagePoint(FPDF_PAGE page, const QPointF& view)
{
    const QPointF p = PdfEngine::viewToPage(page, view);
    return FS_POINTF{float(p.x()), float(p.y())};
}

void addGeometry(FPDF_PAGE page, FPDF_ANNOTATION annot, const AnnotSpec& spec)
{
    for (const QRectF& quad : spec.quads) {
        // Top left, top right, bottom left, bottom right as the view shows them.
        const FS_POINTF tl = addPagePoint(page, quad.topLeft());
        const FS_POINTF tr = addPagePoint(page, quad.topRight());
        const FS_POINTF bl = addPagePoint(page, quad.bottomLeft());
        const FS_POINTF br = addPagePoint(page, quad.bottomRight());
        const FS_QUADPOINTSF points{tl.x, tl.y, tr.x, tr.y, bl.x, bl.y, br.x, br.y};
        FPDFAnnot_AppendAttachmentPoints(annot, &points);
    }
    for (const QPolygonF& stroke : spec.inkStrokes) {
        if (stroke.isEmpty()) {
            continue;
        }
        std::vector<FS_POINTF> points;
        points.reserve(size_t(stroke.size()));
        for (const QPointF& point : stroke) {
            points.push_back(addPagePoint(page, point));
        }
        FPDFAnnot_AddInkStroke(annot, points.data(), points.size());
    }
}

// Puts the picture into the stamp so that it fills rect. The picture is drawn
// on white first: the stamp shows no transparency.
bool addStampPicture(FPDF_DOCUMENT doc, FPDF_PAGE page, FPDF_ANNOTATION annot, const QImage& image,
                     const FS_RECTF& rect)
{
    // What the picture leaves uncovered stays see-through: a signature on a
    // line must not hide the line.
    int format = FPDFBitmap_BGRx;
    QImage canvas = imageObjectPixels(image, &format);
    if (canvas.isNull()) {
        return false;
    }
    FPDF_PAGEOBJECT object = FPDFPageObj_NewImageObj(doc);
    if (!object) {
        return false;
    }
    PdfiumBitmap bitmap(FPDFBitmap_CreateEx(canvas.width(), canvas.height(), format, canvas.bits(),
                                            int(canvas.bytesPerLine())));
    FPDF_PAGE pages[1] = {page};
    const bool placed =
        bitmap && FPDFImageObj_SetBitmap(pages, 1, object, bitmap.get()) &&
        FPDFImageObj_SetMatrix(object, rect.right - rect.left, 0, 0, rect.top - rect.bottom, rect.left,
                               rect.bottom) &&
        FPDFAnnot_AppendObject(annot, object);
    if (!placed) {
        // Only an object the annotation took is owned by it.
        FPDFPageObj_Destroy(object);
    }
    return placed;
}

bool addAttachedFile(FPDF_DOCUMENT doc, FPDF_ANNOTATION annot, const AnnotSpec& spec)
{
    FPDF_ATTACHMENT attachment = FPDFAnnot_AddFileAttachment(annot, addWide(spec.fileName));
    return attachment && FPDFAttachment_SetFile(attachment, doc, spec.fileData.constData(),
                                                static_cast<unsigned long>(spec.fileData.size()));
}

// The normal appearance the record asks for; empty when none is to be set.
QString addAppearance(FPDF_PAGE page, const AnnotSpec& spec)
{
    if (!spec.paths.isEmpty()) {
        return AnnotAppearance::pathsAppearance(page, spec.paths);
    }
    // A caret is a Text annotation until the document is saved, but looks
    // like a caret all the same.
    const bool caret = spec.subtype == FPDF_ANNOT_TEXT && spec.ownType == QLatin1String("Caret");
    if (spec.appearance.isEmpty() || !spec.image.isNull() ||
        (AnnotRead::annotDrawsOwnAppearance(spec.subtype) && !caret)) {
        return {};
    }
    // An ink appearance that names a resource (a graphics state, a font) came
    // with resources this text does not carry; PDFium draws the ink itself.
    if (spec.subtype == FPDF_ANNOT_INK && AnnotAppearance::appearanceUsesNamedResource(spec.appearance)) {
        return {};
    }
    if (spec.appearanceMatrix.isIdentity()) {
        return spec.appearance;
    }
    const auto toPage = [page](const QPointF& view) { return PdfEngine::viewToPage(page, view); };
    return AnnotAppearance::placedAppearance(
        spec.appearance, AnnotAppearance::appearancePlacement(toPage, spec.appearanceMatrix));
}

// PDFium makes the appearance of the kinds it draws itself when it first
// draws the page; one tiny render leaves them in the document.
void addRenderOnce(FPDF_PAGE page)
{
    PdfiumBitmap bitmap(FPDFBitmap_Create(8, 8, 0));
    if (bitmap) {
        FPDF_RenderPageBitmap(bitmap.get(), page, 0, 0, 8, 8, 0, FPDF_ANNOT);
    }
}

} // namespace

EditResult AnnotationJobs::addAnnotJob(OpenDocument& doc, AnnotSpec spec)
{
    PdfEngine& owner = engine();
    EditResult result;
    if (spec.page < 0 || spec.page >= FPDF_GetPageCount(doc.doc)) {
        result.message = addNoSuchPage;
        return owner.finishEdit(doc, result);
    }
    if (!FPDFAnnot_IsSupportedSubtype(spec.subtype)) {
        result.message = addUnsupportedKind;
        return owner.finishEdit(doc, result);
    }
    // Ink without a stroke would be written without the ink list every reader
    // needs.
    if (spec.subtype == FPDF_ANNOT_INK && !spec.hasInkStroke()) {
        result.message = addNoStroke;
        return owner.finishEdit(doc, result);
    }
    // A name of the form "#n" names the annotation at index n, and "#k..." is
    // a key of the engine's own: neither is ever written as a name.
    if (spec.name.isEmpty() || spec.name.startsWith(QLatin1Char('#'))) {
        spec.name = AnnotFormat::newAnnotName();
    }
    if (spec.modified.isEmpty()) {
        spec.modified = AnnotFormat::pdfDateNow();
    }
    PdfiumPage page = loadPdfiumPage(doc.doc, spec.page);
    if (!page) {
        result.message = addPageNotLoaded;
        return owner.finishEdit(doc, result);
    }
    // A reply to an annotation known by a key of the engine's own is linked
    // to it by reference; no name could find it once the document is saved.
    const int target =
        AnnotKeys::isOwnKey(spec.inReplyTo) ? pageKeys(doc, page.get(), spec.page).indexOf(spec.inReplyTo) : -1;
    if (AnnotKeys::isOwnKey(spec.inReplyTo) && target < 0) {
        result.message = addNoParent;
        return owner.finishEdit(doc, result);
    }
    const QList<QPair<QString, QString>> wholeTexts = addTextsWithNul(spec);
    PdfiumAnnotation annot(FPDFPage_CreateAnnot(page.get(), spec.subtype));
    if (!annot) {
        result.message = addNotCreated;
        return owner.finishEdit(doc, result);
    }

    const FS_RECTF rect = addPageRect(page.get(), AnnotAppearance::annotSpecBounds(spec));
    FPDFAnnot_SetRect(annot.get(), &rect);
    // PDFium writes a colour's alpha as the annotation's /CA: the interior
    // colour goes first, so that the opacity is the main colour's.
    addColour(annot.get(), FPDFANNOT_COLORTYPE_InteriorColor, spec.interiorColor);
    addColour(annot.get(), FPDFANNOT_COLORTYPE_Color, spec.color);
    AnnotWritten written;
    written.page = spec.page;
    written.colour = addColourHeld(annot.get(), FPDFANNOT_COLORTYPE_Color);
    written.interior = addColourHeld(annot.get(), FPDFANNOT_COLORTYPE_InteriorColor);
    FPDFAnnot_SetBorder(annot.get(), 0, 0, float(spec.borderWidth));
    FPDFAnnot_SetFlags(annot.get(), spec.flags);
    addTexts(annot.get(), spec, target < 0);
    addGeometry(page.get(), annot.get(), spec);

    bool complete = true;
    if (!spec.image.isNull() && spec.subtype == FPDF_ANNOT_STAMP) {
        complete = addStampPicture(doc.doc, page.get(), annot.get(), spec.image, rect);
    }
    if (!spec.fileName.isEmpty() && spec.subtype == FPDF_ANNOT_FILEATTACHMENT) {
        complete = complete && addAttachedFile(doc.doc, annot.get(), spec);
    }
    const QString appearance = addAppearance(page.get(), spec);
    if (!appearance.isEmpty()) {
        FPDFAnnot_SetAP(annot.get(), FPDF_ANNOT_APPEARANCEMODE_NORMAL, addWide(appearance));
    }
    // Found by its handle, and later by its index: another annotation of the
    // page may have its name.
    const int index = FPDFPage_GetAnnotIndex(page.get(), annot.get());
    annot.reset();

    if (!complete) {
        // A stamp without its picture or an attachment without its file is
        // not left half-made.
        if (index >= 0) {
            FPDFPage_RemoveAnnot(page.get(), index);
        }
        result.message = addNotFinished;
        return owner.finishEdit(doc, result);
    }
    addRenderOnce(page.get());
    page.reset();
    doc.editAppearances.insert(spec.name);

    if (spec.color.isValid() && spec.color.alpha() < 255 &&
        (!spec.paths.isEmpty() || !spec.appearance.isEmpty())) {
        applyAnnotOpacity(doc, spec.page, QStringLiteral("#%1").arg(index), spec.color.alpha());
    }
    if ((target >= 0 || !wholeTexts.isEmpty()) &&
        !completeAnnot(doc, spec.page, index, spec.name, target, spec.replyType == QLatin1String("Group"),
                       wholeTexts)) {
        // Not left without its link or with its texts cut short.
        if (PdfiumPage again = loadPdfiumPage(doc.doc, spec.page); again && index >= 0) {
            FPDFPage_RemoveAnnot(again.get(), index);
        }
        result.message = target >= 0 ? addNotLinked : addNotFinished;
        result.changedPages.append(spec.page);
        return owner.finishEdit(doc, result);
    }
    addedAnnots[doc.docId].insert(spec.name, spec);
    PdfiumPage added = loadPdfiumPage(doc.doc, spec.page);
    addRemember(doc, added.get(), index, std::move(written));
    result.names.append(added ? pageKeys(doc, added.get(), spec.page).keys.value(index) : QString());
    result.changedPages.append(spec.page);
    result.ok = true;
    return owner.finishEdit(doc, result);
}

bool AnnotationJobs::completeAnnot(OpenDocument& doc, int page, int index, const QString& name, int target,
                                   bool group, const QList<QPair<QString, QString>>& texts)
{
    PdfEngine& owner = engine();
    // The page labels are left unread: the completion keeps the catalog's
    // /PageLabels, so the bytes the document moves into read as its file.
    QString error;
    const QByteArray before = owner.saveToMemory(doc, &error);
    const QByteArray after =
        before.isEmpty() ? QByteArray()
                         : QpdfTools::completeAnnot(before, doc.password, page, index, name, target, group, texts,
                                                    &error);
    if (after.isEmpty()) {
        AppData::appendLog(addLog, QStringLiteral("new annotation %1: %2").arg(name, error));
        return false;
    }
    return owner.reloadFromBytes(doc, after, nullptr);
}

void AnnotationJobs::applyAnnotOpacity(OpenDocument& doc, int page, const QString& name, int alpha)
{
    PdfEngine& owner = engine();
    // The page labels are left unread, as for the completion above.
    QString error;
    const QByteArray before = owner.saveToMemory(doc, &error);
    if (before.isEmpty()) {
        AppData::appendLog(addLog, QStringLiteral("annotation opacity: %1").arg(error));
        return;
    }
    QByteArray after = QpdfTools::setAnnotOpacity(before, doc.password, page, name, alpha / 255.0, &error);
    if (after.isEmpty()) {
        // qpdf's own failures are in the log already.
        if (error.isEmpty()) {
            AppData::appendLog(addLog, QStringLiteral("annotation opacity: %1 has no appearance").arg(name));
        }
        return;
    }
    // A document that does not load again is logged by the reload and stays as it was.
    owner.reloadFromBytes(doc, std::move(after), nullptr);
}
