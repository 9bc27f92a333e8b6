// IdleCores: the processors other programs leave idle.
#include "text/IdleCores.h"

#include <QFile>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <tuple>
#include <utility>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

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

// The processors the program may run on, in the order the kernel numbers
// them; empty when that can't be told.
QList<int> idleUsableCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) != 0) {
        return {};
    }
    QList<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            cpus.append(cpu);
        }
    }
    return cpus;
}

int idleMachineCpus()
{
    return int(std::max(::sysconf(_SC_NPROCESSORS_ONLN), 0L));
}

IdleCores::Ticks idleTicksNow(const QList<int>& cpus)
{
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly)) {
        return {};
    }
    return IdleCores::ticksOf(stat.readAll(), cpus);
}

double idleSecondsNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - idleProgramStart).count();
}

// The usable processors at the last look, and what was judged of the span
// that ended there.
struct CoresSample
{
    QList<int> cpus;
    double seconds = 0;
    double busy = 0;
    IdleCores::Ticks ticks;
    double idle = std::numeric_limits<double>::quiet_NaN();
    double ownRate = 0;
};

// The first look is taken as the program starts, so that the first judgement
// has a span behind it; only a program held to some processors takes it.
CoresSample idleFirstLook()
{
    CoresSample first;
    const QList<int> cpus = idleUsableCpus();
    if (!cpus.isEmpty() && cpus.size() < idleMachineCpus()) {
        first.cpus = cpus;
        first.ticks = idleTicksNow(cpus);
    }
    return first;
}

std::mutex idleLock;
IdleSample idleLast;
CoresSample coresLast = idleFirstLook();

// Shorter spans hold too few clock ticks to tell idle from busy; the last
// judgement stands.
constexpr double coresMinSpan = 0.1;

// The share of cpus' time idle since the last look and what the program kept
// busy meanwhile, in processors; a NaN share when not known.
std::pair<double, double> idleOfCpus(const QList<int>& cpus)
{
    const double seconds = idleSecondsNow();
    const double busy = idleBusySeconds();
    const IdleCores::Ticks ticks = idleTicksNow(cpus);
    std::scoped_lock lock(idleLock);
    if (cpus != coresLast.cpus || ticks.total <= 0) {
        // A new set of processors (or none readable) starts afresh.
        coresLast = CoresSample{cpus, seconds, busy, ticks};
        return {coresLast.idle, 0.0};
    }
    const double span = seconds - coresLast.seconds;
    const qint64 total = ticks.total - coresLast.ticks.total;
    if (span >= coresMinSpan && total > 0) {
        const double idle = double(std::clamp<qint64>(ticks.idle - coresLast.ticks.idle, 0, total)) / double(total);
        const double rate = std::clamp((busy - coresLast.busy) / span, 0.0, double(cpus.size()));
        coresLast = CoresSample{cpus, seconds, busy, ticks, idle, rate};
    }
    return {coresLast.idle, coresLast.ownRate};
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

int IdleCores::judged(const Reading& reading)
{
    const int cores = reading.usable;
    if (cores < reading.machine && std::isfinite(reading.usableIdle) && std::isfinite(reading.ownRate)) {
        const double busy = double(cores) * (1 - std::clamp(reading.usableIdle, 0.0, 1.0));
        return from(cores, busy, reading.ownRate);
    }
    return from(cores, reading.load, reading.ownLoad);
}

IdleCores::Ticks IdleCores::ticksOf(const QByteArray& stat, const QList<int>& cpus)
{
    Ticks ticks;
    for (const QByteArray& line : stat.split('\n')) {
        // "cpuN user nice system idle iowait irq softirq steal guest guest_nice"
        // in clock ticks; guest time is already in user and nice.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 9 || !fields.first().startsWith("cpu")) {
            continue;
        }
        bool numbered = false;
        const int cpu = fields.first().mid(3).toInt(&numbered);
        if (!numbered || !cpus.contains(cpu)) {
            continue;
        }
        for (qsizetype field = 1; field < 9; ++field) {
            const qint64 value = std::max(fields.at(field).toLongLong(), 0LL);
            ticks.total += value;
            if (field == 4 || field == 5) {
                ticks.idle += value;
            }
        }
    }
    return ticks;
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
    const double seconds = idleSecondsNow();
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
    Reading reading;
    const QList<int> cpus = idleUsableCpus();
    reading.usable = cpus.isEmpty() ? QThread::idealThreadCount() : int(cpus.size());
    reading.machine = std::max(idleMachineCpus(), reading.usable);
    reading.ownLoad = ownLoad();
    if (reading.usable < reading.machine) {
        std::tie(reading.usableIdle, reading.ownRate) = idleOfCpus(cpus);
    }
    double load = 0;
    reading.load = ::getloadavg(&load, 1) == 1 && load >= 0 ? load : std::numeric_limits<double>::quiet_NaN();
    return judged(reading);
}
