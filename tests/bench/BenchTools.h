#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QString>

#include <algorithm>
#include <vector>

// What the engine benchmarks share: the median of their timings and the qpdf
// program's rewrite of the same file, the figure they are read beside.

inline double benchMedian(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Milliseconds the qpdf program takes to rewrite path into out, its exit code
// in *exitCode.
inline double benchQpdfRewriteMs(const QString& path, const QString& out, int* exitCode)
{
    QElapsedTimer timer;
    timer.start();
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {path, out});
    qpdf.waitForFinished(-1);
    *exitCode = qpdf.exitCode();
    return timer.nsecsElapsed() / 1e6;
}
