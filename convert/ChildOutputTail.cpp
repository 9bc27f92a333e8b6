/*
 * Waits for a child process in slices, moving its standard error into a buffer that keeps only the
 * end and counts what it cuts off. The wait and the direct reads both go through take(), so the
 * size limit holds on either path; lastLine() and logText() only format what is left.
 */
#include "ChildOutputTail.h"

#include <QElapsedTimer>

#include <algorithm>

bool ChildOutputTail::waitForFinished(QProcess& process, int ms)
{
    QElapsedTimer clock;
    clock.start();
    // waitForReadyRead() watches the current read channel, so without this, error output would not
    // wake the loop.
    process.setReadChannel(QProcess::StandardError);
    while (process.state() != QProcess::NotRunning) {
        const qint64 left = qint64(ms) - clock.elapsed();
        if (left <= 0) {
            break;
        }
        // Returns with the first bytes the child writes (no more than one
        // pipe holds), when it ends, or when the time is up.
        if (!process.waitForReadyRead(int(left)) && process.state() != QProcess::NotRunning) {
            // The channel is closed: nothing more can pile up while waiting.
            take(process);
            process.waitForFinished(int(std::max<qint64>(qint64(ms) - clock.elapsed(), 0)));
        }
        take(process);
    }
    // Catches output still buffered if the process ended before the loop began.
    take(process);
    return process.state() == QProcess::NotRunning;
}

void ChildOutputTail::take(QProcess& process)
{
    const QByteArray more = process.readAllStandardError();
    if (more.isEmpty()) {
        return;
    }
    m_bytes.append(more);
    if (m_bytes.size() > keptBytes) {
        // With 4000 bytes held and 500 arriving, 404 are counted as dropped and 4096 stay.
        m_dropped += m_bytes.size() - keptBytes;
        m_bytes = m_bytes.right(keptBytes);
    }
}

QString ChildOutputTail::lastLine() const
{
    const QList<QByteArray> lines = m_bytes.split('\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QString line = QString::fromUtf8(*it).trimmed();
        if (line.isEmpty()) {
            continue;
        }
        if (line.size() <= lineChars) {
            return line;
        }
        return QStringLiteral("…") + line.right(lineChars - 1);
    }
    return {};
}

QString ChildOutputTail::logText() const
{
    QString text = QString::fromUtf8(m_bytes).trimmed();
    text.replace(QLatin1Char('\n'), QStringLiteral(" | "));
    if (m_dropped > 0 && !text.isEmpty()) {
        text = QStringLiteral("(%1 bytes before) ").arg(m_dropped) + text;
    }
    return text;
}
