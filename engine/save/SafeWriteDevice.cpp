/*
 * Gathers written bytes into blocks of 64 KiB or more for a temporary file, which finish moves
 * over the target. The first write error sticks: later writes fail and finish returns it. If
 * finish stops before the move, the destructor discards the temporary file.
 */
#include "SafeWriteDevice.h"

#include <cerrno>
#include <utility>

namespace {

constexpr qsizetype deviceBlockBytes = qsizetype(1) << 16;

} // namespace

SafeWriteDevice::SafeWriteDevice(const QString& path)
{
    m_begun = SafeWrite::beginReplacement(path, &m_target, &m_temp, &m_fd);
    if (m_begun.ok()) {
        open(QIODevice::WriteOnly);
    }
}

SafeWriteDevice::~SafeWriteDevice()
{
    SafeWrite::discardReplacement(m_temp, m_fd);
}

int SafeWriteDevice::finish()
{
    if (!m_begun.ok()) {
        return m_begun.error != 0 ? m_begun.error : EIO;
    }
    writeBlock();
    if (m_error != 0) {
        return m_error;
    }
    // finishReplacement closes the descriptor, so m_fd becomes -1 first and the destructor can't
    // close it again.
    const SafeWrite::Outcome finished = SafeWrite::finishReplacement(m_temp, m_target, std::exchange(m_fd, -1));
    m_temp.clear();
    return finished.ok() ? 0 : (finished.error != 0 ? finished.error : EIO);
}

qint64 SafeWriteDevice::readData(char*, qint64)
{
    return -1;
}

qint64 SafeWriteDevice::writeData(const char* data, qint64 size)
{
    if (m_error != 0 || m_fd < 0) {
        return -1;
    }
    m_block.append(data, qsizetype(size));
    if (m_block.size() >= deviceBlockBytes) {
        writeBlock();
    }
    return m_error != 0 ? -1 : size;
}

void SafeWriteDevice::writeBlock()
{
    int error = 0;
    if (m_error == 0 && m_fd >= 0 && !m_block.isEmpty() &&
        !SafeWrite::writeAll(m_fd, m_block.constData(), m_block.size(), &error)) {
        m_error = error != 0 ? error : EIO;
    }
    // Emptied after a failed write too, so those bytes are never retried.
    m_block.clear();
}
