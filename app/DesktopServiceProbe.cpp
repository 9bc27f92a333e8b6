#include "DesktopServiceProbe.h"

#include <QByteArrayList>
#include <QFileInfo>
#include <QList>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using ProbeClock = std::chrono::steady_clock;

// Closes the socket however the probe ends.
struct ProbeSocket
{
    int fd = -1;
    ~ProbeSocket()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Waits until fd is ready for events or the deadline has passed.
bool probeWait(int fd, short events, ProbeClock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - ProbeClock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd watched{fd, events, 0};
        const int ready = ::poll(&watched, 1, int(left.count()));
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

enum class ProbeStep { done, silent, closed };

// What a send or receive that gave n means: nothing when bytes moved or the
// socket became ready again (go on), else how the step ended.
std::optional<ProbeStep> probeAfter(ssize_t n, int fd, short events, ProbeClock::time_point deadline)
{
    if (n > 0) {
        return std::nullopt;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return probeWait(fd, events, deadline) ? std::nullopt : std::optional(ProbeStep::silent);
    }
    return ProbeStep::closed;
}

ProbeStep probeSend(int fd, const QByteArray& bytes, ProbeClock::time_point deadline)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (const std::optional<ProbeStep> end = probeAfter(n, fd, POLLOUT, deadline)) {
            return *end;
        }
        sent += std::max<ssize_t>(n, 0);
    }
    return ProbeStep::done;
}

// Reads into *got until it holds at least count bytes, or a CR LF when
// count is 0.
ProbeStep probeReceive(int fd, QByteArray* got, qsizetype count, ProbeClock::time_point deadline)
{
    while (count > 0 ? got->size() < count : !got->contains("\r\n")) {
        char buffer[256];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (const std::optional<ProbeStep> end = probeAfter(n, fd, POLLIN, deadline)) {
            return *end;
        }
        got->append(buffer, std::max<ssize_t>(n, 0));
    }
    return ProbeStep::done;
}

DesktopServiceProbe::Outcome probeOutcome(ProbeStep step)
{
    using Outcome = DesktopServiceProbe::Outcome;
    return step == ProbeStep::done ? Outcome::answered : step == ProbeStep::silent ? Outcome::silent : Outcome::absent;
}

// The bus's Hello, the first call of every client: a method call with no
// body, serial 1, in little-endian order.
QByteArray probeHello()
{
    QByteArray message("l\x01\x00\x01", 4);
    const auto append32 = [&message](quint32 value) {
        const quint32 stored = qToLittleEndian(value);
        message.append(reinterpret_cast<const char*>(&stored), 4);
    };
    const auto align = [&message](qsizetype to) {
        while (message.size() % to != 0) {
            message.append('\0');
        }
    };
    append32(0); // body length
    append32(1); // serial
    append32(0); // the header fields' length, set below
    const qsizetype fieldsStart = message.size();
    const auto field = [&](char code, char type, const QByteArray& value) {
        align(8);
        message.append(code).append('\x01').append(type).append('\0');
        align(4);
        append32(quint32(value.size()));
        message.append(value).append('\0');
    };
    field(1, 'o', "/org/freedesktop/DBus");
    field(6, 's', "org.freedesktop.DBus");
    field(2, 's', "org.freedesktop.DBus");
    field(3, 's', "Hello");
    const quint32 fieldsLength = qToLittleEndian(quint32(message.size() - fieldsStart));
    std::memcpy(message.data() + fieldsStart - 4, &fieldsLength, 4);
    align(8);
    return message;
}

// Authentication as the user running this, then Hello; answered once a
// reply to it comes.
DesktopServiceProbe::Outcome probeBusHandshake(int fd, ProbeClock::time_point deadline)
{
    using Outcome = DesktopServiceProbe::Outcome;
    const QByteArray user = QByteArray::number(::getuid()).toHex();
    ProbeStep step = probeSend(fd, QByteArray(1, '\0') + "AUTH EXTERNAL " + user + "\r\n", deadline);
    QByteArray line;
    if (step == ProbeStep::done) {
        step = probeReceive(fd, &line, 0, deadline);
    }
    if (step != ProbeStep::done) {
        return probeOutcome(step);
    }
    if (!line.startsWith("OK ")) {
        // It answers; what it makes of clients is its own affair.
        return Outcome::answered;
    }
    step = probeSend(fd, "BEGIN\r\n" + probeHello(), deadline);
    QByteArray reply;
    if (step == ProbeStep::done) {
        step = probeReceive(fd, &reply, 2, deadline);
    }
    return probeOutcome(step);
}

// The value of key in a "transport:key=value,..." entry, %-escapes decoded;
// null when it has none.
QByteArray probeValue(const QByteArray& entry, const QByteArray& key)
{
    const QByteArrayList pairs = entry.mid(entry.indexOf(':') + 1).split(',');
    for (const QByteArray& pair : pairs) {
        if (pair.startsWith(key + '=')) {
            return QByteArray::fromPercentEncoding(pair.mid(key.size() + 1));
        }
    }
    return {};
}

