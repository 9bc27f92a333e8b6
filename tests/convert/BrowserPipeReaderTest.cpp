/*
 * Checks how BrowserPipeReader cuts a byte stream into JSON messages ended by NUL, and when it
 * declares the channel broken. pipeTaken feeds a list of chunks, takes the messages after each one
 * and turns them into short lines, so that a table row can compare the whole result as a list of
 * strings. The size limit applies to one message, and a break is final. The last test runs
 * thousands of messages through a single reader to see that its buffer stays in order.
 */
#include "BrowserPipeReader.h"

#include "TestRegistry.h"

#include <QTest>

namespace {

// The messages taken, one line each ("id 3", "id 4 failed: why",
// "event Page.x in S", "other"), and "broken" when the channel broke.
QStringList pipeTaken(const QList<QByteArray>& chunks, qsizetype limit)
{
    // One reader takes all the chunks, so what is left over from one append is there for the next.
    BrowserPipeReader reader(limit);
    QStringList taken;
    for (const QByteArray& chunk : chunks) {
        reader.append(chunk.constData(), chunk.size());
        BrowserPipeReader::Message message;
        // Takes until nothing whole is left, because one chunk may end several messages, or none.
        while (reader.next(&message)) {
            // A negative id means that the message carried none. That is why a negative id in the
            // stream itself has to break the channel: it couldn't be told from an event or another
            // message.
            if (message.id >= 0) {
                taken.append(message.failed ? QStringLiteral("id %1 failed: %2").arg(message.id).arg(message.error)
                                            : QStringLiteral("id %1").arg(message.id));
            } else if (!message.method.isEmpty()) {
                taken.append(QStringLiteral("event %1 in %2").arg(message.method, message.sessionId));
            } else {
                taken.append(QStringLiteral("other"));
            }
        }
    }
    BrowserPipeReader::Message message;
    if (reader.isBroken()) {
        taken.append(QStringLiteral("broken"));
        // Nothing is taken after a break, whatever comes.
        reader.append("{\"id\":9}\0", 9);
        // The nine bytes are the eight of the JSON text and its NUL, a good message in itself, so
        // just the earlier break can keep it from being taken.
        if (reader.next(&message)) {
            taken.append(QStringLiteral("taken after the break"));
        }
    }
    return taken;
}

// Gives each byte a chunk of its own, the NULs included, so that a message is cut at every
// possible place.
QList<QByteArray> pipeBytewise(const QByteArray& bytes)
{
    QList<QByteArray> chunks;
    for (char byte : bytes) {
        chunks.append(QByteArray(1, byte));
    }
    return chunks;
}

// The conversion from text stops at the first NUL, so the one that ends the message has to be
// added as a character.
QByteArray pipeNul(const char* text)
{
    return QByteArray(text) + '\0';
}

} // namespace

