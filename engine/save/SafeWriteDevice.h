#pragma once

#include "SafeWrite.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

// A device that writers which take one (QPdfWriter) write a file through:
// the bytes go to a new file beside the target (SafeWrite::beginReplacement),
// in blocks, and finish puts it in the target's place whole. The first failed
// write is kept with its reason, so a full disk or a file-size limit is seen
// even when the writer goes on. A device that is not finished leaves nothing.
class SafeWriteDevice : public QIODevice
{
public:
    explicit SafeWriteDevice(const QString& path);
    ~SafeWriteDevice() override;

    // How the new file began: not ok when the target is refused or the file
    // couldn't be made (SafeWrite::targetRefusedText words it).
    const SafeWrite::Outcome& begun() const { return m_begun; }

    // Puts what was written in the target's place: 0, or the errno value of
    // the first failed write or of the replacement (then nothing is left).
    int finish();

protected:
    qint64 readData(char* data, qint64 size) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    void writeBlock();

    QString m_target;
    QString m_temp;
    int m_fd = -1;
    SafeWrite::Outcome m_begun;
    QByteArray m_block;
    int m_error = 0;
};
