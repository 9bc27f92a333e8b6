// FeatureLibrary: opening a feature's library on first use.
#include "FeatureLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <dlfcn.h>

#include <utility>

FeatureLibrary::FeatureLibrary(QString feature, const char* file, QString package)
    : m_feature(std::move(feature)), m_file(QString::fromLatin1(file)), m_package(std::move(package))
{
    // Local binding: the library's names stay out of the program's, and
    // every function is resolved now rather than at its first call.
    m_handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        // dlerror() clears its message when read, so it is called once and kept: a second call in
        // the test below would return null.
        const char* reason = dlerror();
        m_problem = reason ? QString::fromLocal8Bit(reason) : QStringLiteral("not found");
    }
}

FeatureLibrary::FeatureLibrary(QString feature, const QString& folder, const char* file, QString package)
    : m_feature(std::move(feature)), m_file(QString::fromLatin1(file)), m_package(std::move(package)),
      m_folder(folder)
{
    // A path with a slash: the loader opens that file and searches nowhere.
    const QString path = QDir(folder).absoluteFilePath(m_file);
    // Asked before dlopen so that isReady can tell a file that isn't there from one that won't
    // load. m_handle stays null, and symbol() then gives null for each name.
    if (!QFileInfo(path).isFile()) {
        m_absent = true;
        return;
    }
    m_handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* reason = dlerror();
        m_problem = reason ? QString::fromLocal8Bit(reason) : QStringLiteral("not loadable");
    }
}

void* FeatureLibrary::symbol(const char* name)
{
    // dlsym must not see a null handle: glibc takes it as RTLD_DEFAULT and searches the program's
    // global names, so a function from elsewhere could be bound.
    void* found = m_handle ? dlsym(m_handle, name) : nullptr;
    // A name is noted only when the library is open; otherwise the failed opening is what isReady
    // reports.
    if (m_handle && !found) {
        m_missing.append(QString::fromLatin1(name));
    }
    return found;
}

bool FeatureLibrary::isReady(QString* error) const
{
    QString sentence;
    // The order counts: an absent module has no handle either, so it is asked about first. After
    // that a non-empty m_folder marks a module, and the last two cases are left to system
    // libraries.
    if (m_absent) {
        sentence = QStringLiteral("%1 needs Quorvale's module %2, which isn't in %3. Reinstall Quorvale.")
                       .arg(m_feature, m_file, QDir::toNativeSeparators(m_folder));
    } else if (!m_folder.isEmpty() && !m_handle) {
        sentence = QStringLiteral("%1 needs the module %2, which couldn't be loaded (%3). Install the package %4.")
                       .arg(m_feature, m_file, m_problem, m_package);
    } else if (!m_folder.isEmpty() && !m_missing.isEmpty()) {
        sentence = QStringLiteral("%1 needs the module %2, whose installed version lacks %3. Reinstall Quorvale.")
                       .arg(m_feature, m_file, m_missing.join(QStringLiteral(", ")));
    } else if (!m_handle) {
        sentence = QStringLiteral("%1 needs the library %2, which couldn't be loaded (%3). Install the package %4.")
                       .arg(m_feature, m_file, m_problem, m_package);
    } else if (!m_missing.isEmpty()) {
        sentence = QStringLiteral("%1 needs the library %2, whose installed version lacks %3. Install the package %4.")
                       .arg(m_feature, m_file, m_missing.join(QStringLiteral(", ")), m_package);
    }
    // *error is written only on failure; a caller's earlier text stays there when the library is
    // ready.
    if (error && !sentence.isEmpty()) {
        *error = sentence;
    }
    return sentence.isEmpty();
}

namespace {

QMutex featureFolderLock;
QString featureFolderSet;

} // namespace

QString FeatureLibrary::moduleFolder()
{
    {
        QMutexLocker locked(&featureFolderLock);
        // An empty folder counts as not set, so setModuleFolder with an empty string brings back
        // the derived folder.
        if (!featureFolderSet.isEmpty()) {
            return featureFolderSet;
        }
    }
    // The program's own file, links resolved, as the loader's $ORIGIN is.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    // canonicalFilePath is empty when the link can't be resolved; Qt's own idea of the program's
    // folder serves then.
    const QString folder = program.isEmpty() ? QCoreApplication::applicationDirPath() : QFileInfo(program).path();
    return QDir::cleanPath(folder + QStringLiteral("/" QUORVALE_MODULES_FROM_PROGRAM));
}

void FeatureLibrary::setModuleFolder(const QString& folder)
{
    // Only libraries made afterwards are affected: each one is opened from the folder it was given
    // when made.
    QMutexLocker locked(&featureFolderLock);
    featureFolderSet = folder;
}