class BrowserPipeReaderTest : public QObject
{
    Q_OBJECT

private slots:
    void messagesAreTakenAsTheyEnd_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<qsizetype>("limit");
        QTest::addColumn<QStringList>("taken");
        const QByteArray reply = pipeNul("{\"id\":3,\"result\":{\"frameId\":\"F\"},\"sessionId\":\"S\"}");
        const QByteArray event = pipeNul("{\"method\":\"Page.loadEventFired\",\"params\":{},\"sessionId\":\"S\"}");
        QTest::newRow("a reply and an event in one read")
            << QList<QByteArray>{reply + event} << qsizetype(1024)
            << QStringList{"id 3", "event Page.loadEventFired in S"};
        QTest::newRow("a message one byte at a time")
            << pipeBytewise(reply + event) << qsizetype(1024)
            << QStringList{"id 3", "event Page.loadEventFired in S"};
        // The second message is complete JSON but lacks its NUL. The end of a message is known by
        // the NUL alone, not by the closing brace.
        QTest::newRow("an unended message is not taken")
            << QList<QByteArray>{reply + "{\"id\":4}"} << qsizetype(1024) << QStringList{"id 3"};
        QTest::newRow("a refused command")
            << QList<QByteArray>{pipeNul("{\"id\":5,\"error\":{\"code\":-32000,\"message\":\"No target\"}}")}
            << qsizetype(1024) << QStringList{"id 5 failed: No target"};
        QTest::newRow("neither a reply nor an event")
            << QList<QByteArray>{pipeNul("{\"something\":1}") + reply} << qsizetype(1024)
            << QStringList{"other", "id 3"};
        // The text is exactly 8 bytes long, and its NUL doesn't count towards the limit. One digit
        // more, as in the next row, makes 9 and breaks the channel.
        QTest::newRow("a message of exactly the limit")
            << QList<QByteArray>{pipeNul("{\"id\":7}")} << qsizetype(8) << QStringList{"id 7"};
        QTest::newRow("an ended message over the limit")
            << QList<QByteArray>{pipeNul("{\"id\":17}")} << qsizetype(8) << QStringList{"broken"};
        // After 7 bytes the message still fits, and the second piece makes it 14. The break has to
        // come without waiting for a NUL, or a sender that never ends its message could fill the
        // memory.
        QTest::newRow("an unended message over the limit, in pieces")
            << QList<QByteArray>{"{\"id\":1", "7,\"x\":1", "2345"} << qsizetype(8) << QStringList{"broken"};
        // The first chunk holds a whole message and 13 bytes of the next, already over the limit.
        // The whole one must be handed out before the break takes effect.
        QTest::newRow("whole messages before an oversized one are taken")
            << QList<QByteArray>{pipeNul("{\"id\":1}") + "{\"id\":2345678", "9}"} << qsizetype(8)
            << QStringList{"id 1", "broken"};
        // 27 bytes arrive in one read, over three times the limit, but each message has just 8.
        QTest::newRow("many messages each under the limit")
            << QList<QByteArray>{pipeNul("{\"id\":1}") + pipeNul("{\"id\":2}") + pipeNul("{\"id\":3}")} << qsizetype(8)
            << QStringList{"id 1", "id 2", "id 3"};
        QTest::newRow("no JSON") << QList<QByteArray>{pipeNul("not json") + reply} << qsizetype(1024)
                                 << QStringList{"broken"};
        // A NUL with nothing before it is an empty text, which is no JSON object; it is not
        // skipped as filler.
        QTest::newRow("an empty message") << QList<QByteArray>{QByteArray(1, '\0') + reply} << qsizetype(1024)
                                          << QStringList{"broken"};
        QTest::newRow("an array") << QList<QByteArray>{pipeNul("[1,2]")} << qsizetype(1024) << QStringList{"broken"};
        QTest::newRow("an id that is text") << QList<QByteArray>{pipeNul("{\"id\":\"3\"}")} << qsizetype(1024)
                                            << QStringList{"broken"};
        QTest::newRow("an id with a fraction") << QList<QByteArray>{pipeNul("{\"id\":1.5}")} << qsizetype(1024)
                                               << QStringList{"broken"};
        QTest::newRow("a negative id") << QList<QByteArray>{pipeNul("{\"id\":-1}")} << qsizetype(1024)
                                       << QStringList{"broken"};
        // The value is a whole number as a double, but far beyond what a 64-bit integer can hold,
        // so it has to be refused before it is converted.
        QTest::newRow("an id past exact whole numbers")
            << QList<QByteArray>{pipeNul("{\"id\":1e300}")} << qsizetype(1024) << QStringList{"broken"};
        // The lone brace is ended by its NUL and so is judged as a message. The reply after it
        // equals the first one, which was taken.
        QTest::newRow("a good message after a bad one is not taken")
            << QList<QByteArray>{reply, pipeNul("{"), reply} << qsizetype(1024) << QStringList{"id 3", "broken"};
    }
    void messagesAreTakenAsTheyEnd()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(qsizetype, limit);
        QFETCH(QStringList, taken);
        QCOMPARE(pipeTaken(chunks, limit), taken);
    }

    // A long session: taken messages are dropped from the buffer, and a
    // message that ends in a later read than it began is still whole.
    void aLongSessionKeepsItsMessagesWhole()
    {
        // The longest message here, with a four-digit id, is 11 bytes and its NUL, well under the
        // limit of 64. The stream as a whole is 58,890 bytes, so a reader that counted bytes
        // already taken would break early.
        BrowserPipeReader reader(64);
        BrowserPipeReader::Message message;
        qint64 expected = 0;
        for (int i = 0; i < 5000; ++i) {
            const QByteArray bytes = pipeNul(QByteArray("{\"id\":" + QByteArray::number(i) + "}").constData());
            // For the first message, 9 bytes with the NUL, the parts are 4 and 5 bytes. The NUL is
            // in the second part each time.
            const qsizetype half = bytes.size() / 2;
            reader.append(bytes.constData(), half);
            reader.append(bytes.constData() + half, bytes.size() - half);
            while (reader.next(&message)) {
                // Counting up with each message taken shows a lost, doubled or reordered one at
                // once; the total after the loop shows messages missing at the end.
                QCOMPARE(message.id, expected++);
            }
        }
        QCOMPARE(expected, qint64(5000));
        QVERIFY(!reader.isBroken());
    }
};

QUORVALE_TEST(BrowserPipeReaderTest)
#include "BrowserPipeReaderTest.moc"
