#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>

// A machine-readable line of the area's scripted steps on standard output, in
// the local 8-bit encoding; the caller flushes once its lines are out.
inline void protectPrintLine(const QString& line)
{
    const QByteArray bytes = line.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
}
