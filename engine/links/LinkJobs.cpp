// LinkJobs: reading a page's links through PDFium and completing one from the bytes.
#include "links/LinkJobs.h"

#include "OpenDocument.h"
#include "annotations/AnnotRead.h"
#include "PdfEngine.h"
#include "links/QpdfToolsLinks.h"
#include "pdfium/PdfiumHandle.h"

#include <algorithm>

namespace {

// Annotations looked at per page: positions from here on are never listed.
constexpr int linksMaxAnnots = 5000;
// Addresses and paths longer than this are read as empty: real ones are far
// shorter, and one string shared by thousands of links must not cost
// gigabytes.
constexpr unsigned long linksMaxTextBytes = 65536;

// The bytes a PDFium getter gives (it answers the length, NUL included, when
// handed no buffer), cut at the first NUL; empty when there are none or too
// many.
template <typename Getter> QByteArray linksPdfiumBytes(Getter&& getter)
{
    const unsigned long length = getter(nullptr, 0UL);
    if (length == 0 || length > linksMaxTextBytes) {
        return {};
    }
    QByteArray buffer(qsizetype(length), '\0');
    const unsigned long written = std::min(getter(buffer.data(), length), length);
    buffer.truncate(qsizetype(written));
    const qsizetype end = buffer.indexOf('\0');
    if (end >= 0) {
        buffer.truncate(end);
    }
    return buffer;
}

} // namespace

PdfEngine& LinkJobs::engine()
{
    return static_cast<PdfEngine&>(*this);
}

QList<LinkInfo> LinkJobs::links(int docId, int page)
{
    return engine().call(
        [](PdfEngine& engine, int docId, int page) {
            OpenDocument* doc = engine.findDocument(docId);
            return doc ? linksOfPage(doc->doc, page, &doc->annotKeys) : QList<LinkInfo>{};
        },
        docId, page);
}

QList<LinkInfo> LinkJobs::linksOfPage(FPDF_DOCUMENT doc, int page, AnnotKeys* keys)
{
    QList<LinkInfo> listed;
    PdfiumPage loaded = loadPdfiumPage(doc, page);
    if (!loaded) {
        return listed;
    }
    const QStringList pageKeys =
        keys ? keys->page(page, AnnotRead::annotPrints(loaded.get())).keys : QStringList{};
    const int count = std::min(FPDFPage_GetAnnotCount(loaded.get()), linksMaxAnnots);
    for (int i = 0; i < count; ++i) {
        PdfiumAnnotation annot(FPDFPage_GetAnnot(loaded.get(), i));
        if (!annot || FPDFAnnot_GetSubtype(annot.get()) != FPDF_ANNOT_LINK) {
            continue;
        }
        LinkInfo link;
        link.annotIndex = i;
        link.key = pageKeys.value(i);
        link.page = page;
        FS_RECTF rect{};
        if (FPDFAnnot_GetRect(annot.get(), &rect)) {
            const QPointF a = PdfEngine::pageToView(loaded.get(), rect.left, rect.top);
            const QPointF b = PdfEngine::pageToView(loaded.get(), rect.right, rect.bottom);
            link.rect = QRectF(a, b).normalized();
        }
        if (FPDF_LINK handle = FPDFAnnot_GetLink(annot.get())) {
            readLinkAction(doc, handle, link);
        }
        // A link without area cannot be clicked or drawn; the positions of the
        // others stay their true ones.
        if (!link.rect.isEmpty()) {
            listed.append(link);
        }
    }
    return listed;
}

