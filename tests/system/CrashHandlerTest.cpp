/*
 * Starts separate programs that crash in known ways and checks the .txt report and the .dmp record
 * they leave, since a crash in the test's own process would end the test. run() gives a child its
 * own folders, readReport() loads what it left there, and frames(), verifyForm() and
 * verifyNoEnvironment() judge the content. Other tests crash nothing: they let a plain start prune
 * old records, pass hand-written records to CrashHandler::appendSymbols() or call the argument
 * check directly. The tests share one temporary folder and the counter m_run, which keeps their
 * subfolders apart.
 */
#include "BuildTree.h"
#include "ProgramRun.h"
#include "TestRegistry.h"

#include "CrashHandler.h"
#include "TestPdf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How a child ended. If it could not be started these defaults come back, so a test that expects a
// crash fails at its check of crashed.
struct CrashRun
{
    bool crashed = false;
    int signal = 0; // the signal that ended it, when crashed
    qint64 pid = 0;
    QString folder; // where its reports are
};

// Holds one text and one record: with several pairs in a folder the last by name would win, so
// tests that expect a single pair also check the size of names.
struct CrashReport
{
    QStringList lines;   // of the ".txt"
    QByteArray record;   // the ".dmp"
    QStringList names;   // every file of the folder
};

// A function whose address the symbol test looks up.
__attribute__((noinline)) int crashMarker(int value)
{
    // The volatile accesses can't be optimised away, so the function keeps a body of several
    // instructions; the symbol test also looks up the address 5 bytes past its start.
    static volatile int sink = 0;
    sink = sink + value;
    return sink;
}

} // namespace

