// A library that says so when it is loaded. The run-path check leaves it in
// the folder the program starts from, under the name of a library the program
// needs, where the program must never look.

#include <unistd.h>

namespace {

__attribute__((constructor)) void startFolderStubLoaded()
{
    static const char line[] = "stub library loaded from the start folder\n";
    [[maybe_unused]] const ssize_t written = ::write(1, line, sizeof(line) - 1);
}

} // namespace
