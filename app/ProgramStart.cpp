#include "ProgramStart.h"

#include "CommandLine.h"
#include "CrashHandler.h"
#include "Prefs.h"
#include "RenderTest.h"
#include "Update.h"
#include "program/App.h"
#include "program/AppData.h"
#include "text/PageTextChildren.h"

#include <QCoreApplication>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <malloc.h>
#include <sys/resource.h>

bool ProgramStart::isRenderTest(int argc, char** argv)
{
    return argc >= 4 && std::strcmp(argv[1], "--render-test") == 0;
}

int ProgramStart::refuseIncompleteTestRun(int argc, char** argv)
{
    if (argc < 2 || argc >= 4) {
        return -1;
    }
    if (std::strcmp(argv[1], "--render-test") == 0) {
        std::fprintf(stderr, "usage: --render-test DOCUMENT PICTURE\n");
        return 2;
    }
    if (std::strcmp(argv[1], "--screenshot") == 0) {
        std::fprintf(stderr, "usage: --screenshot DOCUMENT PICTURE [STEP...]\n");
        return 2;
    }
    return -1;
}

namespace {

// Below this the window and its threads can't start: said at once.
constexpr rlim_t startAddressSpaceMb = 256;
// Arenas of the memory allocator under a limit: the window thread's and one
// that every other thread shares.
constexpr int limitedArenas = 2;

// The address-space limit in MB, or 0 when there is none.
rlim_t addressSpaceLimitMb()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 0;
    }
    return limit.rlim_cur >> 20;
}

} // namespace

int ProgramStart::fitAddressSpace()
{
    const rlim_t limitMb = addressSpaceLimitMb();
    if (limitMb == 0) {
        return -1;
    }
    if (limitMb < startAddressSpaceMb) {
        std::fprintf(stderr,
                     "Quorvale needs at least %llu MB of address space to start; this session allows %llu MB "
                     "(ulimit -v).\n",
                     static_cast<unsigned long long>(startAddressSpaceMb), static_cast<unsigned long long>(limitMb));
        return 1;
    }
    ::mallopt(M_ARENA_MAX, limitedArenas);
    return -1;
}

int ProgramStart::refuseOutOfMemory()
{
    const rlim_t limitMb = addressSpaceLimitMb();
    if (limitMb > 0) {
        std::fprintf(stderr, "Quorvale ran out of memory while starting; this session allows it %llu MB of address "
                             "space (ulimit -v).\n",
                     static_cast<unsigned long long>(limitMb));
    } else {
        std::fputs("Quorvale ran out of memory while starting.\n", stderr);
    }
    return 1;
}

void ProgramStart::nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Quorvale"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tollervane"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.9.10"));
}

namespace {

// What every test mode does besides its settings; returns the private temp
// folder, or empty (the reason on standard error) when it was refused.
QString startTestMode()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tollervane-Test"));
    QString error;
    const QString temp = AppData::tempFolder(&error);
    if (temp.isEmpty()) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return {};
    }
    App::setTestMode(true);
    Update::setFeedOverride(QUrl(qEnvironmentVariable("QUORVALE_TEST_UPDATE_FEED"), QUrl::TolerantMode),
                            qEnvironmentVariable("QUORVALE_TEST_UPDATE_KEY").toLatin1());
    if (!qEnvironmentVariableIsSet("QUORVALE_TEST_UPDATE_FEED")) {
        // A folder that does not exist: an update check fails locally.
        Update::setFeedOverride(QUrl::fromLocalFile(temp + QStringLiteral("/no-update-feed/")), {});
    }
    return temp;
}

} // namespace

bool ProgramStart::enterTestMode()
{
    if (startTestMode().isEmpty()) {
        return false;
    }
    Prefs::useTestSettings(Prefs::testSettingsFolder());
    return true;
}

bool ProgramStart::enterTestModeWithoutSettings()
{
    if (startTestMode().isEmpty()) {
        return false;
    }
    Prefs::emptyTestSettings(Prefs::testSettingsFolder());
    return true;
}

int ProgramStart::runRenderTest(int argc, char** argv)
{
    // The core application object: the render test draws no window and uses
    // nothing of the window system, which spares it the platform's start.
    QCoreApplication application(argc, argv);
    nameApplication();
    PageTextChildren::setProgram(QCoreApplication::applicationFilePath());
    // Its arguments can fall short of a render test once the toolkit has
    // taken its own options out of them: there is then no window to run.
    const QStringList arguments = QCoreApplication::arguments();
    if (!CommandLine::isTestMode(arguments)) {
        std::fprintf(stderr, "usage: --render-test DOCUMENT PICTURE\n");
        return 1;
    }
    if (!enterTestModeWithoutSettings()) {
        return 1;
    }
    CrashHandler::install();
    // The certificate envelopes and the token prompt that the window's modes
    // install serve documents opened with a certificate or a token; the
    // render test opens without either.
    endRenderTest(RenderTest::renderTest(arguments.at(2), arguments.at(3)));
}

void ProgramStart::endRenderTest(int code)
{
    // Taking the toolkit down would load the font configuration, which
    // nothing here used, only to free it again; the logs are written through
    // and the test settings start empty.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}
