#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

// Serves fixed answers over HTTP/1.1 on 127.0.0.1, one request per
// connection, on the thread that owns it (its event loop must run while
// requests come). Unknown paths answer 404. A path can be given answers in
// turn, the last of which stays, and a body can be trickled out in slices.
// Every request's path is kept, in the order the requests came.
class TestHttpServer : public QObject
{
    Q_OBJECT

public:
    struct Answer
    {
        int status = 200;
        QByteArray body;
        QString file;              // streamed from this file instead of body
        qint64 declaredLength = -1; // Content-Length when not the body's size
        int trickleSlices = 0;      // the body sent in this many slices, one per trickleMs
        int trickleMs = 0;
        QByteArray contentType = "application/octet-stream";
    };

    explicit TestHttpServer(QObject* parent = nullptr);
    bool start();
    QUrl base() const; // "http://127.0.0.1:<port>/"
    void answer(const QString& path, const Answer& answer);
    void answer(const QString& path, int status, const QByteArray& body);
    // One request after the other gets the next of answers; the last one
    // answers every request after it.
    void answerInTurn(const QString& path, const QList<Answer>& answers);

    QByteArray lastUserAgent;
    QStringList requests; // the paths asked for

private:
    void serve(QTcpSocket* socket);

    QTcpServer* m_server;
    QHash<QString, QList<Answer>> m_answers;
};
