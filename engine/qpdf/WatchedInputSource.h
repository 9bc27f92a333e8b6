#pragma once

#include "program/JobWatch.h"

#include <QByteArray>
#include <QString>

#include <qpdf/InputSource.hh>

#include <memory>
#include <stdexcept>
#include <string>

// What qpdf reads a document from when the reading may take long (a damaged
// file of gigabytes that qpdf rebuilds by scanning it end to end) and runs
// beside the engine: a file through a descriptor of its own, or bytes held in
// memory. Every read looks at the watch first and throws Stopped once its
// stop is set, so a scan ends within one block of the stop; progress is told
// in thousandths of the source read.
//
// A file is read with pread through a duplicate of the descriptor it was made
// from, so the owner of that descriptor (PDFium's reader on the engine
// thread) keeps its own position, and the source stays good after the owner
// closes it. Bytes are shared, never changed. One thread at a time uses a
// source; it may be made on another.
class QPDF_DLL_CLASS WatchedInputSource : public InputSource
{
public:
    // Thrown by a read once the watch's stop is set.
    struct Stopped : std::runtime_error
    {
        Stopped() : std::runtime_error("reading was stopped") {}
    };

    // The file behind handle; null when the descriptor can't be duplicated
    // or its size read.
    static std::shared_ptr<WatchedInputSource> fromHandle(int handle, const QString& name);
    // The bytes, shared (held's owner must never change them in place).
    static std::shared_ptr<WatchedInputSource> fromBytes(const QByteArray& held, const QString& name);

    ~WatchedInputSource() override;
    WatchedInputSource(const WatchedInputSource&) = delete;
    WatchedInputSource& operator=(const WatchedInputSource&) = delete;

    void setWatch(const JobWatch& watch) { m_watch = watch; }
    qint64 size() const { return m_size; }

    qpdf_offset_t findAndSkipNextEOL() override;
    std::string const& getName() const override { return m_name; }
    qpdf_offset_t tell() override { return m_position; }
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override { m_position = 0; }
    size_t read(char* buffer, size_t length) override;
    void unreadCh(char ch) override;

private:
    WatchedInputSource(int handle, QByteArray held, qint64 size, const QString& name);
    // Copies up to length bytes at offset into buffer (fewer at the end);
    // throws Stopped, or std::runtime_error when the file can't be read.
    size_t readAt(qint64 offset, char* buffer, size_t length);
    // Brings the block holding offset into m_block.
    void loadBlock(qint64 offset);
    // Counts bytes read and tells the watch when the thousandths change.
    void reportRead(qint64 bytes);

    int m_handle = -1;
    QByteArray m_held;
    qint64 m_size = 0;
    qint64 m_position = 0;
    std::string m_name;
    JobWatch m_watch;
    // The last block read from the file: qpdf reads in small pieces.
    QByteArray m_block;
    qint64 m_blockStart = -1;
    qint64 m_bytesRead = 0;
    int m_reported = -1;
};
