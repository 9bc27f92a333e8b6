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
    // The time an ordinary build would have taken: a sanitizer build runs the
    // same code several times slower (every access checked), so that its
    // time limits hold the code to the same bounds.
    long long elapsed() const { return (now() - m_start) / slowdown; }

private:
#if defined(__SANITIZE_ADDRESS__)
    static constexpr long long slowdown = 4;
#else
    static constexpr long long slowdown = 1;
#endif

    static long long now()
    {
        timespec time{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
        return static_cast<long long>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
    }

    long long m_start = 0;
};
