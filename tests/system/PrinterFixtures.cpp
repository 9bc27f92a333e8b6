/*
 * Gives printer tests private folders, a connection made under another user id, and an in-memory
 * print server. The folders are created once and then handed to child processes or set for the
 * current process. The foreign connection is made in a forked child, so the test process keeps its
 * own user id and learns the result from the exit status.
 */
#include "PrinterFixtures.h"

#include <QDir>
#include <QFile>

#include <cstring>

#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

PrinterFixtures::Folders::Folders(const QString& base)
    : runtime(base + QStringLiteral("/run")), data(base + QStringLiteral("/data"))
{
    QDir().mkpath(runtime);
    QDir().mkpath(data);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
}

QProcessEnvironment PrinterFixtures::Folders::environment() const
{
    // Starts from the full system environment, so a child process keeps settings such as PATH and
    // only the two folders differ.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("LOCALAPPDATA"), data);
    return environment;
}

void PrinterFixtures::Folders::apply() const
{
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    qputenv("LOCALAPPDATA", QFile::encodeName(data));
}

bool PrinterFixtures::sendAsOtherUser(const QString& path, const QByteArray& message, bool waitForClose)
{
    if (::geteuid() != 0) {
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equal length is refused too, which leaves room for the terminating null: an array of 108
    // bytes takes a path of at most 107.
    if (size_t(native.size()) >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const pid_t child = ::fork();
    if (child == 0) {
        // The peer's credentials are taken at connect: another effective user
        // id, while the file system is still reached as root.
        if (::seteuid(65534) != 0) {
            ::_exit(2);
        }
        ::setfsuid(0);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::_exit(3);
        }
        [[maybe_unused]] const ssize_t written = ::write(fd, message.constData(), size_t(message.size()));
        ::shutdown(fd, SHUT_WR);
        char sink[64];
        // Reads until end of file or an error; without waitForClose the loop ends before its first
        // read.
        while (waitForClose && ::read(fd, sink, sizeof sink) > 0) {
        }
        ::_exit(0);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool StandInSpooler::installBackend(const QString&, QString*)
{
    ++backendInstalls;
    return true;
}

bool StandInSpooler::addQueue(QString* error)
{
    // Counted before the failure check, so refused attempts show up in queueAdds as well.
    ++queueAdds;
    if (!failure.isEmpty()) {
        *error = failure;
        return false;
    }
    current = {true, QStringLiteral("quorvale:/"), QStringLiteral("Quorvale PDF")};
    return true;
}

bool StandInSpooler::removeQueue(QString* error)
{
    if (!failure.isEmpty()) {
        *error = failure;
        return false;
    }
    current = {};
    return true;
}
