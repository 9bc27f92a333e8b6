#pragma once

#include <ctime>

// The processor time this process has used since start(), in milliseconds.
// Guards against runaway work read it instead of the wall clock, which a busy
// machine stretches while the work waits for a processor.
class CpuClock
{
public:
    CpuClock() { start(); }

    void start() { m_start = now(); }
    long long elapsed() const { return now() - m_start; }

private:
    static long long now()
    {
        timespec time{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
        return static_cast<long long>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
    }

    long long m_start = 0;
};
