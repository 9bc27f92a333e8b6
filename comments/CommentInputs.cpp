#include "CommentInputs.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace CommentInputs {

bool readFile(const QString& path, qint64 limit, QByteArray* data)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > limit) {
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // The file may have grown since it was looked at: never more than the limit.
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit || file.error() != QFileDevice::NoError) {
        return false;
    }
    *data = std::move(bytes);
    return true;
}

bool readAttachment(const QString& path, QByteArray* data)
{
    return readFile(path, attachmentLimit, data);
}

bool isPicture(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        return false;
    }
    QImageReader reader(path);
    return !reader.read().isNull();
}

QStringList withCustomStamp(QStringList paths, const QString& path)
{
    paths.removeAll(path);
    paths.prepend(path);
    return paths;
}

StampEntry customStamp(const QString& path)
{
    StampEntry entry;
    entry.id = QStringLiteral("custom:") + path;
    entry.label = QFileInfo(path).completeBaseName();
    entry.picture = path;
    return entry;
}

} // namespace CommentInputs
