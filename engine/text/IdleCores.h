#pragma once

#include <QByteArray>
#include <QList>

#include <limits>

// The processors other programs leave idle. The machine's one-minute load
// average counts this program's own threads too: taken alone, a program that
// has been busy for a while would see its own work as someone else's and
// count the processor it is about to use twice. So the program keeps its own
// share of that average (its processor time, children included, averaged the
// way the kernel averages the load) and only the rest counts against it.
//
// The load average is the whole machine's. A program held to some of the
// machine's processors (a CPU set, a container's share of a host) judges
// those alone: their idle time since the last look, less what the program
// itself kept busy in that span. A busy machine then leaves its own idle
// processors to it, and idle ones elsewhere don't count.
class IdleCores
{
public:
    // What is known at one look; a NaN idle share is not known.
    struct Reading
    {
        int machine = 0;     // processors the machine has online
        int usable = 0;      // processors this program may run on
        double load = 0;     // the machine's one-minute load average
        double ownLoad = 0;  // the program's share of that
        double usableIdle = std::numeric_limits<double>::quiet_NaN(); // 0..1, of the usable processors' time
        double ownRate = 0;  // processors the program kept busy in the same span
    };
    // Clock ticks of a set of processors.
    struct Ticks
    {
        qint64 idle = 0;
        qint64 total = 0;
    };

    // cores less those load keeps busy beyond own, the program's share of it;
    // never below 0.
    static int from(int cores, double load, double own);
    // The usable processors idle for reading: from their idle share when the
    // program may use fewer than the machine has and the share is known,
    // from the load average otherwise.
    static int judged(const Reading& reading);
    // The ticks of the processors cpus numbers in stat, the kernel's
    // processor statistics; processors it doesn't list add nothing.
    static Ticks ticksOf(const QByteArray& stat, const QList<int>& cpus);
    // The program's share of the load after seconds more at rate processors,
    // from previous: the kernel's one-minute exponential average.
    static double ownAfter(double previous, double rate, double seconds);
    // The program's share now; any thread.
    static double ownLoad();
    // The processors idle now, for this program.
    static int now();
};
