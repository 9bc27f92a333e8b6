#include "ShellIntegration.h"

#include "DesktopHandlers.h"
#include "program/App.h"
#include "program/AppData.h"
#include "save/SafeWrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <sys/xattr.h>

namespace {

// Desktop tools answer in well under a second; one that hangs must not
// freeze the window for long.
constexpr int shellToolTimeoutMs = 15000;

// The longest download mark read in full; a longer one counts as a mark
// without being looked at.
constexpr int shellOriginMaxBytes = 4096;

enum class ShellToolMissing { Skip, Fail };

// Runs command (program and arguments, no shell) and waits for it. A program
// that is not installed counts as success with Skip. True when the program
// ran to its end with exit code 0; its standard output in *output.
bool shellRunTool(const QStringList& command, ShellToolMissing missing, QByteArray* output = nullptr)
{
    const QString program = QStandardPaths::findExecutable(command.first());
    if (program.isEmpty()) {
        return missing == ShellToolMissing::Skip;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(command.mid(1));
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForFinished(shellToolTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output) {
        *output = process.readAllStandardOutput();
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool shellFail(QString* error)
{
    if (error) {
        *error = QStringLiteral("Your desktop did not accept the registration.");
    }
    return false;
}

} // namespace

QString Shell::applicationsFolder()
{
    return AppData::dataHome() + QStringLiteral("/applications");
}

QString Shell::desktopEntryText()
{
    const QString program = execProgram(QCoreApplication::applicationFilePath(),
                                        QStandardPaths::findExecutable(QStringLiteral("quorvale")));
    return desktopEntryText(program.isEmpty() ? QStringLiteral("quorvale") : program);
}

QList<QStringList> Shell::registrationCommands(const QString& folder)
{
    return {{QStringLiteral("update-desktop-database"), folder}};
}

QStringList Shell::setDefaultCommand()
{
    return {QStringLiteral("xdg-mime"), QStringLiteral("default"), QLatin1String(desktopFileName),
            QStringLiteral("application/pdf")};
}

bool Shell::registerPdfHandler(QString* error)
{
    if (App::testMode()) {
        return true;
    }
    const QString folder = applicationsFolder();
    if (!QDir().mkpath(folder)) {
        return shellFail(error);
    }
    // The checked writer: a desktop that reads the folder meanwhile sees the
    // old entry or the new one, never half of it, and an entry that is a link
    // keeps leading to its file.
    if (!SafeWrite::writeWhole(folder + QLatin1Char('/') + QLatin1String(desktopFileName),
                               desktopEntryText().toUtf8())
             .ok()) {
        return shellFail(error);
    }
    for (const QStringList& command : registrationCommands(folder)) {
        if (!shellRunTool(command, ShellToolMissing::Skip)) {
            return shellFail(error);
        }
    }
    return true;
}

bool Shell::setDefaultPdfApp(QString* error)
{
    if (App::testMode()) {
        return true;
    }
    // Without xdg-mime nothing was changed, and saying otherwise would be wrong.
    if (!shellRunTool(setDefaultCommand(), ShellToolMissing::Fail)) {
        return shellFail(error);
    }
    return true;
}

bool Shell::isDefaultPdfApp()
{
    if (App::testMode()) {
        return false;
    }
    // Read from the desktop's lists, not asked of a program, so that the
    // window never waits on one.
    return DesktopHandlers::defaultProgramFor(QStringLiteral("application/pdf")) == QLatin1String(desktopFileName);
}

bool Shell::isFromInternet(const QString& path)
{
    QByteArray value(shellOriginMaxBytes, Qt::Uninitialized);
    const ssize_t size = ::getxattr(QFile::encodeName(path).constData(), "user.xdg.origin.url", value.data(),
                                    size_t(value.size()));
    if (size < 0) {
        // Present but longer than read: still a mark, and no short local one.
        return errno == ERANGE;
    }
    if (size == 0) {
        return false;
    }
    value.truncate(qsizetype(size));
    const QUrl origin = QUrl::fromEncoded(value.trimmed());
    return !origin.isEmpty() && !origin.isLocalFile();
}
