#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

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
// not end by itself within its limit or ended by a signal. why then says
// which: the signal, with the crash report the program left, or the time-out,
// with what each of the program's threads was doing when it was stopped, and
// the lines its logs gained during the run. It is empty for a run that ended
// with a code. A run that ended with -1 also prints why as a warning, so that
// a test that only compares the code still explains its failure.
struct Result
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QString why;
};

// Runs program with arguments in env and waits for its end, at most limitMs.
// childSetup, when given, runs in the child between fork and exec (limits of
// its own, say).
Result run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
           const std::function<void()>& childSetup = {}, int limitMs = 60000);

} // namespace ProgramRun
