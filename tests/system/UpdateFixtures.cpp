#include "UpdateFixtures.h"

#include "Update.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <openssl/evp.h>
#include <zip.h>

#include <sys/stat.h>

#include <memory>

namespace {

struct FixtureKeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

std::unique_ptr<EVP_PKEY, FixtureKeyFree> fixtureKey(const QByteArray& seed)
{
    return std::unique_ptr<EVP_PKEY, FixtureKeyFree>(EVP_PKEY_new_raw_private_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(seed.constData()), size_t(seed.size())));
}

QByteArray fixtureReason(int status)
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

bool UpdateFixtures::writeZip(const QString& path, const QList<ZipEntry>& entries)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip) {
        return false;
    }
    bool ok = true;
    for (const ZipEntry& entry : entries) {
        zip_fileinfo info{};
        // Made on Unix (3), so that the upper half of the attributes is the
        // file mode.
        const mode_t mode = entry.link ? (S_IFLNK | 0777) : (S_IFREG | 0644);
        info.external_fa = uLong(mode) << 16;
        ok = ok &&
             zipOpenNewFileInZip4_64(zip, entry.name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                     Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                                     0, (3 << 8) | 20, 0, 0) == ZIP_OK &&
             zipWriteInFileInZip(zip, entry.data.constData(), unsigned(entry.data.size())) == ZIP_OK &&
             zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

QByteArray UpdateFixtures::publicKey(const QByteArray& seed)
{
    const auto key = fixtureKey(seed);
    QByteArray raw(32, '\0');
    size_t size = 32;
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &size) != 1) {
        return {};
    }
    return raw;
}

QByteArray UpdateFixtures::sign(const QByteArray& seed, const QByteArray& message)
{
    const auto key = fixtureKey(seed);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    QByteArray signature(64, '\0');
    size_t size = 64;
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size())) != 1) {
        return {};
    }
    return signature;
}

QByteArray UpdateFixtures::signatureFile(const QByteArray& seed, const QByteArray& manifest)
{
    const QByteArray signature = sign(seed, QByteArray(Update::signedContextLine) + manifest);
    const QJsonObject object{{"alg", "ed25519"}, {"sig", QString::fromLatin1(signature.toBase64())}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray UpdateFixtures::manifest(const QString& version, const QString& file, qint64 size,
                                    const QByteArray& sha256)
{
    const QJsonObject entry{{"name", file}, {"size", double(size)}, {"sha256", QString::fromLatin1(sha256)}};
    const QJsonObject list{{"format", "vantu-release-1"}, {"app", "quorvale"},     {"version", version},
                           {"title", "Quorvale " + version}, {"notes", "Fixes."}, {"files", QJsonArray{entry}}};
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

QByteArray UpdateFixtures::sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

TestHttpServer::TestHttpServer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

bool TestHttpServer::start()
{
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
    QList<Answer>& inTurn = m_answers[path];
    Answer a = inTurn.isEmpty() ? Answer{404, "not here", {}, -1, 0, 0} : inTurn.first();
    if (inTurn.size() > 1) {
        inTurn.removeFirst();
    } else if (inTurn.isEmpty()) {
        m_answers.remove(path);
    }

    auto* file = a.file.isEmpty() ? nullptr : new QFile(a.file, socket);
    if (file && !file->open(QIODevice::ReadOnly)) {
        a = Answer{500, "fixture missing", {}, -1, 0, 0};
        file = nullptr;
    }
    const qint64 length = a.declaredLength >= 0 ? a.declaredLength : (file ? file->size() : a.body.size());
    socket->write("HTTP/1.1 " + QByteArray::number(a.status) + ' ' + fixtureReason(a.status) +
                  "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + QByteArray::number(length) +
                  "\r\nConnection: close\r\n\r\n");
    if (!file && a.trickleSlices > 0) {
        // One slice per tick; the socket owns the timer, so a client that
        // went away ends the trickle.
        auto* tick = new QTimer(socket);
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
