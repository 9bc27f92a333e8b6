// SaveHeldRead: a save's one reading of the file a held document began as.
#include "save/SaveHeldRead.h"

#include "OpenDocument.h"
#include "save/SafeWrite.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace {

// The readings of the saves running on this thread, the newest first
// (through SaveHeldRead::m_outer).
thread_local SaveHeldRead* heldReadCurrent = nullptr;

// Whether the file holds exactly the first size bytes of held.
bool heldReadSameStart(QFile& file, const QByteArray& held, qint64 size)
{
    constexpr qint64 chunkBytes = qint64(1) << 20;
    QByteArray chunk;
    for (qint64 at = 0; at < size; at += chunkBytes) {
        const qint64 length = std::min(chunkBytes, size - at);
        chunk.resize(qsizetype(length));
        if (!SafeWrite::readAt(file.handle(), at, chunk.data(), length) ||
            std::memcmp(chunk.constData(), held.constData() + at, size_t(length)) != 0) {
            return false;
        }
    }
    return true;
}

qint64 heldReadFileSize(const OpenDocument& doc)
{
    if (!doc.heldInMemory || doc.path.isEmpty() || doc.security.isActive()) {
        return 0;
    }
    QFile file;
    if (!SafeWrite::openRegularFile(doc.path, &file)) {
        return 0;
    }
    const qint64 size = file.size();
    return size > 0 && size <= doc.bytes.size() && heldReadSameStart(file, doc.bytes, size) ? size : 0;
}

} // namespace

SaveHeldRead::SaveHeldRead(const OpenDocument& doc)
    : m_doc(&doc), m_fileSize(heldReadFileSize(doc)), m_problem(m_answer.get_future()), m_outer(heldReadCurrent)
{
    heldReadCurrent = this;
}

SaveHeldRead::~SaveHeldRead()
{
    heldReadCurrent = m_outer;
}

QByteArray SaveHeldRead::fileBytes() const
{
    return QByteArray::fromRawData(m_doc->bytes.constData(), qsizetype(m_fileSize));
}

SaveHeldRead* SaveHeldRead::of(const OpenDocument& doc)
{
    for (SaveHeldRead* read = heldReadCurrent; read; read = read->m_outer) {
        if (read->m_doc == &doc) {
            return read;
        }
    }
    return nullptr;
}
