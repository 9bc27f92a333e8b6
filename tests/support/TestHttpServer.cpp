/*
 * Listens on a loopback port, gathers a request on its socket until the header is complete, then
 * writes the answer set for its path. serve() runs again whenever more bytes arrive, so a
 * request's state lives in properties of its socket, while answers and the record of requests
 * belong to the server. base() needs a successful start(), since the port is not known before. A
 * body goes out at once, in slices by a timer, or from a file as the socket drains.
 */
#include "TestHttpServer.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

QByteArray httpServerReason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 410:
        return "Gone";
    case 500:
        return "Internal Server Error";
    default:
        return "Answer";
    }
}

} // namespace

TestHttpServer::TestHttpServer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

bool TestHttpServer::start()
{
    // With no port given the system picks a free one, so parallel test processes don't collide.
    return m_server->listen(QHostAddress::LocalHost);
}

QUrl TestHttpServer::base() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server->serverPort()));
}

void TestHttpServer::answer(const QString& path, const Answer& answer)
{
    answerInTurn(path, {answer});
}

void TestHttpServer::answerInTurn(const QString& path, const QList<Answer>& answers)
{
    m_answers.insert(path, answers);
}

void TestHttpServer::answer(const QString& path, int status, const QByteArray& body)
{
    Answer a;
    a.status = status;
    a.body = body;
    answer(path, a);
}

void TestHttpServer::serve(QTcpSocket* socket)
{
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    // A header can arrive in pieces; bytes after the answer are read but not served again.
    if (!request.contains("\r\n\r\n") || socket->property("answered").toBool()) {
        return;
    }
    socket->setProperty("answered", true);
    const QList<QByteArray> lines = request.left(request.indexOf("\r\n\r\n")).split('\n');
    for (const QByteArray& line : lines) {
        if (line.toLower().startsWith("user-agent:")) {
            lastUserAgent = line.mid(11).trimmed();
        }
    }
    const QList<QByteArray> first = lines.value(0).split(' ');
    const QString path = QString::fromLatin1(first.value(1));
    requests.append(path);
    // This adds an empty entry for an unknown path, which is removed again below.
    QList<Answer>& inTurn = m_answers[path];
    Answer a;
    a.status = 404;
    a.body = "not here";
    if (!inTurn.isEmpty()) {
        a = inTurn.first();
    }
    if (inTurn.size() > 1) {
        inTurn.removeFirst();
    } else if (inTurn.isEmpty()) {
        m_answers.remove(path);
    }

    auto* file = a.file.isEmpty() ? nullptr : new QFile(a.file, socket);
    if (file && !file->open(QIODevice::ReadOnly)) {
        a = Answer();
        a.status = 500;
        a.body = "fixture missing";
        file = nullptr;
    }
    // A declared length may differ from what is sent, which lets a test cut a body short.
    const qint64 length = a.declaredLength >= 0 ? a.declaredLength : (file ? file->size() : a.body.size());
    socket->write("HTTP/1.1 " + QByteArray::number(a.status) + ' ' + httpServerReason(a.status) +
                  "\r\nContent-Type: " + a.contentType + "\r\nContent-Length: " + QByteArray::number(length) +
                  "\r\nConnection: close\r\n\r\n");
    if (!file && a.trickleSlices > 0) {
        // One slice per tick; the socket owns the timer, so a client that
        // went away ends the trickle.
        auto* tick = new QTimer(socket);
        // Rounded up so that no byte is left over: 5 bytes in 4 slices make slices of 2, 2 and 1,
        // one fewer than asked.
        const qint64 slice = (a.body.size() + a.trickleSlices - 1) / a.trickleSlices;
        connect(tick, &QTimer::timeout, socket, [socket, tick, body = a.body, slice, sent = qint64(0)]() mutable {
            socket->write(body.mid(sent, slice));
            sent += slice;
            if (sent >= body.size()) {
                tick->stop();
                socket->disconnectFromHost();
            }
        });
        tick->start(a.trickleMs);
        return;
    }
    if (!file) {
        socket->write(a.body);
        socket->disconnectFromHost();
        return;
    }
    // Large files go out a few chunks at a time, never whole in memory.
    const auto more = [socket, file] {
        while (socket->bytesToWrite() < 4 * 1024 * 1024 && !file->atEnd()) {
            socket->write(file->read(1024 * 1024));
        }
        if (file->atEnd()) {
            socket->disconnectFromHost();
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, more);
    more();
}
