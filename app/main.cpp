// The program entry. The render test and the engine's page-text child run
// here on the engine alone; every other mode runs in the window module, so
// that these two start without loading and binding the window's libraries
// (Qt Widgets, printing, SVG, the desktop bus and the rest).

#include "ProgramStart.h"
#include "WindowProgram.h"
#include "text/PageTextChild.h"

#include <csignal>
#include <cstring>
#include <new>

int main(int argc, char** argv)
{
    // A file past the size limit the user's shell set (ulimit -f) is a write
    // that fails with EFBIG, said like a full disk, the document kept unsaved;
    // never the end of the process with every open tab.
    std::signal(SIGXFSZ, SIG_IGN);
    if (const int refused = ProgramStart::fitAddressSpace(); refused >= 0) {
        return refused;
    }
    if (const int usage = ProgramStart::refuseIncompleteTestRun(argc, argv); usage >= 0) {
        return usage;
    }
    if (ProgramStart::isRenderTest(argc, argv)) {
        return ProgramStart::runRenderTest(argc, argv);
    }
    // The engine's page-text child: its job comes on standard input.
    if (argc == 2 && std::strcmp(argv[1], "--page-text") == 0) {
        return PageTextChild::run();
    }
    // Start-up under a tight address-space limit: a sentence, never an abort.
    try {
        return WindowProgram::run(argc, argv);
    } catch (const std::bad_alloc&) {
        return ProgramStart::refuseOutOfMemory();
    }
}
