// The main of every test executable. Runs with the off-screen platform, keeps
// the data folder and the settings of the tests in a temporary folder of their
// own, and runs the class named by the first argument, or all of them.

#include "TestModules.h"
#include "TestRegistry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir dataDir;
    qputenv("LOCALAPPDATA", QFile::encodeName(dataDir.path()));
    // The user's certificate database and tokens are read from HOME: the
    // tests see none but the ones they make. Caches stay where they were.
    if (qEnvironmentVariableIsEmpty("XDG_CACHE_HOME")) {
        qputenv("XDG_CACHE_HOME", QFile::encodeName(QDir::homePath() + QStringLiteral("/.cache")));
    }
    qputenv("HOME", QFile::encodeName(dataDir.filePath(QStringLiteral("home"))));
    // The program's runtime folder lies in XDG_RUNTIME_DIR: one of each
    // process's own, private as the system makes it.
    const QString runtime = dataDir.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    qunsetenv("XDG_CONFIG_HOME");
    QStandardPaths::setTestModeEnabled(true);
    // ctest runs the classes as parallel processes: each keeps its settings in
    // its own folder so that none reads what another one wrote.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dataDir.filePath("settings"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dataDir.filePath("settings"));

    TestModules::useBuildModules();
    QApplication app(argc, argv);
    // The names of a test run of the program; each process's settings folder
    // above keeps parallel classes apart.
    QCoreApplication::setOrganizationName(QStringLiteral("Tollervane-Test"));
    QCoreApplication::setApplicationName(QStringLiteral("Quorvale"));
    QStringList arguments = app.arguments();
    QString className;
    if (arguments.size() > 1 && !arguments.at(1).startsWith(QLatin1Char('-'))) {
        className = arguments.takeAt(1);
    }
    return TestRegistry::run(className, arguments) == 0 ? 0 : 1;
}
