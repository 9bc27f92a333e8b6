#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QTest>

// A test row run again in a process of its own: for tests whose figures (peak
// memory above all) must be the row's alone, not what earlier tests of the
// program left behind.
namespace ChildRun {

// Set in the process that runCurrentRow starts.
inline constexpr char childVariable[] = "QUORVALE_TEST_CHILD_ROW";

// Whether this process is the one runCurrentRow started.
inline bool inChild()
{
    return qEnvironmentVariableIsSet(childVariable);
}

// Runs the current test function's current row again in a new process of
// this test program (class className), which sees inChild(); the output of
// a failed child, or an empty text when it passed.
inline QString runCurrentRow(const char* className)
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

} // namespace ChildRun
