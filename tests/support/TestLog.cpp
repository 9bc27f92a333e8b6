/*
 * Reads a log whole, splits it at CRLF into lines, and takes the last line from those.
 */
#include "TestLog.h"

#include "program/AppData.h"

#include <QFile>

QString TestLog::text(const QString& name)
{
    QFile file(AppData::subfolder(QStringLiteral("logs")) + QLatin1Char('/') + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList TestLog::lines(const QString& name)
{
    return text(name).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

QString TestLog::last(const QString& name)
{
    const QStringList all = lines(name);
    // Drops what stands before the first space, the time stamp.
    return all.isEmpty() ? QString() : all.constLast().section(QLatin1Char(' '), 1);
}
