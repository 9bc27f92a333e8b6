#pragma once

#include "program/JobWatch.h"

#include <QByteArray>
#include <QString>

#include <qpdf/InputSource.hh>

#include <memory>
#include <stdexcept>
#include <string>

// What qpdf reads a document from: the first bytes of a file read through a
// descriptor at their own offsets (pread, in blocks of 64 KiB: qpdf asks for
// a few bytes at a time), followed by bytes held in memory; either part may
// be empty. The descriptor's position never moves, so another reader of it
// (PDFium's on the engine thread) is undisturbed; a file cut meanwhile makes
// a read throw std::runtime_error, never the process fail.
//
// A read that may take long (a damaged file of gigabytes that qpdf rebuilds
// by scanning it end to end, beside the engine) can carry a watch: every read
// looks at it first and throws Stopped once its stop is set, so a scan ends
// within one block of the stop; progress is told in thousandths of the file.
//
// Bytes are shared, never changed. One thread at a time uses a source; it
// may be made on another.
class QPDF_DLL_CLASS WatchedInputSource : public InputSource
{
public:
    // Thrown by a read once the watch's stop is set.
    struct Stopped : std::runtime_error
    {
        Stopped() : std::runtime_error("reading was stopped") {}
    };

    // The file behind handle, through a duplicate of the descriptor (closed
    // with the source), so the source stays good after the owner closes
    // handle; null when the descriptor can't be duplicated or its size read.
    static std::shared_ptr<WatchedInputSource> fromHandle(int handle, const QString& name);
    // The bytes, shared (held's owner must never change them in place).
    static std::shared_ptr<WatchedInputSource> fromBytes(const QByteArray& held, const QString& name);
    // The whole of the file at path as it is now, through a descriptor of
    // the source's own. Throws std::runtime_error when it can't be opened.
    static std::shared_ptr<WatchedInputSource> ofFile(const QString& path);
    // The first length bytes of the file open at handle followed by
    // appended: a file with an update appended before that file exists on
    // disk. handle is used as it is and must stay open while the source is.
    static std::shared_ptr<WatchedInputSource> withAppended(int handle, qint64 length, QByteArray appended = {});

    ~WatchedInputSource() override;
    WatchedInputSource(const WatchedInputSource&) = delete;
    WatchedInputSource& operator=(const WatchedInputSource&) = delete;

    void setWatch(const JobWatch& watch) { m_watch = watch; }
    qint64 size() const { return m_fileLength + m_held.size(); }

    qpdf_offset_t findAndSkipNextEOL() override;
    std::string const& getName() const override { return m_name; }
    qpdf_offset_t tell() override { return m_position; }
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override { m_position = 0; }
    size_t read(char* buffer, size_t length) override;
    void unreadCh(char ch) override;

private:
    WatchedInputSource(int handle, bool ownsHandle, qint64 fileLength, QByteArray held, std::string name);
    // Copies up to length bytes at offset (below size()) into buffer, as far
    // as the part that holds offset goes; returns how many. Throws Stopped,
    // or std::runtime_error when the file can't be read.
    qint64 copyOut(qint64 offset, char* buffer, qint64 length);
    // Brings the block holding offset into m_block.
    void loadBlock(qint64 offset);
    // Reads length bytes of the file at offset into data, or throws.
    void readFile(qint64 offset, char* data, qint64 length);
    // Counts bytes read and tells the watch when the thousandths change.
    void reportRead(qint64 bytes);

    int m_handle = -1;
    bool m_ownsHandle = false;
    qint64 m_fileLength = 0;
    QByteArray m_held;
    qint64 m_position = 0;
    std::string m_name;
    JobWatch m_watch;
    // The last block read from the file.
    QByteArray m_block;
    qint64 m_blockStart = -1;
    qint64 m_bytesRead = 0;
    int m_reported = -1;
};
