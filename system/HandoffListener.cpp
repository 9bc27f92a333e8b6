// HandoffListener: the hand-off socket on plain Unix sockets.
#include "HandoffListener.h"

#include "PrinterPaths.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// One accepted connection: what it has sent so far, and the two objects that call back with its
// descriptor number. Destroying it silences both at once, because the system may soon give the
// same number to a new connection.
struct HandoffListener::Connection
{
    QSocketNotifier* notifier = nullptr;
    QTimer* limit = nullptr;
    QByteArray bytes;
    // Later: the connection may end inside its own notifier's signal.
    ~Connection()
    {
        limit->stop();
        limit->deleteLater();
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
};

HandoffListener::HandoffListener(std::function<int()> limitMs, qsizetype limitBytes, QObject* parent)
    : QObject(parent), m_limitMs(std::move(limitMs)), m_limitBytes(limitBytes)
{
}

HandoffListener::~HandoffListener()
{
    while (!m_connections.empty()) {
        drop(m_connections.begin()->first);
    }
    // The notifier goes before its descriptor is closed, so that it doesn't watch a closed or
    // reused number.
    delete m_notifier;
    if (m_fd >= 0) {
        ::close(m_fd);
        // Another listener may have taken the path since: its file stays.
        struct stat st {};
        if (::lstat(m_path.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == m_inode) {
            ::unlink(m_path.constData());
        }
    }
}

bool HandoffListener::listen(const QString& path)
{
    if (m_fd >= 0) {
        return false;
    }
    m_path = QFile::encodeName(path);
    int error = 0;
    m_fd = PrinterPaths::listenAt(m_path.toStdString(), &error);
    if (m_fd < 0) {
        return false;
    }
    struct stat st {};
    // The inode identifies the socket file made here; the destructor compares it before unlinking.
    if (::lstat(m_path.constData(), &st) == 0) {
        m_inode = st.st_ino;
    }
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &HandoffListener::acceptWaiting);
    return true;
}

void HandoffListener::acceptWaiting()
{
    // One signal can stand for several waiting connections, so this accepts until none is left.
    // The listening socket is non-blocking, or the last accept would hold up the GUI thread.
    for (;;) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            return;
        }
        uid_t peer = 0;
        if (!PrinterPaths::peerUid(fd, &peer) || peer != ::getuid()) {
            ::close(fd);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read);
        connection->limit = new QTimer;
        connect(connection->notifier, &QSocketNotifier::activated, this, [this, fd] { readFrom(fd); });
        connection->limit->setSingleShot(true);
        connect(connection->limit, &QTimer::timeout, this, [this, fd] { drop(fd); });
        connection->limit->start(m_limitMs());
        // Stored before the first read, since readFrom looks the connection up here and may drop
        // it at once.
        m_connections[fd] = std::move(connection);
        // What came with the connection, or its end, is read at once.
        readFrom(fd);
    }
}

void HandoffListener::readFrom(int fd)
{
    const auto found = m_connections.find(fd);
    if (found == m_connections.end()) {
        return;
    }
    Connection& connection = *found->second;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
            connection.bytes.append(chunk, qsizetype(got));
            // Checked after each chunk: with a limit of 10000, a third full chunk makes 12288
            // bytes and ends the connection, while exactly 10000 would pass.
            if (connection.bytes.size() > m_limitBytes) {
                drop(fd);
                return;
            }
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        // The end of the message (or a broken connection: what came counts).
        const QByteArray bytes = connection.bytes;
        // The bytes were copied out first because this destroys the connection. It is gone before
        // the signal, so a slot that runs long can't meet its timer.
        drop(fd);
        emit received(bytes);
        return;
    }
}

void HandoffListener::drop(int fd)
{
    // Erasing first switches the notifier and the timer off while the descriptor is still open.
    m_connections.erase(fd);
    ::close(fd);
}
