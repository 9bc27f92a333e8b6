#pragma once

#include <QByteArray>
#include <QString>

#include <qpdf/InputSource.hh>

#include <memory>
#include <string>

// What qpdf reads as one file: the first length bytes of the file open at a
// descriptor, read at their own offsets (the descriptor's position never
// moves, so another reader of it is undisturbed), followed by bytes held in
// memory. It lets qpdf look at a file with an update appended before that
// file exists on disk, without mapping the file: a file another program cuts
// meanwhile makes a read throw (std::runtime_error), never the process fail.
//
// The descriptor must stay open while the source is used. Not shared between
// threads.
class UpdatedFileSource : public InputSource
{
public:
    UpdatedFileSource(int fd, qint64 length, QByteArray appended = {});
    ~UpdatedFileSource() override;
    UpdatedFileSource(const UpdatedFileSource&) = delete;
    UpdatedFileSource& operator=(const UpdatedFileSource&) = delete;

    // The whole of the file at path as it is now, read through a descriptor
    // of the source's own (closed with it): what qpdf's own file reading
    // would read, at a read of the file per 64 KiB rather than a seek and a
    // read per look. Throws std::runtime_error when the file can't be opened.
    static std::shared_ptr<UpdatedFileSource> ofFile(const QString& path);

    qpdf_offset_t findAndSkipNextEOL() override;
    std::string const& getName() const override;
    qpdf_offset_t tell() override;
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override;
    size_t read(char* buffer, size_t length) override;
    void unreadCh(char ch) override;

private:
    // The byte at offset, below size(); fills the window from the file as needed.
    char byteAt(qint64 offset);
    // Copies up to length bytes from offset into buffer; returns how many.
    qint64 copyOut(qint64 offset, char* buffer, qint64 length);
    qint64 size() const { return m_length + m_appended.size(); }

    int m_fd = -1;
    bool m_ownsFd = false;
    qint64 m_length = 0;
    QByteArray m_appended;
    qint64 m_position = 0;
    // The last piece of the file read, at m_windowStart: qpdf reads in small
    // steps, the file is read in larger ones.
    QByteArray m_window;
    qint64 m_windowStart = 0;
    std::string m_name = "updated file";
};
