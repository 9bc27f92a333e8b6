// A downloaded update archive (zip) unpacked as the updater unpacks it: the
// whole archive refused for an absolute name, a ".." part, a link or
// encryption, and the output held to a limit. Each input is unpacked into a
// folder of its own, which is removed afterwards; nothing may land outside it.
// Covers: system/UpdateArchive.cpp
#include "FuzzSupport.h"

#include "system/UpdateArchive.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString scratch = FuzzSupport::scratchFolder();
    const QString archive = FuzzSupport::writeScratch(QStringLiteral("update.zip"), data, size);
    const QString folder = scratch + QStringLiteral("/unpacked/inside");
    QDir().mkpath(folder);
    UpdateArchive::extract(archive, folder, 1024 * 1024);
    // Only the folder may have been written to: beside it nothing new.
    const QStringList beside = QDir(scratch + QStringLiteral("/unpacked"))
                                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    if (beside != QStringList{QStringLiteral("inside")}) {
        std::fprintf(stderr, "the archive wrote outside its folder: %s\n", qPrintable(beside.join(QLatin1Char(' '))));
        std::abort();
    }
    QDir(scratch + QStringLiteral("/unpacked")).removeRecursively();
    return 0;
}
