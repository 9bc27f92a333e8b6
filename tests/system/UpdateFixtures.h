#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

// Fixtures of the update tests: zip archives, Ed25519 keys and signed feeds
// made in the test, and an HTTP server on the loopback interface.
namespace UpdateFixtures {

struct ZipEntry
{
    QByteArray name;
    QByteArray data;
    bool link = false; // a Unix symbolic link whose target is data
};

// Writes a zip of the entries (deflated); false when minizip fails.
bool writeZip(const QString& path, const QList<ZipEntry>& entries);

// The raw 32-byte public key of an Ed25519 key given by its 32-byte seed.
QByteArray publicKey(const QByteArray& seed);
// The 64-byte Ed25519 signature of message.
QByteArray sign(const QByteArray& seed, const QByteArray& message);
// "manifest.sig" for the list: the signature over the context line and the
// list, in the feed's JSON form.
QByteArray signatureFile(const QByteArray& seed, const QByteArray& manifest);
// A release list naming one archive.
QByteArray manifest(const QString& version, const QString& file, qint64 size, const QByteArray& sha256);

QByteArray sha256Hex(const QByteArray& bytes);

} // namespace UpdateFixtures

// Serves fixed answers over HTTP/1.1 on 127.0.0.1, one request per
// connection. Unknown paths answer 404. A path can be given answers in turn,
// the last of which stays, and a body can be trickled out in slices.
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

private:
    void serve(QTcpSocket* socket);

    QTcpServer* m_server;
    QHash<QString, QList<Answer>> m_answers;
};
