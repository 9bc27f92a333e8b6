#include "FuzzSupport.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

QString fuzzDataFolder;

} // namespace

// Runs once, before the first input: the program's data folder (its logs)
// goes into a private folder under TMPDIR, which the runner removes, and
// pictures and fonts need no display.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QByteArray pattern = qgetenv("TMPDIR");
    if (pattern.isEmpty()) {
        pattern = "/tmp";
    }
    pattern += "/quorvale-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data())) {
        fuzzDataFolder = QFile::decodeName(pattern);
        ::setenv("LOCALAPPDATA", pattern.constData(), 1);
        // A run that ends normally leaves nothing behind; the long runs
        // start a process per job, thousands in an hour.
        std::atexit([] { QDir(fuzzDataFolder).removeRecursively(); });
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return 0;
}

QByteArray FuzzSupport::bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

std::pair<QByteArray, QByteArray> FuzzSupport::split(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return {{}, bytes(data, size)};
    }
    const std::size_t first = std::min<std::size_t>((std::size_t(data[0]) << 8) | data[1], size - 2);
    return {bytes(data + 2, first), bytes(data + 2 + first, size - 2 - first)};
}

QString FuzzSupport::scratchFolder()
{
    static const QString folder = [] {
        const QString path = (fuzzDataFolder.isEmpty() ? QDir::tempPath() : fuzzDataFolder) + QStringLiteral("/scratch");
        QDir().mkpath(path);
        return path;
    }();
    return folder;
}

QString FuzzSupport::writeScratch(const QString& name, const std::uint8_t* data, std::size_t size)
{
    const QString path = scratchFolder() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size) || !file.flush()) {
        std::fprintf(stderr, "the input can't be written to %s\n", qPrintable(path));
        std::abort();
    }
    return path;
}
