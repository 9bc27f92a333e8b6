#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

// HTTP for the features that go online (the update check and download, time
// stamps for signatures), from the program's network module
// (libquorvale-network.so), which holds the toolkit's network stack: the
// program opens it on the first request instead of loading that stack, with
// its TLS, proxy and Kerberos libraries, at every start.
//
// Everything here is used on one thread, the one that made the session, and
// its events come from that thread's event loop.
namespace NetworkModule {

// What a transfer reports, each on the session's thread.
struct Events
{
    std::function<void()> readyRead;
    std::function<void(qint64 got, qint64 total)> progress;
    std::function<void()> finished;
};

struct Request
{
    QUrl url;
    QByteArray userAgent;     // none when empty
    QByteArray contentType;   // none when empty
    // A transfer that makes no progress for this long fails.
    int stallMs = 0;
    // How far the network reads ahead of read (0: no limit).
    qint64 readBufferSize = 0;
};

// One request and its answer. It may outlive its session: it then reads as a
// transfer that ended with an error.
class Transfer
{
public:
    virtual ~Transfer() = default;
    virtual bool isFinished() const = 0;
    virtual qint64 bytesAvailable() const = 0;
    virtual QByteArray read(qint64 most) = 0;
    virtual QByteArray readAll() = 0;
    // Ends the transfer; finished follows.
    virtual void abort() = 0;
    // The HTTP status of the answer, 0 when none came.
    virtual int httpStatus() const = 0;
    // 0 when the transfer went well, else the network error's number.
    virtual int networkError() const = 0;
    // The network error is the server's "not found".
    virtual bool isContentNotFound() const = 0;
    virtual QString errorString() const = 0;
};

// The connections of one user of the network (a checker, a signing run).
class Session
{
public:
    virtual ~Session() = default;
    virtual std::unique_ptr<Transfer> get(const Request& request, Events events) = 0;
    virtual std::unique_ptr<Transfer> post(const Request& request, const QByteArray& body, Events events) = 0;
};

class Module
{
public:
    virtual ~Module() = default;
    // A session on the calling thread.
    virtual std::unique_ptr<Session> session() = 0;
};

// The module's object; null with the sentence in *error when the module, or
// the network library it needs, can't be loaded. Opened on the first call.
Module* module(QString* error);

} // namespace NetworkModule
