#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs of the program itself from a test.
namespace ProgramRun {

// The environment of a run of the program from a test: the system's, with the
// off-screen platform, Qt's own chatter silenced so that the output holds only
// the program's lines, and temporary files under tmp: tmp is made private and
// is the runtime folder's home (XDG_RUNTIME_DIR), and should a caller name
// another one that isn't private, the cache folder in tmp takes its place.
inline QProcessEnvironment environment(const QString& tmp)
{
    QDir().mkpath(tmp);
    QFile::setPermissions(tmp, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.*=false;default.warning=false"));
    env.insert(QStringLiteral("TMPDIR"), tmp);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), tmp);
    env.insert(QStringLiteral("XDG_CACHE_HOME"), tmp + QStringLiteral("/cache"));
    return env;
}

// How a run of the program ended and what it printed; exitCode -1 when it did
// not end by itself within a minute or crashed.
struct Result
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs program with arguments in env and waits for its end.
inline Result run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    Result result;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

} // namespace ProgramRun
