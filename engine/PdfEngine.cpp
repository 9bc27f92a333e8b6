// PdfEngine: the engine thread, its job queue, blocking calls and stopping.
#include "PdfEngine.h"

#include "OpenDocument.h"
#include "pdfium/Pdfium.h"
#include "program/App.h"
#include "program/AppData.h"
#include "security/Security.h"

#include <QFileInfo>

#include <pthread.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>

namespace {

// Engine threads that stop left behind, still running a job.
std::atomic<int> engineThreadsLeft{0};

const QString engineLog = QStringLiteral("qpdf.log");

// PDFium's library state is one per process, while each engine thread starts
// and ends it: the first thread in starts it and the last one out ends it, so an
// engine stopping never pulls the library from under another one (or from under
// a thread left running a job).
std::mutex engineLibraryLock;
int engineLibraryUsers = 0;

void engineLibraryAcquire()
{
    std::scoped_lock lock(engineLibraryLock);
    if (engineLibraryUsers++ == 0) {
        FPDF_InitLibrary();
    }
}

void engineLibraryRelease()
{
    std::scoped_lock lock(engineLibraryLock);
    if (--engineLibraryUsers == 0) {
        FPDF_DestroyLibrary();
    }
}

} // namespace

PdfEngine::PdfEngine(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<PageTextPtr>("PageTextPtr");
    qRegisterMetaType<QList<FontInfo>>("QList<FontInfo>");
    qRegisterMetaType<QList<FindMatch>>("QList<FindMatch>");
    worker = std::thread([this] {
        // A name of its own lets crash reports, debuggers and tests tell the
        // engine thread apart. The thread names itself: naming it from
        // another thread goes through its entry under /proc, and the kernel
        // then spends milliseconds clearing that entry away when the process
        // ends, which a short run such as the render test pays in full.
        pthread_setname_np(pthread_self(), "pdf-engine");
        workerLoop();
    });
}

PdfEngine::~PdfEngine()
{
    stop(-1);
}

bool PdfEngine::stop(int waitMs)
{
    {
        std::scoped_lock lock(queueLock);
        stopping = true;
    }
    queueReady.notify_all();
    if (!worker.joinable()) {
        std::scoped_lock lock(queueLock);
        return !leftRunning;
    }
    {
        std::unique_lock lock(queueLock);
        const auto done = [this] { return workerDone; };
        if (waitMs < 0) {
            workerEnded.wait(lock, done);
        } else if (!workerEnded.wait_for(lock, std::chrono::milliseconds(waitMs), done)) {
            lock.unlock();
            AppData::appendLog(engineLog, QStringLiteral("the engine stopped without its thread: %1 was still "
                                                         "running after %2 ms")
                                              .arg(runningJobText())
                                              .arg(waitMs));
            // The thread goes on with this object; the owner never destroys it.
            worker.detach();
            {
                std::scoped_lock left(queueLock);
                leftRunning = true;
            }
            ++engineThreadsLeft;
            stopAsker(false);
            return false;
        }
    }
    worker.join();
    stopAsker(true);
    return true;
}

quint64 PdfEngine::askBeside(std::function<void()> read)
{
    quint64 id = 0;
    {
        std::scoped_lock lock(askLock);
        if (askerStopping) {
            return 0;
        }
        id = ++lastAskId;
        asks.emplace_back(id, std::move(read));
        if (!asker.joinable()) {
            asker = std::thread([this] {
                pthread_setname_np(pthread_self(), "pdf-engine-ask");
                askerLoop();
            });
        }
    }
    askReady.notify_one();
    return id;
}

bool PdfEngine::withdrawAsk(quint64 id)
{
    std::function<void()> withdrawn;
    {
        std::scoped_lock lock(askLock);
        const auto it =
            std::find_if(asks.begin(), asks.end(), [id](const auto& queued) { return queued.first == id; });
        if (id == 0 || it == asks.end()) {
            return false;
        }
        withdrawn = std::move(it->second);
        asks.erase(it);
    }
    // What the read holds goes outside the lock.
    withdrawn = nullptr;
    return true;
}

void PdfEngine::askerLoop()
{
    std::unique_lock lock(askLock);
    for (;;) {
        askReady.wait(lock, [this] { return askerStopping || !asks.empty(); });
        if (askerStopping) {
            return;
        }
        std::function<void()> read = std::move(asks.front().second);
        asks.pop_front();
        lock.unlock();
        trapErrorsVoid(QStringLiteral("qpdf.log"), QStringLiteral("engine ask"), read);
        // What the read holds goes before the next one is taken.
        read = nullptr;
        lock.lock();
    }
}

void PdfEngine::stopAsker(bool workerEnded)
{
    {
        std::scoped_lock lock(askLock);
        askerStopping = true;
        asks.clear();
    }
    askReady.notify_all();
    if (!asker.joinable()) {
        return;
    }
    // With the engine thread ended, a call of the asker's comes back at once
    // (dropped or answered); with it left running, so does one that waits on
    // it (CallWait), and this engine is never destroyed.
    if (workerEnded) {
        asker.join();
    } else {
        asker.detach();
    }
}

