#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

// What a child process wrote to its standard error, read off while it runs so
// that a child that writes without end never fills this process's memory:
// only the last keptBytes stay. Converters and their helpers wait through it.
class ChildOutputTail
{
public:
    // The bytes kept: enough for a child's last messages.
    static constexpr qsizetype keptBytes = 4096;
    // The longest line a sentence takes from the output.
    static constexpr qsizetype lineChars = 200;

    // Waits up to ms for the process to finish, reading its standard error
    // as it comes; true when it has finished (then everything it wrote was
    // read).
    bool waitForFinished(QProcess& process, int ms);
    // Reads what the process has written so far.
    void take(QProcess& process);

    // The kept bytes, the last of what was written.
    const QByteArray& bytes() const { return m_bytes; }
    // The last line that isn't blank, trimmed, at most lineChars characters
    // (its end kept, with "…" in front when cut); empty when there is none.
    QString lastLine() const;
    // The kept bytes as text for a log: trimmed, their lines joined by " | ",
    // with a note of how much came before them when some did.
    QString logText() const;

private:
    QByteArray m_bytes;
    qint64 m_dropped = 0;
};
