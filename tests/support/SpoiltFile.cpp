/*
 * Overwrites or extends a file through one shared helper.
 */
#include "SpoiltFile.h"

#include <QFile>
#include <QTest>

void SpoiltFile::replace(const QString& path)
{
    write(path, false, QByteArrayLiteral("not a document\n"));
}

void SpoiltFile::append(const QString& path, const QByteArray& bytes)
{
    write(path, true, bytes);
}

void SpoiltFile::write(const QString& path, bool atEnd, const QByteArray& bytes)
{
    QFile file(path);
    const QIODevice::OpenMode mode = atEnd ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate;
    // QFile buffers, so write() can succeed before the bytes reach the file; flush() brings a late
    // failure, such as a full disk, into this check.
    if (!file.open(mode) || file.write(bytes) != bytes.size() || !file.flush()) {
        const QString reason = QStringLiteral("couldn't spoil %1: %2").arg(path, file.errorString());
        QTest::qFail(qPrintable(reason), __FILE__, __LINE__);
    }
}
