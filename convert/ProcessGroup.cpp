// ProcessGroup: outside programs started and killed as whole process groups.
#include "ProcessGroup.h"

#include "program/AddressLimit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QProcessEnvironment>
#include <QThread>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// How long a kill waits for the group's processes to be gone.
constexpr int groupEndWaitMs = 5000;
// Exit codes above this report the signal (the code less this) that ended
// the program a launcher ran; signal numbers stop at 64.
constexpr int groupSignalExitBase = 128;
constexpr int groupLastSignal = 64;

// The mark each program started here carries in its environment, which
// everything it starts inherits: a process that left the group (setsid) is
// still found by it when the group is killed.
const QString groupMarkName = QStringLiteral("QUORVALE_PROCESS_MARK");
QMutex groupMarksLock;
QHash<qint64, QByteArray> groupMarks; // by the group leader's id
std::atomic<quint64> groupMarksMade{0};

// The ids of this user's processes whose environment holds the mark.
QList<qint64> groupMarkedProcesses(const QByteArray& mark)
{
    const QByteArray entry = groupMarkName.toLatin1() + '=' + mark;
    QList<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        if (!number || pid == ::getpid()) {
            continue;
        }
        QFile environ(QStringLiteral("/proc/%1/environ").arg(name));
        // Another user's processes can't be read, and are none of ours.
        if (environ.open(QIODevice::ReadOnly) && environ.read(1 << 20).split('\0').contains(entry)) {
            found.append(pid);
        }
    }
    return found;
}

// The state letter and the group id of a process, from /proc/<pid>/stat
// ("pid (name) state ppid pgrp ..."; the name may hold spaces and brackets).
bool groupProcessFacts(const QString& pid, char* state, qint64* group)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray line = file.read(4096);
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0) {
        return false;
    }
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 3 || fields.at(0).isEmpty()) {
        return false;
    }
    *state = fields.at(0).at(0);
    bool number = false;
    *group = fields.at(2).toLongLong(&number);
    return number;
}

// Writes text to a file of /proc; system calls only.
void groupWriteProc(const char* path, const char* text, size_t size)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        const ssize_t written = ::write(fd, text, size);
        (void)written;
        ::close(fd);
    }
}

// Leaves the network: root takes a network namespace of its own; another
// user first a user namespace in which it keeps its own ids (the maps are
// prepared before the fork). Failing both, the network stays.
void groupLeaveNetwork(const char* uidMap, size_t uidSize, const char* gidMap, size_t gidSize)
{
    if (::geteuid() == 0) {
        ::unshare(CLONE_NEWNET);
        return;
    }
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        return;
    }
    groupWriteProc("/proc/self/setgroups", "deny", 4);
    groupWriteProc("/proc/self/uid_map", uidMap, uidSize);
    groupWriteProc("/proc/self/gid_map", gidMap, gidSize);
}

