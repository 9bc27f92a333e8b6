// The window module's entry: picks the one mode this process runs, for every
// mode but those the program entry runs itself (the render test, the
// page-text child).
#include "WindowProgram.h"

#include "CertificateEnvelopes.h"
#include "CommandLine.h"
#include "CrashHandler.h"
#include "DesktopServiceProbe.h"
#include "DocumentTab.h"
#include "MainWindow.h"
#include "OfficeToPdf.h"
#include "PdfEngine.h"
#include "PdfPrinter.h"
#include "Prefs.h"
#include "ProgramStart.h"
#include "RenderTest.h"
#include "ServiceThread.h"
#include "Theme.h"
#include "TokenPinPrompt.h"
#include "WindowPlacement.h"
#include "WinCrypto.h"
#include "content/FontLookup.h"
#include "program/AppData.h"
#include "text/PageTextChildren.h"

#include <QApplication>
#include <QSettings>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

// The process's result. When an engine thread was left running (a job stuck
// inside the library) or an outside service's thread is still on a question,
// the process ends here and now: the destructors of statics could take away
// what that thread still uses, or wait for it. Settings, logs and the user's
// files are all written and closed by then.
int leaveProcess(int code)
{
    if (PdfEngine::threadsLeftRunning() > 0 || ServiceThread::anyOnAQuestion()) {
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
    WindowPlacement::fitToScreen(window);
    window.show();
    // Once a run, before anything the user answers would be lost.
    if (const QString unkept = Prefs::unkeptSentence(); !unkept.isEmpty()) {
        std::fprintf(stderr, "%s\n", unkept.toLocal8Bit().constData());
        window.showNote(unkept, 10000);
    }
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
    window.removeAbandonedSaves();
    return app.exec();
}

// Whether a window can be shown: a platform chosen for the toolkit (the
// off-screen one of tests and scripts) needs no display, the desktop ones need
// an X or Wayland display. Without one the toolkit would abort the process
// with advice to reinstall it.
bool hasDisplay(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
            return true;
        }
    }
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland")) {
        return true;
    }
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

extern "C" Q_DECL_EXPORT int quorvale_window_main(int argc, char** argv)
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
    if (argc > 1 && std::strncmp(argv[1], "--printer-", 10) == 0) {
        int exitCode = 0;
        if (PdfPrinter::run(argc, argv, &exitCode)) {
            return exitCode;
        }
    }

    if (!hasDisplay(argc, argv)) {
        std::fputs("Quorvale needs a graphical display (DISPLAY is not set).\n", stderr);
        return 1;
    }
    // Before the toolkit, which connects to these services without a limit.
    const QStringList setAside = DesktopServiceProbe::setAsideSilentServices();
    QApplication app(argc, argv);
    if (!anyFontInstalled()) {
        // Every label would be boxes: said where it can still be read.
        std::fputs("Quorvale found no installed fonts, so text can't be shown or written "
                   "(install fonts-dejavu-core).\n",
                   stderr);
    }
    ProgramStart::nameApplication();
    PageTextChildren::setProgram(QCoreApplication::applicationFilePath());

    const QStringList arguments = QCoreApplication::arguments();
    const bool testMode = CommandLine::isTestMode(arguments);
    if (testMode && !ProgramStart::enterTestMode()) {
        return 1;
    }
    for (const QString& sentence : setAside) {
        AppData::appendLog(QStringLiteral("desktop.log"), sentence);
    }
    // Folders and files of earlier versions were open to every user.
    AppData::tightenFolders(QSettings().fileName());
    CrashHandler::install();
    CertificateEnvelopes::install();
    TokenPinPrompt::install();

    // A render test whose raw command line began with the toolkit's own
    // options: those are taken out by now.
    if (testMode && arguments.at(1) == QLatin1String("--render-test")) {
        ProgramStart::endRenderTest(RenderTest::renderTest(arguments.at(2), arguments.at(3)));
    }
    if (arguments.size() >= 3 && arguments.at(1) == QLatin1String("--export-icon")) {
        return Theme::exportIcon(arguments.at(2)) ? 0 : 1;
    }
    if (arguments.size() >= 4 && arguments.at(1) == QLatin1String("--export-png")) {
        return Theme::exportIconPng(arguments.at(3), arguments.at(2).toInt()) ? 0 : 1;
    }

    // Destroyed before the application object and before the process ends.
    int code = 0;
    {
        MainWindow window;
        code = testMode ? runScreenshot(app, window, arguments) : runNormal(app, window, arguments);
    }
    return leaveProcess(code);
}

// The program entry calls this through WindowProgram::Entry.
static_assert(std::is_same_v<decltype(&quorvale_window_main), WindowProgram::Entry>);
