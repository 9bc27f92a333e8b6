#pragma once

#include <functional>

// A thread of its own for the questions asked of one outside service (the
// print service, the desktop's session bus), which may take connections and
// never answer. The questions run there one after another while the asker
// waits for its answer at most a limit. A question that outlives its limit
// leaves the thread on it: every question after it is refused at once until
// the thread answers again, so the window waits once for a service that
// doesn't answer, not at every question.
//
// Made once per service and never destroyed: a thread left on a question
// that never returns still uses it at exit. Any thread may ask.
class ServiceThread
{
public:
    enum class Asked
    {
        answered,
        overdue,   // not answered within the limit
        stillBusy, // not asked: an earlier question is still overdue
    };

    // How the asker waits: runs the wait it is given and returns once that
    // has (ServiceThread::waitHere, or a wait beside the window).
    using Waiter = std::function<void(const std::function<void()>& wait)>;

    // A new thread for one service, named name (at most 15 characters).
    static ServiceThread& start(const char* name);

    // Asks question on the thread and waits, through waiter, at most limitMs
    // for it (negative: no limit of ours). question holds what it uses by
    // value: it may be answered after the asker has gone.
    Asked ask(std::function<void()> question, int limitMs, const Waiter& waiter = waitHere);

    // Hands question to the thread without waiting for it; false when
    // refused because an earlier question is still overdue.
    bool post(std::function<void()> question);

    // Runs wait on the calling thread.
    static void waitHere(const std::function<void()>& wait) { wait(); }

    // Whether a service's thread is still on a question (or has one queued):
    // a process ending then ends without the destructors of statics, which
    // could wait for that question or take away what it uses.
    static bool anyOnAQuestion();

private:
    ServiceThread() = default;
    struct Queue;
    Queue* m_queue = nullptr;
};
