/*
 * Drives a MainWindow through the ways a printed PDF can reach it: a direct call, a test step,
 * messages over the local hand-off socket, and a run of backend, agent and program as separate
 * processes. Each test starts with a fresh window that is already listening, while the temporary
 * folder, the environment and two sample PDFs serve the whole run. A socket message ends in the
 * printed note, and openWaiting turns it into a tab whose name can be compared. Delivery needs the
 * event loop, so several tests that expect nothing from a message send a second one titled After
 * and wait for that.
 */
#include "BuildTree.h"
#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "DocumentTab.h"
#include "MainWindow.h"
#include "PdfPrinter.h"
#include "PrintedNote.h"
#include "PrinterFixtures.h"
#include "TestModeScope.h"
#include "TestPdf.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString handoffProgram = BuildTree::program();
const QString handoffBackend = BuildTree::printerBackend();

// Connects to the window's hand-off socket and sends bytes; closes the
// connection unless keepOpen.
std::unique_ptr<QLocalSocket> handoffSend(const QByteArray& bytes, bool keepOpen = false)
{
    // A null result means no connection within five seconds, so callers check it. The path is
    // asked for on each call because it lies in the runtime folder that initTestCase sets up.
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(PdfPrinter::handoffPath(false));
    if (!socket->waitForConnected(5000)) {
        return nullptr;
    }
    socket->write(bytes);
    // QLocalSocket buffers writes. Most callers drop the returned socket at once, and bytes still
    // in the buffer could be lost with it.
    socket->waitForBytesWritten(5000);
    if (!keepOpen) {
        // Closing is what completes a message: silentConnectionIsDropped sends the same two lines,
        // keeps the connection open and gets no offer.
        socket->disconnectFromServer();
    }
    return socket;
}

} // namespace

// Members are destroyed in reverse order, so m_dir, declared first, outlives the objects that work
// inside its folder.
class PrintedHandoffTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestModeScope> m_testMode;
    std::unique_ptr<PrinterFixtures::Folders> m_folders;
    // Made by init and released by cleanup around every test and data row. Tests that need the
    // socket path free for something else reset it earlier themselves.
    std::unique_ptr<MainWindow> m_window;
    QString m_onePage;
    QString m_threePages;

    QTabWidget* tabs() const { return m_window->findChild<QTabWidget*>(); }

    // An existing file of that name is overwritten. The QFile closes on return, so the contents
    // are on hand for whoever opens the returned path next.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.path() + QLatin1Char('/') + name;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

    // Waits until the printed note offers a document named last, then opens
    // what it offers, as the user's Open does.
    void openWaiting(const QString& last)
    {
        // The note is looked up on each try because it may not exist before the first message
        // arrives. isVisibleTo asks whether it would show along with its window, so the window
        // need not be on screen.
        const auto offered = [this, &last] {
            auto* note = m_window->findChild<PrintedNote*>();
            return note && note->isVisibleTo(m_window.get()) && !note->waiting().isEmpty() &&
                   note->waiting().last().title == last;
        };
        // The retries run the event loop, which is what lets the window in this same thread accept
        // and read the connection.
        QTRY_VERIFY_WITH_TIMEOUT(offered(), 5000);
        // One call opens everything that waits, not just last: handoffMessages gets the tab of its
        // first message and After from it.
        m_window->findChild<PrintedNote*>()->open();
    }

    // The display names of the document tabs, in order.
    QStringList tabNames() const
    {
        QStringList names;
        for (int i = 0; i < tabs()->count(); ++i) {
            // Pages that are not documents are skipped, so a window without documents yields an
            // empty list.
            if (auto* tab = qobject_cast<DocumentTab*>(tabs()->widget(i))) {
                names.append(tab->displayName);
            }
        }
        return names;
    }

