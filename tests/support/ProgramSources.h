#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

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

private:
    ProgramSources();

    QMap<QString, QString> m_files;
    QStringList m_problems;
};
