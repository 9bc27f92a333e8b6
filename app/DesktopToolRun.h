#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;
class QTimer;

// Desktop tools (update-desktop-database, xdg-mime) run one after the other
// as child processes beside the window, so that a tool that hangs never
// freezes it. Each is started as a program with separate arguments, never
// through a shell, with its input closed, and is killed when it has not ended
// within the time limit.
//
// The outcome always comes through finished, from the event loop, never from
// within start. Deleting the run (the window closing meanwhile) kills a tool
// still running and emits nothing. GUI thread only.
class DesktopToolRun : public QObject
{
    Q_OBJECT

public:
    struct Tool
    {
        QStringList command; // the program's name on PATH, then its arguments
        // A tool that is not installed fails the run when required, and is
        // skipped otherwise.
        bool required = false;
    };

    // How long one tool may take. Desktop tools answer in well under a
    // second.
    static constexpr int defaultTimeLimitMs = 15000;

    // failure: the sentence finished carries when the run fails.
    DesktopToolRun(QList<Tool> tools, QString failure, QObject* parent = nullptr);
    ~DesktopToolRun() override;

    // The run fails as soon as it starts, running nothing: what had to come
    // before the tools failed.
    void failAtStart() { m_failedAtStart = true; }
    // Starts the first tool; once.
    void start();
    bool isRunning() const { return m_started && !m_done; }

    // Tests only: the limit of each tool from now on (a negative value puts
    // defaultTimeLimitMs back).
    static void setTimeLimit(int ms);

signals:
    // Exactly once after start: ok when every tool ran to its end with exit
    // code 0 (or was skipped); else error is the failure sentence.
    void finished(bool ok, const QString& error);

private:
    void next();
    void toolEnded(bool ok);
    // Kills the running tool and all it started, and reaps it.
    void killTool();
    void finish(bool ok);

    const QList<Tool> m_tools;
    const QString m_failure;
    int m_index = -1;
    bool m_failedAtStart = false;
    bool m_started = false;
    bool m_done = false;
    QProcess* m_process = nullptr;
    QTimer* m_limit = nullptr;
};
