/*
 * Diverts a stdio stream's descriptor into a temporary file until the text is asked for or the
 * object is destroyed. Asking ends the capture; later calls return the text kept in m_text.
 */
#include "CapturedOutput.h"

#include <QFile>

#include <unistd.h>

CapturedOutput::CapturedOutput(std::FILE* stream) : m_stream(stream), m_fd(fileno(stream))
{
    if (!m_file.open()) {
        return;
    }
    std::fflush(m_stream);
    m_saved = ::dup(m_fd);
    ::dup2(m_file.handle(), m_fd);
}

CapturedOutput::~CapturedOutput()
{
    restore();
}

QByteArray CapturedOutput::text()
{
    if (m_saved >= 0) {
        restore();
        QFile file(m_file.fileName());
        if (file.open(QIODevice::ReadOnly)) {
            m_text = file.readAll();
        }
    }
    return m_text;
}

void CapturedOutput::restore()
{
    if (m_saved < 0) {
        return;
    }
    // Text still buffered belongs to the capture, so it must be written before the descriptor
    // points back.
    std::fflush(m_stream);
    ::dup2(m_saved, m_fd);
    ::close(m_saved);
    m_saved = -1;
}

QByteArray CapturedOutput::ownLines()
{
    QByteArray own;
    for (const QByteArray& line : text().split('\n')) {
        if (!line.isEmpty() && !line.startsWith("QWARN")) {
            own += line + '\n';
        }
    }
    return own;
}
