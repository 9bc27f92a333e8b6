#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

// The memory a test takes, read from the process's status, and test rows run
// in a process of their own, whose peak memory is theirs alone.
namespace TestMemory {

// Set in the process that runTestRowInChild starts.
inline constexpr char childVariable[] = "QUORVALE_TEST_MEMORY_CHILD";

// Starts the process's peak resident size afresh from what it uses now;
// false where the system does not allow it.
inline bool resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// The process's peak resident size, in KiB; -1 when it cannot be read.
inline qint64 peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// Whether this process is the child that runTestRowInChild started.
inline bool inChild()
{
    return qEnvironmentVariableIsSet(childVariable);
}

// Runs the current test function's current row again in a new process of
// this test program (class className), which sees inChild(); the output of
// a failed child, or an empty text when it passed.
inline QString runTestRowInChild(const char* className)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(className),
                 QStringLiteral("%1:%2").arg(QString::fromLatin1(QTest::currentTestFunction()),
                                             QString::fromLatin1(QTest::currentDataTag()))});
    if (!child.waitForFinished(300000)) {
        child.kill();
        child.waitForFinished();
        return QStringLiteral("the child did not finish");
    }
    const QString output = QString::fromLocal8Bit(child.readAll());
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 ? QString() : output;
}

} // namespace TestMemory
