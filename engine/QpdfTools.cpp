/*
 * Formats a caught exception once, for both the caller and the log.
 */
#include "QpdfTools.h"

#include "AppData.h"

bool QpdfTools::writeLog(QString* error, const QString& label, const std::exception& e)
{
    // One arg call fills both places, so a "%2" inside label stays literal.
    const QString message = QStringLiteral("%1: %2").arg(label, QString::fromLocal8Bit(e.what()));
    if (error) {
        *error = message;
    }
    AppData::appendLog(QStringLiteral("qpdf.log"), message);
    return false;
}
