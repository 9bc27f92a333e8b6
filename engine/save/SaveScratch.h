#pragma once

#include <QFile>
#include <QSet>
#include <QString>

#include <utility>

// Files one step of writing a document made that must not outlive it: each
// is removed when the guard goes (also when an exception leaves the job)
// unless it was handed on, that is moved over another file or kept as the
// document's file.
class SaveScratch
{
public:
    SaveScratch() = default;
    SaveScratch(const SaveScratch&) = delete;
    SaveScratch& operator=(const SaveScratch&) = delete;
    ~SaveScratch()
    {
        for (const QString& path : std::as_const(m_files)) {
            QFile::remove(path);
        }
    }
    void add(const QString& path) { m_files.insert(path); }
    void handOn(const QString& path) { m_files.remove(path); }
    void removeNow(const QString& path)
    {
        if (m_files.remove(path)) {
            QFile::remove(path);
        }
    }

private:
    // A set: a step of hundreds of files (a split) hands each on without a
    // look at every other.
    QSet<QString> m_files;
};
