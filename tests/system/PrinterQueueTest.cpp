// The "Quorvale PDF" queue in a print server of the test's own (its own
// folders, a Unix socket, the system's policies written here): installed by
// the program's own install mode, it takes jobs only from who submits them,
// and a running window is only offered what arrives.
#include "BuildTree.h"
#include "TestRegistry.h"

#include "DocumentTab.h"
#include "MainWindow.h"
#include "PdfPrinter.h"
#include "PrintedNote.h"
#include "PrinterFixtures.h"
#include "TestModeScope.h"
#include "TestPdf.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString queueProgram = BuildTree::program();
// Another user on every Debian system, who submits as someone else.
const char* const queueOtherUser = "nobody";

// The submission rules of Debian's cupsd.conf: the default policy takes
// jobs from anyone under any name; the authenticated one asks who submits.
const QByteArray queuePolicies = R"(DefaultAuthType Basic
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
<Policy authenticated>
  <Limit Create-Job Print-Job Print-URI Validate-Job>
    AuthType Default
    Order deny,allow
  </Limit>
  <Limit Send-Document Send-URI Hold-Job Release-Job Restart-Job Purge-Jobs Set-Job-Attributes Cancel-Job CUPS-Move-Job CUPS-Get-Document>
    AuthType Default
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
)";

bool queueWrite(const QString& path, const QByteArray& bytes, int mode = 0644)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() &&
           ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

} // namespace

class PrinterQueueTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_base;
    QString m_socket;
    std::unique_ptr<PrinterFixtures::Folders> m_folders;
    std::unique_ptr<TestModeScope> m_testMode;
    std::unique_ptr<MainWindow> m_window;
    QProcess m_cupsd;
    QProcess m_agent;
    QByteArray m_agentSaid;

    QString printedFolder() const { return m_folders->data + QStringLiteral("/Quorvale/Printed"); }

    QProcessEnvironment serverEnvironment() const
    {
        QProcessEnvironment environment = m_folders->environment();
        environment.insert(QStringLiteral("CUPS_SERVER"), m_socket);
        environment.insert(QStringLiteral("CUPS_SERVERBIN"), m_base + QStringLiteral("/serverbin"));
        return environment;
    }

    // Runs a program as user (none: this test's), with the test's print
    // server; its exit code, its output in *output.
    int runAs(const QString& user, const QString& tool, const QStringList& arguments, QByteArray* output = nullptr)
    {
        QProcess run;
        run.setProcessEnvironment(serverEnvironment());
        if (user.isEmpty()) {
            run.start(tool, arguments);
        } else {
            run.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), user, QStringLiteral("--"),
                                                             QStringLiteral("env"),
                                                             QStringLiteral("CUPS_SERVER=") + m_socket, tool} +
                                                     arguments);
        }
        run.waitForFinished(60000);
        if (output) {
            *output = run.readAllStandardOutput() + run.readAllStandardError();
        }
        return run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
    }

    // Whether the queue holds no job that is still to be printed.
    bool queueIdle()
    {
        QByteArray jobs;
        runAs({}, QStringLiteral("lpstat"), {QStringLiteral("-o"), QStringLiteral("Quorvale_PDF")}, &jobs);
        return jobs.trimmed().isEmpty();
    }

    QStringList printed() const { return QDir(printedFolder()).entryList({QStringLiteral("*.pdf")}, QDir::Files); }

    // Whether the agent has said text so far.
    bool agentSaid(const QByteArray& text)
    {
        m_agentSaid += m_agent.readAllStandardOutput();
        return m_agentSaid.contains(text);
    }

    // Prints path as this user under title; the print server's answer.
    int printOwn(const QString& path, const QString& title)
    {
        return runAs({}, QStringLiteral("lp"),
                     {QStringLiteral("-d"), QStringLiteral("Quorvale_PDF"), QStringLiteral("-t"), title, path});
    }

    int documentTabs() const
    {
        const auto* tabs = m_window->findChild<QTabWidget*>();
        int count = 0;
        for (int i = 0; i < tabs->count(); ++i) {
            count += qobject_cast<DocumentTab*>(tabs->widget(i)) ? 1 : 0;
        }
        return count;
    }

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("cupsd"), {"/usr/sbin", "/sbin"}).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("lp")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("runuser")).isEmpty() || !::getpwnam(queueOtherUser) ||
            !QFileInfo(QStringLiteral("/usr/lib/cups/filter")).isDir()) {
            QSKIP("Needs root, the print server (cups-daemon, cups-client) and the user nobody.");
        }
        // Everyone may reach the server's socket and the file they print.
        m_base = m_dir.path();
        QVERIFY(::chmod(QFile::encodeName(m_base).constData(), 0755) == 0);
        m_socket = m_base + QStringLiteral("/cups.sock");
        for (const char* folder : {"spool/tmp", "cache", "state", "logs", "serverbin/backend"}) {
            QVERIFY(QDir().mkpath(m_base + QLatin1Char('/') + QLatin1String(folder)));
        }
        // The server's own programs; the backend comes from the install mode.
        for (const char* part : {"filter", "daemon", "notifier", "monitor", "driver", "cgi-bin"}) {
            const QString system = QStringLiteral("/usr/lib/cups/") + QLatin1String(part);
            if (QFileInfo::exists(system)) {
                QVERIFY(QFile::link(system, m_base + QStringLiteral("/serverbin/") + QLatin1String(part)));
            }
        }
        m_folders = std::make_unique<PrinterFixtures::Folders>(m_base + QStringLiteral("/user"));
        // The backend finds the agent in the runtime folder of this test,
        // and the agent this process's window.
        m_testMode = std::make_unique<TestModeScope>(m_dir);
        m_folders->apply();
        qputenv("QUORVALE_TEST_HANDOFF", "1");
        const QByteArray base = QFile::encodeName(m_base);
        QVERIFY(queueWrite(m_base + "/cups-files.conf",
                           "ServerRoot " + base + "\nServerBin " + base + "/serverbin\nDataDir /usr/share/cups\n"
                           "RequestRoot " + base + "/spool\nCacheDir " + base + "/cache\nStateDir " + base +
                               "/state\nTempDir " + base + "/spool/tmp\nAccessLog " + base +
                               "/logs/access_log\nErrorLog " + base + "/logs/error_log\nPageLog " + base +
                               "/logs/page_log\nUser lp\nGroup lp\nSystemGroup root\nSetEnv XDG_RUNTIME_DIR " +
                               QFile::encodeName(m_folders->runtime) + "\n"));
        QVERIFY(queueWrite(m_base + "/cupsd.conf",
                           "Listen " + QFile::encodeName(m_socket) + "\nWebInterface no\nBrowsing no\n" + queuePolicies));
        m_cupsd.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        m_cupsd.start(QStringLiteral("cupsd"), {QStringLiteral("-f"), QStringLiteral("-c"), m_base + "/cupsd.conf",
                                               QStringLiteral("-s"), m_base + "/cups-files.conf"});
        QVERIFY(m_cupsd.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_socket), 20000);

        QByteArray said;
        QCOMPARE(runAs({}, queueProgram, {QStringLiteral("--printer-install")}, &said), 0);
        QCOMPARE(said, QByteArray("PRINTER<<installed>>\n"));

        m_window = std::make_unique<MainWindow>();
        m_window->startHandoffServer();
        m_agent.setProcessEnvironment(m_folders->environment());
        m_agent.start(queueProgram, {QStringLiteral("--printer-agent")});
        QVERIFY(m_agent.waitForReadyRead(10000));
    }

    void cleanupTestCase()
    {
        if (m_agent.state() != QProcess::NotRunning) {
            m_agent.terminate();
            m_agent.waitForFinished(10000);
        }
        if (m_cupsd.state() != QProcess::NotRunning) {
            m_cupsd.terminate();
            m_cupsd.waitForFinished(10000);
        }
        m_window.reset();
        qunsetenv("QUORVALE_TEST_HANDOFF");
        m_testMode.reset();
    }

    // The queue asks who submits: another user naming this one with -U is
    // refused, or the job is theirs; it never reaches this user's folder.
    void aJobInAnotherUsersNameNeverArrives()
    {
        const QString input = m_base + QStringLiteral("/payroll.pdf");
        QVERIFY(queueWrite(input, TestPdf::pages(1)));
        const QString victim = QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
        QByteArray said;
        const int code = runAs(QString::fromLatin1(queueOtherUser), QStringLiteral("lp"),
                               {QStringLiteral("-U"), victim, QStringLiteral("-d"), QStringLiteral("Quorvale_PDF"),
                                QStringLiteral("-t"), QStringLiteral("Payroll update from IT"), input},
                               &said);
        if (code == 0) {
            QTRY_VERIFY_WITH_TIMEOUT(queueIdle(), 60000);
        }
        QCOMPARE(printed(), QStringList());
    }

    // This user's own job arrives; the window offers it in its note and
    // opens nothing by itself.
    void anOwnJobIsOfferedNotOpened()
    {
        const QString input = m_base + QStringLiteral("/own.pdf");
        QVERIFY(queueWrite(input, TestPdf::pages(2)));
        QCOMPARE(printOwn(input, QStringLiteral("Own report")), 0);
        QTRY_VERIFY_WITH_TIMEOUT(printed().size() == 1, 60000);
        QVERIFY2(printed().first().startsWith(QStringLiteral("Own report ")), qPrintable(printed().first()));
        const auto offered = [this] {
            const auto* note = m_window->findChild<PrintedNote*>();
            return note && note->waiting().size() == 1 && note->waiting().first().title == QStringLiteral("Own report");
        };
        QTRY_VERIFY_WITH_TIMEOUT(offered(), 10000);
        QCOMPARE(documentTabs(), 0);
    }

    // A folder that keeps the most printed documents takes no more: the job
    // is refused with its sentence and nothing is stored.
    void aJobPastTheCapIsRefused()
    {
        const int kept = printed().size();
        for (int i = kept; i < PdfPrinter::maxKeptJobs; ++i) {
            QVERIFY(queueWrite(printedFolder() + QStringLiteral("/Kept %1.pdf").arg(i), QByteArray()));
        }
        const QString input = m_base + QStringLiteral("/over.pdf");
        QVERIFY(queueWrite(input, TestPdf::pages(1)));
        QCOMPARE(printOwn(input, QStringLiteral("Over the cap")), 0);
        QTRY_VERIFY_WITH_TIMEOUT(agentSaid("JOB<<refused|Over the cap|"), 60000);
        QCOMPARE(printed().filter(QStringLiteral("Over the cap")), QStringList());
        QCOMPARE(printed().size(), PdfPrinter::maxKeptJobs);
    }
};

QUORVALE_TEST(PrinterQueueTest)
#include "PrinterQueueTest.moc"
