#pragma once

#include <QIODevice>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// Outside programs in process groups of their own. Converters start helpers
// of their own (LibreOffice's launcher starts its office process, Chromium its
// renderers), which outlive a killed parent; killing the whole group ends
// them all. Starting never goes through a shell.
namespace ProcessGroup {

// What a converter of outside input is kept to, it and everything it starts.
struct Confinement
{
    // The largest address space of each process (AddressLimit::apply); 0:
    // no limit.
    quint64 addressSpaceBytes = 0;
    // The largest data of each process (AddressLimit::applyData); 0: no
    // limit.
    quint64 dataBytes = 0;
    // No network: a network namespace of its own, with nothing but a loopback
    // that is down. Where the system allows none (no user namespaces for a
    // user who isn't root), the program runs as it would without.
    bool noNetwork = false;
};

// Starts program in a new process group whose id is the process id; standard
// output goes nowhere, standard error stays readable.
void start(QProcess& process, const QString& program, const QStringList& arguments,
           QIODevice::OpenMode mode = QIODevice::ReadWrite, const Confinement& confinement = {});
// start, with descriptors[i] of this process open as descriptor 3 + i in the
// program (a private channel such as a pipe); the program inherits no other
// descriptor of the list, and this process's own stay as they are. False,
// with nothing started, when the descriptors could not be prepared.
bool start(QProcess& process, const QString& program, const QStringList& arguments,
           const QList<int>& descriptors, const Confinement& confinement = {});
// Kills every process of the group led by pid (its id as a group id) and
// waits up to five seconds for them to be gone; the group may already be
// gone. Nothing for a pid of 0 or less, nor for this process's own group.
void kill(qint64 pid);
// True while a process of the group runs (ended but unreaped ones do not).
bool isAlive(qint64 group);
// Whether the finished process died by a signal: itself, or as a launcher
// reports the signal of the program it ran, with an exit code of 128 plus the
// signal's number (LibreOffice's launcher, a shell).
bool endedBySignal(const QProcess& process);

} // namespace ProcessGroup