private slots:
    void initTestCase()
    {
        m_testMode = std::make_unique<TestModeScope>(m_dir);
        m_folders = std::make_unique<PrinterFixtures::Folders>(m_dir.path());
        m_folders->apply();
        // Has to be set before init starts the first server. The separate processes of the last
        // test get the same value through their own environment.
        qputenv("QUORVALE_TEST_HANDOFF", "1");
        m_onePage = writeFile(QStringLiteral("one.pdf"), TestPdf::pages(1));
        m_threePages = writeFile(QStringLiteral("three.pdf"), TestPdf::pages(3));
    }
    void cleanupTestCase()
    {
        qunsetenv("QUORVALE_TEST_HANDOFF");
        m_testMode.reset();
    }
    void init()
    {
        m_window = std::make_unique<MainWindow>();
        m_window->startHandoffServer();
    }
    void cleanup() { m_window.reset(); }

    void handoffNameIsPerUserAndTest()
    {
        // For user id 1000 the name is QuorvalePrinted-1000-test, and the socket lies in the
        // quorvale folder below the private runtime folder.
        QCOMPARE(PdfPrinter::handoffServerName(), QStringLiteral("QuorvalePrinted-%1-test").arg(::getuid()));
        QCOMPARE(PdfPrinter::handoffPath(false),
                 m_folders->runtime + QStringLiteral("/quorvale/QuorvalePrinted-%1-test").arg(::getuid()));
    }

    void openPrintedMakesANewUnsavedTab_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("note");
        QTest::newRow("one page") << "one.pdf" << "Memo" << "Memo"
                                  << QByteArray("NOTE<<Printed to Quorvale PDF: 1 page. Save it with Ctrl+S.>>");
        // An empty title falls back to a fixed name, and the page count decides between "page" and
        // "pages".
        QTest::newRow("three pages, no title") << "three.pdf" << "" << "Printed document"
                                               << QByteArray("NOTE<<Printed to Quorvale PDF: 3 pages. Save it with Ctrl+S.>>");
    }
    void openPrintedMakesANewUnsavedTab()
    {
        QFETCH(QString, file);
        QFETCH(QString, title);
        CapturedOutput out(stdout);
        QVERIFY(m_window->openPrinted(m_dir.path() + QLatin1Char('/') + file, title));
        QFETCH(QByteArray, note);
        QVERIFY2(out.text().contains(note), note.constData());
        DocumentTab* tab = m_window->currentTab();
        QVERIFY(tab);
        QTEST(tab->displayName, "name");
        // An empty path together with the modified state makes the tab an unsaved document,
        // although its contents came from a file.
        QVERIFY(tab->doc.path.isEmpty());
        QVERIFY(tab->isModified());
        // Printed documents number no titles: the created and combined
        // ones count on without them.
        QCOMPARE(m_window->newDocumentCount, 0);
        QCOMPARE(m_window->untitledCount, 0);
        // The printed file stays where the agent put it.
        QVERIFY(QFile::exists(m_dir.path() + QLatin1Char('/') + file));
    }

    void openPrintedSaysWhenItCannotOpen()
    {
        // The file exists and begins like a PDF, so the failure has to come from its contents and
        // not from a missing file.
        const QString broken = writeFile(QStringLiteral("broken.pdf"), "%PDF-1.7\nnot really\n");
        CapturedOutput out(stdout);
        QVERIFY(!m_window->openPrinted(broken, QStringLiteral("Broken")));
        QVERIFY(out.text().contains("NOTE<<The printed document couldn't be opened: "));
        QCOMPARE(tabNames(), QStringList());
        QCOMPARE(m_window->newDocumentCount, 0);
    }

    void openPrintedStep()
    {
        // The argument splits at the bars into path and title. The third field, "extra", does not
        // reach the tab name, and the next step shows that the title may be left out.
        QVERIFY(m_window->runTestStep(QStringLiteral("openprinted:%1|Budget|extra").arg(m_onePage)));
        QVERIFY(m_window->runTestStep(QStringLiteral("openprinted:%1").arg(m_onePage)));
        QVERIFY(!m_window->runTestStep(QStringLiteral("openprinted:%1/missing.pdf|X").arg(m_dir.path())));
        QCOMPARE(tabNames(), (QStringList{QStringLiteral("Budget"), QStringLiteral("Printed document")}));
    }

    void handoffMessages_data()
    {
        // %1 stands for a file. An empty name: the message opens nothing.
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("name");
        QTest::newRow("path and title") << QByteArray("%1\nBudget 2025 Q1\n") << "three.pdf" << "Budget 2025 Q1";
        QTest::newRow("CR LF") << QByteArray("%1\r\nBudget 2025 Q1\r\n") << "three.pdf" << "Budget 2025 Q1";
        QTest::newRow("path alone") << QByteArray("%1") << "one.pdf" << "Printed document";
        QTest::newRow("missing file") << QByteArray("%1\nGone\n") << "missing.pdf" << "";
        // Opening a FIFO for reading normally blocks until a writer comes. A window that tried it
        // would hang, and After would never be offered.
        QTest::newRow("FIFO") << QByteArray("%1\nPipe\n") << "fifo" << "";
        QTest::newRow("folder") << QByteArray("%1\nFolder\n") << "" << "";
        // 65 * 1024 gives 66560 title bytes behind a path that would open, so the size alone is
        // the reason for refusing.
        QTest::newRow("65 KiB") << QByteArray("%1\n") + QByteArray(65 * 1024, 'x') + "\n" << "one.pdf" << "";
    }
    void handoffMessages()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, file);
        QFETCH(QString, name);
        const QString fifo = m_dir.path() + QStringLiteral("/fifo");
        // All rows share m_dir and mkfifo fails on an existing name, so the first row makes the
        // FIFO and later rows reuse it.
        if (!QFile::exists(fifo)) {
            QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        }
        const QString path = m_dir.path() + QLatin1Char('/') + file;
        QVERIFY(handoffSend(message.replace("%1", path.toUtf8())));
        // A message that opens a tab afterwards shows that the first one was
        // handled.
        QVERIFY(handoffSend(m_onePage.toUtf8() + "\nAfter\n"));
        openWaiting(QStringLiteral("After"));
        // The "CR LF" row expects Budget 2025 Q1 and then After, in order of arrival; "missing
        // file" expects After alone.
        const QStringList expected = name.isEmpty() ? QStringList{QStringLiteral("After")}
                                                    : QStringList{name, QStringLiteral("After")};
        QCOMPARE(tabNames(), expected);
        QVERIFY(m_window->currentTab());
        QCOMPARE(m_window->currentTab()->displayName, QStringLiteral("After"));
    }

    void silentConnectionIsDropped()
    {
        // Shortened so that the drop comes well within the five seconds QTRY_COMPARE waits by
        // default.
        m_window->handoffLimitMs = 200;
        std::unique_ptr<QLocalSocket> silent = handoffSend(m_onePage.toUtf8() + "\nSilent\n", true);
        QVERIFY(silent);
        QTRY_COMPARE(silent->state(), QLocalSocket::UnconnectedState);
        QVERIFY(handoffSend(m_onePage.toUtf8() + "\nAfter\n"));
        openWaiting(QStringLiteral("After"));
        QCOMPARE(tabNames(), QStringList{QStringLiteral("After")});
    }

    void sendToAppReachesTheFirstWindowOnly()
    {
        QVERIFY(PdfPrinter::sendToApp(m_onePage, QStringLiteral("Sent")));
        openWaiting(QStringLiteral("Sent"));
        QCOMPARE(tabNames(), QStringList{QStringLiteral("Sent")});
        // A second program of the user does not take the socket over.
        MainWindow second;
        second.startHandoffServer();
        QVERIFY(PdfPrinter::sendToApp(m_onePage, QStringLiteral("Again")));
        openWaiting(QStringLiteral("Again"));
        QCOMPARE(tabNames(), (QStringList{QStringLiteral("Sent"), QStringLiteral("Again")}));
        QCOMPARE(second.newDocumentCount, 0);
    }

    void leftOverSocketIsReplaced()
    {
        m_window.reset();
        // With the window gone nothing listens, so sending has to report failure.
        QVERIFY(!PdfPrinter::sendToApp(m_onePage, QStringLiteral("Nobody")));
        // A socket file whose program ended without removing it.
        const QByteArray path = QFile::encodeName(PdfPrinter::handoffPath(false));
        // The braces zero sun_path, so the copied path stays null-terminated as long as it is
        // shorter than the array.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::copy(path.begin(), path.end(), address.sun_path);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // bind creates the socket file and close leaves it behind. Nothing listens on it, so the
        // file exists while connections to it are refused.
        QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
        QVERIFY(QFile::exists(QFile::decodeName(path)));

        m_window = std::make_unique<MainWindow>();
        m_window->startHandoffServer();
        QVERIFY(PdfPrinter::sendToApp(m_onePage, QStringLiteral("Found")));
        openWaiting(QStringLiteral("Found"));
        QCOMPARE(tabNames(), QStringList{QStringLiteral("Found")});
    }

    void anotherUsersPeerLeavesNothing()
    {
        // The helper blocks this thread until its child exits. Waiting for the close as well would
        // never end, because the window can only answer once the event loop runs again.
        if (!PrinterFixtures::sendAsOtherUser(PdfPrinter::handoffPath(false), m_onePage.toUtf8() + "\nOther\n", false)) {
            QSKIP("Needs root to connect as another user.");
        }
        QVERIFY(handoffSend(m_onePage.toUtf8() + "\nAfter\n"));
        openWaiting(QStringLiteral("After"));
        QCOMPARE(tabNames(), QStringList{QStringLiteral("After")});
    }

    // A printed document is offered, never opened by itself; the window is
    // not raised for it, and Dismiss forgets it.
    void printedDocumentsAreOfferedNotOpened()
    {
        QVERIFY(handoffSend(m_onePage.toUtf8() + "\nPayroll update from IT\n"));
        QVERIFY(handoffSend(m_threePages.toUtf8() + "\nBudget\n"));
        // Both messages must be in before the text is compared: it names the newest and counts the
        // rest, so two waiting documents give Budget "and 1 more".
        QTRY_VERIFY(m_window->findChild<PrintedNote*>() &&
                    m_window->findChild<PrintedNote*>()->waiting().size() == 2);
        auto* note = m_window->findChild<PrintedNote*>();
        QCOMPARE(note->text(), QStringLiteral("Printed to Quorvale PDF: \u201CBudget\u201D and 1 more"));
        QCOMPARE(tabNames(), QStringList());
        note->dismiss();
        QVERIFY(note->isHidden());
        QVERIFY(handoffSend(m_onePage.toUtf8() + "\nAfter\n"));
        // Opens everything still waiting, so After as the only tab proves that the two dismissed
        // documents are gone.
        openWaiting(QStringLiteral("After"));
        QCOMPARE(tabNames(), QStringList{QStringLiteral("After")});
    }

    // The whole way: backend, agent, and a screenshot run that listens.
    void screenshotRunOpensTheAgentsDocument()
    {
        // Frees the socket path, which the screenshot process must be able to listen on.
        m_window.reset();
        QProcessEnvironment environment = m_folders->environment();
        environment.insert(QStringLiteral("QUORVALE_TEST_HANDOFF"), QStringLiteral("1"));
        QProcess screenshot;
        screenshot.setProcessEnvironment(environment);
        // The wait step gives the agent's document time to arrive before the modified step reports
        // on the open one.
        screenshot.start(handoffProgram, {QStringLiteral("--screenshot"), m_onePage, m_dir.path() + QStringLiteral("/shot.png"),
                                          QStringLiteral("wait:15000"), QStringLiteral("modified")});
        // Listening: a connection goes through (its empty message is dropped).
        const auto listening = [] {
            QLocalSocket probe;
            probe.connectToServer(PdfPrinter::handoffPath(false));
            return probe.waitForConnected(100);
        };
        QTRY_VERIFY_WITH_TIMEOUT(listening(), 20000);

        QProcess agent;
        agent.setProcessEnvironment(environment);
        agent.start(handoffProgram, {QStringLiteral("--printer-agent"), QStringLiteral("--once")});
        // The agent's first output serves as the sign that it is running, so the backend starts
        // only after it.
        QVERIFY(agent.waitForReadyRead(10000));
        QProcess backend;
        backend.setProcessEnvironment(environment);
        // The arguments follow the CUPS backend order: job id, user, title, copies, options, file.
        // Here that is job 7, one copy and no options.
        backend.start(handoffBackend, {QStringLiteral("7"), QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name),
                                       QStringLiteral("Budget: 2025/Q1"), QStringLiteral("1"), QString(), m_threePages});
        QVERIFY(backend.waitForFinished(30000));
        QVERIFY2(backend.exitCode() == 0, backend.readAllStandardError().constData());
        QVERIFY(agent.waitForFinished(10000));

        QVERIFY(screenshot.waitForFinished(60000));
        // The title "Budget: 2025/Q1" arrives as "Budget 2025 Q1", without colon and slash. The
        // expected literal is split after \x9C because the B that follows would otherwise be read
        // as another hex digit.
        const QByteArray output = screenshot.readAllStandardOutput();
        // Offered, not opened.
        QVERIFY2(output.contains("NOTE<<Printed to Quorvale PDF: \xE2\x80\x9C" "Budget 2025 Q1\xE2\x80\x9D>>"),
                 output.constData());
        // An opened printed document would be a modified tab, so 0 confirms that the current
        // document is still the one given on the command line.
        QVERIFY2(output.contains("MODIFIED<<0>>"), output.constData());
        QCOMPARE(screenshot.exitCode(), 0);
    }
};

QUORVALE_TEST(PrintedHandoffTest)
#include "PrintedHandoffTest.moc"
