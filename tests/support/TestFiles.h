#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Files and folders as the tests look at what was written.
namespace TestFiles {

// The whole file; empty when it can't be read.
QByteArray bytes(const QString& path);

// Every name in the folder, hidden ones included, by name.
QStringList entries(const QString& folder);

} // namespace TestFiles
