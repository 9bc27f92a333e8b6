#pragma once

#include "EditResult.h"

class PdfEngine;
struct OpenDocument;

// The engine's snapshots: whole copies of a document's bytes kept inside the
// engine by id. Ids come from the document's one undo counter, which page
// deletions and transforms share, so an id names one thing only and 0 none.
// Each snapshot holds a whole document in memory until it is restored,
// dropped or the document closes: callers drop the ones they can no longer
// use.
//
// Blocking calls for any thread but the engine's. PdfEngine derives from this
// class.
class SnapshotJobs
{
public:
    // Keeps the current bytes; 0 when the document is not open or could not be
    // written.
    int snapshot(int docId);
    // Puts the snapshot back as the document, with the password (and the
    // certificate-security state) recorded for it. The snapshot is used up when
    // this succeeds; on failure the document, its password and security and
    // the snapshot stay as they were.
    EditResult restoreSnapshot(int docId, int snapshotId);
    // Forgets a snapshot with what was recorded for it; unknown ids and
    // documents are ignored.
    void dropSnapshot(int docId, int snapshotId);
    // How many snapshots the document holds (diagnostics and tests); 0 when it
    // is not open.
    int snapshotCount(int docId);

protected:
    SnapshotJobs() = default;
    ~SnapshotJobs() = default;
    SnapshotJobs(const SnapshotJobs&) = delete;
    SnapshotJobs& operator=(const SnapshotJobs&) = delete;

    // Engine thread. Puts the snapshot back; with keep it stays stored (with
    // what was recorded for it) and the result carries no undo token.
    EditResult restoreSnapshotJob(OpenDocument& doc, int snapshotId, bool keep = false);
    // The job of restoreSnapshot and of keeping restores: the document's
    // snapshot put back, or "The earlier version is gone." when the document
    // is not open.
    static EditResult restoreSnapshotOf(PdfEngine& engine, int docId, int snapshotId, bool keep);

private:
    PdfEngine& engine();
};
