// A crash record read back by the symbol child, which turns its frames into
// report lines: the record written to a file and handed over with a report
// to append to, as the crashed program does. libdw is not opened here (it
// would open every file the record's memory map names), so the frames come
// out with their addresses alone, as on a machine without it.
// Covers: system/CrashHandler_symbols.cpp
#include "FuzzSupport.h"

#include "system/CrashHandler.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString record = FuzzSupport::writeScratch(QStringLiteral("crash.dmp"), data, size);
    const QString report = FuzzSupport::writeScratch(QStringLiteral("crash.txt"), data, 0);
    CrashHandler::appendSymbols(QFile::encodeName(record).constData(), QFile::encodeName(report).constData());
    return 0;
}
