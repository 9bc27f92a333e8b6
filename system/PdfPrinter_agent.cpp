// The printer agent: receives the print server's jobs on a Unix socket, stores
// each PDF in the Printed folder and hands it to the user's program.

#include "PdfPrinter.h"

#include "PrinterPaths.h"
#include "program/AppData.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Runs the user's printer agent as a single loop that serves one connection at a time. runAgent
// takes the lock, catches SIGTERM, prunes the folder and listens; agentJob then reads a title line
// and the data into a part file, checks the result, renames it and starts the program. The stop
// pipe joins the signal to the loop: its handler only writes a byte, and the waits here poll the
// pipe beside their own descriptor. The lock must come first, since its holder alone may listen on
// the socket path and remove it at the end.
constexpr int blockBytes = 65536;
constexpr qsizetype titleLimitBytes = 4096;
constexpr int titleLimitChars = 120;
constexpr int busyRetryMs = 30000;
constexpr int keepDays = 7;
constexpr int nameLimitBytes = 255;

// SIGTERM writes a byte here; the agent's waits watch the reading end.
int s_stopPipe[2] = {-1, -1};

// Runs inside a signal, so it keeps to write, which is allowed there. Nothing reads the byte back:
// the pipe stays readable, and a stop that arrives between two waits is still seen by the next
// one.
void agentOnTerm(int)
{
    // The signal can land between a failed call and the test of its errno, so the value is put
    // back before returning.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(s_stopPipe[1], &byte, 1);
    errno = saved;
}

// What one job left behind.
struct AgentJob
{
    QByteArray title;
    qint64 bytes = 0;
    QByteArray head;          // the data's first 5 bytes
    bool stored = true;       // every byte reached the part file
    bool tooLarge = false;    // more than maxJobBytes came; the rest was not read
    bool stopRequested = false;
    int writeError = 0;
};

