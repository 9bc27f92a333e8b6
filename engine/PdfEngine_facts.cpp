// PdfEngine: document properties, attached files and the content box.
#include "PdfEngine.h"

#include "OpenDocument.h"
#include "PdfiumAttachment.h"
#include "PdfiumHandle.h"
#include "PdfiumText.h"

namespace {

// Information entries, attachment names and descriptions over this many bytes
// come back empty rather than cut.
constexpr unsigned long factsMaxTextBytes = 1048576;
constexpr int factsMaxAttachments = 10000;
constexpr int factsMaxContentObjects = 200000;

QString factsMetaText(FPDF_DOCUMENT doc, const char* key)
{
    return readPdfiumUtf16(
        [&](void* buffer, unsigned long length) { return FPDF_GetMetaText(doc, key, buffer, length); }, 3,
        factsMaxTextBytes);
}

} // namespace

DocProperties PdfEngine::properties(int docId)
{
    return call<DocProperties>([this, docId] { return propertiesJob(docId); });
}

DocProperties PdfEngine::propertiesJob(int docId)
{
    DocProperties facts;
    FPDF_DOCUMENT doc = documentHandle(docId);
    if (!doc) {
        return facts;
    }
    facts.title = factsMetaText(doc, "Title");
    facts.author = factsMetaText(doc, "Author");
    facts.subject = factsMetaText(doc, "Subject");
    facts.keywords = factsMetaText(doc, "Keywords");
    facts.creator = factsMetaText(doc, "Creator");
    facts.producer = factsMetaText(doc, "Producer");
    facts.creationDate = factsMetaText(doc, "CreationDate");
    facts.modDate = factsMetaText(doc, "ModDate");
    int version = 0;
    if (FPDF_GetFileVersion(doc, &version)) {
        facts.fileVersion = version;
    }
    facts.securityRevision = FPDF_GetSecurityHandlerRevision(doc);
    facts.permissions = int(quint32(FPDF_GetDocPermissions(doc)));
    facts.tagged = FPDFCatalog_IsTagged(doc) != 0;
    return facts;
}

QList<AttachmentInfo> PdfEngine::attachments(int docId)
{
    return call<QList<AttachmentInfo>>([this, docId] { return attachmentsJob(docId); });
}

QList<AttachmentInfo> PdfEngine::attachmentsJob(int docId)
{
    QList<AttachmentInfo> list;
    FPDF_DOCUMENT doc = documentHandle(docId);
    if (!doc) {
        return list;
    }
    const int count = std::min(FPDFDoc_GetAttachmentCount(doc), factsMaxAttachments);
    for (int i = 0; i < count; ++i) {
        // Attachment handles belong to the document; nothing to close.
        FPDF_ATTACHMENT attachment = FPDFDoc_GetAttachment(doc, i);
        if (!attachment) {
            continue;
        }
        AttachmentInfo info;
        info.name = readPdfiumUtf16(
            [&](void* buffer, unsigned long length) {
                return FPDFAttachment_GetName(attachment, static_cast<FPDF_WCHAR*>(buffer), length);
            },
            3, factsMaxTextBytes);
        info.description = readPdfiumUtf16(
            [&](void* buffer, unsigned long length) {
                return FPDFAttachment_GetDescription(attachment, static_cast<FPDF_WCHAR*>(buffer), length);
            },
            3, factsMaxTextBytes);
        unsigned long length = 0;
        info.size = FPDFAttachment_GetFile(attachment, nullptr, 0, &length) ? qint64(length) : -1;
        list.append(std::move(info));
    }
    return list;
}

QByteArray PdfEngine::attachmentData(int docId, int index, qint64 maxBytes)
{
    return call<QByteArray>(
        [this, docId, index, maxBytes] { return attachmentDataJob(docId, index, maxBytes); });
}

QByteArray PdfEngine::attachmentDataJob(int docId, int index, qint64 maxBytes)
{
    FPDF_DOCUMENT doc = documentHandle(docId);
    if (!doc) {
        return {};
    }
    FPDF_ATTACHMENT attachment = FPDFDoc_GetAttachment(doc, index);
    if (!attachment) {
        return {};
    }
    // A negative limit refuses everything.
    return maxBytes < 0 ? QByteArray() : readPdfiumAttachment(attachment, quint64(maxBytes));
}

QRectF PdfEngine::contentBox(int docId, int page)
{
    return call<QRectF>([this, docId, page] { return contentBoxJob(docId, page); });
}

QRectF PdfEngine::contentBoxJob(int docId, int page)
{
    PdfiumPage loaded = loadPdfiumPage(documentHandle(docId), page);
    if (!loaded) {
        return {};
    }
    const QRectF pageRect(0, 0, FPDF_GetPageWidthF(loaded.get()), FPDF_GetPageHeightF(loaded.get()));
    QRectF covered;
    const int objects = std::min(FPDFPage_CountObjects(loaded.get()), factsMaxContentObjects);
    for (int i = 0; i < objects; ++i) {
        float left = 0;
        float bottom = 0;
        float right = 0;
        float top = 0;
        FPDF_PAGEOBJECT object = FPDFPage_GetObject(loaded.get(), i);
        if (object && FPDFPageObj_GetBounds(object, &left, &bottom, &right, &top)) {
            covered |= QRectF(pageToView(loaded.get(), left, top), pageToView(loaded.get(), right, bottom))
                           .normalized();
        }
    }
    const QRectF cut = covered.intersected(pageRect);
    return cut.isEmpty() ? pageRect : cut;
}
