// The print server's answers as the virtual printer's set-up reads them: a
// print server of this process on a local socket (CUPS_SERVER) answers every
// request with the input as its IPP message; the queue is added with its PPD,
// as the printer's installation does, its attributes are then asked for and
// the server's default, as the printer settings do, and the queue removed
// (its jobs purged first), as the printer's removal does.
// Covers: system/CupsSpooler.cpp
#include "FuzzSupport.h"

#include "system/CupsSpooler.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

std::mutex cupsAnswerLock;
QByteArray cupsAnswer;

// Reads one HTTP request (its head, then the body its Content-Length gives);
// false when the client closed the connection. A client that waits for leave
// to send its body (a request with a file, such as the queue's PPD) gets it at
// once.
bool cupsReadRequest(int client)
{
    QByteArray head;
    char byte = 0;
    while (!head.endsWith("\r\n\r\n")) {
        if (::read(client, &byte, 1) != 1) {
            return false;
        }
        head.append(byte);
    }
    qsizetype length = 0;
    for (const QByteArray& line : head.split('\n')) {
        const QByteArray lower = line.toLower();
        if (lower.startsWith("content-length:")) {
            length = line.mid(15).trimmed().toLongLong();
        }
        static constexpr char goOn[] = "HTTP/1.1 100 Continue\r\n\r\n";
        if (lower.startsWith("expect:") && lower.contains("100-continue") &&
            ::write(client, goOn, sizeof goOn - 1) != sizeof goOn - 1) {
            return false;
        }
    }
    char buffer[4096];
    while (length > 0) {
        const ssize_t got = ::read(client, buffer, size_t(std::min<qsizetype>(length, sizeof buffer)));
        if (got <= 0) {
            return false;
        }
        length -= got;
    }
    return true;
}

void cupsServe(int listening)
{
    for (;;) {
        const int client = ::accept(listening, nullptr, nullptr);
        if (client < 0) {
            continue;
        }
        while (cupsReadRequest(client)) {
            QByteArray body;
            {
                std::scoped_lock lock(cupsAnswerLock);
                body = cupsAnswer;
            }
            const QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " +
                                     QByteArray::number(body.size()) + "\r\n\r\n" + body;
            if (::write(client, reply.constData(), size_t(reply.size())) != reply.size()) {
                break;
            }
        }
        ::close(client);
    }
}

// The server, started once, before the client library first reads CUPS_SERVER.
// The PPD that adding the queue sends is written to the program's runtime
// folder: a private one in the target's own data folder.
void cupsStartServer()
{
    static const bool started = [] {
        const QByteArray runtime = QFile::encodeName(FuzzSupport::scratchFolder() + QStringLiteral("/runtime"));
        if (::mkdir(runtime.constData(), 0700) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "no runtime folder for the PPD\n");
            std::abort();
        }
        ::setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
        const QByteArray path = QFile::encodeName(FuzzSupport::scratchFolder() + QStringLiteral("/cups.sock"));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (listening < 0 || size_t(path.size()) >= sizeof address.sun_path) {
            std::fprintf(stderr, "no socket for the print server\n");
            std::abort();
        }
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        ::unlink(path.constData());
        if (::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listening, 4) != 0) {
            std::fprintf(stderr, "the print server's socket can't listen\n");
            std::abort();
        }
        ::setenv("CUPS_SERVER", path.constData(), 1);
        std::thread(cupsServe, listening).detach();
        return true;
    }();
    (void)started;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    cupsStartServer();
    {
        std::scoped_lock lock(cupsAnswerLock);
        cupsAnswer = FuzzSupport::bytes(data, size);
    }
    CupsSpooler spooler;
    QString error;
    spooler.addQueue(&error);
    spooler.queue();
    spooler.canMakePdf();
    spooler.removeQueue(&error);
    CupsSpooler::lastError();
    return 0;
}
