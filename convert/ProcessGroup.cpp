// ProcessGroup: outside programs started and killed as whole process groups.
#include "ProcessGroup.h"

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

void ProcessGroup::start(QProcess& process, const QString& program, const QStringList& arguments,
                         QIODevice::OpenMode mode)
{
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments, mode);
    // Nothing is ever written to it: a program that reads it sees its end.
    process.closeWriteChannel();
}

void ProcessGroup::kill(qint64 pid)
{
    if (pid <= 0 || pid_t(pid) == ::getpgrp()) {
        return;
    }
    ::kill(-pid_t(pid), SIGKILL);
}
