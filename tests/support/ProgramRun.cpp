// ProgramRun: runs of the program from a test, and the account of a run that
// did not end by itself.
#include "ProgramRun.h"

#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QtDebug>

#include <unistd.h>

#include <cstring>
#include <csignal>

namespace {

// How much of each log, report or debugger output the account keeps.
constexpr qint64 runTextTail = 6000;
// How long the debugger may take to list the stuck program's threads.
constexpr int runDebuggerMs = 30000;

// The folders a run writes its logs and crash reports into: the data folder
// of a test run (in whichever of its temporary folders the program took) and
// that of a normal run.
QStringList runDataFolders(const QProcessEnvironment& env)
{
    QStringList folders;
    const QString uid = QString::number(::getuid());
    for (const QString& temp : {env.value(QStringLiteral("XDG_RUNTIME_DIR")) + QStringLiteral("/quorvale"),
                                env.value(QStringLiteral("XDG_CACHE_HOME")) + QStringLiteral("/quorvale"),
                                env.value(QStringLiteral("TMPDIR")) + QStringLiteral("/quorvale-") + uid}) {
        folders << temp + QStringLiteral("/quorvale-test-logs");
    }
    if (env.contains(QStringLiteral("LOCALAPPDATA"))) {
        folders << env.value(QStringLiteral("LOCALAPPDATA")) + QStringLiteral("/Quorvale");
    }
    return folders;
}

// The sizes of the logs and crash reports there are now, by path.
QHash<QString, qint64> runWrittenSizes(const QStringList& folders)
{
    QHash<QString, qint64> sizes;
    for (const QString& folder : folders) {
        for (const QString& sub : {QStringLiteral("/logs"), QStringLiteral("/crashes")}) {
            QDirIterator files(folder + sub, {QStringLiteral("*.log"), QStringLiteral("*.txt")}, QDir::Files);
            while (files.hasNext()) {
                const QString path = files.next();
                sizes.insert(path, QFileInfo(path).size());
            }
        }
    }
    return sizes;
}

QByteArray runTail(const QByteArray& bytes)
{
    return bytes.size() > runTextTail ? "..." + bytes.right(runTextTail) : bytes;
}

// What each log and crash report gained since before was taken.
QString runWrittenSince(const QHash<QString, qint64>& before, const QStringList& folders)
{
    QString text;
    const QHash<QString, qint64> after = runWrittenSizes(folders);
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const qint64 from = before.value(it.key(), 0);
        if (it.value() <= from) {
            continue;
        }
        QFile file(it.key());
        if (file.open(QIODevice::ReadOnly) && file.seek(from)) {
            text += QStringLiteral("\n--- %1 gained:\n%2").arg(it.key(), QString::fromUtf8(runTail(file.readAll())));
        }
    }
    return text;
}

QByteArray runProcFile(qint64 pid, const QString& name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// Each thread of the process: its name, its state and where in the kernel
// it waits; then its children's command lines.
QString runThreadList(qint64 pid)
{
    QString text;
    QDirIterator tasks(QStringLiteral("/proc/%1/task").arg(pid), QDir::Dirs | QDir::NoDotAndDotDot);
    QStringList children;
    while (tasks.hasNext()) {
        const QString tid = QFileInfo(tasks.next()).fileName();
        const QString task = QStringLiteral("task/") + tid;
        const QByteArray stat = runProcFile(pid, task + QStringLiteral("/stat"));
        // The state follows the name in parentheses, which may hold spaces.
        const qsizetype close = stat.lastIndexOf(')');
        const QByteArray state = close > 0 ? stat.mid(close + 2, 1) : QByteArray("?");
        text += QStringLiteral("\n  thread %1 %2 %3 waiting in %4")
                    .arg(tid, QString::fromUtf8(runProcFile(pid, task + QStringLiteral("/comm"))),
                         QString::fromLatin1(state),
                         QString::fromUtf8(runProcFile(pid, task + QStringLiteral("/wchan"))));
        children += QString::fromLatin1(runProcFile(pid, task + QStringLiteral("/children")))
                        .split(u' ', Qt::SkipEmptyParts);
    }
    for (const QString& child : std::as_const(children)) {
        QByteArray command = runProcFile(child.toLongLong(), QStringLiteral("cmdline"));
        command.replace('\0', ' ');
        text += QStringLiteral("\n  child %1: %2").arg(child, QString::fromLocal8Bit(command));
    }
    return text;
}

// The call stack of every thread of the process, from the debugger when it
// is installed; empty otherwise.
QString runStacks(qint64 pid)
{
    const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
    if (gdb.isEmpty()) {
        return {};
    }
    QProcess debugger;
    debugger.setProcessChannelMode(QProcess::MergedChannels);
    debugger.start(gdb, {QStringLiteral("--batch"), QStringLiteral("-nx"), QStringLiteral("-p"), QString::number(pid),
                         QStringLiteral("-ex"), QStringLiteral("thread apply all bt 30")});
    if (!debugger.waitForFinished(runDebuggerMs)) {
        debugger.kill();
        debugger.waitForFinished();
    }
    // Only the stacks: the debugger's chatter about symbols is left out.
    QStringList kept;
    for (const QString& line : QString::fromLocal8Bit(debugger.readAll()).split(u'\n')) {
        if (line.startsWith(QLatin1String("Thread ")) || line.startsWith(u'#')) {
            kept << line;
        }
    }
    return QStringLiteral("\n--- stacks:\n") + QString::fromUtf8(runTail(kept.join(u'\n').toUtf8()));
}

} // namespace

ProgramRun::Result ProgramRun::run(const QString& program, const QStringList& arguments,
                                   const QProcessEnvironment& env, const std::function<void()>& childSetup,
                                   int limitMs)
{
    const QStringList folders = runDataFolders(env);
    const QHash<QString, qint64> before = runWrittenSizes(folders);
    QProcess process;
    process.setProcessEnvironment(env);
    if (childSetup) {
        process.setChildProcessModifier(childSetup);
    }
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    Result result;
    if (!process.waitForStarted(limitMs)) {
        result.why = QStringLiteral("%1 did not start: %2").arg(program, process.errorString());
        qWarning().noquote() << result.why;
        return result;
    }
    const qint64 pid = process.processId();
    if (process.waitForFinished(limitMs) && process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }
    if (process.state() != QProcess::NotRunning) {
        result.why = QStringLiteral("the run did not end within %1 ms; its threads:%2%3")
                         .arg(clock.elapsed())
                         .arg(runThreadList(pid), runStacks(pid));
        process.kill();
        process.waitForFinished();
    } else {
        // A run that ends by a signal has the signal as its code.
        const int signal = process.exitCode();
        result.why = QStringLiteral("the run ended by signal %1 (%2) after %3 ms")
                         .arg(signal)
                         .arg(QString::fromLocal8Bit(::strsignal(signal)))
                         .arg(clock.elapsed());
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    result.why += runWrittenSince(before, folders);
    result.why += QStringLiteral("\n--- its output:\n%1\n--- its errors:\n%2")
                      .arg(QString::fromUtf8(runTail(result.out)), QString::fromUtf8(runTail(result.err)));
    qWarning().noquote() << program << arguments.join(u' ') << ":" << result.why;
    return result;
}
