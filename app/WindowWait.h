#pragma once

#include <QObject>

#include <functional>

// Runs a long piece of work beside the window: the work goes to a thread of
// its own while the window thread goes on with its events (painting, timers,
// the engine's answers), so the window never stops answering. The user's
// input is held back meanwhile (delivered once the work is done, not lost),
// and closing the window waits too. The engine answers the work's blocking
// calls as it answers the window's own (busy after its limits). GUI thread
// only; waits may nest.
class WindowWait : public QObject
{
public:
    // Runs work and returns once it has ended; an exception it throws is
    // thrown again here.
    static void run(const std::function<void()>& work);
    // The value work returns, work run as run runs it: a read whose cost
    // grows with the document, made while the window goes on answering.
    template <typename Work>
    static auto value(Work work) -> decltype(work())
    {
        decltype(work()) result{};
        run([&] { result = work(); });
        return result;
    }
    // Runs call on the window thread and returns once it has: what the work
    // must ask the window (a question to the user, a look at the open tabs).
    // On the window thread itself it is a plain call.
    static void onWindowThread(const std::function<void()>& call);
    // Runs call on context's thread (the window's) once the current event
    // has been handled and, when a wait runs, once the outermost one has
    // ended: what a change made beside the window leaves for after its
    // runner (a bar refreshed once the result is applied). Any thread;
    // nothing runs when context went meanwhile.
    static void afterWait(QObject* context, const std::function<void()>& call);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowWait() = default;
};
