#include "PdfEngine.h"

#include "OpenDocument.h"
#include "Pdfium.h"
#include "security/Security.h"

#include <climits>
#include <cmath>

PdfEngine::PdfEngine(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<PageTextPtr>("PageTextPtr");
    qRegisterMetaType<QList<FontInfo>>("QList<FontInfo>");
    qRegisterMetaType<QList<FindMatch>>("QList<FindMatch>");
    Security::installWindowsEnvelopes();
    worker = std::thread([this] { workerLoop(); });
}

PdfEngine::~PdfEngine()
{
    {
        std::scoped_lock lock(queueLock);
        stopping = true;
    }
    queueReady.notify_all();
    if (worker.joinable()) {
        worker.join();
    }
}

void PdfEngine::enqueue(EngineJob job)
{
    {
        std::scoped_lock lock(queueLock);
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

bool PdfEngine::isStopping() const
{
    std::scoped_lock lock(queueLock);
    return stopping;
}

void PdfEngine::workerLoop()
{
    FPDF_InitLibrary();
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
        queue.erase(chosen);
        lock.unlock();
        trapErrorsVoid(QStringLiteral("qpdf.log"), QStringLiteral("engine job"), work);
        // Whatever the closure captured (pages, bytes, promises) goes now, on
        // this thread, before the next job starts.
        work = nullptr;
        lock.lock();
    }
    lock.unlock();
    stopSequence();
}

void PdfEngine::stopSequence()
{
    for (OpenDocument& doc : documents) {
        closeDocument(doc);
    }
    documents.clear();
    FPDF_DestroyLibrary();
}
