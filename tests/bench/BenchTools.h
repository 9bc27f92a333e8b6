#pragma once

#include "BuildTree.h"
#include "PdfEngine.h"
#include "TestPdf.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

#include <sys/resource.h>

// What the benchmarks share: their start (the platform, where generated files
// go, the generated document opened), medians of repeated runs, the qpdf
// program's rewrite of a file, the figure engine benchmarks are read beside,
// and waiting for the answers of the engine.
namespace BenchTools {

// How long a benchmark waits for a peer program before it counts the run as
// failed: a peer that hangs ends the benchmark instead of holding it for ever.
constexpr int peerWaitMs = 600000;

// Makes Qt draw off screen unless the environment names a platform; called
// before the application object is made.
inline void preferOffscreen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

// The program's first argument, where it was asked to keep what it generates,
// else fallback.
inline QString argumentOr(const QString& fallback)
{
    const QStringList arguments = QCoreApplication::arguments();
    return arguments.size() > 1 ? arguments.at(1) : fallback;
}

// Writes a generated document to path and opens it; a docId of 0, said on
// stderr, when it did not open.
inline DocInfo openGenerated(PdfEngine& engine, const QString& path, const QByteArray& pdf)
{
    DocInfo info = engine.open(TestPdf::write(path, pdf), {});
    if (info.docId == 0) {
        std::fprintf(stderr, "the generated document did not open: %s\n", qPrintable(info.error));
    }
    return info;
}

// Runs the event loop until done holds, waking for every event.
inline void waitFor(const std::function<bool()>& done)
{
    QTimer wake;
    wake.start(50);
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// Processor seconds this process (all of its threads) and its children that
// were waited for have used so far: read beside the wall clock, which a busy
// machine stretches while the work waits for a processor.
inline double processorSeconds()
{
    timespec own{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own);
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return double(own.tv_sec) + double(own.tv_nsec) / 1e9 + seconds(children.ru_utime) + seconds(children.ru_stime);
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

// Sets up the page-text children of the benchmarks that read page text, from
// QUORVALE_BENCH_TEXT_CHILDREN: "0" starts none (the engine makes every page
// itself), a count starts that many whatever the machine's load (to measure
// them on processors set aside for the run, which the machine's load average
// doesn't see), anything else leaves the number to the program's own rule.
// QUORVALE_BENCH_PROGRAM names another build of the program to start as the
// children, for comparing builds with the same benchmark.
inline void setUpTextChildren()
{
    const QString asked = qEnvironmentVariable("QUORVALE_BENCH_TEXT_CHILDREN");
    if (asked == QLatin1String("0")) {
        return;
    }
    const QString other = qEnvironmentVariable("QUORVALE_BENCH_PROGRAM");
    PageTextChildren::setProgram(other.isEmpty() ? BuildTree::program() : other);
    bool isCount = false;
    const int count = asked.toInt(&isCount);
    if (isCount && count > 0) {
        PageTextChildren::setTestLimits(0, count, 0);
        std::printf("page-text children: %d, whatever the load\n", count);
    }
}

// Milliseconds the qpdf program takes to rewrite path into out, its exit code
// in *exitCode.
inline double qpdfRewriteMs(const QString& path, const QString& out, int* exitCode)
{
    QElapsedTimer timer;
    timer.start();
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {path, out});
    qpdf.waitForFinished(peerWaitMs);
    *exitCode = qpdf.exitCode();
    return timer.nsecsElapsed() / 1e6;
}

} // namespace BenchTools
