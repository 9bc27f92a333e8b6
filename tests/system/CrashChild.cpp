// Installs the crash handler as the program does and then crashes in the way
// argument 1 names: "start" (no crash), "read" (a read through a null
// pointer), "terminate", "threads" (two threads at once), "deep" (a null
// store 200 calls deep), "overflow" (a stack overflow), "kill" (SIGSEGV sent
// to itself with kill, as another process would send it). Like the program,
// it serves "--crash-symbols" first.

#include "CrashHandler.h"

#include <QCoreApplication>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <thread>

namespace {

volatile int childSink = 0;
std::atomic<int> childReady{0};

// The faults are the point: a sanitizer build's null check, which would end
// the child first, is off in these two.
__attribute__((noinline, no_sanitize("null"))) void childNullStore()
{
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

__attribute__((noinline, no_sanitize("null"))) int childNullRead()
{
    volatile int* volatile nowhere = nullptr;
    return *nowhere;
}

// Each level keeps its frame: work after the call, so no tail call.
__attribute__((noinline)) int childDeep(int depth)
{
    if (depth <= 1) {
        childNullStore();
        return 0;
    }
    const int below = childDeep(depth - 1);
    childSink = childSink + 1;
    return below + 1;
}

// Never ends by itself; each level holds a page of stack.
__attribute__((noinline)) int childOverflow(int depth)
{
    volatile char page[4096];
    page[0] = char(depth);
    page[sizeof(page) - 1] = char(depth);
    const int below = depth >= 0 ? childOverflow(depth + 1) : 0;
    return below + page[0] + page[sizeof(page) - 1];
}

// The signal arrives as kill returns; nothing here faults.
__attribute__((noinline)) int childSendSegv()
{
    ::kill(::getpid(), SIGSEGV);
    childSink = childSink + 1;
    return childSink;
}

void childBothThreads()
{
    ++childReady;
    while (childReady.load() < 2) {
    }
    childNullStore();
}

} // namespace

int main(int argc, char** argv)
{
    int exitCode = 0;
    if (CrashHandler::runSymbolsMode(argc, argv, &exitCode)) {
        return exitCode;
    }
    QCoreApplication app(argc, argv);
    CrashHandler::install();
    const char* mode = argc > 1 ? argv[1] : "start";
    if (std::strcmp(mode, "read") == 0) {
        return childNullRead();
    }
    if (std::strcmp(mode, "terminate") == 0) {
        std::terminate();
    }
    if (std::strcmp(mode, "threads") == 0) {
        std::thread first(childBothThreads);
        std::thread second(childBothThreads);
        first.join();
        second.join();
    }
    if (std::strcmp(mode, "deep") == 0) {
        return childDeep(200);
    }
    if (std::strcmp(mode, "kill") == 0) {
        return childSendSegv();
    }
    if (std::strcmp(mode, "overflow") == 0) {
        return childOverflow(argc);
    }
    return 0;
}
