/*
 * Tests the PDF printer at three levels: PdfPrinter's functions called directly against a
 * StandInSpooler, the program's printer modes run as processes, and the way of a job from the
 * backend through the agent into a stored file. init() gives a test new folders and a spooler in
 * its first state; cleanup() detaches the spooler and ends an agent still running. Child processes
 * don't see that spooler: what joins backend and agent is the environment from m_folders. The last
 * test uses a real print server and skips itself where it can't.
 */
#include "BuildTree.h"
#include "TestRegistry.h"

#include "PdfPrinter.h"
#include "PrinterFixtures.h"
#include "PrinterPaths.h"
#include "TestPdf.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utime.h>

namespace {

const QString program = BuildTree::program();
const QString backend = BuildTree::printerBackend();

// "yyyy-MM-ddTHH:mm:ss " and the event.
const QRegularExpression agentLine(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d (.+)$"));

// Looked up in the user database by the real user id, not read from the environment. The backend
// gets this name as the job's owner.
QString userName()
{
    return QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name);
}

// Sets the access and modification times to whole days of 24 hours before now: 8 days are 691200
// seconds. utime() follows links, so given a link it would change the target.
void setAge(const QString& path, int days)
{
    const time_t when = ::time(nullptr) - time_t(days) * 24 * 3600;
    const utimbuf times{when, when};
    ::utime(QFile::encodeName(path).constData(), &times);
}

// The events of the agent's lines, without their time stamps; empty when a
// line has none.
QStringList agentEvents(const QByteArray& output)
{
    QStringList events;
    for (const QString& line : QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = agentLine.match(line);
        // A line without a time stamp keeps its place as an empty entry, so the tests can still
        // address events by position.
        events.append(match.hasMatch() ? match.captured(1) : QString());
    }
    return events;
}

} // namespace

class PdfPrinterTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Made anew by init() below m_dir, which itself lasts for the whole class.
    std::unique_ptr<PrinterFixtures::Folders> m_folders;
    // Null until a test starts an agent, and cleanup() checks for that.
    std::unique_ptr<QProcess> m_agent;
    // PdfPrinter gets a pointer to this member between init() and cleanup(), so init() resets it
    // in place.
    StandInSpooler m_spooler;

    // Must be the folder the agent derives from the same environment;
    // agentStoresPrintedDocuments() compares it with the one the agent reports.
    QString printedFolder() const { return m_folders->data + QStringLiteral("/Quorvale/Printed"); }

    // Starts an agent with the test folders and waits for its first line.
    bool startAgent(const QStringList& options)
    {
        m_agent = std::make_unique<QProcess>();
        m_agent->setProcessEnvironment(m_folders->environment());
        m_agent->start(program, QStringList{QStringLiteral("--printer-agent")} + options);
        // The first line says that the agent listens, so a backend started after this finds it.
        // The line is not read here, which is why it is still the first event when a test reads
        // the output. False means that the start or the line took over ten seconds or failed.
        return m_agent->waitForStarted(10000) && m_agent->waitForReadyRead(10000);
    }

    // Runs the backend by hand, as the print server would: job 1 of this user.
    // server adds what the print server says of the job to the environment.
    int runBackend(const QString& title, const QByteArray& data, QByteArray* errors = nullptr,
                   const QStringList& server = {})
    {
        QProcess run;
        QProcessEnvironment environment = m_folders->environment();
        for (const QString& entry : server) {
            // Split at the first equals sign, so a value may hold more of them.
            environment.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        }
        run.setProcessEnvironment(environment);
        // The argument order of a CUPS backend: job id, user, title, copies, options. There is no
        // sixth argument with a file name, so the document comes on standard input.
        run.start(backend, {QStringLiteral("1"), userName(), title, QStringLiteral("1"), QString()});
        run.write(data);
        // Tells the backend that the document is complete; without it the backend would go on
        // waiting for input.
        run.closeWriteChannel();
        // A backend that doesn't end within 30 seconds gives -1, which matches none of the exit
        // codes the tests expect, and leaves errors untouched.
        if (!run.waitForFinished(30000)) {
            return -1;
        }
        if (errors) {
            *errors = run.readAllStandardError();
        }
        return run.exitCode();
    }

    // Runs the program once and returns its standard output. asOtherUser needs a test that runs as
    // root, because only then can the child change its ids.
    QByteArray runMode(const QStringList& arguments, int* exitCode, bool asOtherUser = false)
    {
        QProcess run;
        run.setProcessEnvironment(m_folders->environment());
        if (asOtherUser) {
            // Runs in the child before the program is loaded. The group goes first, because after
            // setuid() the process may no longer have the right to change it. If either call fails
            // the child ends with 99 and doesn't run the mode with root's rights.
            run.setChildProcessModifier([] {
                if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                    ::_exit(99);
                }
            });
        }
        run.start(program, arguments);
        run.waitForFinished(30000);
        *exitCode = run.exitCode();
        return run.readAllStandardOutput();
    }

    // The program's own view of the print server, for the modes' process
    // tests: they must not change a real queue.
    bool realQueueInstalled()
    {
        int code = 0;
        // Anything but this exact line counts as a queue, also the empty output of a program that
        // didn't start, so in doubt the tests skip and leave the machine alone.
        return runMode({QStringLiteral("--printer-check")}, &code) != "PRINTER<<not installed>>\n";
    }