// The crash handler, seen from outside: programs that crash, and the files
// they leave.
class CrashHandlerTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Raised by run() and theSymbolChildRefuses() for a new subfolder. After run() it still holds
    // that run's number, which the crashnow test needs to rebuild the path.
    int m_run = 0;

    // Runs program with the test's data and temp folders and waits for its end.
    CrashRun run(const QString& program, const QStringList& arguments, const QString& dataFolder = {})
    {
        const QString base = m_dir.filePath(QStringLiteral("run%1").arg(++m_run));
        // A caller that passes its own folder can fill it before the child starts, as the pruning
        // test does.
        const QString data = dataFolder.isEmpty() ? base + "/data" : dataFolder;
        // This creates base too, which must exist as the working directory below. The default data
        // folder is left for the child to create.
        QDir().mkpath(base + "/tmp");
        QProcessEnvironment env = ProgramRun::environment(base + "/tmp");
        env.insert("LOCALAPPDATA", data);
        env.insert("XDG_RUNTIME_DIR", base + "/tmp");
        // A secret in the environment and in the arguments: no record may
        // hold either.
        env.insert("QUORVALE_TEST_PASSWORD", secretValue());
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(base);
        process.start(program, arguments);
        CrashRun result;
        if (!process.waitForStarted(10000)) {
            return result;
        }
        // Read while the child is running, because QProcess gives 0 once the process has ended.
        result.pid = process.processId();
        // A child that hangs is killed, and Qt reports that as a crash as well, with signal 9.
        // Comparing the signal is what tells a hang from the expected crash.
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
        }
        result.crashed = process.exitStatus() == QProcess::CrashExit;
        // For a process ended by a signal Qt gives the signal's number.
        result.signal = result.crashed ? process.exitCode() : 0;
        // The place below LOCALAPPDATA. The --screenshot run writes elsewhere, so its test doesn't
        // use this field.
        result.folder = data + "/Quorvale/crashes";
        return result;
    }

    // A value nothing but the environment holds; long enough that no stack
    // bytes match it by chance.
    static QString secretValue() { return QStringLiteral("crash-secret-7f3a9c41d2e85b60aa19"); }

    // The record holds no environment value: neither the secret nor the
    // longer values the system gave the run.
    static void verifyNoEnvironment(const CrashReport& report)
    {
        // An empty record would pass the searches below without proving anything. A failed check
        // returns from this helper only: the caller goes on, but the test counts as failed.
        QVERIFY(!report.record.isEmpty());
        QVERIFY(!report.record.contains(secretValue().toUtf8()));
        QVERIFY(!report.record.contains("qt.*=false;default.warning=false"));
        // With the equals sign this is the form an entry has in an environment block.
        QVERIFY(!report.record.contains("QUORVALE_TEST_PASSWORD="));
        const QByteArray path = qgetenv("PATH");
        // A PATH under 16 bytes, such as "/bin", could match by chance and is not searched for.
        // The size test also covers an unset PATH: contains() is true for an empty array, so the
        // check would otherwise fail.
        QVERIFY(path.size() < 16 || !report.record.contains(path));
    }

    // Files are taken in name order, and whatever doesn't end in ".txt" counts as the record. A
    // missing folder gives an empty result; a file that can't be opened keeps its name in the list
    // but adds no content.
    static CrashReport readReport(const QString& folder)
    {
        CrashReport report;
        report.names = QDir(folder).entryList(QDir::Files, QDir::Name);
        for (const QString& name : report.names) {
            QFile file(folder + '/' + name);
            if (!file.open(QIODevice::ReadOnly)) {
                continue;
            }
            if (name.endsWith(".txt")) {
                report.lines = QString::fromUtf8(file.readAll()).split('\n');
            } else {
                report.record = file.readAll();
            }
        }
        return report;
    }

    // The frame lines of a report, between "Call stack:" and the blank line.
    static QStringList frames(const CrashReport& report)
    {
        const qsizetype start = report.lines.indexOf("Call stack:");
        QStringList out;
        for (qsizetype i = start + 1; start >= 0 && i < report.lines.size() && !report.lines.at(i).isEmpty(); ++i) {
            out.append(report.lines.at(i));
        }
        return out;
    }

    // Checks the report's form: heading, exception line, thread, call stack
    // of frame lines, closing line.
    static void verifyForm(const CrashReport& report, const QString& exceptionPattern)
    {
        // Guards the fixed indexes 0 to 4 used below, which a shorter report wouldn't have.
        QVERIFY2(report.lines.size() > 6, qPrintable(report.lines.join('\n')));
        QCOMPARE(report.lines.at(0), QStringLiteral("Quorvale 0.9.10 crashed: unhandled exception"));
        // The caller passes a regular expression, with its brackets already escaped; the anchors
        // make it cover the whole line.
        QVERIFY2(QRegularExpression("^" + exceptionPattern + "$").match(report.lines.at(1)).hasMatch(),
                 qPrintable(report.lines.at(1)));
        QVERIFY(QRegularExpression("^Thread \\d+$").match(report.lines.at(2)).hasMatch());
        QCOMPARE(report.lines.at(3), QString());
        QCOMPARE(report.lines.at(4), QStringLiteral("Call stack:"));
        const QStringList stack = frames(report);
        QVERIFY(!stack.isEmpty());
        // Two spaces, an index two characters wide, two spaces, then
        // module!function+0xdisplacement and, if known, the file and line in brackets. "   0
        // ?!?+0x0" fits too: the index is " 0", the module "?" and the function "?".
        const QRegularExpression frame(R"(^  ([ \d]\d)  \S+!.+\+0x[0-9a-f]+(  \(\S+:\d+\))?$)");
        for (int i = 0; i < stack.size(); ++i) {
            const auto match = frame.match(stack.at(i));
            QVERIFY2(match.hasMatch(), qPrintable(stack.at(i)));
            // The printed indexes must run 0, 1, 2 and on without a gap, so a frame left out of
            // the report is noticed here.
            QCOMPARE(match.captured(1).trimmed().toInt(), i);
        }
        // The text ends in a line end, so split() leaves an empty last entry; the first empty one
        // is the blank line after the call stack.
        QCOMPARE(report.lines.mid(report.lines.size() - 3),
                 (QStringList{QString(),
                              "A crash record with the same name (.dmp) is next to this file. Nothing was sent anywhere.",
                              QString()}));
        QVERIFY(report.record.startsWith("QUORVALE CRASH RECORD 1\n"));
        QVERIFY(report.record.contains("\nmaps\n"));
        // The stack line has to follow the end of the map directly, with nothing in between.
        QVERIFY(report.record.contains("\nend maps\nstack 0x"));
    }

    // Replaces the file's content. Without a valid time in modified the file keeps the time of
    // writing.
    static void writeFile(const QString& path, const QByteArray& bytes, const QDateTime& modified = {})
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Written out first, or closing the file would stamp it again.
        QVERIFY(file.flush());
        if (modified.isValid()) {
            QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        }
    }

