#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// Benchmarks that time or weigh a program as a whole process: a child started
// with its output thrown away, waited for, with its wall time, processor time
// and peak resident size as the kernel counts them.
namespace BenchChild {

// The machine's monotonic clock in nanoseconds: the same in every process, so
// a child can tell how long ago its parent started it.
inline qint64 nowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// One finished child; seconds < 0 when it failed. The kernel counts a child's
// peak from before it replaced itself with the program, when it still shared
// the parent's memory: the parent must stay small for the peak to be the
// program's own.
struct Run
{
    double seconds = -1;
    double cpuSeconds = -1;
    qint64 peakKiB = -1;
};

// Runs program with arguments (argument 0 included, a path) in the current
// folder and environment, and waits for it. A run that does not start or
// ends with another code than 0 is failed, said on standard error.
inline Run run(const QStringList& arguments)
{
    QList<QByteArray> encoded;
    QList<char*> argv;
    for (const QString& argument : arguments) {
        encoded.append(QFile::encodeName(argument));
    }
    for (QByteArray& argument : encoded) {
        argv.append(argument.data());
    }
    argv.append(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Run child;
    const qint64 start = nowNs();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv.first(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "%s did not start\n", argv.first());
        return child;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv.first());
        return child;
    }
    child.seconds = (nowNs() - start) / 1e9;
    child.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    child.peakKiB = usage.ru_maxrss;
    return child;
}

// The peak resident size of program with arguments on its own, in KiB: run
// under the time program, a small process that starts it as a child of its
// own and reports that child's peak, so that this process's memory is not
// counted in. -1 when the time program is not installed or the run failed.
inline qint64 ownPeakKiB(const QStringList& arguments, const QString& reportFile)
{
    const QString timeProgram = QStringLiteral("/usr/bin/time");
    if (!QFile::exists(timeProgram)) {
        return -1;
    }
    QFile::remove(reportFile);
    if (run(QStringList{timeProgram, QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"), reportFile} +
            arguments)
            .seconds < 0) {
        return -1;
    }
    QFile report(reportFile);
    if (!report.open(QIODevice::ReadOnly)) {
        return -1;
    }
    bool ok = false;
    const qint64 kib = report.readAll().trimmed().toLongLong(&ok);
    return ok ? kib : -1;
}

// The figures a child run wrote, one a line; empty when there are not count of them.
inline QList<double> figures(const QString& path, int count)
{
    QFile file(path);
    QList<double> values;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty()) {
                values.append(line.toDouble());
            }
        }
    }
    return values.size() == count ? values : QList<double>();
}

// The median wall and processor time of passes runs of one command, each
// taken on its own; seconds < 0 when a run failed.
inline Run medianRun(const QStringList& arguments, int passes)
{
    QList<double> walls;
    QList<double> cpus;
    for (int pass = 0; pass < passes; ++pass) {
        const Run one = run(arguments);
        if (one.seconds < 0) {
            return {};
        }
        walls.append(one.seconds);
        cpus.append(one.cpuSeconds);
    }
    if (walls.isEmpty()) {
        return {};
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    Run median;
    median.seconds = walls.at(walls.size() / 2);
    median.cpuSeconds = cpus.at(cpus.size() / 2);
    return median;
}

} // namespace BenchChild