// A socket connected to the local socket at path (in the abstract
// namespace when abstract); -1 when nothing takes the connection.
int probeConnect(const QByteArray& path, bool abstract, ProbeClock::time_point deadline)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const qsizetype offset = abstract ? 1 : 0;
    if (path.isEmpty() || path.size() + offset >= qsizetype(sizeof address.sun_path)) {
        return -1;
    }
    std::memcpy(address.sun_path + offset, path.constData(), size_t(path.size()));
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    ProbeSocket socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0) {
        return -1;
    }
    if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        int error = errno;
        if ((error == EINPROGRESS || error == EAGAIN) && probeWait(socket.fd, POLLOUT, deadline)) {
            socklen_t size = sizeof error;
            ::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &size);
        }
        if (error != 0 && error != EINPROGRESS && error != EAGAIN) {
            return -1;
        }
    }
    return std::exchange(socket.fd, -1);
}

// Tries each place in turn until one takes a connection, and asks that one
// through handshake; absent when none does.
DesktopServiceProbe::Outcome probeFirstTaken(const QList<std::pair<QByteArray, bool>>& places,
                                             DesktopServiceProbe::Outcome (*handshake)(int, ProbeClock::time_point),
                                             ProbeClock::time_point deadline)
{
    for (const auto& [path, abstract] : places) {
        const ProbeSocket socket{probeConnect(path, abstract, deadline)};
        if (socket.fd >= 0) {
            return handshake(socket.fd, deadline);
        }
    }
    return DesktopServiceProbe::Outcome::absent;
}

// ICE's opening message: byte order, little-endian, with no body.
DesktopServiceProbe::Outcome probeIceHandshake(int fd, ProbeClock::time_point deadline)
{
    ProbeStep step = probeSend(fd, QByteArray("\0\x01\0\0\0\0\0\0", 8), deadline);
    QByteArray reply;
    if (step == ProbeStep::done) {
        step = probeReceive(fd, &reply, 1, deadline);
    }
    return probeOutcome(step);
}

} // namespace

DesktopServiceProbe::Outcome DesktopServiceProbe::probeSessionBus(const QByteArray& address, int limitMs)
{
    QList<std::pair<QByteArray, bool>> places;
    const QByteArrayList entries = address.split(';');
    for (const QByteArray& entry : entries) {
        if (entry.isEmpty()) {
            continue;
        }
        const QByteArray path = probeValue(entry, "path");
        const QByteArray abstract = probeValue(entry, "abstract");
        if (!entry.startsWith("unix:") || (path.isNull() && abstract.isNull())) {
            // What comes before it is tried first; it is left to the bus's clients.
            if (places.isEmpty()) {
                return Outcome::notProbed;
            }
            break;
        }
        places.append({path.isNull() ? abstract : path, path.isNull()});
    }
    return probeFirstTaken(places, probeBusHandshake, ProbeClock::now() + std::chrono::milliseconds(limitMs));
}

DesktopServiceProbe::Outcome DesktopServiceProbe::probeSessionManager(const QByteArray& networkIds, int limitMs)
{
    QList<std::pair<QByteArray, bool>> places;
    const QByteArrayList ids = networkIds.split(',');
    for (const QByteArray& id : ids) {
        const qsizetype colon = id.indexOf(':');
        if (!(id.startsWith("local/") || id.startsWith("unix/")) || colon < 0) {
            if (places.isEmpty()) {
                return Outcome::notProbed;
            }
            break;
        }
        const QByteArray path = id.mid(colon + 1);
        places.append({path, true});
        places.append({path, false});
    }
    return probeFirstTaken(places, probeIceHandshake, ProbeClock::now() + std::chrono::milliseconds(limitMs));
}

QByteArray DesktopServiceProbe::sessionBusAddress()
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty()) {
        return address;
    }
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo::exists(QString::fromLocal8Bit(runtime + "/bus"))) {
        return "unix:path=" + runtime + "/bus";
    }
    return {};
}

QStringList DesktopServiceProbe::setAsideSilentServices(int limitMs)
{
    QStringList setAside;
    const QString sentence = QStringLiteral("the %1 at %2 took the connection and didn't answer within %3 ms: this "
                                            "run goes on without it");
    const QByteArray address = sessionBusAddress();
    if (!address.isEmpty() && probeSessionBus(address, limitMs) == Outcome::silent) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", nowhere);
        setAside.append(sentence.arg(QStringLiteral("session bus"), QString::fromLocal8Bit(address)).arg(limitMs));
    }
    const QByteArray manager = qgetenv("SESSION_MANAGER");
    if (!manager.isEmpty() && probeSessionManager(manager, limitMs) == Outcome::silent) {
        qunsetenv("SESSION_MANAGER");
        setAside.append(sentence.arg(QStringLiteral("session manager"), QString::fromLocal8Bit(manager)).arg(limitMs));
    }
    return setAside;
}
