// Names and sentences of the export commands.
#include "ExportTexts.h"

#include "DocumentTab.h"
#include "content/CompressOptions.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace ExportTexts {

namespace {

QString plural(qint64 count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

} // namespace

QString exportBaseName(const DocumentTab& tab)
{
    if (tab.path.isEmpty()) {
        return QStringLiteral("Document");
    }
    return QFileInfo(tab.path).completeBaseName();
}

namespace {

// sizeText with extra more decimals: in MB one plus extra, in KB extra (none
// being whole kilobytes, rounded down, at least 1). With decimals a size
// below a kilobyte reads as what it is, or two such sizes could not differ.
QString sizeTextWith(qint64 bytes, int extra)
{
    if (bytes >= 1048576) {
        return QStringLiteral("%1 MB").arg(double(bytes) / 1048576.0, 0, 'f', 1 + extra);
    }
    if (extra == 0) {
        return QStringLiteral("%1 KB").arg(std::max<qint64>(1, bytes / 1024));
    }
    return QStringLiteral("%1 KB").arg(double(bytes) / 1024.0, 0, 'f', extra);
}

} // namespace

QString sizeText(qint64 bytes)
{
    return sizeTextWith(bytes, 0);
}

std::pair<QString, QString> sizeTextsApart(qint64 first, qint64 second)
{
    constexpr int mostExtra = 2;
    int extra = 0;
    while (extra < mostExtra && first != second && sizeTextWith(first, extra) == sizeTextWith(second, extra)) {
        ++extra;
    }
    return {sizeTextWith(first, extra), sizeTextWith(second, extra)};
}

QString compressMessage(qint64 before, const QString& nowNote, const CompressReport& report)
{
    double percent = 0;
    if (before >= 1) {
        percent = double(before - report.newSize) * 100.0 / double(before);
    }
    // A copy that came out larger says so rather than "0% smaller".
    const QString change = percent < 0 ? QStringLiteral("%1% larger") : QStringLiteral("%1% smaller");
    QStringList details;
    if (report.picturesShrunk > 0) {
        const auto [picturesWere, picturesNow] = sizeTextsApart(report.pictureBytesBefore, report.pictureBytesAfter);
        details << QStringLiteral("%1 picture%2 made smaller (%3 to %4)")
                       .arg(report.picturesShrunk)
                       .arg(plural(report.picturesShrunk), picturesWere, picturesNow);
    }
    if (report.fontsSubset > 0) {
        details << QStringLiteral("%1 font%2 reduced to the letters used")
                       .arg(report.fontsSubset)
                       .arg(plural(report.fontsSubset));
    }
    if (report.extrasRemoved > 0) {
        details << QStringLiteral("%1 extra item%2 removed").arg(report.extrasRemoved).arg(plural(report.extrasRemoved));
    }
    if (report.notes.contains(QLatin1String("already compact"))) {
        details << QStringLiteral("the file was already compact, so the copy is the same");
    }
    const QString tail = details.isEmpty() ? QString() : QStringLiteral("\n\n") + details.join(QLatin1String("; ")) + '.';
    const auto [now, was] = sizeTextsApart(report.newSize, before);
    return QStringLiteral("Compressed copy saved: %1 instead of %2%3 (%4).%5")
        .arg(now, was, nowNote, change.arg(QString::number(std::floor(std::abs(percent) + 0.5), 'f', 0)), tail);
}

} // namespace ExportTexts
