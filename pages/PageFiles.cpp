// Page files: safe names, targets inside the chosen folder, and the parts of a split.

#include "PageFiles.h"

#include "PageLists.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <set>

// Separators are replaced before the dots are stripped: "../a" becomes ".._a" and then "_a". A
// name of dots alone ends up empty and becomes "Document", so the result is neither "." nor "..".
QString PageFiles::safeName(const QString& name)
{
    QString out = name;
    for (QChar& c : out) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control) {
            c = QLatin1Char('_');
        }
    }
    qsizetype dots = 0;
    while (dots < out.size() && out.at(dots) == QLatin1Char('.')) {
        ++dots;
    }
    out.remove(0, dots);
    return out.isEmpty() ? QStringLiteral("Document") : out;
}

QString PageFiles::baseName(const QString& path, const QString& title)
{
    // completeBaseName cuts only the last suffix, so "report.v2.pdf" gives "report.v2". It also
    // drops everything up to the last "/", in a title as in a path. ".pdf" leaves nothing, which
    // safeName turns into "Document".
    return safeName(QFileInfo(path.isEmpty() ? title : path).completeBaseName());
}

QString PageFiles::extractedFileName(const QString& base, const QList<int>& pages)
{
    const QString pattern =
        pages.size() == 1 ? QStringLiteral("%1 (page %2).pdf") : QStringLiteral("%1 (pages %2).pdf");
    // Both values go into one arg call, which fills the places in a single pass. With chained
    // calls, a "%2" inside base would be taken for a place to fill.
    return pattern.arg(base, pageListText(pages));
}

QString PageFiles::paddedNumber(int number, int largest)
{
    // The width is the digit count of largest: 7 of 120 gives "007".
    return QStringLiteral("%1").arg(number, int(QString::number(largest).size()), 10, QLatin1Char('0'));
}

QString PageFiles::fileIn(const QString& folder, const QString& name)
{
    if (folder.isEmpty() || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/'))) {
        return {};
    }
    // Both paths are made absolute and cleaned so that they can be compared as text:
    // "/tmp/out/../set" becomes "/tmp/set".
    const QString root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString joined = QDir::cleanPath(root + QLatin1Char('/') + name);
    const QFileInfo target(joined);
    if (target.absolutePath() != root || target.fileName() != name) {
        return {};
    }
    return joined;
}

QStringList PageFiles::existingFiles(const QStringList& paths)
{
    QStringList found;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // exists() follows a link and is false when its target is gone; isSymLink still finds the
        // link itself.
        if (info.exists() || info.isSymLink()) {
            found.append(path);
        }
    }
    return found;
}

QList<QList<int>> PageFiles::partsByCount(int pageCount, int perFile)
{
    // A size of 0 or less would keep first from moving on, and the loop would not end.
    const int size = std::max(perFile, 1);
    QList<QList<int>> parts;
    for (int first = 0; first < pageCount;) {
        // Taking the smaller of size and what is left, before adding, also keeps a huge perFile
        // from overflowing. Ten pages by four give 0-3, 4-7 and 8-9.
        const int end = first + std::min(size, pageCount - first);
        QList<int> part;
        for (int page = first; page < end; ++page) {
            part.append(page);
        }
        parts.append(part);
        first = end;
    }
    return parts;
}

QList<QList<int>> PageFiles::partsByBookmarks(const QList<OutlineItem>& outline, int pageCount)
{
    if (pageCount < 1) {
        return {};
    }
    // The set sorts the starts and drops repeats. Bookmarks to pages 5, 2 and 5 of 8 pages give
    // the starts 0, 2, 5 and the parts 0-1, 2-4, 5-7.
    std::set<int> starts{0};
    for (const OutlineItem& item : outline) {
        if (item.page >= 0 && item.page < pageCount) {
            starts.insert(item.page);
        }
    }
    QList<QList<int>> parts;
    for (auto it = starts.begin(); it != starts.end(); ++it) {
        const auto next = std::next(it);
        const int end = next == starts.end() ? pageCount : *next;
        QList<int> part;
        for (int page = *it; page < end; ++page) {
            part.append(page);
        }
        parts.append(part);
    }
    return parts;
}
