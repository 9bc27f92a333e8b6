#include "TestLog.h"

#include "program/AppData.h"

#include <QFile>

QStringList TestLog::lines(const QString& name)
{
    QFile file(AppData::subfolder(QStringLiteral("logs")) + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

QString TestLog::last(const QString& name)
{
    const QStringList all = lines(name);
    return all.isEmpty() ? QString() : all.constLast().section(QLatin1Char(' '), 1);
}
