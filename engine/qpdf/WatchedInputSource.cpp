// WatchedInputSource: a file's first bytes and bytes in memory that qpdf reads as one, with a watch that can stop it.
#include "qpdf/WatchedInputSource.h"

#include "save/SafeWrite.h"

#include <QFile>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// What one read of the file brings in: qpdf asks for a few bytes at a time.
constexpr qint64 watchedBlockBytes = 1 << 16;

bool watchedIsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// The size of the file open at handle; -1 when it can't be read.
qint64 watchedFileSize(int handle)
{
    struct stat about{};
    return ::fstat(handle, &about) == 0 && about.st_size >= 0 ? qint64(about.st_size) : -1;
}

} // namespace

std::shared_ptr<WatchedInputSource> WatchedInputSource::fromHandle(int handle, const QString& name)
{
    if (handle < 0) {
        return {};
    }
    // The duplicate gets the lowest free descriptor number and closes on exec, so a program
    // started meanwhile doesn't inherit it.
    const int copy = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    // A size of -1 stands for both failures, so one test below covers them; the duplicate is
    // closed only when there is one.
    const qint64 size = copy >= 0 ? watchedFileSize(copy) : -1;
    if (size < 0) {
        if (copy >= 0) {
            ::close(copy);
        }
        return {};
    }
    return std::shared_ptr<WatchedInputSource>(new WatchedInputSource(copy, true, size, {}, name.toStdString()));
}

std::shared_ptr<WatchedInputSource> WatchedInputSource::fromBytes(const QByteArray& held, const QString& name)
{
    return std::shared_ptr<WatchedInputSource>(new WatchedInputSource(-1, false, 0, held, name.toStdString()));
}

std::shared_ptr<WatchedInputSource> WatchedInputSource::ofFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int handle = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    const qint64 size = handle >= 0 ? watchedFileSize(handle) : -1;
    if (size < 0) {
        // Taken before close, which may set errno itself.
        const int code = errno;
        if (handle >= 0) {
            ::close(handle);
        }
        throw std::runtime_error(name.toStdString() + ": " + std::strerror(code));
    }
    return std::shared_ptr<WatchedInputSource>(new WatchedInputSource(handle, true, size, {}, name.toStdString()));
}

std::shared_ptr<WatchedInputSource> WatchedInputSource::withAppended(int handle, qint64 length, QByteArray appended)
{
    // A negative length counts as 0, which leaves only the appended bytes. The source doesn't own
    // handle, so its destructor leaves it open.
    return std::shared_ptr<WatchedInputSource>(
        new WatchedInputSource(handle, false, std::max<qint64>(length, 0), std::move(appended), "updated file"));
}

WatchedInputSource::WatchedInputSource(int handle, bool ownsHandle, qint64 fileLength, QByteArray held,
                                       std::string name)
    : m_handle(handle), m_ownsHandle(ownsHandle), m_fileLength(fileLength), m_held(std::move(held)),
      m_name(std::move(name))
{
}

WatchedInputSource::~WatchedInputSource()
{
    if (m_ownsHandle) {
        ::close(m_handle);
    }
}

void WatchedInputSource::seek(qpdf_offset_t offset, int whence)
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
    // The sum is tested before it is made, as signed overflow is undefined. base is never
    // negative, so only a positive offset can overflow. A position past the end is allowed; read
    // returns 0 there.
    if ((offset > 0 && base > std::numeric_limits<qint64>::max() - offset) || base + offset < 0) {
        throw std::runtime_error(m_name + ": seek before the start or past any file");
    }
    m_position = base + offset;
}

size_t WatchedInputSource::read(char* buffer, size_t length)
{
    if (m_watch.stopped()) {
        throw Stopped();
    }
    if (m_position >= size()) {
        // qpdf takes the end as where the last read was.
        last_offset = size();
        return 0;
    }
    last_offset = m_position;
    const qint64 wanted = qint64(std::min<size_t>(length, size_t(size() - m_position)));
    qint64 done = 0;
    // One piece ends where the file part ends, so a read across the border takes two rounds: with
    // 100 file bytes and 50 held, 30 bytes at 90 come as 10 from the file, then 20 from memory.
    while (done < wanted) {
        done += copyOut(m_position + done, buffer + done, wanted - done);
    }
    // Moved only once all pieces are in, so a read that throws leaves the position where it was.
    m_position += done;
    return size_t(done);
}

