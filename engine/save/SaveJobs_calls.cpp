// SaveJobs: the blocking save calls, the step hook and the save's checks of a file.
#include "save/SaveJobs.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "program/AppData.h"
#include "qpdf/QpdfTools.h"
#include "save/SafeWrite.h"

#include <QFileInfo>

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <atomic>

namespace {

const QString saveJobsCallsLog = QStringLiteral("qpdf.log");

// Signature fields looked at when deciding whether a document is signed; a
// document cannot make the save walk an unbounded list.
constexpr int saveJobsMaxSignatures = 1000;

// Atomic because setSaveStepHook may run on one thread while a step is reported from another.
std::atomic<SaveJobs::SaveStepHook> saveJobsStepHook{nullptr};

// The hook is read once into a local, so one reset to null between the test and the call cannot
// lead to a call through a null pointer.
void saveJobsNotify(const char* step, const QString& path)
{
    if (SaveJobs::SaveStepHook hook = saveJobsStepHook.load()) {
        hook(step, path);
    }
}

} // namespace

void SaveJobs::setSaveStepHook(SaveStepHook fn)
{
    saveJobsStepHook.store(fn);
}

void SaveJobs::saveStep(const char* step, const QString& path)
{
    saveJobsNotify(step, path);
}

QString SaveJobs::writeFailure(const QString& path, int error)
{
    return SafeWrite::writeFailedText(path, error);
}

QString SaveJobs::tempFileFor(const QString& target)
{
    // What a killed save left in this folder goes first.
    SafeWrite::removeAbandonedTemps(QFileInfo(target).absolutePath());
    return SafeWrite::tempFileFor(target);
}

// The outcome of writeWhole goes straight into targetRefusedText, which turns success into an
// empty string, so callers test for emptiness alone.
QString SaveJobs::replaceWithBytes(const QString& path, const QByteArray& bytes)
{
    return SafeWrite::targetRefusedText(SafeWrite::writeWhole(path, bytes), path);
}

// The lambda captures nothing: path and page count travel as arguments of call. An empty message
// from checkSavedFile is what counts as success, so ok is derived from it and the two cannot
// disagree.
EditResult SaveJobs::checkWrittenFile(const QString& path, int expectedPages)
{
    return engine().call(
        [](PdfEngine& engine, const QString& file, int pages) {
            EditResult result;
            result.message = engine.checkSavedFile(file, {}, pages);
            result.ok = result.message.isEmpty();
            return result;
        },
        path, expectedPages);
}

EditResult SaveJobs::mayWriteOver(const QString& path)
{
    return engine().call(
        [](PdfEngine& engine, const QString& file) {
            EditResult result;
            // The answer is turned round: a file some open document reads from gives ok false,
            // with the message left empty, which sets this refusal apart from a busy engine.
            result.ok = !engine.readsFrom(file);
            return result;
        },
        path);
}

// Like the three calls after it, this only hands a PdfEngine job and its arguments to call and
// passes the job's result on; the work and its checks are in the job.
EditResult SaveJobs::save(int docId, const QString& path, bool allowIncremental)
{
    return engine().call(&PdfEngine::saveJob, docId, path, allowIncremental);
}

EditResult SaveJobs::writePages(int docId, const QList<int>& pages, const QString& path)
{
    return engine().call(&PdfEngine::writePagesJob, docId, pages, path);
}

EditResult SaveJobs::writePageParts(int docId, const QList<PagePart>& parts)
{
    return engine().call(&PdfEngine::writePagePartsJob, docId, parts);
}

EditResult SaveJobs::installFile(int docId, const QString& file, const QString& target)
{
    return engine().call(&PdfEngine::installFileJob, docId, file, target);
}

EditResult SaveJobs::checkSource(int docId)
{
    return engine().callWithDocument(
        [](PdfEngine&, OpenDocument& doc) {
            EditResult result;
            result.ok = PdfEngine::sourceIntact(doc);
            if (!result.ok) {
                // The sentence is filled in only on failure, so an intact source leaves the
                // message empty.
                result.message = PdfEngine::sourceChangedText(doc);
            }
            return result;
        },
        docId);
}

bool SaveJobs::hasMadeSignature(FPDF_DOCUMENT doc)
{
    // Of 1500 fields only indexes 0 to 999 are looked at. PDFium reports a failed count as -1,
    // which skips the loop and gives false.
    const int count = std::min(FPDF_GetSignatureCount(doc), saveJobsMaxSignatures);
    for (int i = 0; i < count; ++i) {
        FPDF_SIGNATURE signature = FPDF_GetSignatureObject(doc, i);
        // With no buffer and length 0 PDFium only returns the size of the contents. A field still
        // waiting to be signed gives 0 and the search goes on.
        if (signature && FPDFSignatureObj_GetContents(signature, nullptr, 0) != 0) {
            return true;
        }
    }
    return false;
}

// Gives an empty function when the document is neither held in memory nor read through an open
// file; callers must test for that before calling it.
std::function<void(QPDF&)> SaveJobs::sourceOpener(const OpenDocument& doc)
{
    if (!doc.heldInMemory && !(doc.reader && doc.reader->file.isOpen())) {
        return {};
    }
    // The document is captured by reference, so the returned function must not be used after doc
    // is gone.
    return [&doc](QPDF& qpdf) { PdfEngine::openSource(doc, qpdf); };
}

bool SaveJobs::sourceReadsCleanly(const OpenDocument& doc)
{
    const std::function<void(QPDF&)> open = sourceOpener(doc);
    if (!open) {
        // Without a source there is nothing that could need repairs, so this counts as clean.
        return true;
    }
    const QString problem = QpdfTools::strictReadProblem(open, -1);
    if (!problem.isEmpty()) {
        AppData::appendLog(saveJobsCallsLog, QStringLiteral("%1 needs repairs to read: %2").arg(doc.path, problem));
    }
    return problem.isEmpty();
}

// With forceFolder the order matters: from is on the disk before the rename gives it its new name,
// so a crash cannot leave to naming unwritten data. A failed sync returns before anything was
// moved.
bool SaveJobs::replaceFile(const QString& from, const QString& to, QString* error, bool forceFolder)
{
    int code = 0;
    if (forceFolder) {
        // What the steps before wrote may still be on its way to the disk.
        if (!SafeWrite::syncFile(from, &code)) {
            *error = SafeWrite::writeFailedText(from, code);
            return false;
        }
        saveJobsNotify("forced", from);
    }
    saveJobsNotify("replacing", from);
    // The same flag chooses the move, and both variants report their error through code.
    // "replaced" is announced only after the move succeeded, so a hook that saw "replacing" alone
    // knows it failed.
    if (forceFolder ? SafeWrite::replace(from, to, &code) : SafeWrite::replaceUnsynced(from, to, &code)) {
        saveJobsNotify("replaced", to);
        return true;
    }
    *error = SafeWrite::replaceFailedText(to, code);
    return false;
}
