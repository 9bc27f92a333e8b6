#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <functional>

class PdfEngine;

// How the caller of a blocking engine call (PdfEngine::call) waits for its
// answer. Each engine holds one, which remembers the job its window's last
// withdrawn call waited behind.
//
// The GUI thread never waits without a limit. A call that has not started
// within startWaitMs (another job holds the engine thread that long, stuck or
// far slower than any should be) is withdrawn and never runs; while that same
// job still runs, later calls of the GUI thread are withdrawn at once. A call
// that started and has not ended within runWaitMs is left to run on. Either
// way the caller gets the busy answer (EngineCall::busyAnswer), which names
// the job that holds the engine, and "qpdf.log" names it too.
//
// Other threads wait as long as the job takes, until the engine stops: a call
// that hasn't started by then never will, so it is withdrawn, and one still
// running when stop gives up on the engine thread is left to it. Either way
// the caller gets the busy answer, so no thread beside the window stays
// blocked on an engine that has stopped, and the window can join it.
class CallWait
{
public:
    static constexpr int startWaitMs = 10000;
    static constexpr int runWaitMs = 120000;

    // Waits for one call of engine. started is the call's state, shared with
    // its job: 0 queued, 1 started, 2 withdrawn (whichever moves it from 0
    // first decides whether the job runs). ready(ms) waits up to ms for the
    // call's value and tells whether it is there. True when the value is
    // there (or the engine dropped the job); false, with the sentence in
    // busy, when the call was withdrawn (started is then 2) or is left
    // running.
    bool wait(PdfEngine& engine, std::atomic<int>& started,
              const std::function<bool(std::chrono::milliseconds)>& ready, QString* busy);

    // For its life, the blocking calls of the thread that made it count as
    // the GUI thread's (its limits and busy answers): a thread that does the
    // window's work while the window goes on answering (WindowWait).
    class ForWindow
    {
    public:
        ForWindow();
        ~ForWindow();
        ForWindow(const ForWindow&) = delete;
        ForWindow& operator=(const ForWindow&) = delete;

    private:
        bool m_was;
    };

    // Tests only: the two limits of the GUI thread's calls, in place of the
    // ones above (which a negative value puts back).
    static void setWaits(int startMs, int runMs);
    // Tests only: fn runs on the engine thread each time a blocking call's job
    // starts, before the job itself (null, the default, runs nothing).
    using StartHook = void (*)();
    static void setStartHook(StartHook fn);
    // Runs that hook; the engine thread, as a call's job starts.
    static void callStarted();

private:
    bool waitBeside(PdfEngine& engine, std::atomic<int>& started,
                    const std::function<bool(std::chrono::milliseconds)>& ready, QString* busy);
    bool waitForWindow(PdfEngine& engine, std::atomic<int>& started,
                       const std::function<bool(std::chrono::milliseconds)>& ready, QString* busy);
    // Notes the job the window gave up behind, logs line with it and gives
    // the busy sentence.
    QString giveUp(PdfEngine& engine, const QString& line);
    // "Quorvale is busy drawing page 1 of a.pdf; try again in a moment.": the
    // job that holds the engine thread now, as the window tells the user.
    static QString busySentence(const PdfEngine& engine);

    // The running job the GUI thread's last withdrawn call waited behind;
    // guarded by the engine's queueLock.
    quint64 m_withdrawnBehind = 0;
};
