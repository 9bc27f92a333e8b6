#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

// The program's own source files with their text, for the tests that read the
// sources to guard a rule over every place in them: every .cpp and .h under
// each area's folder, read once per test process from the tree the tests were
// built from.
class ProgramSources
{
public:
    // The areas' folders, relative to the source root.
    static const QStringList& areas();
    // The source tree the tests were built from.
    static QString root();
    // The program's files, read on first use.
    static const ProgramSources& read();

    // Every file's text by its path relative to the root
    // ("engine/PdfEngine.cpp"), in the order of the paths.
    const QMap<QString, QString>& files() const { return m_files; }
    // One file's text; empty when it isn't a program file.
    QString text(const QString& path) const { return m_files.value(path); }
    // What kept the reading from being whole, one line each: a file that
    // can't be read, an area without files, a folder at the root that builds
    // code of the program but isn't one of the areas. Empty when it is whole;
    // a guard that reads the sources fails on anything here.
    const QStringList& problems() const { return m_problems; }

    // What a guard found on the program's lines, measured against the
    // places it keeps, each named "file: finding".
    struct Findings
    {
        // "file:line: code" of every line with a finding that isn't kept.
        QStringList unexplained;
        // Every kept place that nothing was found at any more: it leaves the
        // guard's list.
        QStringList stale;
    };
    // What the guard looks for as it appears on one line of code; empty
    // when the line has none of it.
    using LineFinder = std::function<QStringList(const QString& line)>;
    // Runs finder over every line of every file that isn't a comment line.
    Findings find(const LineFinder& finder, const QStringList& kept) const;

private:
    ProgramSources();

    QMap<QString, QString> m_files;
    QStringList m_problems;
};
