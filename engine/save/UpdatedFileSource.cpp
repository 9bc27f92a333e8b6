/*
 * Gives qpdf one continuous input made of the first m_length bytes of an open file followed by
 * bytes held in memory. Reads and the line-end search both go through copyOut, which picks the
 * part an offset falls in and serves file bytes from a cached window. The position and the window
 * change with these calls and no lock guards them, so one source must not be used by two threads
 * at once.
 */
#include "save/UpdatedFileSource.h"

#include "save/SafeWrite.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How much of the file one read from it brings in.
constexpr qint64 updatedSourceWindow = 64 * 1024;

} // namespace

UpdatedFileSource::UpdatedFileSource(int fd, qint64 length, QByteArray appended)
    : m_fd(fd), m_length(std::max<qint64>(length, 0)), m_appended(std::move(appended))
{
}

UpdatedFileSource::~UpdatedFileSource()
{
    if (m_ownsFd) {
        ::close(m_fd);
    }
}

// The length is fixed at opening: bytes added to the file later are not seen, and a file cut short
// later makes a read throw.
std::shared_ptr<UpdatedFileSource> UpdatedFileSource::ofFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    struct stat st
    {
    };
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        // Saved first, since close may overwrite errno.
        const int code = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        throw std::runtime_error(name.toStdString() + ": " + std::strerror(code));
    }
    auto source = std::make_shared<UpdatedFileSource>(fd, qint64(st.st_size));
    source->m_ownsFd = true;
    source->m_name = name.toStdString();
    return source;
}

std::string const& UpdatedFileSource::getName() const
{
    return m_name;
}

qpdf_offset_t UpdatedFileSource::tell()
{
    return m_position;
}

void UpdatedFileSource::seek(qpdf_offset_t offset, int whence)
{
    qint64 base = 0;
    switch (whence) {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        base = m_position;
        break;
    case SEEK_END:
        base = size();
        break;
    default:
        throw std::logic_error("invalid seek origin");
    }
    // The overflow test comes before the sum is used. In 100 bytes, SEEK_END with -10 gives 90 and
    // with -101 throws; a position past the end is allowed, and read then returns 0.
    if ((offset > 0 && base > std::numeric_limits<qint64>::max() - offset) || base + offset < 0) {
        throw std::runtime_error(m_name + ": seek out of range");
    }
    m_position = base + offset;
}

void UpdatedFileSource::rewind()
{
    m_position = 0;
}

size_t UpdatedFileSource::read(char* buffer, size_t length)
{
    if (m_position >= size()) {
        last_offset = size();
        return 0;
    }
    last_offset = m_position;
    const qint64 wanted = qint64(std::min<size_t>(length, size_t(size() - m_position)));
    qint64 done = 0;
    // copyOut may deliver less than asked. With 100000 file bytes and 500 appended, a read of
    // 70000 at 60000 is cut to 40500 and arrives as 5536, 34464 and 500. If a piece throws,
    // m_position has not moved.
    while (done < wanted) {
        done += copyOut(m_position + done, buffer + done, wanted - done);
    }
    m_position += done;
    return size_t(done);
}

// The character is ignored: the bytes do not change, so stepping back is enough.
void UpdatedFileSource::unreadCh(char)
{
    if (m_position > 0) {
        --m_position;
    }
}

// Returns where the first line-end character stands and skips the whole run: "ab\r\n\ncd" from 0
// returns 2 and leaves the position at 5.
qpdf_offset_t UpdatedFileSource::findAndSkipNextEOL()
{
    const qint64 end = size();
    while (m_position < end) {
        const char c = byteAt(m_position);
        if (c == '\r' || c == '\n') {
            const qint64 eol = m_position;
            while (m_position < end && (byteAt(m_position) == '\r' || byteAt(m_position) == '\n')) {
                ++m_position;
            }
            return eol;
        }
        ++m_position;
    }
    // From past the end too, the source is left at its end.
    m_position = end;
    return end;
}

char UpdatedFileSource::byteAt(qint64 offset)
{
    char c = 0;
    copyOut(offset, &c, 1);
    return c;
}

// The offset must lie below size(); read and findAndSkipNextEOL check that first. At least one
// byte is then copied, which lets the loop in read finish.
qint64 UpdatedFileSource::copyOut(qint64 offset, char* buffer, qint64 length)
{
    if (offset >= m_length) {
        const qint64 count = std::min(length, size() - offset);
        std::memcpy(buffer, m_appended.constData() + (offset - m_length), size_t(count));
        return count;
    }
    if (offset < m_windowStart || offset >= m_windowStart + m_window.size()) {
        // Windows start at multiples of 65536: offset 70000 loads from 65536.
        m_windowStart = offset - offset % updatedSourceWindow;
        m_window.resize(qsizetype(std::min(updatedSourceWindow, m_length - m_windowStart)));
        if (!SafeWrite::readAt(m_fd, m_windowStart, m_window.data(), m_window.size())) {
            // An empty window contains no offset, so the next call reads again instead of using a
            // half-filled buffer.
            m_window.clear();
            throw std::runtime_error(m_name + ": the file is shorter than it was, or could not be read");
        }
    }
    const qint64 count = std::min(length, m_windowStart + m_window.size() - offset);
    std::memcpy(buffer, m_window.constData() + (offset - m_windowStart), size_t(count));
    return count;
}
