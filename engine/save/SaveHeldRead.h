#pragma once

#include "OpenDocument.h"
#include "save/SafeWrite.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstring>
#include <future>

// A save's one reading of the file a document held in memory began as
// (SaveJobs::heldFileUpdate): the save sees at its start whether the held
// bytes still begin with all of the file's, qpdf reads those bytes beside it,
// and the update's making waits for that answer instead of reading them
// again. Made and looked up on the engine thread for the save's length;
// answered once, from any thread.
class SaveHeldRead
{
public:
    explicit SaveHeldRead(const OpenDocument& doc)
        : m_doc(&doc), m_fileSize(fileSizeOf(doc)), m_problem(m_answer.get_future()), m_outer(s_current)
    {
        s_current = this;
    }
    ~SaveHeldRead() { s_current = m_outer; }
    SaveHeldRead(const SaveHeldRead&) = delete;
    SaveHeldRead& operator=(const SaveHeldRead&) = delete;

    // The size of the file the document began as, when its held bytes begin
    // with all of that file's; 0 for any other document.
    qint64 fileSize() const { return m_fileSize; }
    // The file's bytes among the held ones; empty when fileSize is 0.
    QByteArray fileBytes() const
    {
        return QByteArray::fromRawData(m_doc->bytes.constData(), qsizetype(m_fileSize));
    }
    // What keeps qpdf from reading the file's bytes cleanly (see
    // QpdfTools::strictReadProblem), empty when nothing does. Once.
    void answer(const QString& problem) { m_answer.set_value(problem); }
    // The answer, waited for. Once.
    QString problem() { return m_problem.get(); }

    // The reading of doc's file the save running on this thread made, or none.
    static SaveHeldRead* of(const OpenDocument& doc)
    {
        for (SaveHeldRead* read = s_current; read; read = read->m_outer) {
            if (read->m_doc == &doc) {
                return read;
            }
        }
        return nullptr;
    }

private:
    static qint64 fileSizeOf(const OpenDocument& doc)
    {
        if (!doc.heldInMemory || doc.path.isEmpty() || doc.security.isActive()) {
            return 0;
        }
        QFile file;
        if (!SafeWrite::openRegularFile(doc.path, &file)) {
            return 0;
        }
        const qint64 size = file.size();
        return size > 0 && size <= doc.bytes.size() && sameStart(file, doc.bytes, size) ? size : 0;
    }

    // Whether the file holds exactly the first size bytes of held.
    static bool sameStart(QFile& file, const QByteArray& held, qint64 size)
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

    const OpenDocument* m_doc;
    qint64 m_fileSize;
    std::promise<QString> m_answer;
    std::future<QString> m_problem;
    SaveHeldRead* m_outer;
    inline static thread_local SaveHeldRead* s_current = nullptr;
};
