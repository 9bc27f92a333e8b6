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

    // Creates a new archive at path (any existing file there is overwritten).
    // On failure error is "The file %1 couldn't be created." with the path in
    // native separators.
    bool open(const QString& path);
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