private slots:
    void init()
    {
        // The function and the row together name the folder, so the rows of one test don't share
        // files. A test without rows has a null tag, which adds nothing.
        const QString sub = m_dir.path() + QLatin1Char('/') + QString::fromLatin1(QTest::currentTestFunction()) +
                            QString::fromLatin1(QTest::currentDataTag());
        m_folders = std::make_unique<PrinterFixtures::Folders>(sub);
        // Sets the counters, the failure text and the queue back, so no test sees what an earlier
        // one left there.
        m_spooler = StandInSpooler();
        PdfPrinter::setSpooler(&m_spooler);
    }

    void cleanup()
    {
        // Qt Test calls this after a failed test too, so an agent left behind by a failed check is
        // ended here and can't answer a later test.
        PdfPrinter::setSpooler(nullptr);
        if (m_agent && m_agent->state() != QProcess::NotRunning) {
            m_agent->terminate();
            m_agent->waitForFinished(10000);
        }
        m_agent.reset();
    }

    void titlesAreCleanedForFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        // The colon turns into a space next to the one already there, and the two become one; the
        // slash turns into a single space.
        QTest::newRow("reserved characters") << "Budget: 2025/Q1" << "Budget 2025 Q1";
        QTest::newRow("all nine and a line end") << "a\\b/c:d*e?f\"g<h>i|j\r\nk" << "a b c d e f g h i j k";
        QTest::newRow("white space runs") << "  Memo \t to   all  " << "Memo to all";
        QTest::newRow("empty") << "" << "";
        // The cap counts characters, not bytes, so printedFileNamesFitTheFileSystem() has to look
        // at the bytes separately.
        QTest::newRow("200 characters keep 120") << QString(200, QLatin1Char('x')) << QString(120, QLatin1Char('x'));
    }
    void titlesAreCleanedForFileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, title);
        QCOMPARE(PdfPrinter::jobTitle(name), title);
    }

    void printedFileNamesFitTheFileSystem()
    {
        const QString stamp = QStringLiteral("20250102-030405-006");
        // A job without a title still gets a readable name, with the stamp after it.
        QCOMPARE(PdfPrinter::printedFileName(QString(), stamp), QStringLiteral("Printed document 20250102-030405-006.pdf"));
        QCOMPARE(PdfPrinter::printedFileName(QStringLiteral("Memo"), stamp), QStringLiteral("Memo 20250102-030405-006.pdf"));
        // 120 characters of three bytes each would not fit in a name.
        const QString wide = PdfPrinter::printedFileName(QString(120, QChar(0x20AC)), stamp);
        // 120 signs of 3 bytes are 360 bytes. The space, the 19 characters of the stamp and ".pdf"
        // take 24 of the 255, so 231 bytes are left, enough for 77 signs. The title is what gets
        // cut; the stamp has to stay whole.
        QVERIFY(wide.toUtf8().size() <= 255);
        QVERIFY(wide.startsWith(QChar(0x20AC)));
        QVERIFY(wide.endsWith(QStringLiteral(" 20250102-030405-006.pdf")));
    }

    // Names two documents with the same title and the same stamp, which forces the clash. The
    // returned path is where the document really is, whether or not it got its new name.
    void namingNeverReplacesAFile()
    {
        const QString folder = printedFolder();
        QDir().mkpath(folder);
        const QString stamp = QStringLiteral("20250102-030405-006");
        const auto write = [&folder](const QString& name, const QByteArray& bytes) {
            QFile file(folder + QLatin1Char('/') + name);
            // A short write counts as a failure too, so the content compared at the end is known
            // to have been complete.
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        QVERIFY(write(stamp + QStringLiteral(".part"), "%PDF-new"));
        QCOMPARE(PdfPrinter::namePrinted(folder + QLatin1Char('/') + stamp + QStringLiteral(".part"), QStringLiteral("Memo"), stamp),
                 folder + QStringLiteral("/Memo 20250102-030405-006.pdf"));

        // The name is taken: the part file keeps its own.
        QVERIFY(write(stamp + QStringLiteral(".part"), "%PDF-second"));
        QCOMPARE(PdfPrinter::namePrinted(folder + QLatin1Char('/') + stamp + QStringLiteral(".part"), QStringLiteral("Memo"), stamp),
                 folder + QLatin1Char('/') + stamp + QStringLiteral(".part"));
        QFile first(folder + QStringLiteral("/Memo 20250102-030405-006.pdf"));
        QVERIFY(first.open(QIODevice::ReadOnly));
        // Shows that the second document left the first one's content alone.
        QCOMPARE(first.readAll(), QByteArray("%PDF-new"));
    }

    // The ages lie on both sides of the limit, 8 days and 6 days, without testing the limit
    // itself. What counts is the age of a plain file, not its ending: the old ".part" goes as the
    // old ".pdf" does, while a folder of 30 days stays.
    void pruneRemovesOldFilesOnly()
    {
        const QString folder = printedFolder();
        QDir().mkpath(folder + QStringLiteral("/old folder"));
        const QStringList names = {QStringLiteral("eight days.pdf"), QStringLiteral("six days.pdf"),
                                   QStringLiteral("left.part")};
        for (const QString& name : names) {
            QFile file(folder + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(QFile::link(folder + QStringLiteral("/eight days.pdf"), folder + QStringLiteral("/link.pdf")));
        setAge(folder + QStringLiteral("/eight days.pdf"), 8);
        setAge(folder + QStringLiteral("/left.part"), 8);
        setAge(folder + QStringLiteral("/six days.pdf"), 6);
        setAge(folder + QStringLiteral("/old folder"), 30);
        // The link's own time is old too; it is not followed or removed.
        ::lutimes(QFile::encodeName(folder + QStringLiteral("/link.pdf")).constData(), nullptr);

        PdfPrinter::prunePrinted(folder, QDateTime::currentDateTime());
        QVERIFY(!QFile::exists(folder + QStringLiteral("/eight days.pdf")));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/left.part")));
        QVERIFY(QFile::exists(folder + QStringLiteral("/six days.pdf")));
        QVERIFY(QFileInfo(folder + QStringLiteral("/old folder")).isDir());
        // Asked with isSymLink(), because exists() follows the link and would say false: its
        // target has just been removed.
        QVERIFY(QFileInfo(folder + QStringLiteral("/link.pdf")).isSymLink());
    }

    void statusFollowsTheQueue_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("installed");
        // The queue's data are right in this row, but without an answer from the server they must
        // not count.
        QTest::newRow("no print server") << false << true << "quorvale:/" << "Quorvale PDF" << "not installed" << false;
        QTest::newRow("no queue") << true << false << "" << "" << "not installed" << false;
        QTest::newRow("ours") << true << true << "quorvale:/" << "Quorvale PDF" << "installed" << true;
        QTest::newRow("ours in other case") << true << true << "QUORVALE:/" << "quorvale pdf" << "installed" << true;
        // With a different address and model the queue is there but not ours, so the text names
        // both and the result is false.
        QTest::newRow("other driver") << true << true << "ipp://printer.local/ipp" << "Generic PDF"
                                      << "installed with another port or driver (ipp://printer.local/ipp, Generic PDF)"
                                      << false;
    }
    void statusFollowsTheQueue()
    {
        QFETCH(bool, answers);
        QFETCH(bool, found);
        QFETCH(QString, uri);
        QFETCH(QString, model);
        m_spooler.answers = answers;
        m_spooler.current = {found, uri, model};
        QString text;
        // Runs first because the call also fills text, which the next line compares. QTEST takes
        // the expected value from the named column.
        QTEST(PdfPrinter::status(&text), "installed");
        QTEST(text, "text");
    }

    // Each refusal has its own sentence, and both must come before anything is changed, which the
    // two counters at the end show.
    void installNeedsRightsAndAPrintServer()
    {
        QString error;
        m_spooler.administrator = false;
        QVERIFY(!PdfPrinter::install(&error));
        QCOMPARE(error, QStringLiteral("Adding the Quorvale PDF printer needs administrator rights: "
                                       "run \"sudo quorvale --printer-install\"."));
        m_spooler.administrator = true;
        m_spooler.answers = false;
        QVERIFY(!PdfPrinter::install(&error));
        QCOMPARE(error, QStringLiteral("CUPS isn't running or cups-filters isn't installed "
                                       "(install the cups and cups-filters packages)."));
        QCOMPARE(m_spooler.backendInstalls, 0);
        QCOMPARE(m_spooler.queueAdds, 0);
    }

    void installTwiceUpdatesTheQueue()
    {
        // A queue of another driver is brought back to ours, and installing
        // again succeeds as well.
        m_spooler.current = {true, QStringLiteral("ipp://elsewhere/"), QStringLiteral("Other")};
        QString error;
        QVERIFY(PdfPrinter::install(&error));
        // The text is optional: a null pointer asks for the yes or no alone.
        QVERIFY(PdfPrinter::status(nullptr));
        QVERIFY(PdfPrinter::install(&error));
        // Both steps run at each install, also when the queue is already ours, so an installed
        // backend is written again.
        QCOMPARE(m_spooler.backendInstalls, 2);
        QCOMPARE(m_spooler.queueAdds, 2);

        m_spooler.failure = QStringLiteral("Forbidden (error 1025)");
        QVERIFY(!PdfPrinter::install(&error));
        // The wording follows the queue: while one exists the failed step is a change, and after
        // it is cleared below the same failure reads "added".
        QCOMPARE(error, QStringLiteral("The printer couldn't be changed: Forbidden (error 1025)"));
        m_spooler.current = {};
        QVERIFY(!PdfPrinter::install(&error));
        QCOMPARE(error, QStringLiteral("The printer couldn't be added: Forbidden (error 1025)"));
    }

    void uninstallRemovesWhatIsThere()
    {
        QString error;
        // Nothing installed: success, even without rights.
        m_spooler.administrator = false;
        QVERIFY(PdfPrinter::uninstall(&error));
        // Without rights and without a queue the call succeeds but doesn't touch the backend. With
        // rights, the backend is removed even when no queue is there, which makes the count 1.
        QCOMPARE(m_spooler.backendRemovals, 0);
        m_spooler.administrator = true;
        QVERIFY(PdfPrinter::uninstall(&error));
        QCOMPARE(m_spooler.backendRemovals, 1);

        m_spooler.current = {true, QStringLiteral("quorvale:/"), QStringLiteral("Quorvale PDF")};
        m_spooler.administrator = false;
        QVERIFY(!PdfPrinter::uninstall(&error));
        QCOMPARE(error, QStringLiteral("Removing the Quorvale PDF printer needs administrator rights: "
                                       "run \"sudo quorvale --printer-uninstall\"."));
        m_spooler.administrator = true;
        m_spooler.failure = QStringLiteral("Busy (error 1281)");
        // The queue goes first and the backend after it. If the queue can't be removed the call
        // stops there, so the count stays at 1 and a queue that still exists keeps its backend.
        QVERIFY(!PdfPrinter::uninstall(&error));
        QCOMPARE(error, QStringLiteral("The printer couldn't be removed: Busy (error 1281)"));
        QCOMPARE(m_spooler.backendRemovals, 1);  // the queue still uses it
        m_spooler.failure.clear();
        QVERIFY(PdfPrinter::uninstall(&error));
        QVERIFY(!m_spooler.current.found);
        QCOMPARE(m_spooler.backendRemovals, 2);
    }

    // The number is read as an errno value, and ENOENT is 2. For a number the system doesn't know,
    // only the ending is compared, as the wording before it is the system's own.
    void errorTexts()
    {
        QCOMPARE(PdfPrinter::windowsError(ENOENT), QStringLiteral("No such file or directory (error 2)"));
        QVERIFY(PdfPrinter::windowsError(99999).endsWith(QStringLiteral(" (error 99999)")));
        // Here the id is the plain decimal number of the real user id.
        QCOMPARE(PdfPrinter::userSid(), QString::number(::getuid()));
    }

    // Runs the modes as processes, which talk to the machine's own print server. They are tried
    // only while no queue is there, so that the uninstall has nothing to remove.
    void modesWithoutTheQueue()
    {
        if (realQueueInstalled()) {
            QSKIP("This machine has the printer queue; the modes would change it.");
        }
        int code = -1;
        QCOMPARE(runMode({QStringLiteral("--printer-check")}, &code), QByteArray("PRINTER<<not installed>>\n"));
        // The exit code carries the answer too: 1 for not installed, while removing a queue that
        // isn't there counts as success with 0.
        QCOMPARE(code, 1);
        QCOMPARE(runMode({QStringLiteral("--printer-uninstall")}, &code), QByteArray("PRINTER<<removed>>\n"));
        QCOMPARE(code, 0);
        // As root the install would really add a queue, so the child then runs as another user.
        // Either way it lacks the rights and gets the same refusal.
        QCOMPARE(runMode({QStringLiteral("--printer-install")}, &code, ::geteuid() == 0),
                 QByteArray("PRINTER<<failed|Adding the Quorvale PDF printer needs administrator rights: "
                            "run \"sudo quorvale --printer-install\".>>\n"));
        QCOMPARE(code, 1);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(runMode({QStringLiteral("--printer-agent-stop")}, &code), QByteArray());
        QCOMPARE(code, 0);
        // With no agent to stop the mode must come back soon and not wait for one.
        QVERIFY(timer.elapsed() < 5000);
    }

    // Follows two jobs through one agent. With --once it ends after the first document it stores:
    // the job that isn't a PDF doesn't count, so the agent is still there for the second.
    void agentStoresPrintedDocuments()
    {
        const QString log = m_dir.path() + QStringLiteral("/agent.log");
        QVERIFY(startAgent({QStringLiteral("--once"), QStringLiteral("--no-open"), QStringLiteral("--log"), log}));

        int code = -1;
        const QByteArray second = runMode({QStringLiteral("--printer-agent")}, &code);
        // A second agent with the same folders finds the first, says so and ends with 0, while the
        // first goes on listening.
        QCOMPARE(agentEvents(second), QStringList{QStringLiteral("AGENT<<already running>>")});
        QCOMPARE(code, 0);

        // The backend has done its part once the job is handed over, so it returns 0 although the
        // agent then turns the five bytes down.
        QCOMPARE(runBackend(QStringLiteral("Memo"), "hello"), 0);
        const QByteArray pdf = TestPdf::pages(3);
        QCOMPARE(runBackend(QStringLiteral("Budget: 2025/Q1"), pdf), 0);
        QVERIFY(m_agent->waitForFinished(10000));
        QCOMPARE(m_agent->exitCode(), 0);

        const QByteArray output = m_agent->readAll();
        const QStringList events = agentEvents(output);
        // Listening, the refused job, the stored job and the end, in this order.
        QCOMPARE(events.size(), 4);
        QCOMPARE(events.at(0), QStringLiteral("AGENT<<listening|%1>>").arg(printedFolder()));
        QCOMPARE(events.at(1), QStringLiteral("JOB<<not a PDF|Memo|5>>"));
        // The cleaned title stands both in the file name and in a field of its own; the last field
        // is the size in bytes.
        const QRegularExpression job(QStringLiteral("^JOB<<(.*/Printed/Budget 2025 Q1 \\d{8}-\\d{6}-\\d{3}\\.pdf)\\|"
                                                    "Budget 2025 Q1\\|(\\d+)>>$"));
        const QRegularExpressionMatch match = job.match(events.at(2));
        QVERIFY2(match.hasMatch(), qPrintable(events.at(2)));
        QCOMPARE(match.captured(2).toLongLong(), qint64(pdf.size()));
        QFile stored(match.captured(1));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), pdf);
        // Neither the group nor others may read a printed document.
        QCOMPARE(stored.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        QCOMPARE(events.at(3), QStringLiteral("AGENT<<stopped|1 jobs>>"));
        // Nothing else is left: no part file, no text file.
        QCOMPARE(QDir(printedFolder()).entryList(QDir::Files).size(), 1);

        QFile logFile(log);
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        // The log holds the same bytes as standard output. It is read after the agent has ended,
        // when nothing more can be added.
        QCOMPARE(logFile.readAll(), output);
    }

    void emptyTitleNamesTheFilePrintedDocument()
    {
        QVERIFY(startAgent({QStringLiteral("--once"), QStringLiteral("--no-open")}));
        QCOMPARE(runBackend(QString(), TestPdf::pages(1)), 0);
        QVERIFY(m_agent->waitForFinished(10000));
        const QStringList events = agentEvents(m_agent->readAll());
        QVERIFY(events.size() >= 2);
        // The two bars in a row are the empty title field: "Printed document" goes into the file
        // name only, and the event still shows that the job had no title.
        QVERIFY2(QRegularExpression(QStringLiteral("^JOB<<.*/Printed document \\d{8}-\\d{6}-\\d{3}\\.pdf\\|\\|\\d+>>$"))
                     .match(events.at(1))
                     .hasMatch(),
                 qPrintable(events.at(1)));
    }

    void stopEndsAWaitingAgent()
    {
        QVERIFY(startAgent({}));
        int code = -1;
        QCOMPARE(runMode({QStringLiteral("--printer-agent-stop")}, &code), QByteArray());
        QCOMPARE(code, 0);
        // The stop returns once the agent has ended.
        QVERIFY(m_agent->waitForFinished(1000));
        QCOMPARE(m_agent->exitCode(), 0);
        const QStringList events = agentEvents(m_agent->readAll());
        // On an empty list value(-1) gives an empty string where at() would assert, so the
        // comparison fails with a readable message.
        QCOMPARE(events.value(events.size() - 1), QStringLiteral("AGENT<<stopped|0 jobs>>"));
    }

    void backendWithoutAgentFails()
    {
        QByteArray errors;
        QCOMPARE(runBackend(QStringLiteral("Memo"), TestPdf::pages(1), &errors), 1);
        // Lines that begin with "ERROR:" on a backend's standard error are how CUPS takes messages
        // of that level.
        QCOMPARE(errors, QStringLiteral("ERROR: No Quorvale printer agent is running for %1: start it with "
                                        "\"quorvale --printer-agent\".\n")
                             .arg(userName())
                             .toUtf8());
    }

    // Where the print server says who submitted the job, the owner it names
    // must be that user: else nothing reaches the owner's agent.
    void backendChecksTheSubmitter_data()
    {
        QTest::addColumn<QStringList>("server");
        QTest::addColumn<QString>("submitter"); // empty: the job is handed over
        const QString uid = QString::number(::getuid());
        QTest::newRow("nothing said") << QStringList() << QString();
        QTest::newRow("the owner") << QStringList{"AUTH_UID=" + uid, "AUTH_USERNAME=" + userName()} << QString();
        QTest::newRow("the owner by name") << QStringList{"AUTH_USERNAME=" + userName()} << QString();
        // The name is right but the id isn't, and the id decides: a matching name doesn't outweigh
        // it, and the message names the id.
        QTest::newRow("another user id") << QStringList{QStringLiteral("AUTH_UID=65534"), "AUTH_USERNAME=" + userName()}
                                         << QStringLiteral("user id 65534");
        QTest::newRow("another name") << QStringList{QStringLiteral("AUTH_USERNAME=nobody")} << QStringLiteral("nobody");
        // The digits alone would match the owner. The value has to be a number as a whole, so the
        // added letter makes it a mismatch.
        QTest::newRow("a user id that is no number")
            << QStringList{"AUTH_UID=" + uid + QStringLiteral("x")} << QStringLiteral("user id %1x").arg(uid);
        QTest::newRow("a negative user id") << QStringList{QStringLiteral("AUTH_UID=-1")} << QStringLiteral("user id -1");
    }

    void backendChecksTheSubmitter()
    {
        QFETCH(QStringList, server);
        QFETCH(QString, submitter);
        QVERIFY(startAgent({QStringLiteral("--no-open")}));
        QByteArray errors;
        const int code = runBackend(QStringLiteral("Payroll"), TestPdf::pages(1), &errors, server);
        if (submitter.isEmpty()) {
            QCOMPARE(code, 0);
            // Polled, because the backend may return before the agent has given the file its final
            // name. Without --once the agent keeps running, and cleanup() ends it.
            QTRY_COMPARE(QDir(printedFolder()).entryList({QStringLiteral("*.pdf")}, QDir::Files).size(), 1);
            return;
        }
        QCOMPARE(code, 1);
        QCOMPARE(QString::fromUtf8(errors),
                 QStringLiteral("ERROR: The job names %1 as its owner but was submitted by %2; it isn't handed to "
                                "%1's printer agent.\n")
                     .arg(userName(), submitter));
        QCOMPARE(QDir(printedFolder()).entryList({QStringLiteral("*.pdf")}, QDir::Files), QStringList());
    }

    // A job past the size cap, or into a folder that already keeps the most
    // documents, is refused with its sentence and leaves no file.
    void agentRefusesJobsPastItsCaps_data()
    {
        QTest::addColumn<bool>("tooLarge");
        QTest::newRow("larger than the cap") << true;
        QTest::newRow("the folder full") << false;
    }

    void agentRefusesJobsPastItsCaps()
    {
        QFETCH(bool, tooLarge);
        QVERIFY(QDir().mkpath(printedFolder()));
        // Called on the spot. It fills the folder to the limit before the agent starts; in the row
        // for the size the loop's condition is false at once and the list stays empty.
        const QStringList kept = [&] {
            QStringList names;
            for (int i = 0; !tooLarge && i < PdfPrinter::maxKeptJobs; ++i) {
                names.append(QStringLiteral("Kept %1.pdf").arg(i));
                QFile file(printedFolder() + QLatin1Char('/') + names.last());
                file.open(QIODevice::WriteOnly);
            }
            return names;
        }();
        QVERIFY(startAgent({QStringLiteral("--no-open")}));
        // Connects to the agent's socket directly, so the test decides how much is sent and sees
        // when the agent stops reading.
        const int socket = PrinterPaths::connectTo(
            QFile::encodeName(m_folders->runtime + QStringLiteral("/quorvale/printer-agent")).toStdString(), 5000);
        QVERIFY(socket >= 0);
        // Streamed as the backend does, until the agent stops taking it.
        const QByteArray head = "Huge\n%PDF-1.7\n";
        QVERIFY(PrinterPaths::writeAll(socket, head.constData(), size_t(head.size()), 5000));
        const QByteArray block(1 << 20, ' ');
        qint64 sent = 0;
        // Two blocks of 1 MiB past the cap make sure it is crossed; for a full folder one block is
        // enough. The same block is sent again and again, so the test doesn't hold the whole job
        // in memory.
        const qint64 toSend = tooLarge ? PdfPrinter::maxJobBytes + 2 * block.size() : block.size();
        // A failed write ends the loop without failing the test, as the agent may close the
        // connection before everything is sent.
        while (sent < toSend && PrinterPaths::writeAll(socket, block.constData(), size_t(block.size()), 5000)) {
            sent += block.size();
        }
        ::shutdown(socket, SHUT_WR);
        char end = 0;
        // Waits until the agent closes its end or the read fails, so the agent isn't terminated in
        // the middle of the refusal.
        while (::read(socket, &end, 1) > 0) {
        }
        ::close(socket);
        m_agent->terminate();
        QVERIFY(m_agent->waitForFinished(10000));
        const QStringList events = agentEvents(m_agent->readAllStandardOutput());
        const QString sentence =
            tooLarge ? PdfPrinter::jobTooLargeSentence.arg(QStringLiteral("Huge")).arg(PdfPrinter::maxJobBytes >> 20)
                     : PdfPrinter::folderFullSentence.arg(QStringLiteral("Huge")).arg(PdfPrinter::maxKeptJobs);
        QCOMPARE(events.value(1), QStringLiteral("JOB<<refused|Huge|%1>>").arg(sentence));
        QCOMPARE(events.value(2), QStringLiteral("AGENT<<stopped|0 jobs>>"));
        // The same number as before: none of the kept documents was removed to make room, and no
        // part file of the refused job is left.
        QCOMPARE(QDir(printedFolder()).entryList(QDir::Files, QDir::Name).size(), kept.size());
    }

    void agentRefusesAnotherUser()
    {
        QVERIFY(startAgent({QStringLiteral("--no-open")}));
        const QString socket = m_folders->runtime + QStringLiteral("/quorvale/printer-agent");
        // A false result means the sender couldn't act as another user, so there is nothing to
        // judge.
        if (!PrinterFixtures::sendAsOtherUser(socket, "Other\n" + TestPdf::pages(1), true)) {
            QSKIP("Needs root to connect as another user.");
        }
        QCOMPARE(QDir(printedFolder()).entryList(QDir::Files), QStringList());
        m_agent->terminate();
        QVERIFY(m_agent->waitForFinished(10000));
        // The second line is already the end: the refused connection leaves no event on standard
        // output and isn't counted as a job.
        QCOMPARE(agentEvents(m_agent->readAllStandardOutput()).value(1), QStringLiteral("AGENT<<stopped|0 jobs>>"));
    }

    // With a running print server, as root: the queue is installed, a job
    // printed with lp lands in the agent's folder, and the queue goes again.
    void printServerRoundTrip()
    {
        // Back to the real spooler, which the checks below ask about rights and the server; init()
        // had set the test's own.
        PdfPrinter::setSpooler(nullptr);
        if (!PdfPrinter::spooler().isAdministrator() || realQueueInstalled()) {
            QSKIP("Needs root and no Quorvale PDF queue yet.");
        }
        if (!PdfPrinter::driverInstalled()) {
            QSKIP("No print server answers.");
        }
        int code = -1;
        QCOMPARE(runMode({QStringLiteral("--printer-install")}, &code), QByteArray("PRINTER<<installed>>\n"));
        QCOMPARE(code, 0);
        QCOMPARE(runMode({QStringLiteral("--printer-check")}, &code), QByteArray("PRINTER<<installed>>\n"));

        // The print server's backend looks for root's agent where root's
        // programs put it, without this test's folders.
        m_agent = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        environment.remove(QStringLiteral("TMPDIR"));
        // The one folder that stays the test's: documents printed here don't end up among root's
        // own.
        environment.insert(QStringLiteral("LOCALAPPDATA"), m_folders->data);
        m_agent->setProcessEnvironment(environment);
        m_agent->start(program, {QStringLiteral("--printer-agent"), QStringLiteral("--once"), QStringLiteral("--no-open")});
        QVERIFY(m_agent->waitForReadyRead(10000));
        const QString input = m_dir.path() + QStringLiteral("/lp.pdf");
        QFile file(input);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(TestPdf::pages(2));
        file.close();
        QCOMPARE(QProcess::execute(QStringLiteral("lp"), {QStringLiteral("-d"), QStringLiteral("Quorvale_PDF"),
                                                           QStringLiteral("-t"), QStringLiteral("Round trip"), input}),
                 0);
        // Only noted here and checked after the uninstall. A failed check returns at once and
        // would leave the queue on the machine.
        const bool finished = m_agent->waitForFinished(60000);
        QCOMPARE(runMode({QStringLiteral("--printer-uninstall")}, &code), QByteArray("PRINTER<<removed>>\n"));
        QVERIFY(finished);
        const QStringList events = agentEvents(m_agent->readAll());
        QVERIFY2(events.value(1).contains(QStringLiteral("/Printed/Round trip ")), qPrintable(events.join('\n')));
        // The machine must end up as it was found, without the queue.
        QCOMPARE(runMode({QStringLiteral("--printer-check")}, &code), QByteArray("PRINTER<<not installed>>\n"));
    }
};

QUORVALE_TEST(PdfPrinterTest)
#include "PdfPrinterTest.moc"
