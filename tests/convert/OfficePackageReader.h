#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Reads the packages the Office writers make, for the tests: the entries in
// archive order with their compression, and well-formedness of XML parts.
namespace OfficePackageReader {

struct Entry
{
    QString name;
    int method = -1; // 0 stored, 8 deflated
    int flags = 0;   // the general purpose bit flag
    QByteArray data; // inflated
};

// Every entry of the archive at path, in order; empty when it cannot be read.
QList<Entry> read(const QString& path);

// The names of the entries, in order.
QStringList names(const QList<Entry>& entries);

// The data of the named entry; empty when there is none.
QByteArray part(const QList<Entry>& entries, const QString& name);

// Empty when xml parses from start to end; else the parser's complaint.
QString xmlError(const QByteArray& xml);

} // namespace OfficePackageReader
