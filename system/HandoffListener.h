#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;

// Listens on a Unix stream socket for the short messages of this user's own
// programs: each connection sends its bytes and closes, and received carries
// them. A peer of another user is refused at once; a connection that lasts
// longer than the time limit, or brings more than limitBytes, is dropped
// unread. Built on plain sockets and socket notifiers, so that listening
// loads nothing of the network stack. GUI thread.
class HandoffListener : public QObject
{
    Q_OBJECT

public:
    // limitMs is asked as each connection comes.
    HandoffListener(std::function<int()> limitMs, qsizetype limitBytes, QObject* parent);
    // Stops listening and removes the socket file, when it is still this
    // listener's.
    ~HandoffListener() override;

    // Listens at path (mode 0600), replacing a socket file there; false when
    // it can't.
    bool listen(const QString& path);

signals:
    void received(QByteArray bytes);

private:
    struct Connection;

    void acceptWaiting();
    void readFrom(int fd);
    void drop(int fd);

    std::function<int()> m_limitMs;
    qsizetype m_limitBytes;
    int m_fd = -1;
    QByteArray m_path;
    ino_t m_inode = 0;
    QSocketNotifier* m_notifier = nullptr;
    std::map<int, std::unique_ptr<Connection>> m_connections;
};
