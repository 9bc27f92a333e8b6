/*
 * Checks and reads files chosen for comments and turns a picture's path into a custom stamp. The
 * path itself serves as list entry and inside the id, so a moved picture counts as a different
 * stamp.
 */
#include "CommentInputs.h"

#include "save/PictureFile.h"
#include "save/SafeWrite.h"

#include <QFile>
#include <QFileInfo>

namespace CommentInputs {

bool readAttachment(const QString& path, QByteArray* data, SafeWrite::Outcome* refusal)
{
    const SafeWrite::Outcome read = SafeWrite::readFile(path, attachmentLimit, data);
    if (refusal) {
        *refusal = read;
    }
    return read.ok();
}

bool isPicture(const QString& path)
{
    return !path.isEmpty() && !PictureFile::read(path).isNull();
}

QStringList withCustomStamp(QStringList paths, const QString& path)
{
    // Removing before prepending avoids a duplicate: [a, b] with b becomes [b, a].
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
