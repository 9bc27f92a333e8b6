/*
 * Runs a list of child processes strictly one after the other, driven by the event loop. start
 * queues next, which launches the tool at m_index or skips it. The process's signals or the
 * m_limit timer then lead to toolEnded, which clears that process away and either calls next again
 * or ends the run through finish. At most one process is current at a time, and m_index names the
 * tool that it and the timer belong to.
 */
#include "DesktopToolRun.h"

#include "ProcessGroup.h"
#include "program/AppData.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace {

// How long a killed tool is given to be gone; the kernel takes it at once.
constexpr int toolRunKillWaitMs = 2000;

// Shared by all runs and read as each tool is launched, so a change also holds for the later tools
// of a run already under way.
int toolRunLimitMs = DesktopToolRun::defaultTimeLimitMs;

const QString toolRunLog = QStringLiteral("shell.log");

} // namespace

DesktopToolRun::DesktopToolRun(QList<Tool> tools, QString failure, QObject* parent)
    : QObject(parent)
    , m_tools(std::move(tools))
    , m_failure(std::move(failure))
    , m_limit(new QTimer(this))
{
    m_limit->setSingleShot(true);
    connect(m_limit, &QTimer::timeout, this, [this] {
        AppData::appendLog(toolRunLog, QStringLiteral("%1: no answer within %2 ms, stopped")
                                           .arg(m_tools.at(m_index).command.join(QLatin1Char(' ')))
                                           .arg(toolRunLimitMs));
        toolEnded(false);
    });
}

DesktopToolRun::~DesktopToolRun()
{
    m_limit->stop();
    if (m_process) {
        // Nothing may reach the owner while it goes.
        m_process->disconnect(this);
        // Waiting for the process can emit its finished signal, which without the disconnect above
        // would call toolEnded and launch the next tool from a destructor.
        killTool();
    }
}

void DesktopToolRun::setTimeLimit(int ms)
{
    toolRunLimitMs = ms < 0 ? defaultTimeLimitMs : ms;
}

void DesktopToolRun::start()
{
    if (m_started) {
        return;
    }
    m_started = true;
    // The zero timer puts even an immediate outcome after start has returned, and with this as its
    // context the call is dropped when the run is deleted first.
    QTimer::singleShot(0, this, [this] {
        if (m_failedAtStart) {
            finish(false);
        } else {
            next();
        }
    });
}

void DesktopToolRun::next()
{
    // m_index starts at -1, so the first pass takes tool 0; an empty list falls straight through
    // to finish(true).
    while (++m_index < m_tools.size()) {
        const Tool& tool = m_tools.at(m_index);
        const QString program = QStandardPaths::findExecutable(tool.command.first());
        if (program.isEmpty()) {
            if (tool.required) {
                AppData::appendLog(toolRunLog, QStringLiteral("%1: not installed").arg(tool.command.first()));
                finish(false);
                return;
            }
            continue;
        }
        m_process = new QProcess(this);
        m_process->setStandardInputFile(QProcess::nullDevice());
        m_process->setStandardOutputFile(QProcess::nullDevice());
        m_process->setStandardErrorFile(QProcess::nullDevice());
        connect(m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
            const bool ok = status == QProcess::NormalExit && code == 0;
            if (!ok) {
                AppData::appendLog(toolRunLog, QStringLiteral("%1: ended with %2")
                                                   .arg(m_tools.at(m_index).command.join(QLatin1Char(' ')))
                                                   .arg(status == QProcess::NormalExit
                                                            ? QStringLiteral("exit code %1").arg(code)
                                                            : QStringLiteral("a crash")));
            }
            toolEnded(ok);
        });
        connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            // Only a start that failed has no finished to follow.
            if (error == QProcess::FailedToStart) {
                AppData::appendLog(toolRunLog, QStringLiteral("%1: %2")
                                                   .arg(m_tools.at(m_index).command.first(),
                                                        m_process->errorString()));
                toolEnded(false);
            }
        });
        // The timer is started before the process: a launch that fails at once may already have
        // gone through toolEnded, which must find the timer running to stop it.
        m_limit->start(toolRunLimitMs);
        // The tools are shell scripts: a group of its own lets a kill end
        // whatever they started too.
        ProcessGroup::start(*m_process, program, tool.command.mid(1), QIODevice::ReadOnly);
        return;
    }
    finish(true);
}

void DesktopToolRun::toolEnded(bool ok)
{
    m_limit->stop();
    if (m_process) {
        // Disconnected before the kill, whose finished signal would otherwise enter toolEnded a
        // second time.
        m_process->disconnect(this);
        if (m_process->state() != QProcess::NotRunning) {
            killTool();
        }
        // This may be running inside a signal of that same process, so it can't be deleted on the
        // spot.
        m_process->deleteLater();
        m_process = nullptr;
    }
    if (ok) {
        next();
    } else {
        finish(false);
    }
}

void DesktopToolRun::killTool()
{
    // The group is killed first, while processId still names the tool; it is 0 once the process
    // has ended.
    ProcessGroup::kill(m_process->processId());
    m_process->kill();
    m_process->waitForFinished(toolRunKillWaitMs);
}

void DesktopToolRun::finish(bool ok)
{
    if (m_done) {
        return;
    }
    m_done = true;
    emit finished(ok, ok ? QString() : m_failure);
}
