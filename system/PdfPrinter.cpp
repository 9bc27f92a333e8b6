// The printer's command-line modes, its queue and its shared helpers.

#include "PdfPrinter.h"

#include "CupsSpooler.h"
#include "PrinterPaths.h"
#include "PrinterSpooler.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// status calls the printer installed only when the queue has both this model and the URI below, in
// any letter case.
const QString queueModel = QStringLiteral("Quorvale PDF");
const QString queueUri = QStringLiteral("quorvale:/");
// How long "--printer-agent-stop" waits for the agent to end, and how often
// it looks.
constexpr int stopWaitMs = 10000;
constexpr int stopPollMs = 20;

// Null means the CUPS spooler that spooler() makes on its first call.
PrinterSpooler* s_spooler = nullptr;

// The index isn't checked here, so callers compare it with argc first.
QString arg(char** argv, int index)
{
    return QString::fromLocal8Bit(argv[index]);
}

int failed(const QString& error)
{
    PdfPrinter::printResult(QStringLiteral("PRINTER<<failed|%1>>").arg(error));
    return 1;
}

// The folder of this program, where the backend program lies beside it.
QString programFolder()
{
    // The link leads to the program file itself, so the folder depends neither on the working
    // directory nor on how the program was called.
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).path();
}

bool sameProgram(pid_t pid)
{
    // An empty own path counts as no match, or two links that can't be read would pass for the
    // same program.
    const QString own = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return !own.isEmpty() && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == own;
}

// True when the lock file at fd is not held by an agent.
bool lockIsFree(int fd)
{
    // A shared lock is refused while another process holds an exclusive one, and LOCK_NB makes the
    // answer immediate. When it is granted it is given back at once, so that the probe doesn't
    // keep a starting agent out.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        return false;
    }
    ::flock(fd, LOCK_UN);
    return true;
}

pid_t lockOwner(int fd)
{
    // One byte stays zero to end the text for atol, which stops at the first character that is no
    // digit: "4711\n" gives 4711. An empty or unreadable file gives 0, which stopAgent takes as no
    // process.
    char text[32] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    return got > 0 ? pid_t(std::atol(text)) : 0;
}

int runAgentMode(int argc, char** argv)
{
    QString logPath;
    bool once = false;
    bool open = true;
    bool logSeen = false;
    // Arguments 0 and 1 are the program and the mode. Unknown options are passed over.
    for (int i = 2; i < argc; ++i) {
        const QString a = arg(argv, i);
        // Only the first "--log" counts, and one at the very end, with no path after it, is
        // ignored.
        if (a == QLatin1String("--log") && !logSeen && i + 1 < argc) {
            logSeen = true;
            logPath = arg(argv, i + 1);
        } else if (a == QLatin1String("--no-open")) {
            open = false;
        } else if (a == QLatin1String("--once")) {
            once = true;
        }
    }
    return PdfPrinter::runAgent(once, open, logPath);
}

} // namespace

PrinterSpooler& PdfPrinter::spooler()
{
    static CupsSpooler cups;
    return s_spooler ? *s_spooler : cups;
}

void PdfPrinter::setSpooler(PrinterSpooler* spooler)
{
    s_spooler = spooler;
}

bool PdfPrinter::run(int argc, char** argv, int* exitCode)
{
    if (argc < 2) {
        return false;
    }
    // Nothing is printed and *exitCode stays untouched until a mode matches, so the caller can go
    // on with an ordinary start after false.
    const QString mode = arg(argv, 1);
    QString text;
    if (mode == QLatin1String("--printer-check")) {
        const bool ok = status(&text);
        printResult(QStringLiteral("PRINTER<<%1>>").arg(text));
        *exitCode = ok ? 0 : 1;
    } else if (mode == QLatin1String("--printer-install")) {
        *exitCode = install(&text) ? (printResult(QStringLiteral("PRINTER<<installed>>")), 0) : failed(text);
    } else if (mode == QLatin1String("--printer-uninstall")) {
        *exitCode = uninstall(&text) ? (printResult(QStringLiteral("PRINTER<<removed>>")), 0) : failed(text);
    } else if (mode == QLatin1String("--printer-agent")) {
        *exitCode = runAgentMode(argc, argv);
    } else if (mode == QLatin1String("--printer-agent-stop")) {
        // The exit code is 0 whether an agent was stopped or none was running.
        stopAgent();
        *exitCode = 0;
    } else {
        return false;
    }
    return true;
}

