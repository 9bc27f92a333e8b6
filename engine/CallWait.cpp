/*
 * Makes the caller of a blocking engine call wait for its answer, within time limits for the
 * window's work and until the engine stops for other threads. wait picks the path by thread; both
 * paths poll ready and withdraw a call by moving started from 0 to 2 in one atomic step, which
 * fails once the job has started. When a wait is given up, the reason goes to the log and a
 * sentence to busy. The engine's queueLock guards what is read of its running job and
 * m_withdrawnBehind.
 */
#include "CallWait.h"

#include "PdfEngine.h"
#include "program/AppData.h"
#include "save/SafeWrite.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>

namespace {

const QString callWaitLog = QStringLiteral("qpdf.log");

// The limits of the GUI thread's calls; changed by tests only.
std::atomic<int> callWaitStartLimit{-1};
// A negative value leaves the constants of CallWait in force; 0 is a real limit.
std::atomic<int> callWaitRunLimit{-1};
std::atomic<CallWait::StartHook> callWaitStartHook{nullptr};

// How often a call's wait beside the window looks whether the engine stopped.
constexpr std::chrono::milliseconds callWaitBesideSlice{20};

// Set while a thread does the window's work (CallWait::ForWindow).
thread_local bool callWaitForWindow = false;

bool callWaitOnGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return callWaitForWindow || (app && QThread::currentThread() == app->thread());
}

} // namespace

CallWait::ForWindow::ForWindow() : m_was(callWaitForWindow)
{
    callWaitForWindow = true;
}

CallWait::ForWindow::~ForWindow()
{
    // Puts back the earlier value rather than false, so that an inner ForWindow doesn't end the
    // effect of an outer one on the same thread.
    callWaitForWindow = m_was;
}

void CallWait::setWaits(int startMs, int runMs)
{
    callWaitStartLimit.store(startMs);
    callWaitRunLimit.store(runMs);
}

void CallWait::setStartHook(StartHook fn)
{
    callWaitStartHook.store(fn);
}

void CallWait::callStarted()
{
    // Loaded once, so the pointer tested is the one called even if setStartHook clears it in
    // between.
    if (StartHook hook = callWaitStartHook.load()) {
        hook();
    }
}

bool CallWait::wait(PdfEngine& engine, std::atomic<int>& started,
                    const std::function<bool(std::chrono::milliseconds)>& ready, QString* busy)
{
    return callWaitOnGuiThread() ? waitForWindow(engine, started, ready, busy)
                                 : waitBeside(engine, started, ready, busy);
}

bool CallWait::waitBeside(PdfEngine& engine, std::atomic<int>& started,
                          const std::function<bool(std::chrono::milliseconds)>& ready, QString* busy)
{
    while (!ready(callWaitBesideSlice)) {
        bool stopped = false;
        bool abandoned = false;
        {
            std::scoped_lock lock(engine.queueLock);
            stopped = engine.stopping;
            abandoned = engine.leftRunning;
        }
        int queued = 0;
        // Once the job has started the exchange fails, and the loop waits on for its value until
        // leftRunning says that the engine thread was given up.
        const bool withdrawn = stopped && started.compare_exchange_strong(queued, 2);
        if (withdrawn || abandoned) {
            AppData::appendLog(callWaitLog, withdrawn ? QStringLiteral("engine stopped: a call beside the window "
                                                                       "was withdrawn before it ran")
                                                      : QStringLiteral("engine stopped: a call beside the window "
                                                                       "was left running with the engine thread"));
            *busy = QStringLiteral("Quorvale was closing, so this wasn't done.");
            return false;
        }
    }
    return true;
}

bool CallWait::waitForWindow(PdfEngine& engine, std::atomic<int>& started,
                             const std::function<bool(std::chrono::milliseconds)>& ready, QString* busy)
{
    using std::chrono::milliseconds;
    using Clock = std::chrono::steady_clock;
    const int startWait = callWaitStartLimit.load();
    // Both limits are read once, so a change by setWaits doesn't touch a wait under way. This one
    // counts from the job's start, not from queueing: by default a call can block for about 130
    // seconds, 10 queued and 120 running.
    const int runWait = callWaitRunLimit.load();
    auto limit = milliseconds(startWait < 0 ? startWaitMs : startWait);
    {
        std::scoped_lock lock(engine.queueLock);
        // The window already gave up behind this very job, so its next call doesn't sit through
        // the whole limit again. active is asked too, so that the serial of a job that has ended
        // doesn't count.
        if (engine.running.active && engine.running.serial == m_withdrawnBehind) {
            limit = milliseconds(0);
        }
    }
    // Behind another job: withdrawn once the limit has passed.
    const Clock::time_point queuedUntil = Clock::now() + limit;
    while (started.load() == 0 && !ready(milliseconds(0))) {
        if (Clock::now() >= queuedUntil) {
            int queued = 0;
            if (started.compare_exchange_strong(queued, 2)) {
                *busy = giveUp(engine, QStringLiteral("engine busy: a call of the window was withdrawn behind %1"));
                return false;
            }
            break; // it started just now
        }
        // Serves as a sleep that ends early when the value comes; the loop condition asks again,
        // so the result isn't needed here.
        ready(milliseconds(10));
    }
    // Running: given far more time than any job should take, then left to
    // itself, so that the window (and quitting) never hangs on it.
    if (ready(milliseconds(runWait < 0 ? runWaitMs : runWait))) {
        return true;
    }
    *busy = giveUp(engine, QStringLiteral("engine busy: the window stopped waiting for %1"));
    return false;
}

QString CallWait::giveUp(PdfEngine& engine, const QString& line)
{
    {
        std::scoped_lock lock(engine.queueLock);
        // After the run limit this can be the caller's own job, still running, and the window's
        // further queued calls then give up at once until it ends. The block closes before
        // busySentence, which takes queueLock itself.
        m_withdrawnBehind = engine.running.serial;
    }
    AppData::appendLog(callWaitLog, line.arg(engine.runningJobText()));
    return busySentence(engine);
}

QString CallWait::busySentence(const PdfEngine& engine)
{
    // Held to the end, because running refers to the engine's own record and not to a copy.
    std::scoped_lock lock(engine.queueLock);
    const PdfEngine::RunningJob& running = engine.running;
    const QString name = SafeWrite::shownName(running.document);
    const QString page = QString::number(qint64(running.page) + 1);
    // Compares the text, not the pointer. A null kind matches nothing and so ends at "working on".
    const auto kindIs = [&running](const char* kind) { return running.kind && qstrcmp(running.kind, kind) == 0; };
    QString doing;
    // Asked first, because the job may have ended between giving up and this lock.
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
