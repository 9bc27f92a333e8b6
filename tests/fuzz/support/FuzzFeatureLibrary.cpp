// The system libraries that one feature opens on first use, as the fuzz
// targets have them: never opened. A reader whose later steps hand the input
// to such a library (the crash record's memory map to libdw, which would open
// every file the map names) is fuzzed up to that hand-over, and takes the
// path the program takes on a machine without the library.
#include "program/FeatureLibrary.h"

#include <utility>

FeatureLibrary::FeatureLibrary(QString feature, const char* file, QString package)
    : m_feature(std::move(feature)), m_file(QString::fromLatin1(file)), m_package(std::move(package)),
      m_problem(QStringLiteral("not opened by the fuzz targets"))
{
}

FeatureLibrary::FeatureLibrary(QString feature, const QString& folder, const char* file, QString package)
    : m_feature(std::move(feature)), m_file(QString::fromLatin1(file)), m_package(std::move(package)),
      m_folder(folder), m_absent(true)
{
}

void* FeatureLibrary::symbol(const char*)
{
    return nullptr;
}

bool FeatureLibrary::isReady(QString* error) const
{
    if (m_handle && !m_absent) {
        return true;
    }
    if (error) {
        *error = QStringLiteral("%1 needs the library %2, which the fuzz targets don't open.").arg(m_feature, m_file);
    }
    return false;
}

QString FeatureLibrary::moduleFolder()
{
    return {};
}

void FeatureLibrary::setModuleFolder(const QString&)
{
}
