/*
 * Reads files and folder listings back in one call each; an unreadable file and an empty one look
 * the same to the caller.
 */
#include "TestFiles.h"

#include <QDir>
#include <QFile>

namespace TestFiles {

QByteArray bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace TestFiles
