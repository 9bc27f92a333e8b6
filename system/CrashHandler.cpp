#include "CrashHandler.h"

void CrashHandler::install()
{
    // Nothing is installed yet: a crash ends the process with the system's own
    // report.
}
