// PdfEngine: in-memory saving, reloading from bytes and qpdf transforms.
#include "PdfEngine.h"

#include "OpenDocument.h"
#include "pdfium/PdfiumHandle.h"
#include "program/AppData.h"
#include "qpdf/QpdfFailure.h"
#include "qpdf/QpdfTools.h"

#include <algorithm>
#include <new>
#include <type_traits>

namespace {

const QString snapshotsPrepareFailed = QStringLiteral("Couldn't prepare the document.");
const QString snapshotsReloadFailed = QStringLiteral("The changed document didn't load.");
const QString snapshotsNothingTo = QStringLiteral("There was nothing to %1.");
const QString snapshotsCouldNot = QStringLiteral("Couldn't %1.");
const QString snapshotsLog = QStringLiteral("forms.log");

// A document written to memory stays below 2 GiB: a QByteArray and PDFium's
// in-memory loader both take sizes that large, and no real document is bigger.
constexpr qint64 snapshotsMaxBytes = qint64(1) << 31;
// Room beyond the expected size of a written document.
constexpr qint64 snapshotsSlackBytes = 65536;

// The in-memory writer handed to PDFium: PDFium calls WriteBlock with the
// address of writer, which is also the address of the whole struct.
struct SnapshotsMemoryWriter
{
    FPDF_FILEWRITE writer;
    QByteArray* target;
};
static_assert(std::is_standard_layout_v<SnapshotsMemoryWriter>);

// Copies of a document are kept for a long time: they keep little slack.
void snapshotsTrim(QByteArray& bytes)
{
    if (bytes.capacity() - bytes.size() > bytes.size() / 8 + snapshotsSlackBytes) {
        bytes.squeeze();
    }
}

} // namespace

QList<int> PdfEngine::allPageIndexes(FPDF_DOCUMENT doc)
{
    QList<int> pages;
    const int count = FPDF_GetPageCount(doc);
    for (int i = 0; i < count; ++i) {
        pages.append(i);
    }
    return pages;
}