private slots:
    // The tests' folders lie below this one, and Qt Test runs none of the tests once
    // initTestCase() has failed.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Runs the main program itself with the step "crashnow" instead of the crash child. In this
    // mode the report goes below the run's temp folder and not below LOCALAPPDATA, so the path is
    // put together here from m_run.
    void crashnowLeavesAReportInTheTestDataFolder()
    {
        const QString doc = TestPdf::write(m_dir.filePath("d.pdf"), TestPdf::pages(1));
        const CrashRun result =
            run(BuildTree::program(), {"--screenshot", doc, m_dir.filePath("o.png"), "crashnow"});
        QVERIFY(result.crashed);
        QCOMPARE(result.signal, SIGSEGV);

        const QString folder = m_dir.filePath(QStringLiteral("run%1/tmp/quorvale/quorvale-test-logs/crashes").arg(m_run));
        const CrashReport report = readReport(folder);
        QCOMPARE(report.names.size(), 2);
        const QRegularExpression name(QStringLiteral("^quorvale-\\d{8}-\\d{6}-%1\\.(dmp|txt)$").arg(result.pid));
        for (const QString& file : report.names) {
            QVERIFY2(name.match(file).hasMatch(), qPrintable(file));
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(folder + '/' + file).constData(), &st), 0);
            // The mask drops the file type bits and keeps the permission, set-id and sticky bits:
            // the owner may read and write, nobody else has access.
            QCOMPARE(st.st_mode & 07777, mode_t(0600));
        }
        // Cutting the four characters of ".dmp" and ".txt" must leave the same name, which is what
        // makes the two files a pair.
        QCOMPARE(report.names.at(0).chopped(4), report.names.at(1).chopped(4));
        verifyNoEnvironment(report);
        verifyForm(report, R"(Exception 0xC0000005 at 0x[0-9a-f]+ \(writing address \(nil\)\))");
        // Symbols and source lines from the symbol child; the window's code
        // is in the window module.
        const QStringList stack = frames(report);
        // Exactly one frame may match. The bracket at the end of the pattern requires a source
        // position after the displacement, so a frame with a name but no line wouldn't count.
        QVERIFY2(stack.filter(QRegularExpression(R"(libquorvale-window\.so!MainWindow::runStep\(.*\)\+0x[0-9a-f]+  \()"))
                         .size() == 1,
                 qPrintable(stack.join('\n')));
        QVERIFY(stack.first().contains("(CoreTestSteps.cpp:"));
    }

    // The exception column is a regular expression for the report's second line. The name in
    // innerFunction may stand in any frame, not just the first.
    void crashesOfEveryKindAreReported_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("exception");
        QTest::addColumn<QString>("innerFunction");

        QTest::newRow("a read through a null pointer")
            << "read" << SIGSEGV << R"(Exception 0xC0000005 at 0x[0-9a-f]+ \(reading address \(nil\)\))"
            << "childNullRead";
        QTest::newRow("std::terminate") << "terminate" << SIGABRT << R"(Exception 0xE0000001 at 0x[0-9a-f]+)"
                                        << "CrashHandler::raiseFatal";
        QTest::newRow("two threads at once")
            << "threads" << SIGSEGV << R"(Exception 0xC0000005 at 0x[0-9a-f]+ \(writing address \(nil\)\))"
            << "childNullStore";
        // The access that fails lies at a real stack address, so the pattern wants a hex number
        // where the null rows have "(nil)".
        QTest::newRow("a stack overflow")
            << "overflow" << SIGSEGV << R"(Exception 0xC0000005 at 0x[0-9a-f]+ \(writing address 0x[0-9a-f]+\))"
            << "childOverflow";
        // No fault: the line names the sender (%pid, %uid), not an address.
        QTest::newRow("SIGSEGV sent with kill")
            << "kill" << SIGSEGV << R"(Signal 11 \(SIGSEGV\) sent by process %pid \(user %uid\))"
            << "childSendSegv";
    }
    void crashesOfEveryKindAreReported()
    {
        QFETCH(QString, mode);
        QFETCH(QString, exception);
        QFETCH(QString, innerFunction);
        const CrashRun result = run(BuildTree::crashChild(), {mode});
        QVERIFY(result.crashed);
        // QTEST reads the "signal" column itself, which is why it isn't fetched above.
        QTEST(result.signal, "signal");
        // The child's pid is known only after the run, so the placeholders are filled in here;
        // patterns without them stay as they are. The child runs under the test's own user id.
        exception.replace("%pid", QString::number(result.pid)).replace("%uid", QString::number(::getuid()));

        // One pair, also when two threads crash: the first one writes.
        const CrashReport report = readReport(result.folder);
        QCOMPARE(report.names.size(), 2);
        verifyForm(report, exception);
        verifyNoEnvironment(report);
        QVERIFY2(!frames(report).filter(innerFunction).isEmpty(), qPrintable(frames(report).join('\n')));
    }

    // Frames count from 0, so a last index of 63 means 64 frames. The last one still lies in
    // childDeep: the recursion goes deeper than the limit, and the stack is cut within it.
    void deepStacksStopAtFrame63()
    {
        const CrashRun result = run(BuildTree::crashChild(), {"deep"});
        QVERIFY(result.crashed);
        const CrashReport report = readReport(result.folder);
        const QStringList stack = frames(report);
        QCOMPARE(stack.size(), CrashHandler::maxFrames);
        QVERIFY(stack.last().startsWith("  63  crash_child!"));
        QVERIFY(stack.last().contains("childDeep"));
        // The record must hold as many frames as the report; the leading line end counts only
        // lines that begin with "frame".
        QCOMPARE(report.record.count("\nframe "), CrashHandler::maxFrames);
    }

    void aStartKeepsTheTenNewestRecords()
    {
        const QString data = m_dir.filePath("prune-data");
        const QString folder = data + "/Quorvale/crashes";
        QDir().mkpath(folder);
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < 12; ++i) {
            const QString base = folder + QStringLiteral("/quorvale-20240101-0000%1-1").arg(i, 2, 10, QChar('0'));
            // Written in a shuffled order: the times decide, not the names.
            const QDateTime when = now.addSecs(-60 * ((i * 5) % 12));
            writeFile(base + ".dmp", "record", when);
            writeFile(base + ".txt", "report", when);
        }
        // Far older than the records, yet it must stay: a report goes together with its record and
        // not by its own age.
        writeFile(folder + "/quorvale-20200101-000000-9.txt", "a report without a record", now.addDays(-400));
        // Newer than every record but none of them a record: counted among
        // the ten, each would push one more record out.
        const QStringList others{"quorvale-20250101-000000-1.dmp.part", "other-20250101-000000-1.dmp",
                                 "xquorvale-20250101-000000-1.dmp", "quorvale.dmp"};
        for (const QString& name : others) {
            writeFile(folder + "/" + name, "not a record", now.addSecs(60));
        }
        // A folder whose name fits a record, made after now was taken. Counted among the ten it
        // would push a real record out.
        QVERIFY(QDir().mkpath(folder + "/quorvale-20250101-000000-2.dmp"));

        const CrashRun result = run(BuildTree::crashChild(), {"start"}, data);
        // A child that never started would pass this check too, but then nothing is pruned and the
        // file count below fails.
        QVERIFY(!result.crashed);
        const QStringList left = QDir(folder).entryList(QDir::Files);
        // Ten pairs make 20 files and the lone report makes 21; with the four other names 25 are
        // left of 29. The folder isn't in this list of files.
        QCOMPARE(left.size(), 21 + others.size());
        QVERIFY(left.contains("quorvale-20200101-000000-9.txt"));
        for (const QString& name : others) {
            QVERIFY2(left.contains(name), qPrintable(name));
        }
        QVERIFY(QFileInfo(folder + "/quorvale-20250101-000000-2.dmp").isDir());
        // The two oldest pairs went: i * 5 % 12 is 11 for i = 7 and 10 for i = 2.
        for (const QString gone : {"quorvale-20240101-000007-1", "quorvale-20240101-000002-1"}) {
            QVERIFY(!left.contains(gone + QString(".dmp")));
            QVERIFY(!left.contains(gone + QString(".txt")));
        }
    }

    void theSymbolChildNamesFramesFromARecord_data()
    {
        QTest::addColumn<bool>("withMaps");
        QTest::newRow("with the memory map") << true;
        QTest::newRow("without it, frames have no names") << false;
    }
    // Calls appendSymbols() in the test's own process, with a record made of its own addresses and
    // memory map, so that the frames can be traced back to crashMarker in this program.
    void theSymbolChildNamesFramesFromARecord()
    {
        QFETCH(bool, withMaps);
        crashMarker(1);
        QFile maps("/proc/self/maps");
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const quintptr marker = quintptr(&crashMarker);
        // Frame 0 is the function's first byte, frame 1 lies 5 bytes further on, and frame 2 is an
        // address that belongs to no module.
        QByteArray record = "QUORVALE CRASH RECORD 1\nversion 0.9.10\nframe 0 0x" + QByteArray::number(marker, 16) +
                            "\nframe 1 0x" + QByteArray::number(marker + 5, 16) + "\nframe 2 0x10\n";
        if (withMaps) {
            record += "maps\n" + maps.readAll() + "end maps\n";
        }
        record += "stack 0x1000 0\n";
        const QString dmp = m_dir.filePath(QStringLiteral("symbols%1.dmp").arg(withMaps));
        const QString txt = m_dir.filePath(QStringLiteral("symbols%1.txt").arg(withMaps));
        writeFile(dmp, record);
        writeFile(txt, "Call stack:\n");

        QVERIFY(CrashHandler::appendSymbols(QFile::encodeName(dmp).constData(), QFile::encodeName(txt).constData()));
        QFile report(txt);
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(report.readAll()).split('\n');
        // The heading, three frames and the empty entry after the last line end. The heading was
        // there before, so the frames must be appended and not replace it.
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.at(0), QStringLiteral("Call stack:"));
        if (withMaps) {
            QVERIFY2(QRegularExpression(R"(^   0  system_tests!.*crashMarker\(int\)\+0x0  \(CrashHandlerTest\.cpp:\d+\)$)")
                         .match(lines.at(1))
                         .hasMatch(),
                     qPrintable(lines.at(1)));
            // An outer frame's address is a return address: the displacement
            // is its own, the line that of the call before it.
            QVERIFY2(lines.at(2).contains("crashMarker(int)+0x5  (CrashHandlerTest.cpp:"), qPrintable(lines.at(2)));
        } else {
            QCOMPARE(lines.at(1), QStringLiteral("   0  ?!?+0x0"));
        }
        // Address 0x10 gets no name with the map either, and an unknown frame still keeps its line
        // and its number.
        QCOMPARE(lines.at(3), QStringLiteral("   2  ?!?+0x0"));
    }

    void theSymbolChildRefuses_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("report"); // "file", "missing" or "link"
        QTest::newRow("no record") << QByteArray() << "file";
        QTest::newRow("not a crash record") << QByteArray("MDMP\nframe 0 0x10\n") << "file";
        QTest::newRow("a damaged frame line") << QByteArray("QUORVALE CRASH RECORD 1\nframe 0 zz\n") << "file";
        QTest::newRow("a report that does not exist")
            << QByteArray("QUORVALE CRASH RECORD 1\nframe 0 0x10\n") << "missing";
        QTest::newRow("a report that is a link") << QByteArray("QUORVALE CRASH RECORD 1\nframe 0 0x10\n") << "link";
    }
    // Each row must make appendSymbols() return false. A report that doesn't exist must not be
    // created, and nothing may be written through a link.
    void theSymbolChildRefuses()
    {
        QFETCH(QByteArray, record);
        QFETCH(QString, report);
        const QString folder = m_dir.filePath(QStringLiteral("refuse%1").arg(++m_run));
        QDir().mkpath(folder);
        // An empty record stands for no file at all, not for an empty one.
        if (!record.isEmpty()) {
            writeFile(folder + "/r.dmp", record);
        }
        if (report == "file") {
            writeFile(folder + "/r.txt", "");
        } else if (report == "link") {
            writeFile(folder + "/target.txt", "");
            QVERIFY(QFile::link(folder + "/target.txt", folder + "/r.txt"));
        }
        QVERIFY(!CrashHandler::appendSymbols(QFile::encodeName(folder + "/r.dmp").constData(),
                                             QFile::encodeName(folder + "/r.txt").constData()));
        // Read as "in this row, then": for the other rows the first half is true and the check
        // passes at once.
        QVERIFY(report != "missing" || !QFileInfo::exists(folder + "/r.txt"));
        QVERIFY(report != "link" || QFileInfo(folder + "/target.txt").size() == 0);
    }

    // The option needs two paths after it. With both, the call takes over and returns true, and
    // the path that doesn't exist gives exit code 1; with one, it returns false and leaves
    // exitCode alone.
    void onlyItsOwnArgumentStartsTheSymbolChild()
    {
        char program[] = "quorvale";
        char option[] = "--crash-symbols";
        char path[] = "/nonexistent/r.dmp";
        char* withBoth[] = {program, option, path, path, nullptr};
        char* withOne[] = {program, option, path, nullptr};
        // Neither call is expected to store -1, so the value shows whether exitCode was written.
        int exitCode = -1;
        QVERIFY(CrashHandler::runSymbolsMode(4, withBoth, &exitCode));
        QCOMPARE(exitCode, 1);
        exitCode = -1;
        QVERIFY(!CrashHandler::runSymbolsMode(3, withOne, &exitCode));
        QCOMPARE(exitCode, -1);
    }
};

QUORVALE_TEST(CrashHandlerTest)
#include "CrashHandlerTest.moc"