void WatchedInputSource::unreadCh(char)
{
    // The character isn't needed: the bytes never change, so stepping back is enough. At the start
    // nothing happens.
    if (m_position > 0) {
        --m_position;
    }
}

qpdf_offset_t WatchedInputSource::findAndSkipNextEOL()
{
    // Looks piece by piece, so that a stop is heard inside a long stretch
    // without line ends (a file padded with zeros).
    char piece[4096];
    while (true) {
        const qint64 from = m_position;
        const size_t got = read(piece, sizeof piece);
        if (got == 0) {
            // From past the end too, the source is left at its end.
            m_position = size();
            return m_position;
        }
        const auto* end = std::find_if(piece, piece + got, watchedIsLineEnd);
        if (end == piece + got) {
            continue;
        }
        const qint64 found = from + (end - piece);
        // read went on to the end of the piece, so the position is set back to just behind the
        // line end. The whole run of line ends is then skipped: in "ab\r\n\ncd" from 0 the result
        // is 2 and the position ends at 5, on the c.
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

qint64 WatchedInputSource::copyOut(qint64 offset, char* buffer, qint64 length)
{
    if (m_watch.stopped()) {
        throw Stopped();
    }
    // Without a file part every offset lands here, so the handle of -1 that fromBytes passes is
    // never read.
    if (offset >= m_fileLength) {
        const qint64 count = std::min(length, size() - offset);
        std::memcpy(buffer, m_held.constData() + (offset - m_fileLength), size_t(count));
        return count;
    }
    const qint64 wanted = std::min(length, m_fileLength - offset);
    if (wanted > watchedBlockBytes) {
        // A large piece goes straight into the caller's buffer.
        readFile(offset, buffer, wanted);
        reportRead(wanted);
        return wanted;
    }
    // The block must hold the whole range, else a new one is loaded from offset on: with bytes 0
    // to 65535 held, 10 bytes at 65530 load a block starting at 65530. wanted is at most one
    // block, so a single load is enough.
    if (offset < m_blockStart || offset + wanted > m_blockStart + m_block.size()) {
        loadBlock(offset);
    }
    std::memcpy(buffer, m_block.constData() + (offset - m_blockStart), size_t(wanted));
    return wanted;
}

void WatchedInputSource::loadBlock(qint64 offset)
{
    // No block counts as held until the read has succeeded. After a failure the start stays -1 and
    // the block empty, so the next copyOut loads again instead of handing out half-read bytes.
    m_blockStart = -1;
    m_block.resize(qsizetype(std::min<qint64>(watchedBlockBytes, m_fileLength - offset)));
    try {
        readFile(offset, m_block.data(), m_block.size());
    } catch (...) {
        m_block.clear();
        throw;
    }
    m_blockStart = offset;
    reportRead(m_block.size());
}

void WatchedInputSource::readFile(qint64 offset, char* data, qint64 length)
{
    if (!SafeWrite::readAt(m_handle, offset, data, length)) {
        throw std::runtime_error(m_name + ": the file is shorter than it was, or could not be read");
    }
}

void WatchedInputSource::reportRead(qint64 bytes)
{
    m_bytesRead += bytes;
    if (m_fileLength <= 0 || !m_watch.progress) {
        return;
    }
    // Bytes read again count again, so the sum can pass the file's length; the cap keeps the
    // figure at 999 or below. In a file of 1000000 bytes the first block of 65536 gives 65.
    const int done = int(std::min<qint64>(m_bytesRead * 1000 / m_fileLength, 999));
    if (done != m_reported) {
        m_reported = done;
        m_watch.report(done, 1000);
    }
}
