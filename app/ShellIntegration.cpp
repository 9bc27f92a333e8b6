#include "ShellIntegration.h"

#include "DesktopHandlers.h"
#include "DesktopToolRun.h"
#include "program/App.h"
#include "program/AppData.h"
#include "save/SafeWrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <sys/xattr.h>

namespace {

// The longest download mark read in full; a longer one counts as a mark
// without being looked at.
constexpr int shellOriginMaxBytes = 4096;

const QString shellFailure = QStringLiteral("Your desktop did not accept the registration.");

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

DesktopToolRun* Shell::registerPdfHandler(QObject* parent)
{
    if (App::testMode()) {
        return new DesktopToolRun({}, shellFailure, parent);
    }
    QList<DesktopToolRun::Tool> tools;
    const QString folder = applicationsFolder();
    for (const QStringList& command : registrationCommands(folder)) {
        tools.append({command, false});
    }
    auto* run = new DesktopToolRun(tools, shellFailure, parent);
    // The checked writer: a desktop that reads the folder meanwhile sees the
    // old entry or the new one, never half of it, and an entry that is a link
    // keeps leading to its file.
    if (!QDir().mkpath(folder) ||
        !SafeWrite::writeWhole(folder + QLatin1Char('/') + QLatin1String(desktopFileName),
                               desktopEntryText().toUtf8())
             .ok()) {
        run->failAtStart();
    }
    return run;
}

DesktopToolRun* Shell::setDefaultPdfApp(QObject* parent)
{
    if (App::testMode()) {
        return new DesktopToolRun({}, shellFailure, parent);
    }
    // Without xdg-mime nothing was changed, and saying otherwise would be wrong.
    return new DesktopToolRun({{setDefaultCommand(), true}}, shellFailure, parent);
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
