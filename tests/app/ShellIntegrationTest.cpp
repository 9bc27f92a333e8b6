#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "DesktopToolRun.h"
#include "EnvironmentScope.h"
#include "MainWindow.h"
#include "ModalAnswers.h"
#include "ShellIntegration.h"
#include "program/App.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/xattr.h>

namespace {

// The key=value lines of a desktop entry's main group.
QMap<QString, QString> shellTestEntryKeys(const QString& text)
{
    // The value keeps any later equals sign: "Exec=a=b" gives the key "Exec" and the value "a=b".
    // A repeated key keeps its last value.
    QMap<QString, QString> keys;
    const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const qsizetype equals = line.indexOf('=');
        // A group header such as "[Desktop Entry]" has no equals sign, so indexOf gives -1 and the
        // line is skipped; a line that starts with one gives 0 and has no key.
        if (equals > 0) {
            keys.insert(line.left(equals), line.mid(equals + 1));
        }
    }
    return keys;
}

// How a run of desktop tools ended.
struct ShellTestRunEnd
{
    // Stays false when the run timed out, and is also false when the run ended too early, from
    // within start.
    bool ended = false;
    bool ok = false;
    QString error;
};

// Starts run, waits for its end and deletes it.
ShellTestRunEnd shellTestRun(DesktopToolRun* run)
{
    // Takes ownership at once, so the run is deleted on every way out, also after a timeout.
    std::unique_ptr<DesktopToolRun> owned(run);
    ShellTestRunEnd end;
    // Connected before start, so that an end signalled from within start is noticed as well.
    QObject::connect(run, &DesktopToolRun::finished, [&end](bool ok, const QString& error) {
        end.ended = true;
        end.ok = ok;
        end.error = error;
    });
    run->start();
    // Never from within start.
    if (!end.ended) {
        // The wait handles events, which the run needs in order to report its end; it gives up
        // after 20000 ms and leaves ended false.
        if (!QTest::qWaitFor([&end] { return end.ended; }, 20000)) {
            end.error = QStringLiteral("The run didn't end within 20 s.");
        }
    } else {
        // A caller must be able to count on the signal coming after start has returned. Clearing
        // the flag makes the callers' check of ended fail for a run that broke this rule, even
        // though ok may be true.
        end.ended = false;
    }
    return end;
}

} // namespace

