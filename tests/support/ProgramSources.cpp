/*
 * Reads the source files of a fixed list of areas into memory once and lets a test search them
 * line by line. The constructor fills the map of texts and a list of problems, so that a gap in
 * the reading is reported instead of passing as a search without findings. find() then needs no
 * disk access: it runs the caller's finder over the stored lines and splits the outcome into
 * unexplained findings and kept places that no longer occur.
 */
#include "ProgramSources.h"
#include "BuildTree.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>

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
    return BuildTree::sourceRoot();
}

const ProgramSources& ProgramSources::read()
{
    // Built by the first call and shared from then on, so a file changed later in the process
    // isn't seen.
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
        // Also reached when files exist but none could be opened; the area then gets this line
        // besides the one for each file.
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

ProgramSources::Findings ProgramSources::find(const LineFinder& finder, const QStringList& kept) const
{
    Findings findings;
    QSet<QString> seen;
    for (auto source = m_files.cbegin(); source != m_files.cend(); ++source) {
        const QStringList lines = source.value().split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString code = lines.at(i).trimmed();
            // Only lines that begin with // are skipped: text inside a block comment and code with
            // a trailing comment still reach the finder.
            if (code.startsWith(QLatin1String("//"))) {
                continue;
            }
            for (const QString& finding : finder(lines.at(i))) {
                // The key has no line number, so one kept entry covers every occurrence of that
                // finding in the file and stays valid when lines move.
                const QString place = source.key() + QStringLiteral(": ") + finding;
                if (kept.contains(place)) {
                    seen.insert(place);
                } else {
                    findings.unexplained.append(QStringLiteral("%1:%2: %3").arg(source.key()).arg(i + 1).arg(code));
                }
            }
        }
    }
    for (const QString& place : kept) {
        if (!seen.contains(place)) {
            findings.stale.append(place);
        }
    }
    return findings;
}
