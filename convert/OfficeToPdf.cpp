#include "OfficeToPdf.h"

#include <cstdio>

int OfficeToPdf::run(int /*argc*/, char** /*argv*/)
{
    // No Office converter is bound on this system: every request fails, as a
    // failed conversion would, so a parent waiting for the child sees a failure.
    std::fputs("Office conversion isn't available on this system.\n", stderr);
    return 1;
}
