// BrowserPipeReader: the framing and the checks of a browser's pipe messages.
#include "BrowserPipeReader.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>

namespace {

// The largest id taken: whole numbers above it are not exact in a double,
// which is how JSON numbers are read.
constexpr double pipeMaxId = 9007199254740991.0;

QString pipeTooLarge(qsizetype limit)
{
    return QStringLiteral("a message is larger than %1 bytes").arg(limit);
}

} // namespace

BrowserPipeReader::BrowserPipeReader(qsizetype maxMessageBytes)
    : m_max(maxMessageBytes)
{
}

void BrowserPipeReader::append(const char* data, qsizetype size)
{
    if (isBroken() || m_overflow || size <= 0) {
        return;
    }
    // Taken messages are dropped once they are the larger part of the buffer,
    // so that a long session does not copy ever more bytes.
    if (m_start > 0 && m_start >= m_pending.size() / 2) {
        m_pending.remove(0, m_start);
        m_start = 0;
    }
    // A message that is still unended past the limit is refused before it
    // is held; the whole ones before it are still taken, then the channel
    // breaks.
    const qsizetype lastEnd = QByteArrayView(data, size).lastIndexOf('\0');
    m_unended = lastEnd < 0 ? m_unended + size : size - lastEnd - 1;
    if (m_unended > m_max) {
        m_overflow = true;
        size = lastEnd + 1;
    }
    m_pending.append(data, size);
}

bool BrowserPipeReader::next(Message* message)
{
    if (isBroken()) {
        return false;
    }
    const qsizetype end = m_pending.indexOf('\0', m_start + m_scanned);
    if (end < 0) {
        m_scanned = m_pending.size() - m_start;
        if (m_overflow) {
            breakChannel(pipeTooLarge(m_max));
        }
        return false;
    }
    const qsizetype length = end - m_start;
    QString reason = pipeTooLarge(m_max);
    *message = Message();
    const bool ok =
        length <= m_max &&
        parse(QByteArray::fromRawData(m_pending.constData() + m_start, length), message, &reason);
    m_start = end + 1;
    m_scanned = 0;
    if (!ok) {
        breakChannel(reason);
    }
    return ok;
}

void BrowserPipeReader::breakChannel(const QString& reason)
{
    m_broken = reason;
    m_pending = QByteArray();
    m_start = 0;
    m_scanned = 0;
    m_unended = 0;
    m_overflow = false;
}

bool BrowserPipeReader::parse(const QByteArray& bytes, Message* message, QString* reason)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        *reason = parseError.error != QJsonParseError::NoError
                      ? QStringLiteral("a message is no JSON (%1)").arg(parseError.errorString())
                      : QStringLiteral("a message is no JSON object");
        return false;
    }
    const QJsonObject object = document.object();
    message->sessionId = object.value(QLatin1String("sessionId")).toString();
    const QJsonValue id = object.value(QLatin1String("id"));
    if (!id.isUndefined()) {
        const double number = id.toDouble(-1);
        if (!id.isDouble() || number < 0 || number > pipeMaxId || std::floor(number) != number) {
            *reason = QStringLiteral("a reply's id is no whole number");
            return false;
        }
        message->id = qint64(number);
        const QJsonValue error = object.value(QLatin1String("error"));
        if (!error.isUndefined()) {
            message->failed = true;
            message->error = error.toObject().value(QLatin1String("message")).toString();
        } else {
            message->result = object.value(QLatin1String("result")).toObject();
        }
        return true;
    }
    message->method = object.value(QLatin1String("method")).toString();
    message->result = object.value(QLatin1String("params")).toObject();
    return true;
}
