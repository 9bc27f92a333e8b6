// Reading Office packages back in the tests.
#include "OfficePackageReader.h"

#include <QFile>
#include <QStringList>
#include <QXmlStreamReader>

#include <unzip.h>

namespace OfficePackageReader {

QList<Entry> read(const QString& path)
{
    QList<Entry> entries;
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    if (!zip) {
        return entries;
    }
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[1024] = {};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name) - 1, nullptr, 0, nullptr, 0) != UNZ_OK ||
            unzOpenCurrentFile(zip) != UNZ_OK) {
            entries.clear();
            break;
        }
        Entry entry;
        entry.name = QString::fromUtf8(name);
        entry.method = int(info.compression_method);
        entry.flags = int(info.flag);
        entry.data.resize(qsizetype(info.uncompressed_size));
        const int got = entry.data.isEmpty()
                            ? 0
                            : unzReadCurrentFile(zip, entry.data.data(), unsigned(entry.data.size()));
        unzCloseCurrentFile(zip);
        if (got != entry.data.size()) {
            entries.clear();
            break;
        }
        entries.append(entry);
    }
    unzClose(zip);
    return entries;
}

QStringList names(const QList<Entry>& entries)
{
    QStringList list;
    for (const Entry& entry : entries) {
        list.append(entry.name);
    }
    return list;
}

QByteArray part(const QList<Entry>& entries, const QString& name)
{
    for (const Entry& entry : entries) {
        if (entry.name == name) {
            return entry.data;
        }
    }
    return {};
}

QString xmlError(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
    }
    return reader.hasError() ? reader.errorString() : QString();
}

} // namespace OfficePackageReader
