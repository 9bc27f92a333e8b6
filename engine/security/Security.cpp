#include "Security.h"

void Security::installWindowsEnvelopes()
{
    // No envelope functions yet: certificate security answers that it isn't
    // available on this system until the signing component supplies them.
}