// The desktop layer: the desktop entry, the desktop tools it runs (stood in
// for by small scripts on PATH that record their arguments), and the download
// mark. Nothing here reaches the user's real desktop: HOME, XDG_DATA_HOME and
// PATH point into a temporary folder.
class ShellIntegrationTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // These scopes are made in initTestCase and last until cleanupTestCase; a test that needs
    // another value puts a scope of its own inside them.
    std::unique_ptr<EnvironmentScope> m_home;
    std::unique_ptr<EnvironmentScope> m_data;
    std::unique_ptr<EnvironmentScope> m_path;
    std::unique_ptr<EnvironmentScope> m_config;
    std::unique_ptr<EnvironmentScope> m_configDirs;
    std::unique_ptr<EnvironmentScope> m_dataDirs;
    std::unique_ptr<EnvironmentScope> m_desktop;

    // The only folder on PATH, so a tool that a test does not put here is missing for the program.
    QString bin() const { return m_dir.filePath("bin"); }
    QString toolLog() const { return m_dir.filePath("tools.log"); }
    QString dataHome() const { return m_dir.filePath("data"); }
    QString configHome() const { return m_dir.filePath("config"); }

    // The desktop's list names entry the default for PDF files; installed,
    // the entry is in the system's applications folder as well.
    void chooseDefault(const QByteArray& entry, bool installed = true)
    {
        QVERIFY(QDir().mkpath(configHome()));
        // Truncating drops the earlier choice, so a test can call this twice and only the last
        // entry counts. An empty entry leaves "application/pdf=" with no value, which stands for
        // no default.
        QFile list(configHome() + "/mimeapps.list");
        QVERIFY(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
        list.write("[Default Applications]\napplication/pdf=" + entry + "\n");
        list.close();
        // The desktop file is left empty because only its presence matters here. It lies below the
        // folder that XDG_DATA_DIRS names, and stays there until the next init.
        if (installed && !entry.isEmpty()) {
            QVERIFY(QDir().mkpath(m_dir.filePath("system/applications")));
            QFile desktopEntry(m_dir.filePath("system/applications/") + QString::fromUtf8(entry));
            QVERIFY(desktopEntry.open(QIODevice::WriteOnly));
        }
    }

    // A stand-in for a desktop tool: appends its arguments, one a line, to
    // the log, prints output and ends with exitCode.
    void fakeTool(const QString& name, const QByteArray& output = {}, int exitCode = 0)
    {
        QFile script(bin() + '/' + name);
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Each call adds one line, the name and the arguments joined by blanks, for example
        // "xdg-mime default quorvale.desktop application/pdf". The log is written before the exit,
        // so a failing tool is recorded too. The output is put between single quotes and so must
        // not contain one.
        script.write("#!/bin/sh\necho \"" + name.toUtf8() + " $*\" >> '" + QFile::encodeName(toolLog()) +
                     "'\nprintf '%s' '" + output + "'\nexit " + QByteArray::number(exitCode) + "\n");
        script.close();
        QVERIFY(
            script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    // A stand-in for xdg-mime whose "default" writes the user's list as the
    // desktop does (when takes) and ends with exitCode. Shell built-ins
    // only: PATH holds nothing but the stand-ins.
    void fakeDefaultsTool(int exitCode, bool takes)
    {
        const QByteArray list = QFile::encodeName(configHome() + "/mimeapps.list");
        // The shell's redirection creates the list but not its folder, and init has removed that
        // folder.
        QVERIFY(QDir().mkpath(configHome()));
        QFile script(bin() + "/xdg-mime");
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // For "default quorvale.desktop application/pdf" the second argument is the entry, so the
        // list gets "application/pdf=quorvale.desktop". The exit code does not depend on whether
        // the list was written: a tool can report success and change nothing, or write the list
        // and still fail. Other subcommands are logged and end with 0.
        script.write("#!/bin/sh\necho \"xdg-mime $*\" >> '" + QFile::encodeName(toolLog()) +
                     "'\nif [ \"$1\" = default ]; then\n" +
                     (takes ? "  printf '[Default Applications]\\napplication/pdf=%s\\n' \"$2\" > '" + list + "'\n"
                            : QByteArray()) +
                     "  exit " + QByteArray::number(exitCode) + "\nfi\nexit 0\n");
        script.close();
        QVERIFY(
            script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    // A stand-in for xdg-mime whose "default" starts a process of its own
    // that waits for a line from the FIFO gate(), which the test writes
    // (letGo), records that process's id and waits for it; then it writes the
    // user's list as the desktop does.
    void fakeWaitingDefaultsTool()
    {
        // The pipe and the process id outlast init, which leaves them alone. An old pipe would
        // make mkfifo fail, and an old id would make waitingToolPid answer before the new tool has
        // started.
        QFile::remove(gate());
        QFile::remove(toolPid());
        QCOMPARE(::mkfifo(QFile::encodeName(gate()).constData(), 0600), 0);
        const QByteArray list = QFile::encodeName(configHome() + "/mimeapps.list");
        QVERIFY(QDir().mkpath(configHome()));
        QFile script(bin() + "/xdg-mime");
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Opening a FIFO for reading blocks until a writer comes. That happens in the background
        // process, so the script itself can still record the id from $! and then wait. Once a line
        // arrives, read returns, the background process ends, wait returns and the list is
        // written. This happens for any arguments, not only "default".
        script.write("#!/bin/sh\necho \"xdg-mime $*\" >> '" + QFile::encodeName(toolLog()) + "'\nread line < '" +
                     QFile::encodeName(gate()) + "' &\necho $! > '" + QFile::encodeName(toolPid()) +
                     "'\nwait\nprintf '[Default Applications]\\napplication/pdf=%s\\n' \"$2\" > '" + list + "'\n");
        script.close();
        QVERIFY(
            script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    QString gate() const { return m_dir.filePath("gate"); }
    QString toolPid() const { return m_dir.filePath("tool.pid"); }
    // The process id the waiting stand-in recorded; 0 until it has.
    pid_t waitingToolPid() const
    {
        QFile file(toolPid());
        // The shell creates the file before it writes the id. A read in between finds empty text,
        // which toInt turns into 0, the same as no file.
        return file.open(QIODevice::ReadOnly) ? pid_t(file.readAll().trimmed().toInt()) : 0;
    }
    // Lets the waiting stand-in go on, once it waits.
    bool letGo() const
    {
        int fd = -1;
        // Opened only while the stand-in holds the other end.
        const bool opened = QTest::qWaitFor([&fd, this] {
            // Without a reader, a non-blocking open for writing fails at once and is tried again
            // on the next round. A blocking open would stop the test's thread, and with it the
            // event loop.
            fd = ::open(QFile::encodeName(gate()).constData(), O_WRONLY | O_NONBLOCK);
            return fd >= 0;
        });
        const bool written = opened && ::write(fd, "go\n", 3) == 3;
        if (fd >= 0) {
            ::close(fd);
        }
        return written;
    }

    QString readLog() const
    {
        QFile log(toolLog());
        // No log file gives an empty string, which is how tests check that no tool was run.
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

private slots:
    void initTestCase()
    {
        // Every path below is built from this folder, so nothing may go on without it.
        QVERIFY(m_dir.isValid());
        m_home = std::make_unique<EnvironmentScope>("HOME", QFile::encodeName(m_dir.filePath("home")));
        m_data = std::make_unique<EnvironmentScope>("XDG_DATA_HOME", QFile::encodeName(dataHome()));
        m_path = std::make_unique<EnvironmentScope>("PATH", QFile::encodeName(bin()));
        m_config = std::make_unique<EnvironmentScope>("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
        // The lists of the whole system are looked up through XDG_CONFIG_DIRS and XDG_DATA_DIRS;
        // left as they were, the result would depend on what is installed on the computer running
        // the tests.
        m_configDirs = std::make_unique<EnvironmentScope>("XDG_CONFIG_DIRS", QFile::encodeName(m_dir.filePath("etc")));
        m_dataDirs = std::make_unique<EnvironmentScope>("XDG_DATA_DIRS", QFile::encodeName(m_dir.filePath("system")));
        // Desktops may have a list of their own, such as gnome-mimeapps.list, that goes before the
        // general one. With no desktop named, mimeapps.list is the one that decides.
        m_desktop = std::make_unique<EnvironmentScope>("XDG_CURRENT_DESKTOP", QByteArray());
    }
    void cleanupTestCase()
    {
        // Ended in the reverse order of their making, while the temporary folder still exists.
        m_desktop.reset();
        m_dataDirs.reset();
        m_configDirs.reset();
        m_config.reset();
        m_path.reset();
        m_data.reset();
        m_home.reset();
    }
    // Runs after each row, also after a failed one, so the short limit of the hanging tool's row
    // does not reach later tests.
    void cleanup() { DesktopToolRun::setTimeLimit(-1); }
    void init()
    {
        QDir(bin()).removeRecursively();
        QVERIFY(QDir().mkpath(bin()));
        QFile::remove(toolLog());
        QDir(dataHome()).removeRecursively();
        QDir(configHome()).removeRecursively();
        QDir(m_dir.filePath("system")).removeRecursively();
    }

    void applicationsFolderFollowsXdgDataHome_data()
    {
        QTest::addColumn<QByteArray>("xdgDataHome");
        QTest::addColumn<QString>("folder");
        QTest::newRow("absolute") << QByteArray("/srv/share") << "/srv/share/applications";
        // The base directory standard asks for absolute paths and has relative ones ignored, so
        // this falls back to the folder below HOME just as an empty value does.
        QTest::newRow("relative is ignored") << QByteArray("share") << "home/.local/share/applications";
        QTest::newRow("empty") << QByteArray() << "home/.local/share/applications";
    }
    void applicationsFolderFollowsXdgDataHome()
    {
        QFETCH(QByteArray, xdgDataHome);
        QFETCH(QString, folder);
        EnvironmentScope data("XDG_DATA_HOME", xdgDataHome);
        // Rows without a leading slash are relative to the temporary folder, which also holds
        // HOME: "home/.local/share/applications" becomes that path inside it.
        const QString expected = folder.startsWith('/') ? folder : m_dir.filePath(folder);
        QCOMPARE(Shell::applicationsFolder(), expected);
    }

    void desktopEntryListsTheProgramForPdfFiles()
    {
        const QString text = Shell::desktopEntryText(QStringLiteral("quorvale"));
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        const QMap<QString, QString> keys = shellTestEntryKeys(text);
        QCOMPARE(keys.value("Type"), QStringLiteral("Application"));
        QCOMPARE(keys.value("Name"), QStringLiteral("Quorvale"));
        // "--" ends the options: a PDF named "-x.pdf" is still a file to open.
        QCOMPARE(keys.value("Exec"), QStringLiteral("quorvale -- %F"));
        // MimeType is a list in which each item ends with a semicolon, so the semicolon belongs
        // there even after a single type.
        QCOMPARE(keys.value("MimeType"), QStringLiteral("application/pdf;"));
        QCOMPARE(keys.value("Icon"), QStringLiteral("quorvale"));
    }

    // A program that is not on PATH is started by its own absolute path,
    // written so that the desktop reads back exactly that path.
    void entryStartsTheProgramByPathWhenItIsNotOnPath_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("onPath");
        QTest::addColumn<QString>("exec");
        const QString self = m_dir.filePath("bin/quorvale");
        const QString other = m_dir.filePath("other/quorvale");
        // The short name is enough only when PATH leads to this very program; the row with another
        // program of the same name shows that comparing names would start the wrong one.
        QTest::newRow("the same program on PATH") << self << self << "quorvale";
        QTest::newRow("not on PATH") << self << "" << self;
        QTest::newRow("another program of that name on PATH") << self << other << self;
        QTest::newRow("blank in the path") << "/opt/my apps/quorvale"
                                           << ""
                                           << "\"/opt/my apps/quorvale\"";
        // Two layers of escaping apply. Quoting puts a backslash before the quote, the dollar and
        // the backslash, so a"b$c\d becomes a\"b\$c\\d. The entry's string format then doubles
        // every backslash, which gives a\\"b\\$c\\\\d in the file.
        QTest::newRow("quote, dollar and backslash")
            << "/opt/a\"b$c\\d/quorvale"
            << ""
            << "\"/opt/a\\\\\"b\\\\$c\\\\\\\\d/quorvale\"";
        // In Exec a percent sign starts a field code such as %F, so a literal one has to be
        // doubled.
        QTest::newRow("percent sign") << "/opt/100%/quorvale"
                                      << ""
                                      << "/opt/100%%/quorvale";
        // An empty result means that this path has no usable form in Exec.
        QTest::newRow("line break cannot be written") << "/opt/a\nb/quorvale"
                                                      << ""
                                                      << "";
    }

    void entryStartsTheProgramByPathWhenItIsNotOnPath()
    {
        QFETCH(QString, program);
        QFETCH(QString, onPath);
        // The rows that use the temporary folder get real, empty files. The programs below /opt
        // are not created, so their paths must be written correctly without the file being there.
        QVERIFY(QDir().mkpath(m_dir.filePath("bin")) && QDir().mkpath(m_dir.filePath("other")));
        for (const QString& file : {m_dir.filePath("bin/quorvale"), m_dir.filePath("other/quorvale")}) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QTEST(Shell::execProgram(program, onPath), "exec");
    }

    void runningProgramsEntryNamesItsOwnPath()
    {
        // The test program is not on PATH under the program's name.
        const QMap<QString, QString> keys = shellTestEntryKeys(Shell::desktopEntryText());
        // The path is compared as it is, so this holds as long as the test program's own path has
        // no blank or other character that must be quoted or doubled.
        QCOMPARE(keys.value("Exec"), QCoreApplication::applicationFilePath() + " -- %F");
    }

    void registeringWritesTheEntryAndRefreshesTheCache_data()
    {
        QTest::addColumn<bool>("toolPresent");
        QTest::addColumn<int>("toolExit");
        QTest::addColumn<bool>("registered");
        QTest::newRow("cache tool runs") << true << 0 << true;
        // Refreshing the cache is optional: without the tool the written entry is enough. A tool
        // that is there and fails makes the whole registration fail.
        QTest::newRow("cache tool missing is skipped") << false << 0 << true;
        QTest::newRow("cache tool fails") << true << 1 << false;
    }
    void registeringWritesTheEntryAndRefreshesTheCache()
    {
        QFETCH(bool, toolPresent);
        QFETCH(int, toolExit);
        QFETCH(bool, registered);
        if (toolPresent) {
            fakeTool("update-desktop-database", {}, toolExit);
        }
        const ShellTestRunEnd end = shellTestRun(Shell::registerPdfHandler(nullptr));
        QVERIFY(end.ended);
        QCOMPARE(end.ok, registered);
        QCOMPARE(end.error,
                 registered ? QString() : QStringLiteral("Your desktop did not accept the registration."));

        // Checked for every row: the entry is written before the tool runs and stays in place even
        // when the tool then fails.
        const QString folder = dataHome() + "/applications";
        QFile entry(folder + "/quorvale.desktop");
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(entry.readAll()), Shell::desktopEntryText());
        QCOMPARE(readLog(), toolPresent ? "update-desktop-database " + folder + "\n" : QString());
        // Setting the default is a separate step, taken only on the user's OK.
        QVERIFY(!readLog().contains("xdg-mime"));
    }

    void registeringFailsWhenTheFolderCannotBeMade()
    {
        // A plain file stands where the data folder should be, so no folder can be made below it.
        // Unlike missing permissions, this also stops a user with full rights.
        QFile blocker(m_dir.filePath("not-a-folder"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        EnvironmentScope data("XDG_DATA_HOME", QFile::encodeName(blocker.fileName()));
        // The tool is there on purpose: the empty log below then shows that it was not started,
        // not that it was missing.
        fakeTool("update-desktop-database");
        const ShellTestRunEnd end = shellTestRun(Shell::registerPdfHandler(nullptr));
        QVERIFY(end.ended);
        QVERIFY(!end.ok);
        QCOMPARE(end.error, QStringLiteral("Your desktop did not accept the registration."));
        // Nothing runs after the entry failed.
        QCOMPARE(readLog(), QString());
    }

    void settingTheDefaultRunsXdgMime_data()
    {
        QTest::addColumn<bool>("toolPresent");
        QTest::addColumn<int>("toolExit");
        QTest::addColumn<bool>("done");
        QTest::newRow("xdg-mime accepts") << true << 0 << true;
        QTest::newRow("xdg-mime refuses") << true << 2 << false;
        // Nothing changed, so nothing may be reported as done.
        QTest::newRow("xdg-mime missing") << false << 0 << false;
    }
    void settingTheDefaultRunsXdgMime()
    {
        QFETCH(bool, toolPresent);
        QFETCH(int, toolExit);
        QFETCH(bool, done);
        if (toolPresent) {
            fakeTool("xdg-mime", {}, toolExit);
        }
        const ShellTestRunEnd end = shellTestRun(Shell::setDefaultPdfApp(nullptr));
        QVERIFY(end.ended);
        QCOMPARE(end.ok, done);
        QCOMPARE(end.error.isEmpty(), done);
        QCOMPARE(readLog(), toolPresent
                                ? QStringLiteral("xdg-mime default quorvale.desktop application/pdf\n")
                                : QString());
    }

    void defaultAppIsReadFromTheDesktopsLists_data()
    {
        QTest::addColumn<QByteArray>("listed");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("isDefault");
        QTest::newRow("this program") << QByteArray("quorvale.desktop") << true << true;
        QTest::newRow("another program") << QByteArray("org.other.Viewer.desktop") << true << false;
        // The entry's whole name has to match; a search for the name inside the text would take
        // this one for ours.
        QTest::newRow("a name that only contains ours") << QByteArray("my-quorvale.desktop") << true << false;
        QTest::newRow("nothing chosen") << QByteArray() << true << false;
        // An entry that is listed but has no desktop file cannot open anything, so it does not
        // count as the default.
        QTest::newRow("this program, not installed") << QByteArray("quorvale.desktop") << false << false;
    }
    void defaultAppIsReadFromTheDesktopsLists()
    {
        QFETCH(QByteArray, listed);
        QFETCH(bool, installed);
        // No program is asked: an xdg-mime that would hang is never started.
        fakeTool("xdg-mime", "quorvale.desktop\n");
        chooseDefault(listed, installed);
        QTEST(Shell::isDefaultPdfApp(), "isDefault");
        QCOMPARE(readLog(), QString());
    }

    // The Home tab's offer goes as soon as the desktop names the program,
    // not at the next start; while it names another, the offer stays.
    void makingTheDefaultAsksBeforeSettingIt_data()
    {
        QTest::addColumn<int>("xdgMimeExit");
        QTest::addColumn<bool>("desktopTakesIt");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("log");
        QTest::addColumn<QStringList>("seen");
        QTest::addColumn<bool>("offered");
        const QString folder = m_dir.filePath("data/applications");
        const QString question =
            "Default PDF app|Quorvale is now listed for PDF files.\n\nChoose OK to make it the "
            "default for .pdf in your desktop's default applications.";
        const QString setAndAsked = "update-desktop-database " + folder +
                                    "\nxdg-mime default quorvale.desktop application/pdf\n";
        QTest::newRow("OK sets the default") << 0 << true << "OK" << setAndAsked << QStringList{question} << false;
        // The tool ends with 0 but writes no list, so success alone must not hide the offer; what
        // the desktop names decides.
        QTest::newRow("OK taken but another program still named")
            << 0 << false << "OK" << setAndAsked << QStringList{question} << true;
        QTest::newRow("Cancel leaves it listed only") << 0 << true << "Cancel"
                                                      << "update-desktop-database " + folder + "\n"
                                                      << QStringList{question} << true;
        QTest::newRow("a refusal after OK is shown")
            << 3 << true << "OK"
            << "update-desktop-database " + folder + "\nxdg-mime default quorvale.desktop application/pdf\n"
            << QStringList{question, "Default PDF app|Your desktop did not accept the registration."} << true;
    }
    void makingTheDefaultAsksBeforeSettingIt()
    {
        QFETCH(int, xdgMimeExit);
        QFETCH(bool, desktopTakesIt);
        QFETCH(QString, button);
        fakeTool("update-desktop-database");
        fakeTool("xdg-mime", {}, xdgMimeExit);
        MainWindow window;
        // No list exists yet, so the window starts out with the offer visible.
        QVERIFY(!window.defaultAppOffer->isHidden());
        // The window asked at start whether it is the default already. From
        // now on the desktop names what "default" last set.
        QFile::remove(toolLog());
        fakeDefaultsTool(xdgMimeExit, desktopTakesIt);
        // Answers are used up in the order in which dialogs appear. The second one is for the
        // message after a refusal and stays unused when only the question is shown.
        ModalAnswers modal({ModalAnswers::press(button), ModalAnswers::cancel()});
        // Set up before the trigger, so that the end of the request cannot be missed.
        QSignalSpy ended(&window, &MainWindow::defaultAppRequestEnded);
        window.action("file.makeDefault")->trigger();
        QTRY_COMPARE(ended.count(), 1);
        QVERIFY(!window.defaultAppRuns());
        QTEST(readLog(), "log");
        QTEST(modal.seen, "seen");
        QTEST(!window.defaultAppOffer->isHidden(), "offered");
    }

    // The same from the preferences: their status line says what the
    // desktop does once the command is done.
    void thePreferencesSayWhatTheDesktopNowDoes_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("status");
        QTest::newRow("made the default") << "OK" << "Quorvale opens your PDF files.";
        // No list exists in this row, so the same words are used when no app at all is chosen.
        QTest::newRow("cancelled") << "Cancel" << "Another app opens your PDF files.";
    }
    void thePreferencesSayWhatTheDesktopNowDoes()
    {
        QFETCH(QString, button);
        fakeTool("update-desktop-database");
        fakeDefaultsTool(0, true);
        MainWindow window;
        QString status;
        // Three dialogs are answered in turn: the preferences, the question opened by their
        // button, and the preferences again once the question has gone. The last answer reads the
        // status line and closes the dialog.
        ModalAnswers modal({[](QWidget* dialog) {
                                // Clicked from the dialog's own loop, as a user would.
                                auto* make = dialog->findChild<QPushButton*>("makeDefault");
                                QTimer::singleShot(0, make, &QPushButton::click);
                            },
                            ModalAnswers::press(button),
                            [&status, &window](QWidget* dialog) {
                                // The desktop's tools end beside the dialog.
                                status = QTest::qWaitFor([&window] { return !window.defaultAppRuns(); }, 20000)
                                             ? dialog->findChild<QLabel*>("defaultAppStatus")->text()
                                             : QStringLiteral("(the desktop's tools didn't end within 20 s)");
                                ModalAnswers::cancel()(dialog);
                            }});
        window.showPreferences(QString());
        // Three shows that the last answer ran; otherwise status would still be empty.
        QCOMPARE(modal.seen.size(), 3);
        QTEST(status, "status");
    }

    // The desktop's tools run beside the window: it answers meanwhile and
    // refuses a second request; a tool that hangs is killed at the limit and
    // the failure said; closing the window kills it and says nothing.
    void theDesktopsToolsRunBesideTheWindow_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QStringList>("said");
        QTest::addColumn<bool>("offered");
        const QString question =
            "Default PDF app|Quorvale is now listed for PDF files.\n\nChoose OK to make it the "
            "default for .pdf in your desktop's default applications.";
        QTest::newRow("xdg-mime answers") << "answer" << QStringList{question} << false;
        QTest::newRow("xdg-mime hangs past the limit")
            << "limit" << QStringList{question, "Default PDF app|Your desktop did not accept the registration."}
            << true;
        QTest::newRow("window closed meanwhile") << "close" << QStringList{question} << true;
    }
    void theDesktopsToolsRunBesideTheWindow()
    {
        QFETCH(QString, ending);
        fakeTool("update-desktop-database");
        fakeWaitingDefaultsTool();
        if (ending == QLatin1String("limit")) {
            // Long enough for the checks made while the tool hangs, which allow the window 100 ms
            // to answer, and short enough for the run to be killed well before the wait for its
            // end gives up.
            DesktopToolRun::setTimeLimit(1000);
        }
        // Held by pointer so that one row can destroy the window while the tool still runs.
        auto window = std::make_unique<MainWindow>();
        QFile::remove(toolLog());
        ModalAnswers modal({ModalAnswers::press("OK"), ModalAnswers::cancel()});
        QSignalSpy ended(window.get(), &MainWindow::defaultAppRequestEnded);
        window->action("file.makeDefault")->trigger();
        QTRY_VERIFY(waitingToolPid() > 0);
        const pid_t pid = waitingToolPid();
        QVERIFY(window->defaultAppRuns());

        QElapsedTimer clock;
        clock.start();
        qint64 answeredMs = -1;
        // The timer is due at once but runs only when the window's thread returns to its event
        // loop. If the request held that thread until the tool ended, the measured time would show
        // it.
        QTimer::singleShot(0, window.get(), [&] { answeredMs = clock.elapsed(); });
        QTRY_VERIFY(answeredMs >= 0);
        QVERIFY2(answeredMs < 100, qPrintable(QString::number(answeredMs)));
        // Asked again meanwhile: said, and nothing more started.
        window->makeDefaultApp();
        QCOMPARE(window->statusBar()->currentMessage(),
                 QStringLiteral("Your desktop's default applications are being changed already: wait for it to "
                                "finish."));

        // Only this row opens the gate. In the others the tool would wait for ever, so it has to
        // be ended by the time limit or by the closing window.
        if (ending == QLatin1String("answer")) {
            QVERIFY(letGo());
        }
        if (ending == QLatin1String("close")) {
            // There is no window left to ask, so this row does not check the offer; the dialogs
            // seen below show that no failure was reported.
            window.reset();
        } else {
            QTRY_COMPARE(ended.count(), 1);
            QVERIFY(!window->defaultAppRuns());
            QTEST(!window->defaultAppOffer->isHidden(), "offered");
        }
        QTEST(modal.seen, "said");
        // One xdg-mime line only: the second request, made while the first was running, started
        // nothing.
        QCOMPARE(readLog(), "update-desktop-database " + m_dir.filePath("data/applications") +
                                "\nxdg-mime default quorvale.desktop application/pdf\n");
        // The tool is gone, and what it started too, not left behind.
        QTRY_VERIFY(::kill(pid, 0) != 0 && errno == ESRCH);
    }

    void theHomeTabOffersToBecomeTheDefaultOnlyWhileItIsNot_data()
    {
        QTest::addColumn<QByteArray>("listed");
        QTest::addColumn<bool>("offered");
        QTest::newRow("another program is the default") << QByteArray("okular.desktop") << true;
        QTest::newRow("no default") << QByteArray() << true;
        QTest::newRow("this program is the default") << QByteArray("quorvale.desktop") << false;
    }
    void theHomeTabOffersToBecomeTheDefaultOnlyWhileItIsNot()
    {
        QFETCH(QByteArray, listed);
        QFETCH(bool, offered);
        chooseDefault(listed);
        MainWindow window;
        QVERIFY(window.defaultAppOffer);
        QCOMPARE(window.defaultAppOffer->objectName(), QStringLiteral("FindBar"));
        QCOMPARE(window.defaultAppOffer->isHidden(), !offered);

        // The question is asked again whenever preferences are applied.
        chooseDefault(offered ? QByteArray("quorvale.desktop") : QByteArray("okular.desktop"));
        // The list now says the opposite of what it said at the start, so the offer must flip.
        // With offered true, the program has just become the default and the offer has to be
        // hidden.
        window.applyPreferences();
        QCOMPARE(window.defaultAppOffer->isHidden(), offered);
    }

    void makingTheDefaultInATestRunOnlySaysSo_data()
    {
        QTest::addColumn<bool>("fromHomeTab");
        QTest::newRow("the menu command") << false;
        QTest::newRow("the Home tab's offer") << true;
    }
    void makingTheDefaultInATestRunOnlySaysSo()
    {
        QFETCH(bool, fromHomeTab);
        fakeTool("update-desktop-database");
        fakeTool("xdg-mime");
        App::setTestMode(true);
        QByteArray out;
        {
            MainWindow window;
            auto* button = window.defaultAppOffer->findChild<QPushButton*>("Primary");
            QVERIFY(button);
            QCOMPARE(button->text(), QStringLiteral("Make default…"));
            // Starts after the window has been made, so that only what the command itself prints
            // is compared.
            CapturedOutput captured(stdout);
            if (fromHomeTab) {
                button->click();
            } else {
                window.action("file.makeDefault")->trigger();
            }
            out = captured.text();
        }
        App::setTestMode(false);
        // Both routes have to print exactly this one note, and the empty log shows that neither
        // ran a tool.
        QCOMPARE(out,
                 QByteArray("NOTE<<(test run: your desktop's default applications are not changed)>>\n"));
        QCOMPARE(readLog(), QString());
    }

    void testRunsLeaveTheDesktopAlone()
    {
        fakeTool("update-desktop-database");
        fakeTool("xdg-mime", "quorvale.desktop\n");
        chooseDefault("quorvale.desktop");
        App::setTestMode(true);
        const ShellTestRunEnd registered = shellTestRun(Shell::registerPdfHandler(nullptr));
        const ShellTestRunEnd madeDefault = shellTestRun(Shell::setDefaultPdfApp(nullptr));
        const bool isDefault = Shell::isDefaultPdfApp();
        // Switched off before the first check: a failed check leaves the test function at once and
        // would leave test mode on for the tests after it.
        App::setTestMode(false);
        // In test mode the runs still report success, and still after start has returned, so
        // callers need no separate path.
        QVERIFY(registered.ended && registered.ok);
        QVERIFY(madeDefault.ended && madeDefault.ok);
        QVERIFY(!isDefault);
        QVERIFY(!QFile::exists(dataHome() + "/applications/quorvale.desktop"));
        QCOMPARE(readLog(), QString());
    }

    void downloadMarkComesFromTheOriginAttribute_data()
    {
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<bool>("fromInternet");
        QTest::newRow("web address") << QByteArray("https://example.org/report.pdf") << true;
        QTest::newRow("file on this computer") << QByteArray("file:///home/someone/report.pdf") << false;
        QTest::newRow("no mark") << QByteArray() << false;
    }
    void downloadMarkComesFromTheOriginAttribute()
    {
        QFETCH(QByteArray, origin);
        const QString path = m_dir.filePath("marked.pdf");
        // The attribute belongs to the file and survives opening it for writing. Without a new
        // file, the row with no mark would see the web address set by the first row.
        QFile::remove(path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // An empty origin sets no attribute at all. The flags value 0 allows both creating and
        // replacing it.
        if (!origin.isEmpty() && ::setxattr(QFile::encodeName(path).constData(), "user.xdg.origin.url",
                                            origin.constData(), size_t(origin.size()), 0) != 0) {
            // Some file systems have no user attributes; that says nothing about the program, so
            // the row is skipped and not failed.
            QSKIP(qPrintable(QStringLiteral("this file system refuses user extended attributes (%1)")
                                 .arg(QString::fromLocal8Bit(strerror(errno)))));
        }
        QTEST(Shell::isFromInternet(path), "fromInternet");
    }

    void missingFileHasNoDownloadMark()
    {
        // A file that cannot be read counts as not downloaded, just like one without the
        // attribute.
        QVERIFY(!Shell::isFromInternet(m_dir.filePath("nothing-here.pdf")));
    }
};

QUORVALE_TEST(ShellIntegrationTest)
#include "ShellIntegrationTest.moc"
