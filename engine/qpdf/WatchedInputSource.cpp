// WatchedInputSource: a file or bytes that qpdf reads with a watch that can stop it.
#include "qpdf/WatchedInputSource.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace {

// What one read of the file brings in: qpdf asks for a few bytes at a time.
constexpr qint64 watchedBlockBytes = 1 << 16;

bool watchedIsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

} // namespace

std::shared_ptr<WatchedInputSource> WatchedInputSource::fromHandle(int handle, const QString& name)
{
    if (handle < 0) {
        return {};
    }
    const int copy = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    struct stat about{};
    if (copy < 0 || ::fstat(copy, &about) != 0 || about.st_size < 0) {
        if (copy >= 0) {
            ::close(copy);
        }
        return {};
    }
    return std::shared_ptr<WatchedInputSource>(new WatchedInputSource(copy, {}, qint64(about.st_size), name));
}

std::shared_ptr<WatchedInputSource> WatchedInputSource::fromBytes(const QByteArray& held, const QString& name)
{
    return std::shared_ptr<WatchedInputSource>(new WatchedInputSource(-1, held, held.size(), name));
}

WatchedInputSource::WatchedInputSource(int handle, QByteArray held, qint64 size, const QString& name)
    : m_handle(handle), m_held(std::move(held)), m_size(size), m_name(name.toStdString())
{
}

WatchedInputSource::~WatchedInputSource()
{
    if (m_handle >= 0) {
        ::close(m_handle);
    }
}

void WatchedInputSource::seek(qpdf_offset_t offset, int whence)
{
    qint64 base = 0;
    if (whence == SEEK_CUR) {
        base = m_position;
    } else if (whence == SEEK_END) {
        base = m_size;
    }
    if ((offset > 0 && base > std::numeric_limits<qint64>::max() - offset) || base + offset < 0) {
        throw std::runtime_error(m_name + ": seek before the start or past any file");
    }
    m_position = base + offset;
}

size_t WatchedInputSource::read(char* buffer, size_t length)
{
    last_offset = m_position;
    const size_t got = readAt(m_position, buffer, length);
    if (got == 0) {
        // At the end: qpdf takes the end as where the last read was.
        m_position = std::max(m_position, m_size);
        last_offset = m_position;
    }
    m_position += qint64(got);
    return got;
}

void WatchedInputSource::unreadCh(char)
{
    if (m_position > 0) {
        --m_position;
    }
}

qpdf_offset_t WatchedInputSource::findAndSkipNextEOL()
{
    // Looks block by block, so that a stop is heard inside a long stretch
    // without line ends (a file padded with zeros).
    char piece[4096];
    while (true) {
        const qint64 from = m_position;
        const size_t got = read(piece, sizeof piece);
        if (got == 0) {
            return m_position;
        }
        const auto* end = std::find_if(piece, piece + got, watchedIsLineEnd);
        if (end == piece + got) {
            continue;
        }
        const qint64 found = from + (end - piece);
        m_position = found + 1;
        char next = 0;
        while (read(&next, 1) == 1) {
            if (!watchedIsLineEnd(next)) {
                unreadCh(next);
                break;
            }
        }
        return found;
    }
}

size_t WatchedInputSource::readAt(qint64 offset, char* buffer, size_t length)
{
    if (m_watch.stopped()) {
        throw Stopped();
    }
    if (offset >= m_size || length == 0) {
        return 0;
    }
    const qint64 wanted = std::min<qint64>(qint64(std::min<size_t>(length, size_t(m_size))), m_size - offset);
    if (m_handle < 0) {
        std::memcpy(buffer, m_held.constData() + offset, size_t(wanted));
        return size_t(wanted);
    }
    if (wanted > watchedBlockBytes) {
        // A large piece goes straight into the caller's buffer.
        qint64 done = 0;
        while (done < wanted) {
            const ssize_t got = ::pread(m_handle, buffer + done, size_t(wanted - done), off_t(offset + done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                throw std::runtime_error(m_name + ": the file can't be read any more");
            }
            done += got;
        }
        reportRead(done);
        return size_t(done);
    }
    if (offset < m_blockStart || offset + wanted > m_blockStart + m_block.size()) {
        loadBlock(offset);
    }
    const qint64 there = std::min<qint64>(wanted, m_blockStart + m_block.size() - offset);
    std::memcpy(buffer, m_block.constData() + (offset - m_blockStart), size_t(there));
    return size_t(there);
}

void WatchedInputSource::loadBlock(qint64 offset)
{
    m_block.resize(qsizetype(std::min<qint64>(watchedBlockBytes, m_size - offset)));
    qint64 done = 0;
    while (done < m_block.size()) {
        const ssize_t got = ::pread(m_handle, m_block.data() + done, size_t(m_block.size() - done), off_t(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            m_blockStart = -1;
            m_block.clear();
            throw std::runtime_error(m_name + ": the file can't be read any more");
        }
        done += got;
    }
    m_blockStart = offset;
    reportRead(done);
}

void WatchedInputSource::reportRead(qint64 bytes)
{
    m_bytesRead += bytes;
    if (m_size <= 0 || !m_watch.progress) {
        return;
    }
    const int done = int(std::min<qint64>(m_bytesRead * 1000 / m_size, 999));
    if (done != m_reported) {
        m_reported = done;
        m_watch.report(done, 1000);
    }
}
