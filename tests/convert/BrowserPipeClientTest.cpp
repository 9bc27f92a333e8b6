#include "BrowserPipeClient.h"

#include "Convert.h"
#include "TestLog.h"
#include "TestRegistry.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray clientMessage(const char* json)
{
    return QByteArray(json) + '\0';
}

// The replies of a browser that does everything asked, in the order the
// client asks (ids 1 to 4: target, session, page domain, navigation), up to
// the page's load.
QByteArray clientLoadedPage()
{
    return clientMessage("{\"id\":1,\"result\":{\"targetId\":\"T\"}}") +
           clientMessage("{\"method\":\"Target.attachedToTarget\",\"params\":{\"sessionId\":\"S\"}}") +
           clientMessage("{\"id\":2,\"result\":{\"sessionId\":\"S\"}}") +
           clientMessage("{\"id\":3,\"result\":{},\"sessionId\":\"S\"}") +
           clientMessage("{\"method\":\"Page.loadEventFired\",\"params\":{},\"sessionId\":\"S\"}") +
           clientMessage("{\"id\":4,\"result\":{\"frameId\":\"F\"},\"sessionId\":\"S\"}");
}

QByteArray clientPrinted(int id, const QByteArray& base64)
{
    return clientMessage(QByteArray("{\"id\":" + QByteArray::number(id) + ",\"result\":{\"data\":\"" + base64 +
                                    "\"},\"sessionId\":\"S\"}")
                             .constData());
}

// The commands the stand-in read, in order.
QList<QJsonObject> clientCommands(const QString& path)
{
    QFile file(path);
    QList<QJsonObject> commands;
    if (!file.open(QIODevice::ReadOnly)) {
        return commands;
    }
    for (const QByteArray& message : file.readAll().split('\0')) {
        if (!message.isEmpty()) {
            commands.append(QJsonDocument::fromJson(message).object());
        }
    }
    return commands;
}

} // namespace

