#include "SoundOutput.h"

#include <QFile>
#include <QFileInfo>

namespace {

// The card list is a few lines per card; more than this is not a card list.
constexpr qint64 cardListLimit = 64 * 1024;

// True when the kernel's card list names at least one card. Without cards it
// holds the line "--- no soundcards ---"; each card starts with its number.
bool kernelListsACard(const QString& cardsFile)
{
    QFile file(cardsFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray text = file.read(cardListLimit);
    for (const QByteArray& line : text.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty() && trimmed.at(0) >= '0' && trimmed.at(0) <= '9') {
            return true;
        }
    }
    return false;
}

bool serverSocketIn(const QString& runtimeDir)
{
    if (runtimeDir.isEmpty()) {
        return false;
    }
    for (const char* name : {"pulse/native", "pipewire-0"}) {
        const QFileInfo socket(runtimeDir + QLatin1Char('/') + QLatin1String(name));
        if (socket.exists() && !socket.isDir()) {
            return true;
        }
    }
    return false;
}

} // namespace

bool SoundOutput::availableIn(const QString& cardsFile, const QString& runtimeDir, const QString& pulseServer)
{
    return !pulseServer.trimmed().isEmpty() || serverSocketIn(runtimeDir) || kernelListsACard(cardsFile);
}

bool SoundOutput::available()
{
    return availableIn(QStringLiteral("/proc/asound/cards"), qEnvironmentVariable("XDG_RUNTIME_DIR"),
                       qEnvironmentVariable("PULSE_SERVER"));
}