int PdfEngine::threadsLeftRunning()
{
    return engineThreadsLeft.load();
}

QString PdfEngine::runningJobText() const
{
    std::scoped_lock lock(queueLock);
    if (!running.active) {
        return QStringLiteral("closing the documents");
    }
    QString text = QString::fromLatin1(running.kind ? running.kind : "a blocking call");
    if (running.kind && (qstrcmp(running.kind, "render") == 0 || qstrcmp(running.kind, "region") == 0 ||
                         qstrcmp(running.kind, "text") == 0 || qstrcmp(running.kind, "find") == 0)) {
        text += QStringLiteral(" of page %1").arg(running.page + 1);
    }
    if (running.docId != 0 || !running.document.isEmpty()) {
        text += QStringLiteral(" on document %1 (%2)").arg(running.docId).arg(running.document);
    }
    return text;
}

void PdfEngine::queueStuckJob(int docId)
{
    if (!App::testMode()) {
        return;
    }
    EngineJob job;
    job.priority = INT_MIN;
    job.docId = docId;
    job.kind = "test job that never returns";
    job.work = [] {
        std::promise<void> never;
        never.get_future().wait();
    };
    enqueue(std::move(job));
}

void PdfEngine::enqueue(EngineJob job)
{
    {
        std::scoped_lock lock(queueLock);
        if (stopping) {
            // Nothing drains the queue any more: the job is dropped here, and a
            // blocking caller gets its default answer instead of waiting for
            // ever.
            return;
        }
        if (job.coalescable) {
            // NaN never equals itself, so a NaN scale never folds.
            for (EngineJob& queued : queue) {
                if (queued.coalescable && queued.owner == job.owner && queued.docId == job.docId &&
                    queued.page == job.page && queued.scale == job.scale && queued.rotation == job.rotation) {
                    queued.priority = job.priority;
                    queued.ticket = job.ticket;
                    return;
                }
            }
        }
        queue.push_back(std::move(job));
    }
    queueReady.notify_one();
}

EngineJob PdfEngine::requestJob(int priority, quintptr owner, quint64 ticket, int docId, int page)
{
    EngineJob job;
    job.priority = priority;
    job.owner = owner;
    job.ticket = ticket;
    job.docId = docId;
    job.page = page;
    return job;
}

void PdfEngine::cancelRequests(quintptr owner, quint64 ticket)
{
    if (owner == 0) {
        return;
    }
    std::scoped_lock lock(queueLock);
    std::erase_if(queue, [&](const EngineJob& job) { return job.owner == owner && job.ticket < ticket; });
}

int PdfEngine::queuedJobCount() const
{
    std::scoped_lock lock(queueLock);
    return int(queue.size());
}

bool PdfEngine::waitUntilIdle(int waitMs) const
{
    std::unique_lock lock(queueLock);
    return jobEnded.wait_for(lock, std::chrono::milliseconds(waitMs),
                             [this] { return workerDone || (queue.empty() && !running.active); });
}

bool PdfEngine::isStopping() const
{
    std::scoped_lock lock(queueLock);
    return stopping;
}

void PdfEngine::workerLoop()
{
    engineLibraryAcquire();
    std::unique_lock lock(queueLock);
    for (;;) {
        if (stopping) {
            break;
        }
        if (queue.empty()) {
            queueReady.wait(lock);
            continue;
        }
        auto chosen = queue.begin();
        for (auto it = queue.begin(); it != queue.end(); ++it) {
            if (it->priority < chosen->priority) {
                chosen = it;
            }
        }
        std::function<void()> work = std::move(chosen->work);
        runningTicket = chosen->ticket;
        running.active = true;
        ++running.serial;
        running.kind = chosen->kind;
        running.docId = chosen->docId;
        running.page = chosen->page;
        running.document.clear();
        // The engine thread owns the records: reading them here is safe.
        for (const OpenDocument& record : documents) {
            if (record.docId == chosen->docId) {
                running.document = record.path;
            }
        }
        queue.erase(chosen);
        lock.unlock();
        trapErrorsVoid(QStringLiteral("qpdf.log"), QStringLiteral("engine job"), work);
        // Whatever the closure captured (pages, bytes, promises) goes now, on
        // this thread, before the next job starts.
        work = nullptr;
        textChildrenAfterJob();
        lock.lock();
        running.active = false;
        jobEnded.notify_all();
    }
    lock.unlock();
    stopSequence();
    {
        std::scoped_lock done(queueLock);
        workerDone = true;
    }
    workerEnded.notify_all();
    jobEnded.notify_all();
}

void PdfEngine::stopSequence()
{
    textChildren.stop();
    for (OpenDocument& doc : documents) {
        closeDocument(doc);
    }
    documents.clear();
    engineLibraryRelease();
}
