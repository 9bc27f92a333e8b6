#pragma once

#include "PdfEngine.h"

#include <climits>
#include <future>

// Holds the engine thread in a job until released (or destroyed), so that a
// test can fill the queue and then watch the order in which it drains.
class EngineGate
{
public:
    explicit EngineGate(PdfEngine& engine)
    {
        auto released = m_release.get_future().share();
        EngineJob job;
        job.priority = INT_MIN;
        job.work = [this, released] {
            m_entered.set_value();
            released.wait();
        };
        engine.enqueue(std::move(job));
        m_entered.get_future().wait();
    }
    ~EngineGate() { release(); }
    EngineGate(const EngineGate&) = delete;
    EngineGate& operator=(const EngineGate&) = delete;

    void release()
    {
        if (!m_released) {
            m_released = true;
            m_release.set_value();
        }
    }

private:
    std::promise<void> m_entered;
    std::promise<void> m_release;
    bool m_released = false;
};
