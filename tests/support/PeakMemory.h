#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

// The process's peak resident size, for tests that show work stays within a
// memory bound: reset it, do the work, read it.
namespace PeakMemory {

// Starts the peak afresh from what the process uses now; false when the
// system doesn't allow it.
inline bool reset()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// A size of the process's status ("VmHWM:", "VmRSS:"), in KiB; -1 when it
// can't be read.
inline qint64 statusKiB(const QByteArray& key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.read(65536).split('\n')) {
        if (line.startsWith(key)) {
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// The peak resident size since the last reset (VmHWM), in KiB; -1 when it
// can't be read.
inline qint64 peakKiB()
{
    return statusKiB("VmHWM:");
}

// A bound on the peak that an ordinary build keeps, as it holds in this
// build: a sanitizer build guards every block and keeps freed ones aside for
// a while, several times what the same work needs otherwise.
inline qint64 boundKiB(qint64 ordinaryKiB)
{
#if defined(__SANITIZE_ADDRESS__)
    return ordinaryKiB * 4;
#else
    return ordinaryKiB;
#endif
}

// The resident size now (VmRSS), in KiB; -1 when it can't be read.
inline qint64 residentKiB()
{
    return statusKiB("VmRSS:");
}

} // namespace PeakMemory
