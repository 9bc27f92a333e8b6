// BrowserPipeClient: one page printed to PDF over a headless browser's pipe.
#include "BrowserPipeClient.h"

#include "Convert.h"
#include "OfficeToPdf.h"
#include "ProcessGroup.h"
#include "program/AddressLimit.h"
#include "program/AppData.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace {

constexpr int pipeStartMs = 30000;
constexpr int pipePollMs = 200;
constexpr int pipeCloseMs = 5000;
constexpr qsizetype pipeReadBytes = 65536;
// What is kept of the browser's standard error for the log.
constexpr qsizetype pipeErrorTailBytes = 2048;
// The page time a page's scripts get after it loaded, as the browser's own
// print switch gives them with its time budget.
constexpr int pipeScriptMs = 10000;
constexpr double pipePointsPerInch = 72.0;
// Prints refused while the page navigates on its own before one is given up.
constexpr int pipePrintAttempts = 4;
// The refused requests of one run that the log names; the rest only count.
constexpr qint64 pipeRefusalsLogged = 20;

// The largest message: the largest PDF in base64, with room for the rest of
// the reply.
constexpr qsizetype pipeMaxMessageBytes = (BrowserPipeClient::maxPdfBytes + 2) / 3 * 4 + 65536;

void pipeCloseDescriptor(int* fd)
{
    if (*fd >= 0) {
        ::close(*fd);
        *fd = -1;
    }
}

QString pipeErrnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

BrowserPipeClient::BrowserPipeClient(QString name, int seconds, std::function<bool()> stopRequested)
    : m_name(std::move(name))
    , m_seconds(seconds)
    , m_stopRequested(std::move(stopRequested))
    , m_reader(pipeMaxMessageBytes)
{
}

BrowserPipeClient::~BrowserPipeClient()
{
    close();
}

bool BrowserPipeClient::print(const QString& program, const QStringList& arguments, const Page& page,
                              const QString& failedSentence, QByteArray* pdf, QString* error)
{
    m_clock.start();
    const bool printed = start(program, arguments) && run(page, pdf);
    close();
    if (printed) {
        return true;
    }
    *error = sentence(failedSentence);
    QString line = QStringLiteral("%1 printing %2: %3").arg(m_name, page.url, m_detail);
    if (m_failure == Failure::ended && !m_standardError.isEmpty()) {
        line += QStringLiteral("; its last output: ") + QString::fromUtf8(m_standardError).trimmed();
    }
    AppData::appendLog(Convert::logName, line);
    return false;
}

bool BrowserPipeClient::start(const QString& program, const QStringList& arguments)
{
    int commands[2] = {-1, -1};
    int replies[2] = {-1, -1};
    if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(replies, O_CLOEXEC) != 0) {
        fail(Failure::notStarted, pipeErrnoText());
        pipeCloseDescriptor(&commands[0]);
        pipeCloseDescriptor(&commands[1]);
        return false;
    }
    m_commands = commands[1];
    m_replies = replies[0];
    const QStringList withPipe = arguments + QStringList{QStringLiteral("--remote-debugging-pipe")};
    ProcessGroup::Confinement confinement;
    confinement.dataBytes = AddressLimit::browserDataBytes;
    const bool prepared =
        ProcessGroup::start(m_process, program, withPipe, {commands[0], replies[1]}, confinement);
    ::close(commands[0]);
    ::close(replies[1]);
    // Neither end may block this thread past the limit.
    ::fcntl(m_commands, F_SETFL, ::fcntl(m_commands, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_replies, F_SETFL, ::fcntl(m_replies, F_GETFL) | O_NONBLOCK);
    if (!prepared) {
        fail(Failure::notStarted, QStringLiteral("its pipe couldn't be passed on"));
        return false;
    }
    if (!m_process.waitForStarted(pipeStartMs)) {
        fail(Failure::notStarted, m_process.errorString());
        return false;
    }
    m_group = m_process.processId();
    return true;
}

