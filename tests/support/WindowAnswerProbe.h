#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// How long the window thread leaves an event waiting: while the probe runs, a
// thread of its own posts an event to the window thread, waits until it was
// handled, then posts the next one a few milliseconds later. longestMs is the
// longest time from posting to handling, one still waiting when the probe
// stops included. A window that answers keeps it near zero whatever the
// work under way; one that works on its own thread shows the work's length.
class WindowAnswerProbe : public QObject
{
public:
    WindowAnswerProbe() { m_clock.start(); }
    ~WindowAnswerProbe() override { stop(); }

    void start()
    {
        m_quit = false;
        m_longest = 0;
        m_thread = std::thread([this] { run(); });
    }
    // Stops the posting thread; GUI thread.
    void stop()
    {
        if (!m_thread.joinable()) {
            return;
        }
        {
            const std::lock_guard lock(m_mutex);
            m_quit = true;
            if (m_postedAt >= 0) {
                m_longest = std::max(m_longest, m_clock.nsecsElapsed() - m_postedAt);
            }
        }
        m_changed.notify_all();
        m_thread.join();
        // The last event may still be queued: it finds the probe gone.
        QCoreApplication::removePostedEvents(this, probeEvent);
        m_postedAt = -1;
    }
    double longestMs() const { return double(m_longest) / 1e6; }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != probeEvent) {
            return QObject::event(event);
        }
        {
            const std::lock_guard lock(m_mutex);
            if (m_postedAt >= 0) {
                m_longest = std::max(m_longest, m_clock.nsecsElapsed() - m_postedAt);
                m_postedAt = -1;
            }
        }
        m_changed.notify_all();
        return true;
    }

private:
    static constexpr QEvent::Type probeEvent = QEvent::Type(QEvent::User + 741);

    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_quit) {
            m_postedAt = m_clock.nsecsElapsed();
            QCoreApplication::postEvent(this, new QEvent(probeEvent));
            m_changed.wait(lock, [this] { return m_quit || m_postedAt < 0; });
            // The next one a moment later, so the window has time for its work.
            m_changed.wait_for(lock, std::chrono::milliseconds(5), [this] { return m_quit.load(); });
        }
    }

    QElapsedTimer m_clock;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::atomic<bool> m_quit{false};
    qint64 m_postedAt = -1; // under m_mutex
    qint64 m_longest = 0;   // under m_mutex
    std::thread m_thread;
};
