#pragma once

#include <QObject>

#include <any>
#include <atomic>
#include <functional>
#include <thread>

// One long piece of work on a thread of its own, so that the window answers
// while it runs: validating signatures, comparing documents, compressing a
// copy, reading an attached file. The work reaches the engine only through
// its blocking calls, which wait as long as it takes off the GUI thread.
//
// The owner makes the job with the work (which owns copies of everything it
// reads), connects to its signals, calls start once and deletes it on the
// GUI thread after finished (deleteLater from the handler); the destructor
// raises stop and waits for the thread. The work looks at stop between its
// steps and answers its outcome, which the owner reads in its finished
// handler.
class BackgroundJob : public QObject
{
    Q_OBJECT

public:
    // Called by the work after each step: steps done of total.
    using Progress = std::function<void(int done, int total)>;
    using Work = std::function<std::any(const std::atomic<bool>& stop, const Progress& progress)>;

    explicit BackgroundJob(Work work, QObject* parent = nullptr);
    // Raises stop and waits for the thread. GUI thread only, never the job's.
    ~BackgroundJob() override;

    // Runs the work on the job's own thread; once.
    void start();
    // Asks the work to end at its next step. Any thread.
    void stop() { m_stop.store(true); }
    bool isStopping() const { return m_stop.load(); }
    // The work's answer: empty until finished, and when the work threw.
    const std::any& outcome() const { return m_outcome; }

    // Runs question on context's thread (the window's) and waits for it, from
    // the work: what the work must ask the window or the user. True once it
    // has run; false when stop was raised first or context went, the
    // question then running later or never, so it keeps what it writes in
    // shared state (read only after true). Never from context's thread.
    static bool askWindow(QObject* context, const std::function<void()>& question, const std::atomic<bool>& stop);

    // Lets events through while busy holds, for at most limitMs: scripted
    // steps that go on with a job's outcome, the window answering meanwhile.
    // GUI thread.
    static void waitWhile(const std::function<bool()>& busy, int limitMs);

signals:
    // On the job's thread, at most once per percent.
    void progress(int done, int total);
    // Exactly once, as the thread's last act.
    void finished();

private:
    void run();
    void report(int done, int total);

    const Work m_work;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_shownPercent{-1};
    std::any m_outcome; // written by the job's thread before finished
    std::thread m_thread;
};
