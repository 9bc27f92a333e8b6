// PdfEngine: opening and closing documents, the document facts of DocInfo.
#include "PdfEngine.h"

#include "OpenDocument.h"
#include "links/OutlineWalk.h"
#include "pdfium/PdfiumHandle.h"
#include "pdfium/PdfiumText.h"
#include "program/AppData.h"
#include "qpdf/OpenChecks.h"
#include "save/SafeWrite.h"
#include "security/PdfPassword.h"
#include "security/Security.h"

#include <QElapsedTimer>
#include <QFileInfo>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <memory>
#include <optional>

namespace {

const QString openErrorCannotOpen = QStringLiteral("Could not open the file.");
const QString openErrorEmpty = QStringLiteral("The file is empty.");
const QString openErrorTooLarge = QStringLiteral("The file is too large (over 4 GB).");
const QString openErrorFormat = QStringLiteral("This file is not a valid PDF or is damaged.");
const QString openErrorSecurity = QStringLiteral("This PDF uses an unsupported security handler.");
const QString openErrorUnreadable = QStringLiteral("Could not read this PDF.");

// PDFium's custom reader counts the file length in 32 bits.
constexpr qint64 openMaxFileBytes = 4294967295LL;

// Outline limits: children are read at depths 0..32.
constexpr int outlineMaxDepth = OutlineItem::maxLevels - 1;
constexpr int outlineMaxItems = OutlineItem::maxItems;

// Texts read from the document; longer ones come back empty. Every bookmark
// may name one shared title string, so a small file can make each of the
// 20,000 titles as long as that string: the title cap is what bounds the whole
// outline (2,047 code units a title, some 80 MB at most). Labels longer than
// 255 code units are dropped.
constexpr unsigned long openTitleMaxBytes = (OutlineItem::maxTitleLength + 1) * 2;
constexpr unsigned long openLabelMaxBytes = 512;

// Whether the file at path names certificate security, searched in chunks.
// False when it cannot be opened.
bool openFileIsCertificateSecured(const QString& path)
{
    QFile file;
    if (!SafeWrite::openRegularFile(path, &file)) {
        return false;
    }
    return Security::isCertificateSecured(file);
}

QString openOutlineTitle(FPDF_BOOKMARK bookmark)
{
    return readPdfiumUtf16(
        [&](void* buffer, unsigned long length) { return FPDFBookmark_GetTitle(bookmark, buffer, length); },
        3, openTitleMaxBytes);
}

int openOutlinePage(FPDF_DOCUMENT doc, FPDF_BOOKMARK bookmark)
{
    FPDF_DEST dest = FPDFBookmark_GetDest(doc, bookmark);
    if (!dest) {
        if (FPDF_ACTION action = FPDFBookmark_GetAction(bookmark)) {
            dest = FPDFAction_GetDest(doc, action);
        }
    }
    return dest ? FPDFDest_GetDestPageIndex(doc, dest) : -1;
}

// What the outline reader takes of one bookmark.
void openOutlineItem(FPDF_DOCUMENT doc, FPDF_BOOKMARK bookmark, OutlineItem* item)
{
    item->title = openOutlineTitle(bookmark);
    item->page = openOutlinePage(doc, bookmark);
    item->open = FPDFBookmark_GetCount(bookmark) > 0;
    item->retarget = false;
    item->top = -1;
}

// How the walk to a bookmark follows PDFium's outline; the top level hangs
// below the null bookmark.
struct OpenOutlineLinks
{
    FPDF_DOCUMENT doc;
    FPDF_BOOKMARK first(FPDF_BOOKMARK bookmark) const { return FPDFBookmark_GetFirstChild(doc, bookmark); }
    FPDF_BOOKMARK next(FPDF_BOOKMARK bookmark) const { return FPDFBookmark_GetNextSibling(doc, bookmark); }
    bool linked(FPDF_BOOKMARK bookmark) const { return bookmark != nullptr; }
    bool found(FPDF_BOOKMARK bookmark) const { return bookmark != nullptr; }
    bool key(FPDF_BOOKMARK bookmark, FPDF_BOOKMARK* key) const
    {
        *key = bookmark;
        return true;
    }
};

// A second load of what the open document was read from, while nothing has
// changed it since: its file through the same reader, or the bytes it was
// loaded from. Null when there is none or it doesn't load. PDFium keeps every
// page dictionary it has looked at for as long as a document is open (about
// a kilobyte a page): a walk over every page, such as reading every page's
// size, is made on such a passing load and closed with it, so that the open
// document holds only the pages that were shown. Engine thread only.
FPDF_DOCUMENT openPassingLoad(OpenDocument& record)
{
    const char* password = record.password.isEmpty() ? nullptr : record.password.constData();
    if (record.reader && record.textSourceOf == record.doc) {
        return FPDF_LoadCustomDocument(&record.reader->access, password);
    }
    if (record.heldInMemory && !record.bytes.isEmpty() &&
        (record.bytesSourceOf == record.doc || record.pageCopiesOf == record.doc)) {
        return FPDF_LoadMemDocument64(record.bytes.constData(), size_t(record.bytes.size()), password);
    }
    return nullptr;
}

// Hands the memory freed by a passing load back to the system: its many small
// blocks would otherwise stay with the process, which looks as large as if
// it still held them. Engine thread only.
void openGiveBackFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace

QString PdfEngine::openStoppedText()
{
    return QStringLiteral("Opening was stopped.");
}

DocInfo PdfEngine::open(const QString& path, const QByteArray& password, bool forViewing, JobWatch watch)
{
    return call(
        [](PdfEngine& engine, const QString& path, const QByteArray& password, bool forViewing,
           const JobWatch& watch) {
            // Whatever goes wrong half-way (an allocation) still reports a
            // failed open with a sentence, not a silent default.
            DocInfo failed;
            failed.path = path;
            failed.error = openErrorUnreadable;
            return trapErrors<DocInfo>(
                QStringLiteral("qpdf.log"), QStringLiteral("open"),
                [&] { return engine.openJob(path, password, forViewing, watch); }, failed);
        },
        path, password, forViewing, std::move(watch));
}

DocInfo PdfEngine::openJob(const QString& path, const QByteArray& password, bool forViewing, const JobWatch& watch)
{
    if (watch.stopped()) {
        DocInfo stopped;
        stopped.path = path;
        stopped.error = openStoppedText();
        return stopped;
    }
    {
        std::scoped_lock lock(queueLock);
        running.kind = "open";
        running.document = path;
    }
    DocInfo info;
    info.path = path;
    FPDF_DOCUMENT loaded = nullptr;
    std::shared_ptr<FileReader> reader;
    // What the user typed, as PDF keeps it first, then as typed.
    const QByteArray opened = PdfPassword::firstAccepted(password, [&](const QByteArray& candidate) {
        info.error = openDocumentFile(path, candidate, &loaded, &reader, watch);
        return info.error != QLatin1String("password");
    });
    if (watch.stopped()) {
        // What PDFium made of the reads refused after the stop is no answer.
        if (loaded) {
            FPDF_CloseDocument(loaded);
        }
        info.error = openStoppedText();
        return info;
    }
    if (reader) {
        reader->watch = {};
    }
    if (!info.error.isEmpty()) {
        if (info.error == openErrorSecurity && openFileIsCertificateSecured(path)) {
            info.error = QStringLiteral("certificate");
        }
        return info;
    }
    // Until the record owns it, the document closes with this guard.
    PdfiumDocument guard(loaded);
    fillDocInfo(loaded, &info, openSizesRead);

    OpenDocument& record = documents.emplace_back();
    record.docId = nextDocId;
    record.doc = guard.release();
    record.reader = std::move(reader);
    record.textSourceOf = record.doc;
    record.path = path;
    record.password = opened;
    // What the open read holds until an edit changes it: the first edit then
    // reads again only what it can have changed (the sizes still pending
    // are read by the first edit or kept from requestPageSizes).
    record.keptInfo.pageSizes = info.pageSizes;
    record.keptInfo.pageSizesPending = info.pageSizesPending;
    record.keptInfo.outline = info.outline;
    record.keptInfo.pageLabels = info.pageLabels;
    record.keptInfoOf = record.doc;
    // The id is used up only once the record exists.
    info.docId = nextDocId++;
    initFormFill(record);
    // A page object the tree lists at several places is one dictionary to
    // PDFium, and an edit of one of those pages would change them all: each
    // place gets a copy of its own, in memory only, until an edit.
    if (forViewing) {
        return info;
    }
    const OpenChecks::PageCopies copies =
        OpenChecks::pagesListedTwice(record, path, opened, [&record] { return unchangedBytes(record); });
    record.pageCountsHold = copies.countsHold;
    if (!copies.listedTwice) {
        return info;
    }
    unsigned long code = 0;
    if (copies.bytes.isEmpty() || !installBytes(record, copies.bytes, &code)) {
        AppData::appendLog(QStringLiteral("qpdf.log"),
                           QStringLiteral("pages listed twice kept shared in %1: %2")
                               .arg(path, code != 0 ? QStringLiteral("PDFium error %1").arg(code) : copies.error));
        return info;
    }
    record.textSourceOf = nullptr;
    record.pageCopiesOf = record.doc;
    record.pageCopiesFileSize = copies.fileSize;
    return info;
}

QString PdfEngine::openDocumentFile(const QString& path, const QByteArray& password, FPDF_DOCUMENT* doc,
                                    std::shared_ptr<FileReader>* reader, const JobWatch& watch)
{
    auto fresh = std::make_shared<FileReader>();
    fresh->watch = watch;
    if (!SafeWrite::openRegularFile(path, &fresh->file)) {
        // A folder, pipe or device is said to be one, in the reader's words.
        const QString refused = SafeWrite::readRefusedText(SafeWrite::checkRegularFile(path), path);
        return refused.isEmpty() ? openErrorCannotOpen : refused;
    }
    const qint64 size = fresh->file.size();
    if (size <= 0) {
        return openErrorEmpty;
    }
    if (size > openMaxFileBytes) {
        return openErrorTooLarge;
    }
    if (!fresh->rememberIdentity()) {
        return openErrorCannotOpen;
    }
    fresh->access.m_FileLen = static_cast<unsigned long>(size);
    fresh->access.m_GetBlock = &PdfEngine::readBlock;
    fresh->access.m_Param = fresh.get();

    FPDF_DOCUMENT loaded =
        FPDF_LoadCustomDocument(&fresh->access, password.isEmpty() ? nullptr : password.constData());
    if (!loaded) {
        switch (FPDF_GetLastError()) {
        case FPDF_ERR_FORMAT:
            return openErrorFormat;
        case FPDF_ERR_PASSWORD:
            return QStringLiteral("password");
        case FPDF_ERR_SECURITY:
            return openErrorSecurity;
        default:
            return openErrorUnreadable;
        }
    }
    *doc = loaded;
    *reader = std::move(fresh);
    return {};
}

int PdfEngine::readBlock(void* param, unsigned long position, unsigned char* buffer, unsigned long size)
{
    constexpr unsigned long largest = static_cast<unsigned long>(std::numeric_limits<qint64>::max());
    if (position > largest || size > largest) {
        return 0;
    }
    auto* reader = static_cast<FileReader*>(param);
    if (reader->watch.stop) {
        if (reader->watch.stopped()) {
            return 0;
        }
        // A file that must be repaired is read from end to end: how much of
        // it has been read, in thousandths (its end is looked at first, so
        // the furthest place read would say nothing).
        const qint64 length = qint64(reader->access.m_FileLen);
        reader->bytesRead += qint64(size);
        const int done = length > 0 ? int(std::min<qint64>(reader->bytesRead * 1000 / length, 999)) : 0;
        if (done != reader->reported) {
            reader->reported = done;
            reader->watch.report(done, 1000);
        }
    }
    // Bytes of a file rewritten under the document are not the document's.
    if (!reader->stillAsOpened() || !reader->file.seek(qint64(position))) {
        return 0;
    }
    return reader->file.read(reinterpret_cast<char*>(buffer), qint64(size)) == qint64(size) ? 1 : 0;
}

bool PdfEngine::sourceIntact(OpenDocument& doc)
{
    if (doc.changedSource.isEmpty() && doc.reader && !doc.reader->stillAsOpened()) {
        doc.changedSource = SafeWrite::shownName(doc.path);
        AppData::appendLog(QStringLiteral("qpdf.log"),
                           QStringLiteral("%1 was changed by another program while open: it is read no more "
                                          "and not saved from")
                               .arg(doc.path));
    }
    return doc.changedSource.isEmpty();
}

QString PdfEngine::sourceChangedText(const OpenDocument& doc)
{
    return QStringLiteral("%1 was changed by another program after Quorvale opened it, so the pages it hadn't "
                          "read yet are gone. Nothing was saved.")
        .arg(doc.changedSource);
}

bool PdfEngine::openSource(const OpenDocument& doc, QPDF& qpdf)
{
    return OpenChecks::readSource(doc, qpdf);
}

void PdfEngine::fillDocInfo(FPDF_DOCUMENT doc, DocInfo* info, int sizesToRead)
{
    info->pageSizes.clear();
    info->outline.clear();
    info->pageLabels.clear();

    const int count = std::max(FPDF_GetPageCount(doc), 0);
    info->pageSizes = readPageSizes(doc, std::min(count, std::max(sizesToRead, 1)));
    info->pageSizesPending = info->pageSizes.size() < count;
    if (info->pageSizesPending) {
        const QSizeF first = info->pageSizes.constFirst(); // a copy: resizing moves the list
        info->pageSizes.resize(count, first);
    }

    info->outline = readOutline(doc);

    QList<QString> labels;
    bool anyLabel = false;
    for (int i = 0; i < count; ++i) {
        labels.append(readPdfiumUtf16(
            [&](void* buffer, unsigned long length) { return FPDF_GetPageLabel(doc, i, buffer, length); }, 3,
            openLabelMaxBytes));
        anyLabel = anyLabel || !labels.constLast().isEmpty();
    }
    if (anyLabel) {
        info->pageLabels = std::move(labels);
    }
}

QList<QSizeF> PdfEngine::readPageSizes(FPDF_DOCUMENT doc, int count)
{
    QList<QSizeF> sizes;
    sizes.reserve(std::max(count, 0));
    for (int i = 0; i < count; ++i) {
        sizes.append(readPageSize(doc, i));
    }
    return sizes;
}

QList<OutlineItem> PdfEngine::readOutline(FPDF_DOCUMENT doc)
{
    int items = 0;
    QSet<FPDF_BOOKMARK> visited;
    QList<OutlineItem> outline;
    loadOutline(doc, nullptr, 0, &items, &visited, &outline, {});
    return outline;
}

bool PdfEngine::readOutlineItemsAt(FPDF_DOCUMENT doc, const QList<QList<int>>& paths, QList<OutlineItem>& outline)
{
    OutlineWalk<FPDF_BOOKMARK, FPDF_BOOKMARK, OpenOutlineLinks> walk(nullptr, OpenOutlineLinks{doc});
    for (const QList<int>& path : paths) {
        OutlineItem* item = OutlineItem::at(outline, path);
        if (!item || path.size() > outlineMaxDepth + 1) {
            return false;
        }
        FPDF_BOOKMARK bookmark = walk.seek(path);
        if (!bookmark) {
            return false;
        }
        openOutlineItem(doc, bookmark, item);
    }
    return true;
}

QSizeF PdfEngine::readPageSize(FPDF_DOCUMENT doc, int index)
{
    FS_SIZEF size{};
    const bool known = FPDF_GetPageSizeByIndexF(doc, index, &size) && size.width > 0 && size.height > 0;
    return known ? QSizeF(size.width, size.height) : QSizeF(612, 792);
}

void PdfEngine::requestPageSizes(int docId, int priority, quintptr owner)
{
    EngineJob job = requestJob(priority, owner, 0, docId, 0);
    job.kind = "page sizes";
    job.work = [this, docId, priority, owner] { pageSizesJob(docId, priority, owner); };
    enqueue(std::move(job));
}

void PdfEngine::pageSizesJob(int docId, int priority, quintptr owner)
{
    OpenDocument* record = findDocument(docId);
    if (!record || !record->doc) {
        return;
    }
    QList<QSizeF> sizes;
    // Empty when the reading failed: it ends without an answer.
    const std::optional<bool> done = trapErrors<std::optional<bool>>(
        QStringLiteral("qpdf.log"), QStringLiteral("page sizes"),
        [&] { return std::optional<bool>(readPageSizesSlice(*record, &sizes)); });
    if (!done) {
        releaseSizesReading(*record);
        return;
    }
    if (!*done) {
        // The next slice goes behind what was queued meanwhile at the same
        // priority, and behind every call.
        requestPageSizes(docId, priority, owner);
        return;
    }
    if (!sizes.isEmpty()) {
        emit pageSizesRead(docId, owner, sizes);
    }
}

bool PdfEngine::readPageSizesSlice(OpenDocument& record, QList<QSizeF>* sizes)
{
    DocInfo& kept = record.keptInfo;
    const int count = std::max(FPDF_GetPageCount(record.doc), 0);
    if (record.keptInfoOf == record.doc && !kept.pageSizesPending) {
        // Read meanwhile by an edit, or for an earlier request.
        releaseSizesReading(record);
        *sizes = kept.pageSizes;
        return true;
    }
    if (record.keptInfoOf != record.doc || kept.pageSizes.size() != count) {
        // Nothing was kept of the document as it is now: it is read whole.
        releaseSizesReading(record);
        *sizes = readEveryPageSize(record);
        return true;
    }
    // Pending since the open: nothing has changed the pages since, whatever
    // handle holds them now (every edit reads every size).
    OpenDocument::SizesReading& reading = record.sizesReading;
    if (!reading.started) {
        reading.started = true;
        // Read from a passing load of the same source when there is one,
        // else from the open document itself.
        reading.origin = record.sourceOrigin();
        reading.passing = openPassingLoad(record);
        if (reading.passing && FPDF_GetPageCount(reading.passing) != count) {
            FPDF_CloseDocument(reading.passing);
            reading.passing = nullptr;
        }
        reading.sizes.reserve(count);
    }
    FPDF_DOCUMENT from = reading.passing ? reading.passing : record.doc;
    QElapsedTimer slice;
    slice.start();
    do {
        reading.sizes.append(readPageSize(from, int(reading.sizes.size())));
    } while (reading.sizes.size() < count && slice.elapsed() < pageSizesSliceMs);
    if (reading.sizes.size() < count) {
        return false;
    }
    *sizes = std::move(reading.sizes);
    releaseSizesReading(record);
    // These are the document's own, and the first edit need not read them again.
    kept.pageSizes = *sizes;
    kept.pageSizesPending = false;
    return true;
}

QList<QSizeF> PdfEngine::readEveryPageSize(OpenDocument& record)
{
    const int count = std::max(FPDF_GetPageCount(record.doc), 0);
    PdfiumDocument passing(openPassingLoad(record));
    const bool samePages = passing && FPDF_GetPageCount(passing.get()) == count;
    QList<QSizeF> read = readPageSizes(samePages ? passing.get() : record.doc, count);
    if (passing) {
        passing.reset();
        openGiveBackFreedMemory();
    }
    return read;
}

void PdfEngine::releaseSizesReading(OpenDocument& record)
{
    OpenDocument::SizesReading& reading = record.sizesReading;
    if (reading.passing) {
        FPDF_CloseDocument(reading.passing);
        openGiveBackFreedMemory();
    }
    reading = {};
}

void PdfEngine::loadOutline(FPDF_DOCUMENT doc, FPDF_BOOKMARK parent, int depth, int* count,
                            QSet<FPDF_BOOKMARK>* visited, QList<OutlineItem>* out, QList<int> parentPath)
{
    if (depth > outlineMaxDepth) {
        return;
    }
    int sibling = 0;
    for (FPDF_BOOKMARK child = FPDFBookmark_GetFirstChild(doc, parent); child;
         child = FPDFBookmark_GetNextSibling(doc, child), ++sibling) {
        // A cycle, or an outline past the cap, ends this chain of siblings.
        if (*count >= outlineMaxItems || visited->contains(child)) {
            return;
        }
        visited->insert(child);
        ++*count;

        OutlineItem item;
        openOutlineItem(doc, child, &item);
        item.path = parentPath;
        item.path.append(sibling);
        loadOutline(doc, child, depth + 1, count, visited, &item.children, item.path);
        out->append(std::move(item));
    }
}

void PdfEngine::close(int docId)
{
    EngineJob job;
    job.priority = INT_MIN;
    job.kind = "close";
    job.work = [this, docId] { closeJob(docId); };
    {
        // Dropping the waiting requests and queueing the close under one lock:
        // no request for the id can slip in between.
        std::scoped_lock lock(queueLock);
        std::erase_if(
            queue, [docId](const EngineJob& queued) { return queued.owner != 0 && queued.docId == docId; });
        queue.push_back(std::move(job));
    }
    queueReady.notify_one();
}

void PdfEngine::closeJob(int docId)
{
    const auto it = std::find_if(documents.begin(), documents.end(),
                                 [docId](const OpenDocument& record) { return record.docId == docId; });
    if (it == documents.end()) {
        return;
    }
    closeDocument(*it);
    documents.erase(it);
    // What the annotations engine kept for the document's undo goes with it.
    addedAnnots.remove(docId);
}

void PdfEngine::closeDocument(OpenDocument& record)
{
    pageTexts.dropDocument(record.docId);
    if (textChildren.running(record.docId)) {
        textChildren.stop();
    }
    record.annotCurrent.reset();
    record.fieldsCurrent.reset();
    record.annotSource.reset();
    record.annotSourceOf.reset();
    releaseSizesReading(record);
    exitFormFill(record);
    if (record.doc) {
        FPDF_CloseDocument(record.doc);
        record.doc = nullptr;
    }
    record.reader.reset();
    record.bytes.clear();
    record.heldInMemory = false;
    if (!record.ownTempFile.isEmpty()) {
        // Only a file that the engine wrote under its own temporary name.
        const QString name = QFileInfo(record.ownTempFile).fileName();
        if (name.startsWith(QLatin1String(".~")) && name.endsWith(QLatin1String(".tmp"))) {
            QFile::remove(record.ownTempFile);
        }
        record.ownTempFile.clear();
    }
}

int PdfEngine::openDocumentCount()
{
    return call([](PdfEngine& engine) { return int(engine.documents.size()); });
}

OpenDocument* PdfEngine::findDocument(int docId)
{
    for (OpenDocument& record : documents) {
        if (record.docId == docId) {
            // A file changed under the document is noticed before any job
            // reads from it or writes it.
            sourceIntact(record);
            // The document the running job works on, should it never return.
            std::scoped_lock lock(queueLock);
            running.docId = docId;
            running.document = record.path;
            return &record;
        }
    }
    return nullptr;
}

FPDF_DOCUMENT PdfEngine::documentHandle(int docId)
{
    OpenDocument* record = findDocument(docId);
    return record ? record->doc : nullptr;
}
