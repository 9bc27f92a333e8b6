#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>

// A stand-in for a desktop service (the session bus, the session manager)
// that misbehaves, on a socket at a path the test chooses, served by a thread
// of its own (the test's own thread may wait on it meanwhile). Connections
// are held open until it goes.
class FakeDesktopService
{
public:
    enum Mode
    {
        silent,          // takes every connection and never answers
        closes,          // closes every connection as soon as it is taken
        answersAnything, // answers whatever comes with a few bytes
        busAnswersOnce,  // the first connection gets the bus's greeting and a reply to Hello; the rest silent
        busGreetsOnly,   // answers the bus's authentication, never Hello
    };

    FakeDesktopService(const QString& path, Mode mode);
    ~FakeDesktopService();
    FakeDesktopService(const FakeDesktopService&) = delete;
    FakeDesktopService& operator=(const FakeDesktopService&) = delete;

    bool isListening() const { return m_listener >= 0; }
    // "unix:path=<path>"
    QByteArray address() const;
    // The connections taken so far.
    int connections() const { return m_connections.load(); }

private:
    void serve();

    QString m_path;
    Mode m_mode;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};
