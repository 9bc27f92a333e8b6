// PdfEngine: the engine thread, its job queue, blocking calls and stopping.
#include "PdfEngine.h"

#include "OpenDocument.h"
#include "pdfium/Pdfium.h"
#include "program/App.h"
#include "program/AppData.h"
#include "save/SafeWrite.h"
#include "security/Security.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <pthread.h>

#include <climits>
#include <cmath>
#include <mutex>

namespace {

// Engine threads that stop left behind, still running a job.
std::atomic<int> engineThreadsLeft{0};

const QString engineLog = QStringLiteral("qpdf.log");

// The limits of the GUI thread's calls; changed by tests only.
std::atomic<int> engineCallStartWait{-1};
std::atomic<int> engineCallRunWait{-1};
std::atomic<PdfEngine::CallStartHook> engineCallStartHook{nullptr};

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

// How often a call's wait beside the window looks whether the engine stopped.
constexpr std::chrono::milliseconds engineBesideWaitSlice{20};

// Set while a thread does the window's work (PdfEngine::WindowCalls).
thread_local bool engineCallsForWindow = false;

bool engineOnGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return engineCallsForWindow || (app && QThread::currentThread() == app->thread());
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
            return false;
        }
    }
    worker.join();
    return true;
}

PdfEngine::WindowCalls::WindowCalls() : m_was(engineCallsForWindow)
{
    engineCallsForWindow = true;
}

PdfEngine::WindowCalls::~WindowCalls()
{
    engineCallsForWindow = m_was;
}

void PdfEngine::setCallWaits(int startMs, int runMs)
{
    engineCallStartWait.store(startMs);
    engineCallRunWait.store(runMs);
}

void PdfEngine::setCallStartHook(CallStartHook fn)
{
    engineCallStartHook.store(fn);
}

void PdfEngine::callStarted()
{
    if (CallStartHook hook = engineCallStartHook.load()) {
        hook();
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

QString PdfEngine::busySentence() const
{
    std::scoped_lock lock(queueLock);
    const QString name = SafeWrite::shownName(running.document);
    const QString page = QString::number(qint64(running.page) + 1);
    const auto kindIs = [this](const char* kind) { return running.kind && qstrcmp(running.kind, kind) == 0; };
    QString doing;
    if (!running.active) {
        doing = QStringLiteral("finishing another task");
    } else if (name.isEmpty()) {
        doing = QStringLiteral("with another task");
    } else if (kindIs("render") || kindIs("region")) {
        doing = QStringLiteral("drawing page %1 of %2").arg(page, name);
    } else if (kindIs("text")) {
        doing = QStringLiteral("reading the text of page %1 of %2").arg(page, name);
    } else if (kindIs("find")) {
        doing = QStringLiteral("searching page %1 of %2").arg(page, name);
    } else if (kindIs("font scan")) {
        doing = QStringLiteral("listing the fonts of %1").arg(name);
    } else if (kindIs("open")) {
        doing = QStringLiteral("opening %1").arg(name);
    } else if (kindIs("close")) {
        doing = QStringLiteral("closing %1").arg(name);
    } else {
        doing = QStringLiteral("working on %1").arg(name);
    }
    return QStringLiteral("Quorvale is busy %1; try again in a moment.").arg(doing);
}

bool PdfEngine::waitForCall(std::atomic<int>& started, const std::function<bool(std::chrono::milliseconds)>& ready,
                            QString* busy)
{
    if (!engineOnGuiThread()) {
        // Beside the window a call waits as long as its job takes, until the
        // engine stops: nothing runs a job that hasn't started by then, so
        // it is withdrawn, and a job still running when stop gives up on the
        // engine thread is left to it. Either way the caller gets the busy
        // answer, so no thread beside the window stays blocked on an engine
        // that has stopped, and the window can join it.
        while (!ready(engineBesideWaitSlice)) {
            bool stopped = false;
            bool abandoned = false;
            {
                std::scoped_lock lock(queueLock);
                stopped = stopping;
                abandoned = leftRunning;
            }
            int queued = 0;
            const bool withdrawn = stopped && started.compare_exchange_strong(queued, 2);
            if (withdrawn || abandoned) {
                AppData::appendLog(engineLog, withdrawn ? QStringLiteral("engine stopped: a call beside the window "
                                                                         "was withdrawn before it ran")
                                                        : QStringLiteral("engine stopped: a call beside the window "
                                                                         "was left running with the engine thread"));
                *busy = QStringLiteral("Quorvale was closing, so this wasn't done.");
                return false;
            }
        }
        return true;
    }
    using std::chrono::milliseconds;
    using Clock = std::chrono::steady_clock;
    const int startWait = engineCallStartWait.load();
    const int runWait = engineCallRunWait.load();
    auto limit = milliseconds(startWait < 0 ? callStartWaitMs : startWait);
    {
        std::scoped_lock lock(queueLock);
        if (running.active && running.serial == withdrawnBehind) {
            limit = milliseconds(0);
        }
    }
    // Behind another job: withdrawn once the limit has passed.
    const Clock::time_point queuedUntil = Clock::now() + limit;
    while (started.load() == 0 && !ready(milliseconds(0))) {
        if (Clock::now() >= queuedUntil) {
            int queued = 0;
            if (started.compare_exchange_strong(queued, 2)) {
                {
                    std::scoped_lock lock(queueLock);
                    withdrawnBehind = running.serial;
                }
                AppData::appendLog(engineLog, QStringLiteral("engine busy: a call of the window was withdrawn "
                                                             "behind %1")
                                                  .arg(runningJobText()));
                *busy = busySentence();
                return false;
            }
            break; // it started just now
        }
        ready(milliseconds(10));
    }
    // Running: given far more time than any job should take, then left to
    // itself, so that the window (and quitting) never hangs on it.
    if (ready(milliseconds(runWait < 0 ? callRunWaitMs : runWait))) {
        return true;
    }
    {
        std::scoped_lock lock(queueLock);
        withdrawnBehind = running.serial;
    }
    AppData::appendLog(engineLog,
                       QStringLiteral("engine busy: the window stopped waiting for %1").arg(runningJobText()));
    *busy = busySentence();
    return false;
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
