// PdfEngine: document properties, attached files and the content box.
#include "PdfEngine.h"
#include "attachments/QpdfToolsAttachments.h"

#include "OpenDocument.h"
#include "pdfium/PdfiumHandle.h"
#include "pdfium/PdfiumText.h"
#include "qpdf/QpdfToolsSource.h"
#include "qpdf/WatchedInputSource.h"

#include <qpdf/QPDF.hh>

namespace {

// Information entries over this many bytes come back empty rather than cut
// (attachment names and descriptions have their own, smaller cap).
constexpr unsigned long factsMaxTextBytes = 1048576;
constexpr int factsMaxAttachments = 10000;
const QString factsLog = QStringLiteral("qpdf.log");
// Objects past this count are left out of the content box, so on such a page the box may be
// smaller than the real content.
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
    return call(&PdfEngine::propertiesJob, docId);
}

// An unknown docId gives a default-constructed DocProperties, not an error.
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
    // The version is copied only when PDFium could read one, otherwise fileVersion keeps its
    // default. PDF 1.7 comes back as 17.
    if (FPDF_GetFileVersion(doc, &version)) {
        facts.fileVersion = version;
    }
    facts.securityRevision = FPDF_GetSecurityHandlerRevision(doc);
    // PDFium returns an unsigned long, which is 64 bits wide on some platforms. Going through
    // quint32 keeps the low 32 bits, so 0xFFFFFFFC becomes -4 everywhere.
    facts.permissions = int(quint32(FPDF_GetDocPermissions(doc)));
    facts.tagged = FPDFCatalog_IsTagged(doc) != 0;
    return facts;
}

// Only the source is fetched through call(); the qpdf read itself runs here, outside that job. A
// list filled before a stop or an error is dropped, so an empty list can also mean that the read
// didn't finish.
QList<AttachmentInfo> PdfEngine::attachments(int docId, const JobWatch& watch)
{
    const QpdfSource source = call(&PdfEngine::qpdfSourceJob, docId);
    QList<AttachmentInfo> list;
    const bool read = readQpdfBeside(source, watch, QStringLiteral("attachments of %1").arg(source.path),
                                     [&list](QPDF& qpdf) { list = QpdfTools::listAttachments(qpdf, factsMaxAttachments); });
    return read ? list : QList<AttachmentInfo>();
}

QByteArray PdfEngine::attachmentData(int docId, const AttachmentInfo& which, qint64 maxBytes, bool* tooLarge,
                                     const JobWatch& watch)
{
    const QpdfSource source = call(&PdfEngine::qpdfSourceJob, docId);
    bool overLimit = false;
    QByteArray data;
    const bool read = readQpdfBeside(source, watch, QStringLiteral("attachment %1 of %2").arg(which.name, source.path),
                                     [&](QPDF& qpdf) {
                                         overLimit = QpdfTools::readAttachment(qpdf, which, maxBytes, &data, watch) ==
                                                     QpdfTools::AttachmentRead::TooLarge;
                                     });
    // The callback may have set both values before the read was stopped, so they are reset
    // together. A failed read is thus never reported as too large.
    if (!read) {
        data.clear();
        overLimit = false;
    }
    if (tooLarge) {
        *tooLarge = overLimit;
    }
    return data;
}

// The QPDF lives only for this call, so the callback must copy out what it needs and keep no
// object handles. Callers that need them longer pass their own QPDF to the other overload.
bool PdfEngine::readQpdfBeside(const QpdfSource& source, const JobWatch& watch, const QString& label,
                               const std::function<void(QPDF&)>& read)
{
    QPDF qpdf;
    return readQpdfBeside(source, watch, label, qpdf, read);
}

// An empty callback is allowed: the file is then just opened into the caller's qpdf.
bool PdfEngine::readQpdfBeside(const QpdfSource& source, const JobWatch& watch, const QString& label, QPDF& qpdf,
                               const std::function<void(QPDF&)>& read)
{
    if (!source.input) {
        return false;
    }
    // Set before opening, since opening already reads from the input and has to be stoppable too.
    source.input->setWatch(watch);
    const bool done = trapErrors<bool>(factsLog, label, [&] {
        // qpdf may take a stopped read for damage and go on: whatever it
        // made of the reads after the stop is no answer.
        try {
            QpdfTools::openPdfSource(qpdf, source.input, source.password);
            if (read) {
                read(qpdf);
            }
            return true;
        } catch (const std::exception&) {
            // An exception after a stop is taken as the result of that stop and ends here as
            // false. Others go on to trapErrors with the label.
            if (watch.stopped()) {
                return false;
            }
            throw;
        }
    });
    // The watch's stop may go before what qpdf keeps reading from.
    source.input->setWatch({});
    return done && !watch.stopped();
}

// The input stays null when the document is unknown, or is neither held in memory nor has an open
// reader file. readQpdfBeside checks for that and returns false.
PdfEngine::QpdfSource PdfEngine::qpdfSourceJob(int docId)
{
    OpenDocument* doc = findDocument(docId);
    QpdfSource source;
    if (!doc || !doc->doc) {
        return source;
    }
    source.password = doc->password;
    source.path = doc->path;
    source.origin = doc->sourceOrigin();
    if (doc->heldInMemory) {
        source.input = WatchedInputSource::fromBytes(doc->bytes, doc->path);
    } else if (doc->reader && doc->reader->file.isOpen()) {
        source.input = WatchedInputSource::fromHandle(doc->reader->file.handle(), doc->path);
    }
    return source;
}

QRectF PdfEngine::contentBox(int docId, int page)
{
    return call(&PdfEngine::contentBoxJob, docId, page);
}

// Unites the bounds of the page's objects in view coordinates. A page that can't be loaded gives
// an empty rectangle, while a loaded page without measurable content gives the whole page.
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
            // The mapped corners may come out swapped, as on a turned page: (300, 100) to (200,
            // 400) has width -100 until normalized makes it x 200, width 100.
            covered |= QRectF(pageToView(loaded.get(), left, top), pageToView(loaded.get(), right, bottom))
                           .normalized();
        }
    }
    // Objects may reach past the page edge: content from x -20 to 300 is cut to 0 to 300. If
    // nothing with an area is left on the page, the page rectangle is returned.
    const QRectF cut = covered.intersected(pageRect);
    return cut.isEmpty() ? pageRect : cut;
}
