#pragma once

#include "DocInfo.h"
#include "EngineJob.h"
#include "JobGuard.h"
#include "OpenDocument.h"
#include "PageText.h"
#include "annotations/AnnotSpec.h"

#include <QHash>
#include <QImage>
#include <QObject>

#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The one object of the process that calls PDFium.
//
// It owns a single worker thread, the engine thread, and a priority queue of
// jobs; every PDFium call (and the qpdf and font work of engine operations)
// runs inside a job on that thread, one job at a time. Operations come in two
// shapes: a blocking call, which queues a closure at the top priority and waits
// for its value, and an asynchronous request, which carries the requester's
// identity (owner) and generation (ticket) and is answered through one of the
// five signals below, delivered queued to the requester's thread.
//
// Queue order: the lowest priority number first, the earlier job on ties.
// Requesters raise their ticket before each batch of requests and cancel the
// older ones; a render request equal to a queued one folds into it.
//
// Jobs never throw (every one runs inside an exception trap) and never make a
// blocking call themselves: it would wait for a job that can only run after
// them. Every thread that makes blocking calls must be done with the engine
// before the engine is destroyed, because jobs still queued at stop never run.
class PdfEngine : public QObject
{
    Q_OBJECT

public:
    // Starts the engine thread; throws std::system_error when the system
    // refuses a thread.
    explicit PdfEngine(QObject* parent = nullptr);
    // Stops the engine thread after the running job and waits for it; queued
    // jobs are dropped without running. Call from a thread other than the
    // engine thread.
    ~PdfEngine() override;

    // What every change to a document returns. A plain value, built in an engine
    // job and handed to the caller by value. Callers use info only when ok.
    struct EditResult
    {
        bool ok = false;
        QString message;           // when !ok: one sentence, or empty when the id was not open
        DocInfo info;              // the document after the edit (path and error stay empty)
        int undoToken = 0;         // deletion token or snapshot id; 0 when none
        int added = 0;             // pages or objects added (or the new object's index)
        QList<QString> names;      // annotations made or touched
        QList<AnnotSpec> removed;  // annotations removed, kept whole for undo
        QList<int> changedPages;   // 0-based pages whose content changed
    };

    PdfEngine(const PdfEngine&) = delete;
    PdfEngine& operator=(const PdfEngine&) = delete;

    // Adds a job, or folds a page render request into an equal one already
    // queued (same owner, document, page, exact scale and rotation): that job
    // takes the new priority and ticket and keeps its place. Any thread,
    // including from inside a job.
    void enqueue(EngineJob job);

    // Drops the owner's queued jobs whose ticket is lower than the given one
    // (unsigned comparison). Owner 0 (blocking calls, closes) is never dropped;
    // running jobs are not affected. Any thread.
    void cancelRequests(quintptr owner, quint64 ticket);

    // Jobs waiting in the queue, and whether the engine has begun to stop
    // (diagnostics and tests).
    int queuedJobCount() const;
    bool isStopping() const;

signals:
    void rendered(int docId, int page, double scale, int rotation, quintptr owner, qulonglong ticket,
                  QImage image);
    void textReady(int docId, int page, quintptr owner, qulonglong ticket, PageTextPtr text);
    void regionRendered(int docId, int page, quintptr owner, qulonglong ticket, QImage image);
    void fontsReady(int docId, quintptr owner, QList<FontInfo> fonts, int pagesScanned);
    void findDone(int docId, int page, quintptr owner, qulonglong ticket, QList<FindMatch> matches);

protected:
    // Runs fn as a job at the top priority and returns its value; the calling
    // thread waits. An exception escaping fn is logged and gives T{}, as does a
    // call whose job was dropped because the engine stopped.
    template <typename T>
    T call(std::function<T()> fn);

private:
    void workerLoop();
    void stopSequence();
    void closeDocument(OpenDocument& doc);

    std::thread worker;
    mutable std::mutex queueLock;       // guards queue and stopping, nothing else
    std::condition_variable queueReady;
    std::deque<EngineJob> queue;
    bool stopping = false;
    QHash<QString, AnnotSpec> annotSpecsByName;  // engine thread only
    std::vector<OpenDocument> documents;         // engine thread only, in opening order
    int nextDocId = 1;                           // engine thread only; ids are never reused
};

template <typename T>
T PdfEngine::call(std::function<T()> fn)
{
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> result = promise->get_future();
    EngineJob job;
    job.priority = INT_MIN;
    job.work = [fn = std::move(fn), promise]() mutable {
        promise->set_value(trapErrors<T>(QStringLiteral("qpdf.log"), QStringLiteral("engine call"), fn));
    };
    enqueue(std::move(job));
    try {
        return result.get();
    } catch (const std::future_error&) {
        // The engine stopped before the job ran: the promise went with the queue.
        return T{};
    }
}
