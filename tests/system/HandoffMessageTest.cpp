/*
 * Gives raw message bytes to HandoffMessage::read() and checks the result: the first line is the
 * path, the second the title, both trimmed. A path that is empty, relative or holds a NUL leaves
 * both fields empty, even when a title follows.
 */
#include "TestRegistry.h"

#include "HandoffMessage.h"

#include <QTest>

class HandoffMessageTest : public QObject
{
    Q_OBJECT

private slots:
    void readsPathAndTitle_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");

        QTest::newRow("as the agent sends it")
            << QByteArray("/home/u/Printed/job 12.pdf\nQuarterly report\n")
            << QStringLiteral("/home/u/Printed/job 12.pdf") << QStringLiteral("Quarterly report");
        QTest::newRow("no title") << QByteArray("/tmp/a.pdf") << QStringLiteral("/tmp/a.pdf") << QString();
        QTest::newRow("lines trimmed, later lines ignored")
            << QByteArray("  /tmp/a.pdf \r\n  T \nthird\nfourth") << QStringLiteral("/tmp/a.pdf")
            << QStringLiteral("T");
        QTest::newRow("UTF-8 path and title")
            << QByteArray("/tmp/\xc3\xa9t\xc3\xa9.pdf\nR\xc3\xa9sum\xc3\xa9\n")
            << QStringLiteral("/tmp/\u00e9t\u00e9.pdf") << QStringLiteral("R\u00e9sum\u00e9");
        QTest::newRow("empty message") << QByteArray() << QString() << QString();
        // The path on the second line must not move up to take the place of the empty first one.
        QTest::newRow("empty first line") << QByteArray("\n/tmp/a.pdf\n") << QString() << QString();
        QTest::newRow("relative path") << QByteArray("Printed/a.pdf\nT\n") << QString() << QString();
        // The length is passed because the array would otherwise end at the NUL: 10 bytes before
        // it, the NUL itself, 11 for "/etc/passwd" and 3 for the rest make 25.
        QTest::newRow("NUL inside the path")
            << QByteArray("/tmp/a.pdf\0/etc/passwd\nT\n", 25) << QString() << QString();
    }
    void readsPathAndTitle()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, path);
        QFETCH(QString, title);

        const HandoffMessage::Printed printed = HandoffMessage::read(message);
        QCOMPARE(printed.path, path);
        QCOMPARE(printed.title, title);
    }
};

QUORVALE_TEST(HandoffMessageTest)
#include "HandoffMessageTest.moc"
