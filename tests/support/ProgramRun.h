#pragma once

#include <QProcessEnvironment>
#include <QString>

// Runs of the program itself from a test.
namespace ProgramRun {

// The environment of a run of the program from a test: the system's, with the
// off-screen platform, Qt's own chatter silenced so that the output holds only
// the program's lines, and temporary files under tmp.
inline QProcessEnvironment environment(const QString& tmp)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.*=false;default.warning=false"));
    env.insert(QStringLiteral("TMPDIR"), tmp);
    return env;
}

} // namespace ProgramRun
