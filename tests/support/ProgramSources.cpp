#include "ProgramSources.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace {

// Folders at the root with a build file of their own that hold no program
// code: the tests themselves, and what is compiled into the program as data
// (with the tools that prepare it).
const QStringList programSourcesNotAreas = {QStringLiteral("resources"), QStringLiteral("tests")};

} // namespace

const QStringList& ProgramSources::areas()
{
    static const QStringList names = {
        QStringLiteral("app"),     QStringLiteral("comments"), QStringLiteral("convert"),    QStringLiteral("editing"),
        QStringLiteral("engine"),  QStringLiteral("forms"),    QStringLiteral("modules"),    QStringLiteral("pages"),
        QStringLiteral("protect"), QStringLiteral("signatures"), QStringLiteral("system"), QStringLiteral("view"),
    };
    return names;
}

QString ProgramSources::root()
{
    return QStringLiteral(QUORVALE_SOURCE_ROOT);
}

const ProgramSources& ProgramSources::read()
{
    static const ProgramSources sources;
    return sources;
}

ProgramSources::ProgramSources()
{
    const QDir top(root());
    for (const QString& area : areas()) {
        QDirIterator it(top.filePath(area), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        bool any = false;
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                m_problems.append(QStringLiteral("%1: can't be read: %2").arg(path, file.errorString()));
                continue;
            }
            m_files.insert(top.relativeFilePath(path), QString::fromUtf8(file.readAll()));
            any = true;
        }
        if (!any) {
            m_problems.append(QStringLiteral("%1: no sources in this area").arg(top.filePath(area)));
        }
    }
    for (const QString& folder : top.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (QFile::exists(top.filePath(folder + QStringLiteral("/CMakeLists.txt"))) &&
            !areas().contains(folder) && !programSourcesNotAreas.contains(folder)) {
            m_problems.append(QStringLiteral("%1: builds code but isn't an area the guards read").arg(folder));
        }
    }
}
