// PageTextChildren: starting, reading and ending the page-text children.
#include "PageTextChildren.h"

#include "program/AppData.h"
#include "text/IdleCores.h"
#include "text/PageTextChild.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const QString childrenLog = QStringLiteral("qpdf.log");
// Below this many pages still needed, a child's start costs more than it saves.
constexpr int childrenMinPages = 48;
// Each child gets at least this many pages, and there are at most this many.
constexpr int childrenMinRange = 24;
constexpr int childrenMax = 8;
constexpr int childrenHeadStart = 24;
// A child that makes no page for this long is cut off (it starts the clock
// when started: loading the program and the document count).
constexpr qint64 childrenSilenceMs = 3000;
// How long the job may take to hand over.
constexpr int childrenJobWriteMs = 2000;
constexpr qsizetype childrenReadChunk = qsizetype(1) << 20;
// How long the engine waits for a killed child to be gone. One stuck in the
// kernel (a read from a hung network file) is left to a later try instead.
constexpr int childrenReapMs = 500;

std::mutex childrenSettingsLock;
QString childrenProgram;
std::atomic<int> childrenTestMinPages{0};
std::atomic<int> childrenTestCount{0};
std::atomic<int> childrenTestFault{0};

bool childrenWriteJob(int fd, const QByteArray& job)
{
    QElapsedTimer timer;
    timer.start();
    qsizetype at = 0;
    while (at < job.size()) {
        // A child that is gone must not take the program with it (SIGPIPE).
        const ssize_t put = ::send(fd, job.constData() + at, size_t(job.size() - at), MSG_NOSIGNAL);
        if (put > 0) {
            at += put;
            continue;
        }
        if (put < 0 && errno == EINTR) {
            continue;
        }
        const qint64 left = childrenJobWriteMs - timer.elapsed();
        if (put < 0 && errno == EAGAIN && left > 0) {
            pollfd wait{fd, POLLOUT, 0};
            ::poll(&wait, 1, int(left));
            continue;
        }
        return false;
    }
    return true;
}

// Whether pid is gone (or not this process's child any more); waits up to
// waitMs for it.
bool childrenReap(pid_t pid, int waitMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            return true;
        }
        if (done == 0 && timer.elapsed() >= waitMs) {
            return false;
        }
        if (done == 0) {
            ::usleep(1000);
        }
    }
}

} // namespace

void PageTextChildren::setProgram(const QString& program)
{
    std::scoped_lock lock(childrenSettingsLock);
    childrenProgram = program;
}

QString PageTextChildren::program()
{
    std::scoped_lock lock(childrenSettingsLock);
    return childrenProgram;
}

void PageTextChildren::setTestLimits(int minPages, int children, int fault)
{
    childrenTestMinPages = minPages;
    childrenTestCount = children;
    childrenTestFault = fault;
}

int PageTextChildren::minPages()
{
    const int test = childrenTestMinPages;
    return test > 0 ? test : childrenMinPages;
}

int PageTextChildren::headStart()
{
    return childrenTestMinPages > 0 ? 0 : childrenHeadStart;
}

int PageTextChildren::childrenFor(int pages)
{
    const int test = childrenTestCount;
    if (test > 0) {
        return test;
    }
    // The engine thread keeps one core; children beyond the cores other
    // programs leave idle only wait their turn, and the engine waits for
    // the pages they owe.
    const int cores = std::min(IdleCores::now() - 1, childrenMax);
    return std::max(0, std::min(cores, pages / childrenMinRange));
}

PageTextChildren::~PageTextChildren()
{
    stop();
}

bool PageTextChildren::start(int docId, int fd, const PageTextWire::Job& job, const QList<QList<int>>& ranges)
{
    stop();
    m_stats.lastPids.clear();
    if (m_givenUp.contains(docId)) {
        return false;
    }
    m_docId = docId;
    bool spawnFailed = false;
    for (const QList<int>& range : ranges) {
        if (range.isEmpty()) {
            continue;
        }
        PageTextWire::Job own = job;
        own.spans = PageTextWire::spansOf(range);
        own.fault = childrenTestFault;
        // Only the marks of the range's pages go to its child.
        own.marks.clear();
        own.overlayTexts.clear();
        for (int page : range) {
            if (const auto marked = job.marks.constFind(page); marked != job.marks.cend()) {
                own.marks.insert(page, marked.value());
                own.overlayTexts.insert(page, job.overlayTexts.value(page));
            }
        }
        QByteArray bytes = PageTextWire::encodeJob(own);
        own.password.fill('\0');
        Child child;
        child.pages = range;
        child.end = int(range.size());
        child.words = job.words;
        child.blocks = job.blocks;
        const bool started = spawn(&child, fd, bytes);
        bytes.fill('\0');
        if (!started) {
            spawnFailed = true;
            break;
        }
        ++m_stats.started;
        m_stats.lastPids.append(child.pid);
        m_children.push_back(std::move(child));
    }
    if (m_children.empty()) {
        if (spawnFailed) {
            m_givenUp.insert(docId);
        }
        return false;
    }
    return true;
}