bool BrowserPipeClient::run(const Page& page, QByteArray* pdf)
{
    QJsonObject result;
    if (!call(QStringLiteral("Target.createTarget"), {{QStringLiteral("url"), QStringLiteral("about:blank")}},
              {}, &result)) {
        return false;
    }
    const QString target = result.value(QLatin1String("targetId")).toString();
    if (!call(QStringLiteral("Target.attachToTarget"),
              {{QStringLiteral("targetId"), target}, {QStringLiteral("flatten"), true}}, {}, &result)) {
        return false;
    }
    const QString session = result.value(QLatin1String("sessionId")).toString();
    if (session.isEmpty()) {
        fail(Failure::broken, QStringLiteral("no session for the page"));
        return false;
    }
    if (!call(QStringLiteral("Page.enable"), {}, session, &result)) {
        return false;
    }
    m_allowRequest = page.allowRequest;
    if (m_allowRequest && !holdRequests(session)) {
        return false;
    }
    m_events.clear();
    if (!call(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), page.url}}, session, &result)) {
        return false;
    }
    const QString navigationError = result.value(QLatin1String("errorText")).toString();
    if (!navigationError.isEmpty() || result.value(QLatin1String("isDownload")).toBool()) {
        fail(Failure::refused, navigationError.isEmpty()
                                   ? QStringLiteral("the address is a download")
                                   : QStringLiteral("the page didn't load (%1)").arg(navigationError));
        return false;
    }
    if (!waitForEvent(QStringLiteral("Page.loadEventFired"), session)) {
        return false;
    }
    // Page time runs as fast as the page lets it, and waits for fetches the
    // scripts start.
    if (page.scripts &&
        (!call(QStringLiteral("Emulation.setVirtualTimePolicy"),
               {{QStringLiteral("policy"), QStringLiteral("pauseIfNetworkFetchesPending")},
                {QStringLiteral("budget"), pipeScriptMs}},
               session, &result) ||
         !waitForEvent(QStringLiteral("Emulation.virtualTimeBudgetExpired"), session))) {
        return false;
    }
    // The browser's default margins and no header or footer, as its print
    // switch gives them; no backgrounds, as that switch prints none.
    const QJsonObject print = {
        {QStringLiteral("paperWidth"), page.paper.width() / pipePointsPerInch},
        {QStringLiteral("paperHeight"), page.paper.height() / pipePointsPerInch},
        {QStringLiteral("landscape"), false},
        {QStringLiteral("preferCSSPageSize"), true},
        {QStringLiteral("printBackground"), false},
        {QStringLiteral("displayHeaderFooter"), false},
    };
    if (!printPage(print, session, &result)) {
        return false;
    }
    const QByteArray data = result.value(QLatin1String("data")).toString().toLatin1();
    result = QJsonObject();
    const auto decoded = QByteArray::fromBase64Encoding(data, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        fail(Failure::broken, QStringLiteral("the printed PDF isn't base64"));
        return false;
    }
    *pdf = decoded.decoded;
    return true;
}