int PdfEngine::appendToBuffer(FPDF_FILEWRITE* writer, const void* data, unsigned long size)
{
    QByteArray* target = reinterpret_cast<SnapshotsMemoryWriter*>(writer)->target;
    if (size > static_cast<unsigned long>(snapshotsMaxBytes) ||
        qint64(target->size()) + qint64(size) > snapshotsMaxBytes) {
        return 0;
    }
    // Called from inside PDFium: nothing may be thrown through it.
    try {
        target->append(static_cast<const char*>(data), qsizetype(size));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

QByteArray PdfEngine::saveToMemory(OpenDocument& doc, QString* error)
{
    // A document whose file changed under it would be written hollow.
    if (!sourceIntact(doc)) {
        if (error) {
            *error = sourceChangedText(doc);
        }
        return {};
    }
    if (doc.form) {
        // A field being edited hands its typed value to the document first.
        FORM_ForceToKillFocus(doc.form);
    }
    {
        // As a rule the document is what it was read from with one update
        // after it: what the renderer changed while showing it stays out, and
        // the copy keeps its file's objects under their numbers (a save can
        // then add the change to the file alone). What cannot be written so
        // is written whole.
        QString reason;
        QByteArray updated = sourceWithUpdate(doc, &reason);
        if (!updated.isEmpty()) {
            // The update was cut down from one the size of every object
            // read: its buffer is that large still.
            snapshotsTrim(updated);
            return updated;
        }
    }
    QByteArray bytes;
    // The written document is about as large as what it was read from; room
    // for that saves growing a large buffer step by step.
    const qint64 estimate = doc.heldInMemory ? qint64(doc.bytes.size())
                            : doc.reader     ? doc.reader->file.size()
                                             : 0;
    bytes.reserve(
        qsizetype(std::clamp<qint64>(estimate + estimate / 8 + snapshotsSlackBytes, 0, snapshotsMaxBytes)));
    SnapshotsMemoryWriter writer{{1, &PdfEngine::appendToBuffer}, &bytes};
    const bool saved = doc.doc && FPDF_SaveAsCopy(doc.doc, &writer.writer, FPDF_NO_INCREMENTAL);
    if (!saved || bytes.isEmpty()) {
        if (error) {
            *error = snapshotsPrepareFailed;
        }
        return {};
    }
    snapshotsTrim(bytes);
    return bytes;
}

QByteArray PdfEngine::unchangedBytes(const OpenDocument& doc)
{
    if (!doc.doc) {
        return {};
    }
    if (doc.heldInMemory) {
        return doc.doc == doc.bytesSourceOf ? doc.bytes : QByteArray();
    }
    if (doc.doc != doc.textSourceOf || !doc.reader) {
        return {};
    }
    return doc.reader->wholeFile(snapshotsMaxBytes);
}

QByteArray PdfEngine::currentBytes(OpenDocument& doc, QString* error)
{
    QByteArray bytes = unchangedBytes(doc);
    return bytes.isEmpty() ? saveToMemory(doc, error) : bytes;
}

bool PdfEngine::installBytes(OpenDocument& doc, QByteArray bytes, unsigned long* pdfiumError, int pages)
{
    if (pages < 0) {
        pages = FPDF_GetPageCount(doc.doc);
    }
    // PDFium reads these very bytes in place for as long as the document is
    // open; they move into the record below without being copied.
    FPDF_DOCUMENT loaded =
        FPDF_LoadMemDocument64(bytes.constData(), static_cast<unsigned long>(bytes.size()),
                               doc.password.isEmpty() ? nullptr : doc.password.constData());
    if (!loaded || FPDF_GetPageCount(loaded) != pages) {
        *pdfiumError = FPDF_GetLastError();
        if (loaded) {
            FPDF_CloseDocument(loaded);
        }
        return false;
    }
    installDocument(doc, loaded, std::move(bytes));
    return true;
}

void PdfEngine::installDocument(OpenDocument& doc, FPDF_DOCUMENT loaded, QByteArray bytes)
{
    exitFormFill(doc);
    FPDF_CloseDocument(doc.doc);
    // The old bytes (when the document was held in memory) go only now, after
    // the document that read them was closed.
    doc.doc = loaded;
    doc.keptInfoOf = nullptr;
    doc.bytesSourceOf = nullptr;
    // What was loaded came from the old reader: had its file changed, that
    // stays known.
    sourceIntact(doc);
    doc.reader.reset();
    doc.bytes = std::move(bytes);
    doc.heldInMemory = true;
    pageTexts.dropDocument(doc.docId);
    doc.annotCurrent.reset();
    doc.fieldsCurrent.reset();
    // The old source's file is let go at once, not at the next listing.
    doc.annotSource.reset();
    doc.annotSourceOf.reset();
    initFormFill(doc);
}

bool PdfEngine::reloadFromBytes(OpenDocument& doc, QByteArray bytes, QString* error)
{
    unsigned long code = 0;
    if (installBytes(doc, std::move(bytes), &code)) {
        return true;
    }
    AppData::appendLog(snapshotsLog, QStringLiteral("the changed document didn't load (%1)").arg(code));
    if (error) {
        *error = snapshotsReloadFailed;
    }
    return false;
}

PdfEngine::EditResult PdfEngine::transformForm(int docId, const QString& label, const Transform& transform,
                                               TextEffect textEffect, const OutlineEffect& outlineEffect)
{
    return callWithDocument(&PdfEngine::transformJob, docId, label, transform, textEffect, outlineEffect);
}

PdfEngine::EditResult PdfEngine::transformJob(OpenDocument& doc, const QString& label,
                                              const Transform& transform, TextEffect textEffect,
                                              const OutlineEffect& outlineEffect)
{
    EditResult result;
    // The page labels are left unread: no transform changes them, so the
    // bytes the document moves into read as its file did, when they are
    // first needed.
    QString error;
    // Unchanged since it was read, the document is what it was read from;
    // that spares a save of every object for an edit of a few.
    const QByteArray before = currentBytes(doc, &error);
    if (before.isEmpty()) {
        result.message = error;
        return finishEdit(doc, result);
    }

    // qpdf throws on damaged input; a throw counts as a failed transform.
    QByteArray after;
    try {
        after = transform(before, doc.password, &error);
    } catch (const std::bad_alloc&) {
        after.clear();
        error = QStringLiteral("out of memory");
    } catch (const std::exception& e) {
        after.clear();
        // Logged below, never shown.
        error = QpdfFailure::logText(e);
    } catch (...) {
        after.clear();
        error = QStringLiteral("unknown exception");
    }
    if (after.isEmpty()) {
        if (error.isEmpty()) {
            result.message = snapshotsNothingTo.arg(label);
        } else {
            // The transform's own sentence says why; the library's text only
            // the log.
            const QString own = QpdfTools::refusalIn(error);
            result.message = snapshotsCouldNot.arg(label) + (own.isEmpty() ? QString() : QLatin1Char(' ') + own);
            AppData::appendLog(snapshotsLog, QStringLiteral("%1: %2").arg(label, QpdfTools::plainError(error)));
        }
        return finishEdit(doc, result);
    }

    const QHash<int, PageTextPtr> texts =
        textEffect == TextEffect::unchanged ? pageTexts.texts(doc.docId) : QHash<int, PageTextPtr>();
    // No transform changes the page labels: what was read of them holds for
    // the document loaded in its place. Its outline is brought up to date
    // here (by the transform's own account of it, or read again), the sizes
    // of its pages (all named as changed) by finishEdit. The reload leaves
    // what was kept in the record; only its handle moves on.
    const bool keep = doc.keptInfoOf == doc.doc && !doc.keptInfo.pageSizes.isEmpty();
    if (reloadFromBytes(doc, std::move(after), &result.message)) {
        if (keep && doc.keptInfo.pageSizes.size() == FPDF_GetPageCount(doc.doc)) {
            if (!outlineEffect || !outlineEffect(doc.doc, doc.keptInfo.outline)) {
                doc.keptInfo.outline = readOutline(doc.doc);
            }
            doc.keptInfoOf = doc.doc;
        }
        const int id = doc.nextUndoToken++;
        doc.snapshots.insert(id, before);
        result.undoToken = id;
        result.changedPages = allPageIndexes(doc.doc);
        result.ok = true;
    }
    result = finishEdit(doc, result);
    if (result.ok) {
        // The document is the bytes just loaded until something changes it.
        doc.bytesSourceOf = doc.doc;
        for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
            pageTexts.insert(doc.docId, it.key(), it.value());
        }
    }
    return result;
}
