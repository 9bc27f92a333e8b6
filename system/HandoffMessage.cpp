/*
 * Splits a received message at its newlines and takes the first two as path and title; a missing
 * line counts as empty.
 */
#include "HandoffMessage.h"

#include <QDir>
#include <QStringList>

HandoffMessage::Printed HandoffMessage::read(const QByteArray& bytes)
{
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    Printed printed;
    printed.path = lines.value(0).trimmed();
    if (printed.path.contains(QChar(0)) || !QDir::isAbsolutePath(printed.path)) {
        return {};
    }
    printed.title = lines.value(1).trimmed();
    return printed;
}
