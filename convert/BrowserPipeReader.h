#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Reads what a browser writes on its remote-debugging pipe: JSON objects,
// each ended by a NUL byte, that are either replies to commands ("id", and
// "result" or "error") or events ("method" and "params"). The browser is an
// outside program showing outside pages, so its bytes are checked like any
// outside input: a message is held only up to a limit, and one that is no
// JSON object, or whose "id" is no whole number, breaks the channel for good
// (nothing after it is trusted). Objects that are neither a reply nor an
// event are passed on with no id and no method, for the caller to ignore.
// Not thread-safe; one reader per pipe.
class BrowserPipeReader
{
public:
    struct Message
    {
        qint64 id = -1;     // the command a reply answers; -1 for anything else
        QString method;     // an event's name; empty for a reply
        QString sessionId;  // the session it belongs to; empty for the browser's own
        QJsonObject result; // a reply's "result" or an event's "params"
        bool failed = false; // a reply with "error" instead of a result
        QString error;       // that error's "message" (may be empty)
    };

    // maxMessageBytes: the largest message taken, its NUL not counted.
    explicit BrowserPipeReader(qsizetype maxMessageBytes);

    // Adds bytes as they came from the pipe. Nothing more is taken once the
    // channel broke.
    void append(const char* data, qsizetype size);
    // Takes the next whole message into *message; false when none is whole
    // yet or the channel broke (isBroken).
    bool next(Message* message);
    bool isBroken() const { return !m_broken.isEmpty(); }
    // Why the channel broke, for the log; empty while it holds.
    QString brokenReason() const { return m_broken; }

    // One message without its NUL; false with the reason in *reason.
    static bool parse(const QByteArray& bytes, Message* message, QString* reason);

private:
    void breakChannel(const QString& reason);

    QByteArray m_pending;
    qsizetype m_start = 0;   // where the first message not yet taken begins
    qsizetype m_scanned = 0; // bytes from m_start already known to hold no NUL
    qsizetype m_unended = 0; // bytes after the last NUL appended
    bool m_overflow = false; // an unended message passed the limit: nothing more is held
    qsizetype m_max;
    QString m_broken;
};