bool BrowserPipeClient::send(const QString& method, const QJsonObject& params, const QString& session)
{
    QJsonObject command = {{QStringLiteral("id"), m_nextId++},
                           {QStringLiteral("method"), method},
                           {QStringLiteral("params"), params}};
    if (!session.isEmpty()) {
        command.insert(QStringLiteral("sessionId"), session);
    }
    return writeAll(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\0');
}

bool BrowserPipeClient::call(const QString& method, const QJsonObject& params, const QString& session,
                             QJsonObject* result)
{
    const qint64 id = m_nextId;
    if (!send(method, params, session)) {
        return false;
    }
    BrowserPipeReader::Message message;
    while (nextMessage(&message)) {
        if (message.id != id) {
            continue;
        }
        if (message.failed) {
            fail(Failure::refused, QStringLiteral("%1 was refused (%2)").arg(method, message.error));
            return false;
        }
        *result = message.result;
        return true;
    }
    return false;
}

bool BrowserPipeClient::holdRequests(const QString& session)
{
    // Every URL, at the request stage: nothing is fetched before it was
    // decided. Frames in processes of their own and workers are attached
    // as they start, and start only once theirs are held too.
    QJsonObject result;
    const QJsonArray everything = {QJsonObject{{QStringLiteral("urlPattern"), QStringLiteral("*")}}};
    return call(QStringLiteral("Fetch.enable"), {{QStringLiteral("patterns"), everything}}, session, &result) &&
           call(QStringLiteral("Target.setAutoAttach"),
                {{QStringLiteral("autoAttach"), true},
                 {QStringLiteral("waitForDebuggerOnStart"), true},
                 {QStringLiteral("flatten"), true}},
                session, &result);
}

void BrowserPipeClient::answerHeldRequest(const BrowserPipeReader::Message& message)
{
    const QString requestId = message.result.value(QLatin1String("requestId")).toString();
    const QString url =
        message.result.value(QLatin1String("request")).toObject().value(QLatin1String("url")).toString();
    if (m_allowRequest(url)) {
        send(QStringLiteral("Fetch.continueRequest"), {{QStringLiteral("requestId"), requestId}}, message.sessionId);
        return;
    }
    if (m_refused++ < pipeRefusalsLogged) {
        AppData::appendLog(Convert::logName, QStringLiteral("%1 kept the page from loading %2").arg(m_name, url));
    }
    send(QStringLiteral("Fetch.failRequest"),
         {{QStringLiteral("requestId"), requestId}, {QStringLiteral("errorReason"), QStringLiteral("BlockedByClient")}},
         message.sessionId);
}

void BrowserPipeClient::holdRequestsOfAttached(const BrowserPipeReader::Message& message)
{
    const QString session = message.result.value(QLatin1String("sessionId")).toString();
    if (session.isEmpty()) {
        return;
    }
    // In order on the new session: its requests are held before it runs.
    const QJsonArray everything = {QJsonObject{{QStringLiteral("urlPattern"), QStringLiteral("*")}}};
    send(QStringLiteral("Fetch.enable"), {{QStringLiteral("patterns"), everything}}, session);
    send(QStringLiteral("Target.setAutoAttach"),
         {{QStringLiteral("autoAttach"), true},
          {QStringLiteral("waitForDebuggerOnStart"), true},
          {QStringLiteral("flatten"), true}},
         session);
    send(QStringLiteral("Runtime.runIfWaitingForDebugger"), {}, session);
}

bool BrowserPipeClient::printPage(const QJsonObject& print, const QString& session, QJsonObject* result)
{
    const QString prefix = session + QLatin1Char('/');
    for (int attempt = 1;; ++attempt) {
        m_events.remove(prefix + QLatin1String("Page.frameRequestedNavigation"));
        m_events.remove(prefix + QLatin1String("Page.frameStartedLoading"));
        m_events.remove(prefix + QLatin1String("Page.frameStoppedLoading"));
        if (call(QStringLiteral("Page.printToPDF"), print, session, result)) {
            return true;
        }
        // The browser refuses to print a page that is navigating; the
        // navigation is decided (one outside the page's folder refused) as
        // the messages come, so once the frame stops loading the page can
        // be printed as it then stands.
        const bool navigated = m_events.contains(prefix + QLatin1String("Page.frameRequestedNavigation")) ||
                               m_events.contains(prefix + QLatin1String("Page.frameStartedLoading"));
        if (m_failure != Failure::refused || !navigated || attempt >= pipePrintAttempts) {
            return false;
        }
        m_failure = Failure::none;
        m_detail.clear();
        if (m_events.contains(prefix + QLatin1String("Page.frameStartedLoading")) &&
            !waitForEvent(QStringLiteral("Page.frameStoppedLoading"), session)) {
            return false;
        }
    }
}

bool BrowserPipeClient::waitForEvent(const QString& method, const QString& session)
{
    if (m_events.contains(session + QLatin1Char('/') + method)) {
        return true;
    }
    BrowserPipeReader::Message message;
    while (nextMessage(&message)) {
        if (message.method == method && message.sessionId == session) {
            return true;
        }
    }
    return false;
}

bool BrowserPipeClient::nextMessage(BrowserPipeReader::Message* message)
{
    for (;;) {
        if (m_reader.next(message)) {
            // Events that come while a reply is awaited are kept: the page
            // may load before the browser answers the navigation.
            if (!message->method.isEmpty()) {
                m_events.insert(message->sessionId + QLatin1Char('/') + message->method);
            }
            if (message->method == QLatin1String("Inspector.targetCrashed")) {
                fail(Failure::ended, QStringLiteral("the page's process crashed"));
                return false;
            }
            if (m_allowRequest && message->method == QLatin1String("Fetch.requestPaused")) {
                answerHeldRequest(*message);
            } else if (m_allowRequest && message->method == QLatin1String("Target.attachedToTarget")) {
                holdRequestsOfAttached(*message);
            }
            return true;
        }
        if (m_reader.isBroken()) {
            fail(Failure::broken, m_reader.brokenReason());
            return false;
        }
        if (!readSome()) {
            return false;
        }
    }
}

bool BrowserPipeClient::readSome()
{
    if (!checkLimits()) {
        return false;
    }
    pollfd ready = {m_replies, POLLIN, 0};
    const int polled = ::poll(&ready, 1, pipePollMs);
    drainStandardError();
    if (polled == 0 || (polled < 0 && errno == EINTR)) {
        return true;
    }
    if (polled < 0) {
        fail(Failure::ended, QStringLiteral("its pipe couldn't be watched (%1)").arg(pipeErrnoText()));
        return false;
    }
    char buffer[pipeReadBytes];
    const ssize_t got = ::read(m_replies, buffer, sizeof buffer);
    if (got > 0) {
        m_reader.append(buffer, got);
        return true;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    fail(Failure::ended, got == 0 ? QStringLiteral("it ended before it printed the page")
                                  : QStringLiteral("its pipe failed (%1)").arg(pipeErrnoText()));
    return false;
}

bool BrowserPipeClient::writeAll(const QByteArray& bytes)
{
    // A browser that went away turns a write into SIGPIPE, which would end
    // this whole program: the signal is held back on this thread and any
    // that came is taken before it is let through again.
    sigset_t pipeSignal;
    sigset_t previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    qsizetype done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t wrote = ::write(m_commands, bytes.constData() + done, size_t(bytes.size() - done));
        if (wrote > 0) {
            done += wrote;
        } else if (wrote < 0 && errno == EAGAIN) {
            pollfd ready = {m_commands, POLLOUT, 0};
            ::poll(&ready, 1, pipePollMs);
            ok = checkLimits();
        } else if (wrote < 0 && errno != EINTR) {
            fail(Failure::ended, QStringLiteral("it ended before it printed the page (its commands: %1)")
                                     .arg(pipeErrnoText()));
            ok = false;
        }
    }
    const timespec none = {0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ok;
}

bool BrowserPipeClient::checkLimits()
{
    if (m_stopRequested && m_stopRequested()) {
        fail(Failure::stopped, QStringLiteral("stopped"));
        return false;
    }
    if (m_clock.elapsed() > qint64(m_seconds) * 1000) {
        fail(Failure::timeLimit, QStringLiteral("time limit of %1 s passed").arg(m_seconds));
        return false;
    }
    return true;
}

void BrowserPipeClient::drainStandardError()
{
    // Read off the process's channel so that the browser never blocks on a
    // full one; only the last bytes are kept.
    m_process.waitForFinished(0);
    m_standardError += m_process.readAllStandardError();
    if (m_standardError.size() > pipeErrorTailBytes) {
        m_standardError = m_standardError.right(pipeErrorTailBytes);
    }
}

void BrowserPipeClient::fail(Failure failure, const QString& detail)
{
    if (m_failure == Failure::none) {
        m_failure = failure;
        m_detail = detail;
    }
}

QString BrowserPipeClient::sentence(const QString& failedSentence)
{
    switch (m_failure) {
    case Failure::notStarted:
        return OfficeToPdf::notStartedSentence.arg(m_name, m_detail);
    case Failure::stopped:
        return Convert::stoppedSentence;
    case Failure::timeLimit:
        return Convert::timeLimitSentence(m_name, m_seconds);
    case Failure::ended:
        return m_process.exitStatus() == QProcess::CrashExit ? Convert::crashedSentence.arg(m_name)
                                                             : failedSentence;
    default:
        return failedSentence;
    }
}

void BrowserPipeClient::close()
{
    if (m_process.state() != QProcess::NotRunning) {
        // A browser that is still answering is asked to close, so that it
        // leaves its profile whole; one that is past its limit is not waited for.
        if (m_failure != Failure::stopped && m_failure != Failure::timeLimit && m_commands >= 0) {
            writeAll(QJsonDocument(QJsonObject{{QStringLiteral("id"), m_nextId++},
                                               {QStringLiteral("method"), QStringLiteral("Browser.close")}})
                         .toJson(QJsonDocument::Compact) +
                     '\0');
            pipeCloseDescriptor(&m_commands);
            m_process.waitForFinished(pipeCloseMs);
        }
        ProcessGroup::kill(m_group);
        m_process.waitForFinished(pipeCloseMs);
    }
    if (m_group > 0) {
        ProcessGroup::kill(m_group);
        m_group = 0;
    }
    pipeCloseDescriptor(&m_commands);
    pipeCloseDescriptor(&m_replies);
}
