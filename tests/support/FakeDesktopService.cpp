/*
 * Plays a desktop service on a Unix socket, such as a D-Bus daemon, that answers in part, stays
 * silent or hangs up, depending on the mode. The constructor sets up the socket and starts a
 * thread, in which serve() polls the wake pipe, the listener and the clients it answers. The
 * destructor writes to the pipe, joins the thread and only then closes the descriptors that the
 * thread used. If the setup fails, no thread runs.
 */
#include "FakeDesktopService.h"

#include <QFile>

#include <cstring>
#include <map>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Answers one line of the client's greeting, and the message after BEGIN.
const QByteArray fakeBusAuthOk = "OK 0123456789abcdef0123456789abcdef\r\n";
// The start of a reply (for the bus: little-endian, a method return):
// enough for a client that only waits for the service to speak.
const QByteArray fakeBusReply("l\x02\x01\x01\0\0\0\0\x01\0\0\0\0\0\0\0", 16);

} // namespace

FakeDesktopService::FakeDesktopService(const QString& path, Mode mode) : m_path(path), m_mode(mode)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for the closing zero, which the zeroed address supplies.
    if (name.size() >= qsizetype(sizeof address.sun_path) || ::pipe(m_wake) != 0) {
        return;
    }
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The socket listens before the thread starts, so a client can connect as soon as the
    // constructor returns.
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0) {
        if (listener >= 0) {
            ::close(listener);
        }
        return;
    }
    m_listener = listener;
    m_thread = std::thread([this] { serve(); });
}

FakeDesktopService::~FakeDesktopService()
{
    if (m_thread.joinable()) {
        const char stop = 0;
        // serve() waits in poll without a time limit; this byte is what wakes it and makes it
        // leave its loop.
        [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &stop, 1);
        m_thread.join();
    }
    for (const int fd : {m_listener, m_wake[0], m_wake[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    QFile::remove(m_path);
}

QByteArray FakeDesktopService::address() const
{
    return "unix:path=" + QFile::encodeName(m_path);
}

void FakeDesktopService::serve()
{
    // What each answered connection has sent so far; every connection held
    // open until the end.
    std::map<int, QByteArray> answered;
    // These are not polled, so whatever such a client sends gets no answer, yet it sees an open
    // connection and not an end of file.
    std::map<int, bool> held;
    for (;;) {
        // Rebuilt each round because clients come and go. The pipe and the listener keep places 0
        // and 1, so clients start at 2.
        std::vector<pollfd> watched{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
        for (const auto& [fd, sent] : answered) {
            watched.push_back({fd, POLLIN, 0});
        }
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            continue;
        }
        if (watched[0].revents != 0) {
            break;
        }
        if (watched[1].revents != 0) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                // Counted in every mode, including connections that are closed at once.
                const int count = ++m_connections;
                if (m_mode == closes) {
                    ::close(client);
                } else if ((m_mode == busAnswersOnce && count == 1) || m_mode == busGreetsOnly ||
                           m_mode == answersAnything) {
                    // Naming the key is enough to create an empty entry, which has the client
                    // polled from the next round on.
                    answered[client];
                } else {
                    // Also where the second and later connections go under busAnswersOnce.
                    held[client] = true;
                }
            }
        }
        for (std::size_t i = 2; i < watched.size(); ++i) {
            if (watched[i].revents == 0) {
                continue;
            }
            const int fd = watched[i].fd;
            char buffer[512];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ::close(fd);
                // Must go together with the close, as the system may give the same number to a
                // later connection.
                answered.erase(fd);
                continue;
            }
            if (m_mode == answersAnything) {
                ::send(fd, fakeBusReply.constData(), size_t(fakeBusReply.size()), MSG_NOSIGNAL);
                continue;
            }
            QByteArray& sent = answered[fd];
            // Taken before the new bytes are added, so the OK goes out once, when the first line
            // is complete, even if that line arrives in pieces.
            const bool greeted = sent.contains("\r\n");
            sent.append(buffer, n);
            if (!greeted && sent.contains("\r\n")) {
                ::send(fd, fakeBusAuthOk.constData(), size_t(fakeBusAuthOk.size()), MSG_NOSIGNAL);
            }
            const qsizetype begin = sent.indexOf("BEGIN\r\n");
            // 7 is the length of "BEGIN\r\n", and 16 more bytes must follow it, the fixed start of
            // a D-Bus message. With BEGIN at offset 40 the reply waits until 63 bytes have come.
            if (m_mode == busAnswersOnce && begin >= 0 && sent.size() >= begin + 7 + 16) {
                ::send(fd, fakeBusReply.constData(), size_t(fakeBusReply.size()), MSG_NOSIGNAL);
                // Answered once; silent from now on.
                held[fd] = true;
                // Ends the life of the entry that sent refers to, so it comes last.
                answered.erase(fd);
            }
        }
    }
    // A descriptor is in only one of the two maps at a time, so none is closed twice.
    for (const auto& [fd, sent] : answered) {
        ::close(fd);
    }
    for (const auto& [fd, open] : held) {
        ::close(fd);
    }
}