// Starts program as the leader of a new group, with copies[i] moved onto
// descriptor first + i in it, kept to confinement.
void groupLaunch(QProcess& process, const QString& program, const QStringList& arguments,
                 QIODevice::OpenMode mode, const QList<int>& copies, int first,
                 const ProcessGroup::Confinement& confinement = {})
{
    const QByteArray uidMap = QByteArray::number(::getuid()) + ' ' + QByteArray::number(::getuid()) + " 1\n";
    const QByteArray gidMap = QByteArray::number(::getgid()) + ' ' + QByteArray::number(::getgid()) + " 1\n";
    // Runs in the child between fork and exec: system calls only. dup2 also
    // clears close-on-exec on the new descriptor.
    process.setChildProcessModifier([copies, first, confinement, uidMap, gidMap] {
        ::setpgid(0, 0);
        // This program ignores the file-size signal for itself only.
        ::signal(SIGXFSZ, SIG_DFL);
        for (qsizetype i = 0; i < copies.size(); ++i) {
            ::dup2(copies.at(i), first + int(i));
        }
        if (confinement.noNetwork) {
            groupLeaveNetwork(uidMap.constData(), size_t(uidMap.size()), gidMap.constData(), size_t(gidMap.size()));
        }
        AddressLimit::apply(confinement.addressSpaceBytes);
        AddressLimit::applyData(confinement.dataBytes);
    });
    process.setStandardOutputFile(QProcess::nullDevice());
    QProcessEnvironment environment = process.processEnvironment();
    if (environment.isEmpty()) {
        environment = QProcessEnvironment::systemEnvironment();
    }
    const QByteArray mark = QByteArray::number(::getpid()) + '-' + QByteArray::number(++groupMarksMade);
    environment.insert(groupMarkName, QString::fromLatin1(mark));
    process.setProcessEnvironment(environment);
    process.start(program, arguments, mode);
    if (process.processId() > 0) {
        const QMutexLocker lock(&groupMarksLock);
        groupMarks.insert(process.processId(), mark);
    }
    // Nothing is ever written to it: a program that reads it sees its end.
    process.closeWriteChannel();
}

} // namespace

bool ProcessGroup::isAlive(qint64 group)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        char state = 0;
        qint64 owner = 0;
        // A zombie has ended; only its parent's reaping is still to come.
        if (entry.at(0).isDigit() && groupProcessFacts(entry, &state, &owner) && owner == group &&
            state != 'Z' && state != 'X') {
            return true;
        }
    }
    return false;
}

bool ProcessGroup::endedBySignal(const QProcess& process)
{
    if (process.exitStatus() == QProcess::CrashExit) {
        return true;
    }
    const int code = process.exitCode();
    return code > groupSignalExitBase && code <= groupSignalExitBase + groupLastSignal;
}

void ProcessGroup::start(QProcess& process, const QString& program, const QStringList& arguments,
                         QIODevice::OpenMode mode, const Confinement& confinement)
{
    groupLaunch(process, program, arguments, mode, {}, 0, confinement);
}

bool ProcessGroup::start(QProcess& process, const QString& program, const QStringList& arguments,
                         const QList<int>& descriptors, const Confinement& confinement)
{
    // Copies numbered above the range the child moves them into, so that no
    // move overwrites a descriptor that a later one still needs (and one that
    // is already 3 + i, where dup2 would do nothing, does not keep
    // close-on-exec and get lost).
    const int first = 3;
    const int above = first + int(descriptors.size());
    QList<int> copies;
    const auto closeCopies = [&copies] {
        for (int copy : std::as_const(copies)) {
            ::close(copy);
        }
    };
    for (int descriptor : descriptors) {
        const int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, above);
        if (copy < 0) {
            closeCopies();
            return false;
        }
        copies.append(copy);
    }
    groupLaunch(process, program, arguments, QIODevice::ReadWrite, copies, first, confinement);
    // start forks before it returns: the child holds copies of its own.
    closeCopies();
    return true;
}

void ProcessGroup::kill(qint64 pid)
{
    if (pid <= 0 || pid_t(pid) == ::getpgrp()) {
        return;
    }
    QByteArray mark;
    {
        const QMutexLocker lock(&groupMarksLock);
        mark = groupMarks.take(pid);
    }
    const bool groupKilled = ::kill(-pid_t(pid), SIGKILL) == 0;
    // What left the group (a session of its own) goes by its mark.
    if (!mark.isEmpty()) {
        for (const qint64 escaped : groupMarkedProcesses(mark)) {
            ::kill(pid_t(escaped), SIGKILL);
        }
    }
    if (!groupKilled) {
        return;
    }
    // SIGKILL takes effect when each process next runs; on a busy machine
    // that can be a while, and callers go on to remove the folders these
    // processes work in.
    QElapsedTimer clock;
    clock.start();
    while (isAlive(pid) && clock.elapsed() < groupEndWaitMs) {
        QThread::msleep(5);
    }
}
