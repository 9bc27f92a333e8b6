// Keeping whole copies of a document's bytes and putting them back.
#include "save/SnapshotJobs.h"

#include "OpenDocument.h"
#include "PdfEngine.h"

namespace {

const QString snapshotsGone = QStringLiteral("The earlier version is gone.");

} // namespace

PdfEngine& SnapshotJobs::engine()
{
    return static_cast<PdfEngine&>(*this);
}

int SnapshotJobs::snapshot(int docId)
{
    return engine().callWithDocument(
        [](PdfEngine& engine, OpenDocument& doc) {
            // The copy holds the catalog's /PageLabels as the document does:
            // the page labels are left unread.
            const QByteArray bytes = engine.saveToMemory(doc, nullptr);
            if (bytes.isEmpty()) {
                return 0;
            }
            const int id = doc.nextUndoToken++;
            doc.snapshots.insert(id, bytes);
            return id;
        },
        docId);
}

EditResult SnapshotJobs::restoreSnapshot(int docId, int snapshotId)
{
    return engine().call(&SnapshotJobs::restoreSnapshotOf, docId, snapshotId, false);
}

EditResult SnapshotJobs::restoreSnapshotOf(PdfEngine& engine, int docId, int snapshotId, bool keep)
{
    OpenDocument* doc = engine.findDocument(docId);
    if (!doc) {
        EditResult result;
        result.message = snapshotsGone;
        return result;
    }
    return engine.restoreSnapshotJob(*doc, snapshotId, keep);
}

EditResult SnapshotJobs::restoreSnapshotJob(OpenDocument& doc, int snapshotId, bool keep)
{
    PdfEngine& e = engine();
    EditResult result;
    const auto found = doc.snapshots.constFind(snapshotId);
    if (found == doc.snapshots.constEnd()) {
        result.message = snapshotsGone;
        return e.finishEdit(doc, result);
    }
    // The bytes may need the password they were written under.
    const QByteArray current = doc.password;
    const auto password = doc.snapshotPasswords.constFind(snapshotId);
    if (password != doc.snapshotPasswords.constEnd()) {
        doc.password = *password;
    }
    if (!e.reloadFromBytes(doc, *found, &result.message)) {
        doc.password = current;
        return e.finishEdit(doc, result);
    }
    if (doc.snapshotSecurity.contains(snapshotId)) {
        doc.security = doc.snapshotSecurity.value(snapshotId);
    }
    if (!keep) {
        doc.snapshotSecurity.remove(snapshotId);
        doc.snapshotPasswords.remove(snapshotId);
        doc.snapshots.remove(snapshotId);
        result.undoToken = snapshotId;
    }
    result.changedPages = PdfEngine::allPageIndexes(doc.doc);
    result.ok = true;
    result = e.finishEdit(doc, result);
    // The document is the restored bytes until something changes it: the
    // next whole-document edit starts from them without saving it first.
    if (result.ok) {
        doc.bytesSourceOf = doc.doc;
    }
    return result;
}

void SnapshotJobs::dropSnapshot(int docId, int snapshotId)
{
    engine().callWithDocument(
        [](PdfEngine&, OpenDocument& doc, int snapshotId) {
            // Nothing can restore the snapshot any more, so the password and
            // the security state kept for it go too.
            doc.snapshots.remove(snapshotId);
            doc.snapshotPasswords.remove(snapshotId);
            doc.snapshotSecurity.remove(snapshotId);
            return true;
        },
        docId, snapshotId);
}

int SnapshotJobs::snapshotCount(int docId)
{
    return engine().callWithDocument([](PdfEngine&, OpenDocument& doc) { return int(doc.snapshots.size()); }, docId);
}
