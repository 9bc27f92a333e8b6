#pragma once

#include <QString>
#include <QStringList>

// The lines of the engine's logs as the tests read them back.
namespace TestLog {

// The whole named log in the data folder's "logs"; empty when there is no
// such log.
QString text(const QString& name);

// Every line of the named log in the data folder's "logs", time stamps
// included; empty when there is no such log.
QStringList lines(const QString& name);

// The newest line without its time stamp; empty when there is none.
QString last(const QString& name);

} // namespace TestLog