bool PageTextChildren::spawn(Child* child, int fd, const QByteArray& job)
{
    const QString path = program();
    if (path.isEmpty() || fd < 0) {
        return false;
    }
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    // The job goes over a socket, which can be written without SIGPIPE.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
        return false;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return false;
    }
    // Duplicating a descriptor onto itself would keep its close-on-exec.
    const int source = fd == PageTextChild::documentDescriptor ? ::fcntl(fd, F_DUPFD_CLOEXEC, 10) : fd;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, source, PageTextChild::documentDescriptor);
    posix_spawn_file_actions_addclosefrom_np(&actions, PageTextChild::documentDescriptor + 1);
    const QByteArray program = path.toLocal8Bit();
    char mode[] = "--page-text";
    char* argv[] = {const_cast<char*>(program.constData()), mode, nullptr};
    pid_t pid = -1;
    const int error = source < 0 ? EBADF : posix_spawn(&pid, program.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (source >= 0 && source != fd) {
        ::close(source);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (error != 0) {
        ::close(in[1]);
        ::close(out[0]);
        AppData::appendLog(childrenLog, QStringLiteral("page text: no child started: %1")
                                            .arg(QString::fromLocal8Bit(std::strerror(error))));
        return false;
    }
    child->pid = pid;
    child->out = out[0];
    ::fcntl(out[0], F_SETFL, ::fcntl(out[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) | O_NONBLOCK);
    const bool handed = childrenWriteJob(in[1], job);
    ::close(in[1]);
    child->sinceProgress.start();
    if (!handed) {
        finish(*child, QStringLiteral("its job could not be handed over"));
        return false;
    }
    return true;
}

bool PageTextChildren::running(int docId) const
{
    return docId == m_docId && !m_children.empty();
}

void PageTextChildren::pump(const Take& take, int waitMs)
{
    if (m_children.empty()) {
        return;
    }
    std::vector<pollfd> waits;
    for (const Child& child : m_children) {
        waits.push_back(pollfd{child.out, POLLIN, 0});
    }
    if (::poll(waits.data(), nfds_t(waits.size()), std::max(0, waitMs)) < 0 && errno != EINTR) {
        stop();
        return;
    }
    for (size_t i = 0; i < m_children.size(); ++i) {
        Child& child = m_children[i];
        bool ended = false;
        QString failure;
        if (waits[i].revents != 0 && !readChild(child, take, &ended)) {
            failure = QStringLiteral("it wrote what is not page text");
        } else if (ended && child.next < child.end) {
            failure = QStringLiteral("it ended owing %1 pages").arg(child.end - child.next);
        } else if (child.next < child.end && child.sinceProgress.elapsed() > childrenSilenceMs) {
            failure = QStringLiteral("it made no page for %1 ms").arg(child.sinceProgress.elapsed());
        } else if (!ended && child.next < child.end) {
            continue;
        }
        finish(child, failure);
        m_children.erase(m_children.begin() + qsizetype(i));
        waits.erase(waits.begin() + qsizetype(i));
        --i;
    }
}

bool PageTextChildren::readChild(Child& child, const Take& take, bool* ended)
{
    if (m_readBuffer.size() != childrenReadChunk) {
        m_readBuffer = QByteArray(childrenReadChunk, Qt::Uninitialized);
    }
    for (;;) {
        const ssize_t got = ::read(child.out, m_readBuffer.data(), size_t(m_readBuffer.size()));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            break; // EAGAIN: all there is for now
        }
        if (got == 0) {
            *ended = true;
            break;
        }
        child.decoder.feed(m_readBuffer.constData(), got);
        PageTextWire::Record record;
        for (;;) {
            const auto result = child.decoder.next(&record);
            if (result == PageTextWire::Decoder::Result::needMore) {
                break;
            }
            // Pages come in the job's order, none twice, none unasked, each
            // of the kind asked for.
            if (result == PageTextWire::Decoder::Result::bad || child.next >= child.pages.size() ||
                record.page != child.pages.at(child.next) || (record.marked && !child.words) ||
                (record.blocks && !child.blocks) || (record.text && (child.words || child.blocks))) {
                return false;
            }
            if (child.next < child.end) {
                ++child.next;
                child.sinceProgress.start();
                if (record.text || record.marked || record.blocks) {
                    ++m_stats.pagesTaken;
                    take(std::move(record));
                }
            } else {
                ++child.next; // a page the engine took over: made already
            }
        }
        if (child.next >= child.end) {
            break; // owes nothing more
        }
    }
    return true;
}

void PageTextChildren::finish(Child& child, const QString& failure)
{
    if (!failure.isEmpty()) {
        ++m_stats.failed;
        m_givenUp.insert(m_docId);
        AppData::appendLog(childrenLog, QStringLiteral("page text: a child was cut off, the engine makes its "
                                                       "%1 remaining pages itself: %2")
                                            .arg(child.end - child.next)
                                            .arg(failure));
    }
    if (child.pid > 0) {
        ::kill(child.pid, SIGKILL);
        if (!childrenReap(child.pid, childrenReapMs)) {
            m_unreaped.push_back(child.pid);
        }
        child.pid = -1;
    }
    if (child.out >= 0) {
        ::close(child.out);
        child.out = -1;
    }
    child.end = child.next;
}

bool PageTextChildren::owes(int page) const
{
    for (const Child& child : m_children) {
        for (int i = child.next; i < child.end; ++i) {
            if (child.pages.at(i) == page) {
                return true;
            }
        }
    }
    return false;
}

bool PageTextChildren::working(int page) const
{
    for (const Child& child : m_children) {
        if (child.next < child.end && child.pages.at(child.next) == page) {
            return true;
        }
    }
    return false;
}

int PageTextChildren::steal()
{
    Child* longest = nullptr;
    for (Child& child : m_children) {
        if (child.end - child.next > 1 && (!longest || child.end - child.next > longest->end - longest->next)) {
            longest = &child;
        }
    }
    if (!longest) {
        return -1;
    }
    --longest->end;
    return longest->pages.at(longest->end);
}

void PageTextChildren::stop()
{
    for (Child& child : m_children) {
        finish(child, {});
    }
    m_children.clear();
    m_docId = 0;
    m_readBuffer = QByteArray(); // nothing more to read until the next start
    std::erase_if(m_unreaped, [](pid_t pid) { return childrenReap(pid, 0); });
}
