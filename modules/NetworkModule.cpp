// The network module: NetworkModule's interface on the toolkit's network
// access manager. Built as a module of its own, opened by the program on
// first use.
#include "NetworkModule.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace {

// Sends requests through Qt and reports on them to the caller's handlers. The program gets a
// NetworkAccess from quorvale_network_module and asks it for a session; the session turns a
// Request into a QNetworkRequest, sends it and wraps the reply in a NetworkTransfer. The session's
// manager owns the replies, so a transfer can outlive its reply and then gives fixed answers. A
// session and its transfers belong to the thread that created the session.
class NetworkTransfer : public NetworkModule::Transfer
{
public:
    NetworkTransfer(QNetworkReply* reply, NetworkModule::Events events) : m_reply(reply)
    {
        // The reply is the context: its handlers go with it.
        if (events.readyRead) {
            // An event without a handler isn't connected; its place in m_handlers stays an empty
            // Connection, which the destructor can disconnect without effect.
            m_handlers[0] = QObject::connect(reply, &QNetworkReply::readyRead, reply, std::move(events.readyRead));
        }
        if (events.progress) {
            m_handlers[1] = QObject::connect(reply, &QNetworkReply::downloadProgress, reply, std::move(events.progress));
        }
        if (events.finished) {
            m_handlers[2] = QObject::connect(reply, &QNetworkReply::finished, reply, std::move(events.finished));
        }
    }
    // Nothing is reported once the transfer is gone.
    ~NetworkTransfer() override
    {
        // Disconnected first, because the reply lives on until the event loop deletes it and could
        // still signal in between.
        for (const QMetaObject::Connection& handler : m_handlers) {
            QObject::disconnect(handler);
        }
        if (m_reply) {
            // Deleted later, not at once: the transfer may be destroyed inside a handler that this
            // reply is just calling.
            m_reply->deleteLater();
        }
    }

    // A lost reply counts as finished, so that a caller waiting on this stops even though its
    // finished handler was never called.
    bool isFinished() const override { return !m_reply || m_reply->isFinished(); }
    qint64 bytesAvailable() const override { return m_reply ? m_reply->bytesAvailable() : 0; }
    QByteArray read(qint64 most) override { return m_reply ? m_reply->read(most) : QByteArray(); }
    QByteArray readAll() override { return m_reply ? m_reply->readAll() : QByteArray(); }
    void abort() override
    {
        if (m_reply) {
            // Aborting a running reply can call the finished handler before this returns, so the
            // transfer may be gone by then; nothing after it touches a member.
            m_reply->abort();
        }
    }
    int httpStatus() const override
    {
        // Without a status, as before the headers arrive or when the connection failed, the
        // attribute is invalid and toInt gives 0.
        return m_reply ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    }
    int networkError() const override
    {
        // Reported as canceled, since 0 would read as no error.
        return m_reply ? int(m_reply->error()) : int(QNetworkReply::OperationCanceledError);
    }
    bool isContentNotFound() const override
    {
        return m_reply && m_reply->error() == QNetworkReply::ContentNotFoundError;
    }
    QString errorString() const override
    {
        return m_reply ? m_reply->errorString() : QStringLiteral("the connection was closed");
    }

private:
    // Becomes null by itself when the session's manager deletes the reply.
    QPointer<QNetworkReply> m_reply;
    QMetaObject::Connection m_handlers[3];
};

class NetworkSession : public NetworkModule::Session
{
public:
    // Nothing is reported once the session ends, not even the end of the
    // transfers it takes along: their users' handlers may be gone.
    ~NetworkSession() override
    {
        // The replies are children of m_network, which is destroyed only after this body, so they
        // are still alive here.
        const QList<QNetworkReply*> replies = m_network.findChildren<QNetworkReply*>();
        for (QNetworkReply* reply : replies) {
            reply->disconnect();
        }
    }

    std::unique_ptr<NetworkModule::Transfer> get(const NetworkModule::Request& request,
                                                 NetworkModule::Events events) override
    {
        return start(m_network.get(networkRequest(request)), request, std::move(events));
    }
    std::unique_ptr<NetworkModule::Transfer> post(const NetworkModule::Request& request, const QByteArray& body,
                                                  NetworkModule::Events events) override
    {
        return start(m_network.post(networkRequest(request), body), request, std::move(events));
    }

private:
    static QNetworkRequest networkRequest(const NetworkModule::Request& request)
    {
        QNetworkRequest made(request.url);
        if (!request.userAgent.isEmpty()) {
            made.setHeader(QNetworkRequest::UserAgentHeader, request.userAgent);
        }
        if (!request.contentType.isEmpty()) {
            made.setHeader(QNetworkRequest::ContentTypeHeader, request.contentType);
        }
        // Limits silence, not the whole transfer: with 10000, a slow download goes on as long as
        // some bytes arrive within each ten seconds. With 0 no limit is set.
        if (request.stallMs > 0) {
            made.setTransferTimeout(request.stallMs);
        }
        return made;
    }
    static std::unique_ptr<NetworkModule::Transfer> start(QNetworkReply* reply, const NetworkModule::Request& request,
                                                          NetworkModule::Events events)
    {
        // With a limit, the reply stops taking data from the network once its buffer is full, so
        // the caller must keep reading for the transfer to finish. With 0 the buffer stays
        // unlimited.
        if (request.readBufferSize > 0) {
            reply->setReadBufferSize(request.readBufferSize);
        }
        return std::make_unique<NetworkTransfer>(reply, std::move(events));
    }

    QNetworkAccessManager m_network;
};

class NetworkAccess : public NetworkModule::Module
{
public:
    // Each session has a manager of its own, so ending one leaves the transfers of others running.
    std::unique_ptr<NetworkModule::Session> session() override { return std::make_unique<NetworkSession>(); }
};

} // namespace

extern "C" Q_DECL_EXPORT NetworkModule::Module* quorvale_network_module()
{
    static NetworkAccess access;
    return &access;
}