// A stand-in browser (a shell script) writes its replies at once and then
// keeps reading the client's commands until the client closes its end, so
// each run checks what the client makes of a given conversation.
class BrowserPipeClientTest : public QObject
{
    Q_OBJECT

private slots:
    void conversationsEndInAPdfOrASentence_data()
    {
        QTest::addColumn<QByteArray>("replies");
        QTest::addColumn<QString>("ending"); // shell commands after the replies
        QTest::addColumn<bool>("scripts");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("sentence"); // empty: printed
        QTest::addColumn<QString>("logged");

        const QString keepReading = QStringLiteral("exec cat <&3 >\"$DIR/commands.log\"");
        const QString failed = QStringLiteral("The page didn't print.");
        const QByteArray pdf = QByteArray("%PDF-1.4 printed").toBase64();
        QTest::newRow("printed") << clientLoadedPage() + clientPrinted(5, pdf) << keepReading << false << false << 20
                                 << QString() << QString();
        QTest::newRow("printed after the scripts' time")
            << clientLoadedPage() + clientMessage("{\"id\":5,\"result\":{},\"sessionId\":\"S\"}") +
                   clientMessage("{\"method\":\"Emulation.virtualTimeBudgetExpired\",\"params\":{},\"sessionId\":\"S\"}") +
                   clientPrinted(6, pdf)
            << keepReading << true << false << 20 << QString() << QString();
        QTest::newRow("an event of another session does not count")
            << clientMessage("{\"id\":1,\"result\":{\"targetId\":\"T\"}}") +
                   clientMessage("{\"id\":2,\"result\":{\"sessionId\":\"S\"}}") +
                   clientMessage("{\"id\":3,\"result\":{},\"sessionId\":\"S\"}") +
                   clientMessage("{\"id\":4,\"result\":{\"frameId\":\"F\"},\"sessionId\":\"S\"}") +
                   clientMessage("{\"method\":\"Page.loadEventFired\",\"params\":{},\"sessionId\":\"OTHER\"}") +
                   clientPrinted(5, pdf)
            << keepReading << false << false << 1 << "Chromium took longer than 1 seconds and was ended."
            << "time limit";
        QTest::newRow("the address fails")
            << clientMessage("{\"id\":1,\"result\":{\"targetId\":\"T\"}}") +
                   clientMessage("{\"id\":2,\"result\":{\"sessionId\":\"S\"}}") +
                   clientMessage("{\"id\":3,\"result\":{},\"sessionId\":\"S\"}") +
                   clientMessage("{\"id\":4,\"result\":{\"frameId\":\"F\",\"errorText\":\"net::ERR_NAME_NOT_RESOLVED\"},"
                                 "\"sessionId\":\"S\"}")
            << keepReading << false << false << 20 << failed << "the page didn't load (net::ERR_NAME_NOT_RESOLVED)";
        QTest::newRow("the address is a download")
            << clientMessage("{\"id\":1,\"result\":{\"targetId\":\"T\"}}") +
                   clientMessage("{\"id\":2,\"result\":{\"sessionId\":\"S\"}}") +
                   clientMessage("{\"id\":3,\"result\":{},\"sessionId\":\"S\"}") +
                   clientMessage("{\"id\":4,\"result\":{\"frameId\":\"F\",\"isDownload\":true},\"sessionId\":\"S\"}")
            << keepReading << false << false << 20 << failed << "the address is a download";
        QTest::newRow("a command refused")
            << clientMessage("{\"id\":1,\"error\":{\"code\":-32000,\"message\":\"No way\"}}") << keepReading << false
            << false << 20 << failed << "Target.createTarget was refused (No way)";
        QTest::newRow("printed data that is no base64")
            << clientLoadedPage() + clientPrinted(5, "%PDF-1.4 not base64!") << keepReading << false << false << 20
            << failed << "the printed PDF isn't base64";
        QTest::newRow("bytes that are no message")
            << clientMessage("<html>") << keepReading << false << false << 20 << failed << "no JSON";
        QTest::newRow("the page's process crashes")
            << clientLoadedPage().left(clientLoadedPage().indexOf("{\"method\":\"Page.load")) +
                   clientMessage("{\"method\":\"Inspector.targetCrashed\",\"params\":{},\"sessionId\":\"S\"}")
            << keepReading << false << false << 20 << failed << "the page's process crashed";
        QTest::newRow("it ends without a word")
            << QByteArray() << QStringLiteral("exit 0") << false << false << 20 << failed
            << "it ended before it printed the page";
        QTest::newRow("it crashes") << QByteArray() << QStringLiteral("kill -SEGV $$") << false << false << 20
                                    << "Chromium stopped unexpectedly." << "it ended before it printed the page";
        QTest::newRow("it never answers") << QByteArray() << keepReading << false << false << 1
                                          << "Chromium took longer than 1 seconds and was ended." << "time limit";
        QTest::newRow("stopped") << QByteArray() << keepReading << false << true << 20 << "Stopped." << "stopped";
    }
    void conversationsEndInAPdfOrASentence()
    {
        QFETCH(QByteArray, replies);
        QFETCH(QString, ending);
        QFETCH(bool, scripts);
        QFETCH(bool, stop);
        QFETCH(int, seconds);
        QFETCH(QString, sentence);
        QFETCH(QString, logged);
        QTemporaryDir dir;
        QFile repliesFile(dir.filePath("replies"));
        QVERIFY(repliesFile.open(QIODevice::WriteOnly) && repliesFile.write(replies) == replies.size());
        repliesFile.close();
        QFile script(dir.filePath("browser"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nDIR='" + QFile::encodeName(dir.path()) + "'\ncat \"$DIR/replies\" >&4\n" +
                     ending.toUtf8() + "\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        BrowserPipeClient::Page page;
        page.url = QStringLiteral("http://example.invalid/page.html");
        page.paper = QSizeF(595.276, 841.89);
        page.scripts = scripts;
        QByteArray pdf;
        QString error;
        const bool printed = BrowserPipeClient(QStringLiteral("Chromium"), seconds, [stop] { return stop; })
                                 .print(script.fileName(), {QStringLiteral("--headless")}, page,
                                        QStringLiteral("The page didn't print."), &pdf, &error);
        QCOMPARE(error, sentence);
        QCOMPARE(printed, sentence.isEmpty());
        if (printed) {
            QCOMPARE(pdf, QByteArray("%PDF-1.4 printed"));
            // The page in its session on the paper given, in inches, with a
            // size the page names for itself taking precedence; then the
            // browser is closed.
            const QList<QJsonObject> commands = clientCommands(dir.filePath("commands.log"));
            QVERIFY(commands.size() >= 6);
            const QJsonObject print = commands.at(commands.size() - 2);
            QCOMPARE(print.value("method").toString(), QStringLiteral("Page.printToPDF"));
            QCOMPARE(print.value("sessionId").toString(), QStringLiteral("S"));
            const QJsonObject params = print.value("params").toObject();
            QVERIFY(qAbs(params.value("paperWidth").toDouble() - 8.2677) < 0.001);
            QVERIFY(qAbs(params.value("paperHeight").toDouble() - 11.6929) < 0.001);
            QVERIFY(params.value("preferCSSPageSize").toBool());
            QVERIFY(!params.value("displayHeaderFooter").toBool(true));
            QCOMPARE(commands.at(3).value("params").toObject().value("url").toString(), page.url);
            QCOMPARE(commands.constLast().value("method").toString(), QStringLiteral("Browser.close"));
        } else {
            QVERIFY2(TestLog::last(Convert::logName).contains(logged), qPrintable(TestLog::last(Convert::logName)));
            QVERIFY(TestLog::last(Convert::logName).contains(page.url));
        }
    }

    void aMissingBrowserIsNotStarted()
    {
        QTemporaryDir dir;
        QByteArray pdf;
        QString error;
        QVERIFY(!BrowserPipeClient(QStringLiteral("Chromium"), 20, {})
                     .print(dir.filePath("no-browser"), {}, {}, QStringLiteral("The page didn't print."), &pdf,
                            &error));
        QVERIFY2(error.startsWith(QStringLiteral("Chromium couldn't be started (")), qPrintable(error));
    }
};

QUORVALE_TEST(BrowserPipeClientTest)
#include "BrowserPipeClientTest.moc"