void LinkJobs::readLinkAction(FPDF_DOCUMENT doc, FPDF_LINK link, LinkInfo& out)
{
    FPDF_ACTION action = FPDFLink_GetAction(link);
    if (!action) {
        if (FPDF_DEST dest = FPDFLink_GetDest(doc, link)) {
            readDestination(doc, dest, out);
        }
        return;
    }
    const unsigned long type = FPDFAction_GetType(action);
    if (type == PDFACTION_GOTO) {
        if (FPDF_DEST dest = FPDFAction_GetDest(doc, action)) {
            readDestination(doc, dest, out);
        }
    } else if (type == PDFACTION_REMOTEGOTO || type == PDFACTION_LAUNCH) {
        out.action = 3;
        out.file = QString::fromUtf8(linksPdfiumBytes([&](void* buffer, unsigned long length) {
            return FPDFAction_GetFilePath(action, buffer, length);
        }));
        if (type == PDFACTION_REMOTEGOTO) {
            // The page the other file's destination names, as a number.
            if (FPDF_DEST dest = FPDFAction_GetDest(doc, action)) {
                out.targetPage = FPDFDest_GetDestPageIndex(doc, dest);
            }
        }
    } else if (type == PDFACTION_URI) {
        out.action = 2;
        out.uri = QString::fromLatin1(linksPdfiumBytes([&](void* buffer, unsigned long length) {
            return FPDFAction_GetURIPath(doc, action, buffer, length);
        }));
    }
    // Scripts, named actions and embedded go-tos do nothing here.
}

void LinkJobs::readDestination(FPDF_DOCUMENT doc, FPDF_DEST dest, LinkInfo& out)
{
    out.action = 1;
    out.targetPage = FPDFDest_GetDestPageIndex(doc, dest);
    if (out.targetPage < 0) {
        return;
    }
    FPDF_BOOL hasX = 0;
    FPDF_BOOL hasY = 0;
    FPDF_BOOL hasZoom = 0;
    FS_FLOAT x = 0;
    FS_FLOAT y = 0;
    FS_FLOAT zoom = 0;
    if (!FPDFDest_GetLocationInPage(dest, &hasX, &hasY, &hasZoom, &x, &y, &zoom)) {
        return; // the whole page
    }
    PdfiumPage target = loadPdfiumPage(doc, out.targetPage);
    // On a page turned sideways the view's top follows the destination's left.
    if (!target || !(isSideways(target.get()) ? hasX : hasY)) {
        return;
    }
    const double top = PdfEngine::pageToView(target.get(), hasX ? x : 0, hasY ? y : 0).y();
    out.targetTop = top > 0 ? top : 0;
}

LinkInfo LinkJobs::linkDef(int docId, int page, int annotIndex)
{
    const QList<LinkInfo> listed = links(docId, page);
    const auto found = std::find_if(listed.cbegin(), listed.cend(), [annotIndex](const LinkInfo& link) {
        return link.annotIndex == annotIndex;
    });
    if (found == listed.cend()) {
        return {};
    }
    const LinkInfo& asListed = *found;
    // What only the bytes tell; a document that cannot be saved or read gives
    // the link as listed.
    // (An engine too busy to answer gives no value at all.)
    const std::optional<LinkInfo> read = engine().call(
        [](PdfEngine& engine, int docId, int page, int annotIndex, LinkInfo link) {
            OpenDocument* doc = engine.findDocument(docId);
            const QByteArray bytes = doc ? engine.saveToMemory(*doc, nullptr) : QByteArray();
            LinkInfo fromBytes = link;
            if (!bytes.isEmpty() && QpdfTools::readLink(bytes, doc->password, page, annotIndex, fromBytes)) {
                return std::optional<LinkInfo>(fromBytes);
            }
            return std::optional<LinkInfo>(link);
        },
        docId, page, annotIndex, asListed);
    LinkInfo record = read.value_or(asListed);

    if (asListed.action != 0) {
        record.action = asListed.action;
    }
    record.targetPage = asListed.targetPage;
    record.targetTop = asListed.targetTop;
    if (!asListed.uri.isEmpty()) {
        record.uri = asListed.uri;
    }
    if (!asListed.file.isEmpty()) {
        record.file = asListed.file;
    }
    record.annotIndex = asListed.annotIndex;
    record.page = asListed.page;
    record.rect = asListed.rect;
    return record;
}