void PdfPrinter::printResult(const QString& line)
{
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

QString PdfPrinter::userSid()
{
    return QString::number(::getuid());
}

QString PdfPrinter::windowsError(int code)
{
    const QString text = QString::fromLocal8Bit(std::strerror(code)).trimmed();
    // For example, code 2 gives "No such file or directory (error 2)" in an English locale.
    return QStringLiteral("%1 (error %2)").arg(text.isEmpty() ? QStringLiteral("Linux error") : text).arg(code);
}

bool PdfPrinter::status(QString* text)
{
    const PrinterSpooler::Queue queue = spooler().queue();
    QString said;
    bool ok = false;
    if (!queue.found) {
        said = QStringLiteral("not installed");
    } else if (queue.deviceUri.compare(queueUri, Qt::CaseInsensitive) == 0 &&
               queue.makeAndModel.compare(queueModel, Qt::CaseInsensitive) == 0) {
        said = QStringLiteral("installed");
        ok = true;
    } else {
        // Both texts go in with one arg call, so a "%2F" in the device URI isn't taken for the
        // second place marker.
        said = QStringLiteral("installed with another port or driver (%1, %2)").arg(queue.deviceUri, queue.makeAndModel);
    }
    if (text) {
        *text = said;
    }
    return ok;
}

bool PdfPrinter::driverInstalled()
{
    return spooler().canMakePdf();
}

bool PdfPrinter::install(QString* error)
{
    // The steps run from checks to changes: rights, print server, backend, queue. The backend
    // comes before the queue whose URI names it. *error is written only on failure and must not be
    // null then.
    PrinterSpooler& server = spooler();
    if (!server.isAdministrator()) {
        *error = QStringLiteral("Adding the Quorvale PDF printer needs administrator rights: "
                                "run \"sudo quorvale --printer-install\".");
        return false;
    }
    if (!driverInstalled()) {
        *error = QStringLiteral("CUPS isn't running or cups-filters isn't installed "
                                "(install the cups and cups-filters packages).");
        return false;
    }
    QString reason;
    if (!server.installBackend(programFolder() + QStringLiteral("/quorvale-printer-backend"), &reason)) {
        *error = QStringLiteral("The printer port couldn't be changed: %1").arg(reason);
        return false;
    }
    // Asked before addQueue, after which a queue would be found either way; it only chooses
    // between "changed" and "added" in the error.
    const bool existed = server.queue().found;
    if (!server.addQueue(&reason)) {
        *error = (existed ? QStringLiteral("The printer couldn't be changed: %1")
                          : QStringLiteral("The printer couldn't be added: %1"))
                     .arg(reason);
        return false;
    }
    return true;
}

bool PdfPrinter::uninstall(QString* error)
{
    PrinterSpooler& server = spooler();
    // Without a queue this succeeds even for an ordinary user; an administrator also clears away a
    // backend left behind.
    if (!server.queue().found) {
        if (server.isAdministrator()) {
            server.removeBackend();
        }
        return true;
    }
    if (!server.isAdministrator()) {
        *error = QStringLiteral("Removing the Quorvale PDF printer needs administrator rights: "
                                "run \"sudo quorvale --printer-uninstall\".");
        return false;
    }
    QString reason;
    if (!server.removeQueue(&reason)) {
        // The backend stays for the queue that is still there.
        *error = QStringLiteral("The printer couldn't be removed: %1").arg(reason);
        return false;
    }
    server.removeBackend();
    return true;
}

void PdfPrinter::stopAgent()
{
    const std::string folder = PrinterPaths::agentFolder(::getuid(), false);
    if (folder.empty()) {
        return;
    }
    const std::string lockPath = folder + "/" + PrinterPaths::agentLockName;
    // Reading is enough for both the lock probe and the process id. O_NOFOLLOW makes the open fail
    // when the lock file is a symbolic link.
    const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return;
    }
    // Only an agent of this program is told to stop; a process of another
    // program that happens to hold the lock is left alone.
    const pid_t pid = lockOwner(fd);
    // The held lock shows that the id isn't left over from an agent that has ended. The id must be
    // above 0 because kill would send the signal to a whole process group for 0.
    if (!lockIsFree(fd) && pid > 0 && sameProgram(pid) && ::kill(pid, SIGTERM) == 0) {
        // The lock coming free is the sign that the agent has ended. With 10000 ms in steps of 20
        // ms it is looked at up to 500 times, then the wait ends without an error.
        for (int waited = 0; waited < stopWaitMs && !lockIsFree(fd); waited += stopPollMs) {
            ::usleep(stopPollMs * 1000);
        }
    }
    ::close(fd);
}
