// The message of the printer hand-off, as the running program reads what a
// program of the user sent on its socket: the path it names must be absolute
// and hold no NUL, or be empty.
// Covers: system/HandoffMessage.cpp
#include "FuzzSupport.h"

#include "system/HandoffMessage.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const HandoffMessage::Printed printed = HandoffMessage::read(FuzzSupport::bytes(data, size));
    if (!printed.path.isEmpty() && (!QDir::isAbsolutePath(printed.path) || printed.path.contains(QChar(0)))) {
        std::fprintf(stderr, "the message's path was taken as it came: %s\n", qPrintable(printed.path));
        std::abort();
    }
    return 0;
}
