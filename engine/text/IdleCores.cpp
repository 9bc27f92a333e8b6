// IdleCores: the processors other programs leave idle.
#include "text/IdleCores.h"

#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <sys/resource.h>

namespace {

// The kernel's one-minute load average decays over this many seconds.
constexpr double idleLoadSeconds = 60.0;

// Taken when the program starts, with no processor time spent yet.
const std::chrono::steady_clock::time_point idleProgramStart = std::chrono::steady_clock::now();

struct IdleSample
{
    double seconds = 0; // since the program started
    double busy = 0;    // processor seconds of the program and its ended children
    double own = 0;     // the program's share of the load then
};

std::mutex idleLock;
IdleSample idleLast;

double idleBusySeconds()
{
    double busy = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        if (::getrusage(who, &usage) == 0) {
            busy += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                    + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        }
    }
    return busy;
}

} // namespace

int IdleCores::from(int cores, double load, double own)
{
    if (cores < 1) {
        return 0;
    }
    const double others = std::isfinite(load) && std::isfinite(own) ? std::max(load - std::max(own, 0.0), 0.0) : 0.0;
    return std::max(0, cores - int(std::min(others + 0.5, double(cores))));
}

double IdleCores::ownAfter(double previous, double rate, double seconds)
{
    if (!(seconds > 0) || !std::isfinite(rate)) {
        return previous;
    }
    const double kept = std::exp(-seconds / idleLoadSeconds);
    return previous * kept + std::max(rate, 0.0) * (1 - kept);
}

double IdleCores::ownLoad()
{
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - idleProgramStart).count();
    const double busy = idleBusySeconds();
    std::scoped_lock lock(idleLock);
    const double span = seconds - idleLast.seconds;
    // Shorter spans say little about a rate; the last share stands.
    if (span < 0.25) {
        return idleLast.own;
    }
    const double cores = double(std::max(QThread::idealThreadCount(), 1));
    const double rate = std::min((busy - idleLast.busy) / span, cores);
    idleLast = IdleSample{seconds, busy, ownAfter(idleLast.own, rate, span)};
    return idleLast.own;
}

int IdleCores::now()
{
    const int cores = QThread::idealThreadCount();
    double load = 0;
    if (::getloadavg(&load, 1) != 1 || !std::isfinite(load) || load < 0) {
        return cores;
    }
    return from(cores, load, ownLoad());
}
