// FeatureLibrary: opening a feature's library on first use.
#include "FeatureLibrary.h"

#include <dlfcn.h>

#include <utility>

FeatureLibrary::FeatureLibrary(QString feature, const char* file, QString package)
    : m_feature(std::move(feature)), m_file(QString::fromLatin1(file)), m_package(std::move(package))
{
    // Local binding: the library's names stay out of the program's, and
    // every function is resolved now rather than at its first call.
    m_handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* reason = dlerror();
        m_problem = reason ? QString::fromLocal8Bit(reason) : QStringLiteral("not found");
    }
}

void* FeatureLibrary::symbol(const char* name)
{
    void* found = m_handle ? dlsym(m_handle, name) : nullptr;
    if (m_handle && !found) {
        m_missing.append(QString::fromLatin1(name));
    }
    return found;
}

bool FeatureLibrary::isReady(QString* error) const
{
    QString sentence;
    if (!m_handle) {
        sentence = QStringLiteral("%1 needs the library %2, which couldn't be loaded (%3). Install the package %4.")
                       .arg(m_feature, m_file, m_problem, m_package);
    } else if (!m_missing.isEmpty()) {
        sentence = QStringLiteral("%1 needs the library %2, whose installed version lacks %3. Install the package %4.")
                       .arg(m_feature, m_file, m_missing.join(QStringLiteral(", ")), m_package);
    }
    if (error && !sentence.isEmpty()) {
        *error = sentence;
    }
    return sentence.isEmpty();
}
