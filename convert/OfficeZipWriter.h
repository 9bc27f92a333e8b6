#pragma once

#include <QByteArray>
#include <QString>

namespace OfficeExport {

// One zip archive being written: the container of every Office package the
// export makes. Entries are added whole, in order, and the archive is finished
// by close(). Nothing here throws; each step answers false on failure and
// leaves a sentence in error, which keeps the last failure (a later success
// does not clear it). Used by one thread at a time.
class ZipWriter
{
public:
    ZipWriter() = default;
    // Closes an archive that is still open, ignoring the outcome.
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Starts a new archive in the empty file open for writing at fd (the
    // checked writer's new file; fd stays the caller's, the archive writes
    // through a copy of it). path is the file the archive is for, named in
    // sentences. On failure (also for an fd of -1) error is "The file %1
    // couldn't be created." with path in native separators.
    bool open(int fd, const QString& path);
    // Adds one complete entry named name (UTF-8), stamped with the local time
    // of now: deflated at level 6 when compress is set, else stored. False
    // without an open archive (error unchanged) and when the entry could not
    // be written ("Writing %1 into the file failed."); the archive stays open
    // either way.
    bool add(const QString& name, const QByteArray& data, bool compress);
    // Writes the central directory and forgets the archive. False without an
    // open archive (nothing changes) and when finishing failed ("The file
    // couldn't be finished.").
    bool close();

    bool isOpen() const { return m_handle != nullptr; }

    // "The file %1 couldn't be created." naming path in native separators.
    static QString notCreatedText(const QString& path);

    // Entries of this many bytes or more are written in the ZIP64 form.
    static bool needsZip64(qint64 size);

    QString error;

private:
    void* m_handle = nullptr;
};

} // namespace OfficeExport
