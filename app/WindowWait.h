#pragma once

#include "program/JobWatch.h"

#include <QObject>

#include <functional>

class QStatusBar;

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
    // Whether a run is under way on the window thread: what the window does
    // meanwhile (painting, timers) finds the engine busy with its work.
    static bool running();
    // Runs call on context's thread (the window's) once the current event
    // has been handled and, when a wait runs, once the outermost one has
    // ended: what a change made beside the window leaves for after its
    // runner (a bar refreshed once the result is applied). Any thread;
    // nothing runs when context went meanwhile.
    static void afterWait(QObject* context, const std::function<void()>& call);

    // As run, for work the user may stop: a row in bar (JobProgress: text,
    // object name rowName) shows after showAfterMs how far the work has come,
    // with Stop, which sets the stop the work's watch carries. The row alone
    // takes the user's input meanwhile: input anywhere else is dropped, as a
    // dialog showing progress would, so nothing the work uses changes under
    // it. Returns once the work has ended, stopped or not: its own answer
    // says which (a Stop pressed as it ended changed nothing); an exception
    // it throws is thrown again here.
    static void runStoppable(QStatusBar* bar, const QString& text, const QString& rowName,
                             const std::function<void(const JobWatch&)>& work, int showAfterMs = 400);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WindowWait(QWidget* takesInput = nullptr) : m_takesInput(takesInput) {}
    // Whether watched is a dialog, or the window a dialog is shown in.
    static bool isDialog(QObject* watched);
    // Whether event is the user's own input (keys, buttons, wheel,
    // shortcuts, menus), which only m_takesInput gets while the work runs.
    static bool isUserInput(const QEvent* event);

    QWidget* m_takesInput = nullptr;
};
