/*
 * Runs BrowserPipeClient against a shell script that plays the browser, and compares the PDF
 * bytes, the sentence for the user and the log line with what each row expects. The script writes
 * all its replies at once, so a row is a fixed conversation: the client's commands are matched to
 * the replies by id, counted up from 1. An empty expected sentence stands for success, and in that
 * case the commands recorded by the script are checked as well. A separate test covers a program
 * that can't be started at all.
 */
#include "BrowserPipeClient.h"

#include "BrowserStandIn.h"
#include "Convert.h"
#include "TestLog.h"
#include "TestRegistry.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

using BrowserStandIn::loadedPage;
using BrowserStandIn::message;
using BrowserStandIn::printed;

} // namespace

// Each run gives the client a conversation with a stand-in browser
// (BrowserStandIn) and checks what it makes of it.
class BrowserPipeClientTest : public QObject
{
    Q_OBJECT

private slots:
    // In these rows the ids carry the meaning: 1 to 4 lead to a loaded page, and the next command
    // is 5. A reply with an id the client never asks for stays without effect, which several rows
    // use to show that a command was not sent.
    void conversationsEndInAPdfOrASentence_data()
    {
        QTest::addColumn<QByteArray>("replies");
        QTest::addColumn<QString>("ending"); // shell commands after the replies
        QTest::addColumn<bool>("scripts");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("sentence"); // empty: printed
        QTest::addColumn<QString>("logged");

        const QString keepReading = BrowserStandIn::keepReading();
        const QString failed = QStringLiteral("The page didn't print.");
        // The same bytes, decoded, are what the test expects back from the client.
        const QByteArray pdf = QByteArray("%PDF-1.4 printed").toBase64();
        QTest::newRow("printed") << loadedPage() + printed(5, pdf) << keepReading << false << false << 20
                                 << QString() << QString();
        // With scripts allowed, one more command goes out before the print, so id 5 is answered
        // with an empty result and the print is id 6. The print has to wait for the event that
        // says the page's time is used up.
        QTest::newRow("printed after the scripts' time")
            << loadedPage() + message("{\"id\":5,\"result\":{},\"sessionId\":\"S\"}") +
                   message("{\"method\":\"Emulation.virtualTimeBudgetExpired\",\"params\":{},"
                                 "\"sessionId\":\"S\"}") +
                   printed(6, pdf)
            << keepReading << true << false << 20 << QString() << QString();
        // The browser refuses to print a page navigating on its own (a
        // refresh, a script) once loaded; it is printed again once the frame
        // has stopped loading, a few times at most.
        const QByteArray navigating =
            message("{\"method\":\"Page.frameRequestedNavigation\",\"params\":{},\"sessionId\":\"S\"}") +
            message("{\"method\":\"Page.frameStartedLoading\",\"params\":{},\"sessionId\":\"S\"}");
        const QByteArray stopped =
            message("{\"method\":\"Page.frameStoppedLoading\",\"params\":{},\"sessionId\":\"S\"}");
        // Makes the refusal of a print command with the given id. The temporary byte array lives
        // until the return expression ends, and message() has copied the text by then.
        const auto printFailed = [](int id) {
            return message(QStringLiteral("{\"id\":%1,\"error\":{\"code\":-32000,\"message\":\"Printing failed\"},"
                                          "\"sessionId\":\"S\"}")
                               .arg(id)
                               .toUtf8()
                               .constData());
        };
        const QString printRefused = QStringLiteral("Page.printToPDF was refused (Printing failed)");
        QTest::newRow("printed again once its own navigation has stopped")
            << loadedPage() + navigating + printFailed(5) + stopped + printed(6, pdf) << keepReading << false
            << false << 20 << QString() << QString();
        // The good reply with id 6 is waiting, so a client that tried again would succeed and fail
        // this row.
        QTest::newRow("a refused print without a navigation is not tried again")
            << loadedPage() + printFailed(5) + printed(6, pdf) << keepReading << false << false << 20 << failed
            << printRefused;
        // Four prints, ids 5 to 8, are refused, each after a navigation of its own. The reply to a
        // fifth, id 9, would succeed, so the row holds the client to one print and three more
        // tries.
        QTest::newRow("a page that keeps navigating is given up")
            << loadedPage() + navigating + printFailed(5) + stopped + navigating + printFailed(6) + stopped +
                   navigating + printFailed(7) + stopped + navigating + printFailed(8) + stopped + printed(9, pdf)
            << keepReading << false << false << 20 << failed << printRefused;
        // The replies are written out here because loadedPage() contains the load event of session
        // S. With the event in another session the page never counts as loaded, and the reply to
        // the print goes unused until the limit of one second ends the run.
        QTest::newRow("an event of another session does not count")
            << message("{\"id\":1,\"result\":{\"targetId\":\"T\"}}") +
                   message("{\"id\":2,\"result\":{\"sessionId\":\"S\"}}") +
                   message("{\"id\":3,\"result\":{},\"sessionId\":\"S\"}") +
                   message("{\"id\":4,\"result\":{\"frameId\":\"F\"},\"sessionId\":\"S\"}") +
                   message("{\"method\":\"Page.loadEventFired\",\"params\":{},\"sessionId\":\"OTHER\"}") +
                   printed(5, pdf)
            << keepReading << false << false << 1 << "Chromium took longer than 1 seconds and was ended."
            << "time limit";
        // The navigation command itself is answered with a result, not an error. The failure is
        // found in the errorText inside that result.
        QTest::newRow("the address fails")
            << message("{\"id\":1,\"result\":{\"targetId\":\"T\"}}") +
                   message("{\"id\":2,\"result\":{\"sessionId\":\"S\"}}") +
                   message("{\"id\":3,\"result\":{},\"sessionId\":\"S\"}") +
                   message("{\"id\":4,\"result\":{\"frameId\":\"F\","
                                 "\"errorText\":\"net::ERR_NAME_NOT_RESOLVED\"},\"sessionId\":\"S\"}")
            << keepReading << false << false << 20 << failed << "the page didn't load (net::ERR_NAME_NOT_RESOLVED)";
        QTest::newRow("the address is a download")
            << message("{\"id\":1,\"result\":{\"targetId\":\"T\"}}") +
                   message("{\"id\":2,\"result\":{\"sessionId\":\"S\"}}") +
                   message("{\"id\":3,\"result\":{},\"sessionId\":\"S\"}") +
                   message("{\"id\":4,\"result\":{\"frameId\":\"F\",\"isDownload\":true},\"sessionId\":\"S\"}")
            << keepReading << false << false << 20 << failed << "the address is a download";
        // The reply holds just the id and the reason, so the command's name in the log comes from
        // what the client remembers having sent under id 1.
        QTest::newRow("a command refused")
            << message("{\"id\":1,\"error\":{\"code\":-32000,\"message\":\"No way\"}}") << keepReading << false
            << false << 20 << failed << "Target.createTarget was refused (No way)";
        // The percent sign, the spaces and the exclamation mark are outside the base64 alphabet. A
        // decoder that skips such characters would return damaged bytes as a PDF, so decoding has
        // to be strict.
        QTest::newRow("printed data that is no base64")
            << loadedPage() + printed(5, "%PDF-1.4 not base64!") << keepReading << false << false << 20
            << failed << "the printed PDF isn't base64";
        QTest::newRow("bytes that are no message")
            << message("<html>") << keepReading << false << false << 20 << failed << "no JSON";
        // Cuts the conversation just before the load event, which also drops the reply to the
        // navigation, id 4, since that comes after it. The crash event therefore arrives while the
        // client is still waiting for the page.
        QTest::newRow("the page's process crashes")
            << loadedPage().left(loadedPage().indexOf("{\"method\":\"Page.load")) +
                   message("{\"method\":\"Inspector.targetCrashed\",\"params\":{},\"sessionId\":\"S\"}")
            << keepReading << false << false << 20 << failed << "the page's process crashed";
        QTest::newRow("it ends without a word")
            << QByteArray() << QStringLiteral("exit 0") << false << false << 20 << failed
            << "it ended before it printed the page";
        // The shell ends itself by a signal. The log line is the same as for a plain exit, but the
        // sentence tells the user of a crash.
        QTest::newRow("it crashes") << QByteArray() << QStringLiteral("kill -SEGV $$") << false << false << 20
                                    << "Chromium stopped unexpectedly." << "it ended before it printed the page";
        QTest::newRow("it never answers") << QByteArray() << keepReading << false << false << 1
                                          << "Chromium took longer than 1 seconds and was ended." << "time limit";
        // The stop function answers true from its first call, so the run ends long before its 20
        // seconds, and the sentence differs from that of the time limit.
        QTest::newRow("stopped") << QByteArray() << keepReading << false << true << 20 << "Stopped." << "stopped";
    }
    // Writes the script for the row, runs one print with it and checks the outcome. The script and
    // its log live in a temporary folder that goes with the test, so runs can't see each other's
    // files.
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
        const QString browser = BrowserStandIn::write(dir.path(), QStringLiteral("browser"), replies, ending);
        QVERIFY(!browser.isEmpty());

