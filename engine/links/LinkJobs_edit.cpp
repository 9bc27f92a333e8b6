// LinkJobs: link and outline edits, each a qpdf transform with undo.
#include "links/LinkJobs.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "links/LinkAddress.h"
#include "links/QpdfToolsLinks.h"
#include "pdfium/PdfiumHandle.h"

#include <algorithm>
#include <memory>

namespace {

// The result of an edit whose conversion to page space did not run (the
// engine stopped, or it ran out of memory; the engine call logged why).
EditResult linksNotConverted(const QString& label)
{
    EditResult result;
    result.message = QStringLiteral("Couldn't %1.").arg(label);
    return result;
}

// Link writers leave the outline as it was: what was read of it holds.
bool linksKeepOutline(FPDF_DOCUMENT, QList<OutlineItem>&)
{
    return true;
}

} // namespace

LinkInfo LinkJobs::linkToPageSpace(FPDF_DOCUMENT doc, LinkInfo link)
{
    if (PdfiumPage page = loadPdfiumPage(doc, link.page)) {
        link.rect = PdfEngine::pageRectOf(page.get(), link.rect);
    }
    if (link.action == 1 && link.targetTop >= 0) {
        if (PdfiumPage target = loadPdfiumPage(doc, link.targetPage)) {
            link.targetTop = destinationTop(target.get(), link.targetTop);
        }
    }
    return link;
}

bool LinkJobs::isSideways(FPDF_PAGE page)
{
    return FPDFPage_GetRotation(page) % 2 == 1;
}

double LinkJobs::destinationTop(FPDF_PAGE page, double viewTop)
{
    const QPointF point = PdfEngine::viewToPage(page, QPointF(0, viewTop));
    return isSideways(page) ? point.x() : point.y();
}

std::optional<LinkInfo> LinkJobs::inPageSpace(int docId, const LinkInfo& link)
{
    return engine().call([](PdfEngine& engine, int docId, const LinkInfo& link) {
        FPDF_DOCUMENT doc = engine.documentHandle(docId);
        return std::optional<LinkInfo>(doc ? engine.linkToPageSpace(doc, link) : link);
    }, docId, link);
}

// Links and bookmarks leave every page's content as it was: each edit says
// so to transformForm, and the pages' kept text holds after it.
EditResult LinkJobs::editLink(int docId, const QString& label, const LinkInfo& link, LinkWriter writer)
{
    // Whoever hands the link in, it holds only an address a click may open.
    if (link.action == 2 && !LinkAddress::isOpenable(link.uri)) {
        EditResult refused;
        refused.message = LinkAddress::refusal(link.uri.trimmed());
        return refused;
    }
    const std::optional<LinkInfo> converted = inPageSpace(docId, link);
    if (!converted) {
        return linksNotConverted(label);
    }
    return engine().transformForm(
        docId, label,
        [writer, link = *converted](const QByteArray& pdf, const QByteArray& password, QString* error) {
            return writer(pdf, password, link, error);
        },
        PdfEngine::TextEffect::unchanged, &linksKeepOutline);
}

EditResult LinkJobs::addLink(int docId, const LinkInfo& link)
{
    return editLink(docId, QStringLiteral("add the link"), link, &QpdfTools::addLink);
}

EditResult LinkJobs::updateLink(int docId, const LinkInfo& link)
{
    return editLink(docId, QStringLiteral("change the link"), link, &QpdfTools::updateLink);
}

EditResult LinkJobs::moveLink(int docId, int page, int annotIndex, const QRectF& rect)
{
    LinkInfo moved;
    moved.page = page;
    moved.annotIndex = annotIndex;
    moved.rect = rect;
    return editLink(
        docId, QStringLiteral("move the link"), moved,
        [](const QByteArray& pdf, const QByteArray& password, const LinkInfo& link, QString* error) {
            return QpdfTools::setLinkRect(pdf, password, link.page, link.annotIndex, link.rect, error);
        });
}

EditResult LinkJobs::deleteLinks(int docId, const QList<std::pair<int, int>>& positions)
{
    return engine().callWithDocument(
        [](PdfEngine& engine, OpenDocument& doc, const QList<std::pair<int, int>>& positions) {
            const QMap<int, QList<int>> going = PdfEngine::annotsGoing(doc, positions, FPDF_ANNOT_LINK);
            const PdfEngine::Transform remove = [positions](const QByteArray& pdf, const QByteArray& password,
                                                            QString* error) {
                return QpdfTools::deleteLinks(pdf, password, positions, error);
            };
            EditResult result = engine.transformJob(doc, QStringLiteral("delete the links"), remove,
                                                    PdfEngine::TextEffect::unchanged, &linksKeepOutline);
            if (result.ok) {
                PdfEngine::keysRemoved(doc, going);
            }
            return result;
        },
        docId, positions);
}

void LinkJobs::outlineToPageSpace(FPDF_DOCUMENT doc, QList<OutlineItem>& items)
{
    for (OutlineItem& item : items) {
        if (item.retarget && item.top >= 0 && item.page >= 0) {
            if (PdfiumPage page = loadPdfiumPage(doc, item.page)) {
                item.top = destinationTop(page.get(), item.top);
            }
        }
        outlineToPageSpace(doc, item.children);
    }
}

EditResult LinkJobs::setOutline(int docId, const QList<OutlineItem>& items)
{
    const QString label = QStringLiteral("change the bookmarks");
    // An empty list would remove the outline: a conversion that failed must
    // not pass for one.
    const std::optional<QList<OutlineItem>> converted =
        engine().call([](PdfEngine& engine, int docId, const QList<OutlineItem>& items) {
            QList<OutlineItem> copy = items;
            if (FPDF_DOCUMENT doc = engine.documentHandle(docId)) {
                engine.outlineToPageSpace(doc, copy);
            }
            return std::optional<QList<OutlineItem>>(std::move(copy));
        }, docId, items);
    if (!converted) {
        return linksNotConverted(label);
    }
    // The transform and the outline's refresh after it run in turn on the
    // engine thread: what the one wrote, the other reads again.
    // The outline read from the document it runs on, when one is kept, lets
    // the transform find what changed without reading the rest.
    auto edit = std::make_shared<QpdfTools::OutlineEdit>();
    return engine().transformForm(
        docId, label,
        [outline = *converted, edit, &engine = engine(), docId](const QByteArray& pdf, const QByteArray& password,
                                                                 QString* error) {
            const OpenDocument* record = engine.findDocument(docId);
            const QList<OutlineItem>* before =
                record && record->keptInfoOf == record->doc ? &record->keptInfo.outline : nullptr;
            return QpdfTools::setOutline(pdf, password, outline, error, edit.get(), before);
        },
        PdfEngine::TextEffect::unchanged,
        [outline = *converted, edit](FPDF_DOCUMENT doc, QList<OutlineItem>& kept) {
            return edit->inPlace && outlineAfterEdit(doc, outline, edit->written, kept);
        });
}

bool LinkJobs::outlineAfterEdit(FPDF_DOCUMENT doc, const QList<OutlineItem>& asked,
                                const QList<QList<int>>& written, QList<OutlineItem>& kept)
{
    // Written in place, the tree kept the shape of the one asked for, which
    // the outline read before must have too. Only the bookmarks written read
    // differently now; the rest are the objects read before.
    if (!OutlineItem::sameShape(asked, kept)) {
        return false;
    }
    QList<OutlineItem> outline = kept;
    if (!PdfEngine::readOutlineItemsAt(doc, written, outline)) {
        return false;
    }
    kept = std::move(outline);
    return true;
}