// Waits for fd or the stop pipe; false when the stop came (or waiting failed).
bool agentWait(int fd, int timeoutMs, bool* stopped)
{
    // poll skips a negative descriptor, so without a stop pipe this waits for fd alone.
    pollfd entries[2] = {{fd, POLLIN, 0}, {s_stopPipe[0], POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(entries, 2, timeoutMs);
        // SIGTERM itself interrupts the poll. The next round then finds the byte its handler
        // wrote.
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // Checked before the result for fd, so a stop wins even when data is ready too.
        if (entries[1].revents != 0) {
            *stopped = true;
            return false;
        }
        // False with *stopped untouched means a timeout or a failed poll.
        return ready > 0;
    }
}

// Waits on the stop pipe alone; true when the stop came.
bool agentStopWithin(int timeoutMs)
{
    pollfd entry{s_stopPipe[0], POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// Counts and stores one piece of the data. The bytes count even after storing has failed, because
// the size limit and the log line rely on the total.
void agentAppend(AgentJob& job, int part, const char* data, qsizetype size)
{
    if (size <= 0) {
        return;
    }
    job.bytes += size;
    // The head may come in pieces: after a first read of "%PD", the next one adds just "F-".
    if (job.head.size() < 5) {
        job.head.append(data, std::min<qsizetype>(size, 5 - job.head.size()));
    }
    // write may take less than it was given, so the loop goes on with the rest.
    while (job.stored && size > 0) {
        const ssize_t written = part < 0 ? -1 : ::write(part, data, size_t(size));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            job.stored = false;
            // Without a part file the error kept from the failed open stands; otherwise it is the
            // one from this write.
            job.writeError = part < 0 ? job.writeError : errno;
            return;
        }
        data += written;
        size -= written;
    }
}

// Reads the title line, then the data into the part file, until the peer
// closes its end or a stop is asked for. Title bytes past the limit are
// skipped up to the line end.
void agentReceive(int connection, int part, AgentJob& job)
{
    std::vector<char> block(blockBytes);
    bool inTitle = true;
    for (;;) {
        if (!agentWait(connection, -1, &job.stopRequested)) {
            return;
        }
        const ssize_t got = ::read(connection, block.data(), block.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return;
        }
        const char* data = block.data();
        qsizetype size = got;
        if (inTitle) {
            // The line end can fall anywhere in a block, or blocks later. For "Invoice\n%PDF-1.7",
            // 16 bytes, lineBytes is 7, the title gets "Invoice" and 8 bytes of data remain after
            // the line end.
            const auto* end = static_cast<const char*>(std::memchr(data, '\n', size_t(size)));
            const qsizetype lineBytes = end ? end - data : size;
            // Once the title holds titleLimitBytes, this appends 0 bytes, while the search for the
            // line end goes on.
            job.title.append(data, std::min(lineBytes, titleLimitBytes - job.title.size()));
            if (!end) {
                continue;
            }
            inTitle = false;
            data = end + 1;
            size -= lineBytes + 1;
        }
        agentAppend(job, part, data, size);
        // Not read to its end: a sender that goes on fails at its side.
        if (job.bytes > PdfPrinter::maxJobBytes) {
            // The total is tested after the block is appended, so the part file can exceed the
            // limit by up to one block; agentJob removes it. A job of exactly maxJobBytes is
            // accepted.
            job.tooLarge = true;
            job.stored = false;
            return;
        }
    }
}

// The printed PDFs the folder keeps.
int agentKeptJobs(const QString& folder)
{
    int count = 0;
    // Hidden files count too, since a title that begins with a dot gives a hidden PDF. Part files
    // don't match the pattern.
    QDirIterator entries(folder, {QStringLiteral("*.pdf")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    while (entries.hasNext()) {
        entries.next();
        ++count;
    }
    return count;
}

// Logs a job that was not kept, with the sentence that says why.
void agentRefused(const QString& logPath, const QString& title, const QString& sentence)
{
    std::fprintf(stderr, "%s\n", sentence.toLocal8Bit().constData());
    // Both values go in with one arg call, so a "%2" inside the title stays plain text.
    PdfPrinter::agentLog(logPath, QStringLiteral("JOB<<refused|%1|%2>>").arg(title, sentence));
}

// One connection of the print server's backend; true when a PDF was stored.
bool agentJob(int connection, const QString& folder, bool open, const QString& logPath, bool* stopRequested)
{
    uid_t peer = 0;
    // Only a peer running under the agent's own user id gets further. Nothing has been read or
    // created yet, and the caller closes the connection.
    if (!PrinterPaths::peerUid(connection, &peer) || peer != ::getuid()) {
        std::fprintf(stderr, "Refused a print job from user id %u.\n", unsigned(peer));
        return false;
    }
    // The stamp names the part file and later the finished PDF, so the two can be matched. It goes
    // down to milliseconds to tell jobs apart.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QString partPath = folder + QLatin1Char('/') + stamp + QStringLiteral(".part");
    // A full folder takes no more: the job is read (for its title) but not
    // stored.
    const bool full = agentKeptJobs(folder) >= PdfPrinter::maxKeptJobs;
    // O_EXCL makes the open fail when the name exists, instead of writing into that file;
    // O_NOFOLLOW refuses a link, and 0600 keeps the document to its owner.
    const int part = full ? -1
                          : ::open(QFile::encodeName(partPath).constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    AgentJob job;
    job.writeError = part < 0 ? errno : 0;
    agentReceive(connection, part, job);
    *stopRequested = job.stopRequested;
    if (part >= 0) {
        ::close(part);
    }
    const QString title = PdfPrinter::jobTitle(QString::fromUtf8(job.title));
    if (full || job.tooLarge) {
        if (part >= 0) {
            QFile::remove(partPath);
        }
        agentRefused(logPath, title,
                     full ? PdfPrinter::folderFullSentence.arg(title).arg(PdfPrinter::maxKeptJobs)
                          : PdfPrinter::jobTooLargeSentence.arg(title).arg(PdfPrinter::maxJobBytes >> 20));
        return false;
    }
    if (!job.stored && job.bytes > 0) {
        std::fprintf(stderr, "The printed document couldn't be stored: %s\n",
                     PdfPrinter::windowsError(job.writeError).toLocal8Bit().constData());
    }
    // An empty job ends here as well: stored is still true, but its head is empty. A failed write
    // takes the same path, and the message on stderr tells it from data that isn't a PDF.
    if (!job.stored || job.head != "%PDF-") {
        if (part >= 0) {
            QFile::remove(partPath);
        }
        PdfPrinter::agentLog(logPath, QStringLiteral("JOB<<not a PDF|%1|%2>>").arg(title).arg(job.bytes));
        return false;
    }
    // This is the part path when the rename failed, so the log and the program get the place where
    // the file really is.
    const QString final = PdfPrinter::namePrinted(partPath, title, stamp);
    PdfPrinter::agentLog(logPath, QStringLiteral("JOB<<%1|%2|%3>>").arg(QDir::toNativeSeparators(final), title).arg(job.bytes));
    // The backend waits for the end of the connection; it need not wait for
    // the program as well.
    ::shutdown(connection, SHUT_RDWR);
    if (open) {
        PdfPrinter::startApp(final, title.isEmpty() ? QStringLiteral("Printed document") : title);
    }
    return true;
}

// Holds the agent lock of the user for the life of the agent.
class AgentLock
{
public:
    // The lock belongs to the open file, so the kernel drops it when the process ends in whatever
    // way, and a leftover file blocks nobody. O_CLOEXEC keeps a program started by the agent from
    // inheriting the lock and holding it on.
    explicit AgentLock(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_held = true;
            // The stop command reads whom to signal.
            const QByteArray pid = QByteArray::number(qint64(::getpid()));
            // Emptied first, because a shorter number would leave old digits behind: 678 written
            // over 12345 would read 67845. A failure is only reported; the lock is held all the
            // same.
            if (::ftruncate(m_fd, 0) != 0 || ::pwrite(m_fd, pid.constData(), size_t(pid.size()), 0) != pid.size()) {
                std::fprintf(stderr, "The agent's lock file couldn't be written.\n");
            }
        } else {
            // errno still comes from flock here. When the open itself failed, the lock counts as
            // neither held nor busy.
            m_busy = m_fd >= 0 && errno == EWOULDBLOCK;
        }
    }
    ~AgentLock()
    {
        // Closing releases the lock; the file stays for the next agent.
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    // A copy would close the same descriptor a second time.
    AgentLock(const AgentLock&) = delete;
    AgentLock& operator=(const AgentLock&) = delete;

    bool held() const { return m_held; }
    bool heldByAnother() const { return m_busy; }

private:
    int m_fd = -1;
    bool m_held = false;
    bool m_busy = false;
};

// SIGTERM asks the agent to stop while it lives.
class AgentStopSignal
{
public:
    AgentStopSignal()
    {
        // The pipe exists before the handler is installed, so the handler has an end to write to.
        // O_NONBLOCK keeps it from hanging on a full pipe.
        if (::pipe2(s_stopPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
            struct sigaction action {};
            action.sa_handler = agentOnTerm;
            ::sigemptyset(&action.sa_mask);
            ::sigaction(SIGTERM, &action, &m_previous);
        }
    }
    ~AgentStopSignal()
    {
        ::sigaction(SIGTERM, &m_previous, nullptr);
        // The earlier handler is back by now, so a late SIGTERM can't write to a closed
        // descriptor.
        for (int& fd : s_stopPipe) {
            if (fd >= 0) {
                ::close(std::exchange(fd, -1));
            }
        }
    }
    AgentStopSignal(const AgentStopSignal&) = delete;
    AgentStopSignal& operator=(const AgentStopSignal&) = delete;

private:
    struct sigaction m_previous {};
};

} // namespace

void PdfPrinter::agentLog(const QString& logPath, const QString& text)
{
    const QByteArray line =
        (QDateTime::currentDateTime().toString(Qt::ISODate) + QLatin1Char(' ') + text + QLatin1Char('\n')).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    // Flushed at once, because whoever reads the output may be waiting for this line.
    std::fflush(stdout);
    if (!logPath.isEmpty()) {
        QFile file(logPath);
        // The file is opened anew for each line, and the permissions apply only when this creates
        // it. If it can't be opened, the line still went to stdout.
        if (file.open(QIODevice::WriteOnly | QIODevice::Append, QFile::ReadOwner | QFile::WriteOwner)) {
            file.write(line);
        }
    }
}

// Turns control characters and those in the list into spaces, then collapses the blanks: "a/b:
// c.pdf" becomes "a b c.pdf". Losing the slash keeps a title from naming another folder, and
// losing line ends keeps it on one line in the log and the hand-off. The result may be empty;
// callers put in a default.
QString PdfPrinter::jobTitle(const QString& name)
{
    static const QString unsafe = QStringLiteral("\\/:*?\"<>|");
    QString title = name;
    for (QChar& c : title) {
        if (c.unicode() < 0x20 || unsafe.contains(c)) {
            c = QLatin1Char(' ');
        }
    }
    return title.simplified().left(titleLimitChars);
}

QString PdfPrinter::namePrinted(const QString& partPath, const QString& title, const QString& stamp)
{
    const QString final = QFileInfo(partPath).path() + QLatin1Char('/') + printedFileName(title, stamp);
    // Part and final name share a folder, so this is a plain rename. RENAME_NOREPLACE makes it
    // fail rather than overwrite an earlier document.
    const bool moved = ::renameat2(AT_FDCWD, QFile::encodeName(partPath).constData(), AT_FDCWD,
                                   QFile::encodeName(final).constData(), RENAME_NOREPLACE) == 0;
    return moved ? final : partPath;
}

QString PdfPrinter::printedFolder()
{
    const QString data = AppData::dataFolder();
    // Without a data folder the path is relative; runAgent makes it absolute against the working
    // directory.
    return data.isEmpty() ? QStringLiteral("Quorvale/Printed") : data + QStringLiteral("/Printed");
}

QString PdfPrinter::printedFileName(const QString& title, const QString& stamp)
{
    const QString tail = QLatin1Char(' ') + stamp + QStringLiteral(".pdf");
    QString base = title.isEmpty() ? QStringLiteral("Printed document") : title;
    // The limit counts UTF-8 bytes, not characters. A stamp from agentJob makes the tail 24 bytes,
    // leaving 231: a title of 120 three-byte characters is cut to 77.
    while (!base.isEmpty() && (base + tail).toUtf8().size() > nameLimitBytes) {
        // Both halves of a surrogate pair go together, so no half character is left at the end.
        base.chop(base.size() >= 2 && base.at(base.size() - 1).isLowSurrogate() ? 2 : 1);
    }
    return base.trimmed() + tail;
}

// Removes files by age whatever their names, so part files left by a broken run go too. A file
// exactly keepDays old stays, and subfolders aren't entered.
void PdfPrinter::prunePrinted(const QString& folder, const QDateTime& now)
{
    const QDateTime limit = now.addDays(-keepDays);
    QDirIterator entries(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    while (entries.hasNext()) {
        const QFileInfo entry = entries.nextFileInfo();
        if (!entry.isSymLink() && entry.isFile() && entry.lastModified() < limit) {
            QFile::remove(entry.filePath());
        }
    }
}

// Returns 0 after an orderly stop and also when another agent already runs, 1 when the runtime
// folder or the lock can't be had. With once set, it ends after the first stored PDF; refused jobs
// don't count.
int PdfPrinter::runAgent(bool once, bool open, const QString& logPath)
{
    const std::string runtime = PrinterPaths::agentFolder(::getuid(), true);
    if (runtime.empty()) {
        std::fprintf(stderr, "No private runtime folder for this user (XDG_RUNTIME_DIR, /run/user or the "
                             "temp folder): the printer agent can't start.\n");
        return 1;
    }
    const AgentLock lock(runtime + "/" + PrinterPaths::agentLockName);
    if (!lock.held()) {
        if (lock.heldByAnother()) {
            agentLog(logPath, QStringLiteral("AGENT<<already running>>"));
            return 0;
        }
        std::fprintf(stderr, "The printer agent's lock couldn't be taken: %s\n",
                     windowsError(errno).toLocal8Bit().constData());
        return 1;
    }
    // Declared after the lock and so destroyed before it: SIGTERM is handed back while the lock is
    // still held.
    const AgentStopSignal stopSignal;
    const QString folder = QFileInfo(printedFolder()).absoluteFilePath();
    AppData::makePrivatePath(folder);
    prunePrinted(folder, QDateTime::currentDateTime());
    const std::string socketPath = runtime + "/" + PrinterPaths::agentSocketName;
    // Listening before the line says so: a backend started on that line finds
    // the socket.
    int error = 0;
    int listener = PrinterPaths::listenAt(socketPath, &error);
    agentLog(logPath, QStringLiteral("AGENT<<listening|%1>>").arg(QDir::toNativeSeparators(folder)));

    int jobs = 0;
    bool stopped = false;
    while (!stopped && !(once && jobs > 0)) {
        if (listener < 0) {
            // error doubles as the retry mark. A failed listen leaves it nonzero, so this round
            // logs and waits; it is then cleared, and the next round tries again.
            if (error == 0) {
                listener = PrinterPaths::listenAt(socketPath, &error);
            }
            if (listener < 0) {
                agentLog(logPath, QStringLiteral("AGENT<<pipe busy|%1>>").arg(windowsError(error)));
                error = 0;
                // Waits on the stop pipe, so SIGTERM ends the pause early.
                stopped = agentStopWithin(busyRetryMs);
                continue;
            }
        }
        if (!agentWait(listener, -1, &stopped)) {
            continue;
        }
        // SOCK_CLOEXEC keeps a program started during the job from holding the connection open.
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        if (agentJob(connection, folder, open, logPath, &stopped)) {
            ++jobs;
        }
        ::close(connection);
    }
    // The lock is still held, so the path removed here can't be the socket of a succeeding agent.
    if (listener >= 0) {
        ::close(listener);
        ::unlink(socketPath.c_str());
    }
    agentLog(logPath, QStringLiteral("AGENT<<stopped|%1 jobs>>").arg(jobs));
    return 0;
}
