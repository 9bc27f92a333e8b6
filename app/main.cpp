// The program entry: picks the one mode this process runs.

#include "CommandLine.h"
#include "CrashHandler.h"
#include "DocumentTab.h"
#include "MainWindow.h"
#include "OfficeToPdf.h"
#include "PdfEngine.h"
#include "PdfPrinter.h"
#include "Prefs.h"
#include "RenderTest.h"
#include "Theme.h"
#include "TokenPinPrompt.h"
#include "Update.h"
#include "WinCrypto.h"
#include "program/App.h"
#include "program/AppData.h"
#include "text/PageTextChild.h"
#include "text/PageTextChildren.h"

#include <QApplication>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Test runs keep their settings apart and start each time from the defaults,
// print machine-readable lines and never reach the network. Must run before
// anything reads a setting. False when the private temp folder was refused
// (the reason is on standard error): the settings folder could not be trusted.
bool enterTestMode()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tollervane-Test"));
    QString error;
    const QString temp = AppData::tempFolder(&error);
    if (temp.isEmpty()) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return false;
    }
    Prefs::useTestSettings(Prefs::testSettingsFolder());
    App::setTestMode(true);
    Update::setFeedOverride(QUrl(qEnvironmentVariable("QUORVALE_TEST_UPDATE_FEED"), QUrl::TolerantMode),
                            qEnvironmentVariable("QUORVALE_TEST_UPDATE_KEY").toLatin1());
    if (!qEnvironmentVariableIsSet("QUORVALE_TEST_UPDATE_FEED")) {
        // A folder that does not exist: an update check fails locally.
        Update::setFeedOverride(QUrl::fromLocalFile(temp + QStringLiteral("/no-update-feed/")), {});
    }
    return true;
}

// The process's result. When an engine thread was left running (a job stuck
// inside the library), the process ends here and now: the destructors of
// statics could take away what that thread still uses. Settings, logs and the
// user's files are all written and closed by then.
int leaveProcess(int code)
{
    if (PdfEngine::threadsLeftRunning() > 0) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(code);
    }
    return code;
}

// Drives the hidden window through the steps and saves a picture of it.
int runScreenshot(QApplication& app, MainWindow& window, const QStringList& arguments)
{
    // Laid out and painted, never shown on a screen.
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(1600, 1000);
    window.show();
    if (qEnvironmentVariableIsSet("QUORVALE_TEST_HANDOFF")) {
        window.startHandoffServer();
    }
    if (!window.openFile(arguments.at(2))) {
        return 2;
    }
    // Test runs can hold the engine in a job that never returns, as a
    // document that hangs the library would.
    if (qEnvironmentVariableIsSet("QUORVALE_TEST_STUCK_JOB") && window.currentTab()) {
        if (auto* engine = window.findChild<PdfEngine*>()) {
            engine->queueStuckJob(window.currentTab()->doc.docId);
        }
    }
    for (qsizetype i = 4; i < arguments.size(); ++i) {
        QCoreApplication::processEvents();
        const MainWindow::StepResult result = window.runStep(arguments.at(i));
        if (result.outcome != MainWindow::StepResult::done) {
            std::fprintf(stderr, "%s\n", MainWindow::stepErrorLine(arguments.at(i), result).constData());
            return 4;
        }
    }
    const QString picture = arguments.at(3);
    QTimer::singleShot(2500, &app,
                       [&app, &window, picture] { app.exit(window.grab().save(picture) ? 0 : 3); });
    return app.exec();
}

int runNormal(QApplication& app, MainWindow& window, const QStringList& arguments)
{
    window.show();
    window.startHandoffServer();
    window.checkTermsAccepted();
    if (arguments.size() >= 3 && arguments.at(1) == QLatin1String("--printed")) {
        // A document of the printer agent, handed over as the program starts.
        window.openPrinted(arguments.at(2), arguments.value(3));
    } else {
        for (const QString& path : CommandLine::documentPaths(arguments)) {
            window.openFile(path);
        }
    }
    window.startUpdateChecks();
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    // The crash handler's symbol child, started by a crashing run of this
    // program: it needs nothing of what follows.
    int symbolsExit = 0;
    if (CrashHandler::runSymbolsMode(argc, argv, &symbolsExit)) {
        return symbolsExit;
    }
    if (argc > 1 && std::strcmp(argv[1], "--office-to-pdf") == 0) {
        return OfficeToPdf::run(argc, argv);
    }
    // The engine's page-text child: its job comes on standard input.
    if (argc == 2 && std::strcmp(argv[1], "--page-text") == 0) {
        return PageTextChild::run();
    }
    if (argc > 1 && std::strncmp(argv[1], "--printer-", 10) == 0) {
        int exitCode = 0;
        if (PdfPrinter::run(argc, argv, &exitCode)) {
            return exitCode;
        }
    }

    // The render test draws no window and uses nothing of the window system:
    // its application object is the core one, which spares it the platform's
    // start. Every other mode has the widget application.
    const bool renderMode = argc >= 4 && std::strcmp(argv[1], "--render-test") == 0;
    std::unique_ptr<QCoreApplication> application;
    if (renderMode) {
        application = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        application = std::make_unique<QApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("Quorvale"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tollervane"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.9.10"));
    PageTextChildren::setProgram(QCoreApplication::applicationFilePath());

    const QStringList arguments = QCoreApplication::arguments();
    const bool testMode = CommandLine::isTestMode(arguments);
    if (testMode && !enterTestMode()) {
        return 1;
    }
    CrashHandler::install();
    Security::installWindowsEnvelopes();
    TokenPinPrompt::install();

    if (testMode && arguments.at(1) == QLatin1String("--render-test")) {
        // The picture is written (or the failure said) and no window was
        // made: the process ends here. Taking the toolkit down would load the
        // font configuration, which nothing here used, only to free it again;
        // the logs are written through and the test settings start empty.
        const int code = renderTest(arguments.at(2), arguments.at(3));
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(code);
    }
    if (arguments.size() >= 3 && arguments.at(1) == QLatin1String("--export-icon")) {
        return Theme::exportIcon(arguments.at(2)) ? 0 : 1;
    }
    if (arguments.size() >= 4 && arguments.at(1) == QLatin1String("--export-png")) {
        return Theme::exportIconPng(arguments.at(3), arguments.at(2).toInt()) ? 0 : 1;
    }

    // Only the render test makes a core application. Its arguments can still
    // fall short of a render test once the toolkit has taken its own options
    // out of them: there is then no window to run.
    auto* app = qobject_cast<QApplication*>(application.get());
    if (!app) {
        std::fprintf(stderr, "usage: --render-test DOCUMENT PICTURE\n");
        return 1;
    }
    // Destroyed before the application object and before the process ends.
    int code = 0;
    {
        MainWindow window;
        code = testMode ? runScreenshot(*app, window, arguments) : runNormal(*app, window, arguments);
    }
    return leaveProcess(code);
}
