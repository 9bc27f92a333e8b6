#pragma once

// The processors other programs leave idle. The machine's one-minute load
// average counts this program's own threads too: taken alone, a program that
// has been busy for a while would see its own work as someone else's and
// count the processor it is about to use twice. So the program keeps its own
// share of that average (its processor time, children included, averaged the
// way the kernel averages the load) and only the rest counts against it.
class IdleCores
{
public:
    // cores less those load keeps busy beyond own, the program's share of it;
    // never below 0.
    static int from(int cores, double load, double own);
    // The program's share of the load after seconds more at rate processors,
    // from previous: the kernel's one-minute exponential average.
    static double ownAfter(double previous, double rate, double seconds);
    // The program's share now; any thread.
    static double ownLoad();
    // The processors idle now, for this program.
    static int now();
};