        BrowserPipeClient::Page page;
        page.url = QStringLiteral("http://example.invalid/page.html");
        // A4 in points. The checks on the print command below expect the same size in inches.
        page.paper = QSizeF(595.276, 841.89);
        page.scripts = scripts;
        QByteArray pdf;
        QString error;
        const bool printed = BrowserPipeClient(QStringLiteral("Chromium"), seconds, [stop] { return stop; })
                                 .print(browser, {QStringLiteral("--headless")}, page,
                                        QStringLiteral("The page didn't print."), &pdf, &error);
        QCOMPARE(error, sentence);
        // The return value has to agree with the sentence: success exactly when there is none.
        QCOMPARE(printed, sentence.isEmpty());
        if (printed) {
            QCOMPARE(pdf, QByteArray("%PDF-1.4 printed"));
            // The page in its session on the paper given, in inches, with a
            // size the page names for itself taking precedence; then the
            // browser is closed.
            const QList<QJsonObject> commands = BrowserStandIn::commands(dir.path());
            // Without scripts there are six commands: target, session, page events, navigation,
            // print and close. Scripts add one before the print, so the print is looked up from
            // the end, while the navigation is the fourth in both cases, at index 3.
            QVERIFY(commands.size() >= 6);
            const QJsonObject print = commands.at(commands.size() - 2);
            QCOMPARE(print.value("method").toString(), QStringLiteral("Page.printToPDF"));
            QCOMPARE(print.value("sessionId").toString(), QStringLiteral("S"));
            const QJsonObject params = print.value("params").toObject();
            // 595.276 points / 72 = 8.2677 inches, and 841.89 / 72 = 11.6929 for the height.
            QVERIFY(qAbs(params.value("paperWidth").toDouble() - 8.2677) < 0.001);
            QVERIFY(qAbs(params.value("paperHeight").toDouble() - 11.6929) < 0.001);
            QVERIFY(params.value("preferCSSPageSize").toBool());
            // The default of true makes a missing key fail: the command has to switch the header
            // and footer off expressly.
            QVERIFY(!params.value("displayHeaderFooter").toBool(true));
            QCOMPARE(commands.at(3).value("params").toObject().value("url").toString(), page.url);
            QCOMPARE(commands.constLast().value("method").toString(), QStringLiteral("Browser.close"));
        } else {
            // The sentence is for the user and stays general, so the precise cause and the page's
            // address have to be found in the log.
            QVERIFY2(TestLog::last(Convert::logName).contains(logged), qPrintable(TestLog::last(Convert::logName)));
            QVERIFY(TestLog::last(Convert::logName).contains(page.url));
        }
    }

    // The path names nothing in a fresh folder. The failure has to be reported as one of starting,
    // with its own sentence and not the general one passed in, and still be logged with the
    // address.
    void aMissingBrowserIsNotStarted()
    {
        QTemporaryDir dir;
        BrowserPipeClient::Page page;
        page.url = QStringLiteral("http://example.invalid/never.html");
        QByteArray pdf;
        QString error;
        QVERIFY(!BrowserPipeClient(QStringLiteral("Chromium"), 20, {})
                     .print(dir.filePath("no-browser"), {}, page, QStringLiteral("The page didn't print."), &pdf,
                            &error));
        // Just the beginning is compared, since the reason in the brackets is left open here.
        QVERIFY2(error.startsWith(QStringLiteral("Chromium couldn't be started (")), qPrintable(error));
        QVERIFY(TestLog::last(Convert::logName).contains(page.url));
    }
};

QUORVALE_TEST(BrowserPipeClientTest)
#include "BrowserPipeClientTest.moc"
