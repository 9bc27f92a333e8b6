#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

// What the benchmarks share: medians of repeated runs, the qpdf program's
// rewrite of a file, the figure engine benchmarks are read beside, and waiting
// for the answers of the engine.
namespace BenchTools {

// Runs the event loop until done holds, waking for every event.
inline void waitFor(const std::function<bool()>& done)
{
    QTimer wake;
    wake.start(50);
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

inline double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Runs fn runs times and prints and returns the median in seconds; fn
// returns the seconds of the part it measured itself, or a negative number
// when the run failed, which gives -1.
inline double measureTimed(const char* label, int runs, const std::function<double()>& fn)
{
    QList<double> seconds;
    for (int run = 0; run < runs; ++run) {
        const double taken = fn();
        if (taken < 0) {
            std::fprintf(stderr, "%s failed\n", label);
            return -1;
        }
        seconds.append(taken);
    }
    const double result = median(seconds);
    std::printf("%-34s %7.3f s (median of %d)\n", label, result, runs);
    return result;
}

// The same for a whole run of fn, which returns false when it failed.
inline double measure(const char* label, int runs, const std::function<bool()>& fn)
{
    return measureTimed(label, runs, [&fn] {
        QElapsedTimer timer;
        timer.start();
        return fn() ? timer.nsecsElapsed() / 1e9 : -1.0;
    });
}

// Milliseconds the qpdf program takes to rewrite path into out, its exit code
// in *exitCode.
inline double qpdfRewriteMs(const QString& path, const QString& out, int* exitCode)
{
    QElapsedTimer timer;
    timer.start();
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {path, out});
    qpdf.waitForFinished(-1);
    *exitCode = qpdf.exitCode();
    return timer.nsecsElapsed() / 1e6;
}

} // namespace BenchTools
