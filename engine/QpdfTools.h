#pragma once

#include <QString>

#include <exception>

// Helpers shared by every routine that works on document bytes through qpdf.
// They run inside engine jobs (or on the thread of whoever holds the bytes);
// none of them keeps state.
namespace QpdfTools {

// Reports a qpdf failure caught as an exception: "label: message" goes into
// *error when error is given and into "qpdf.log". Returns false, so that an
// exception handler can return the call as its own result.
bool writeLog(QString* error, const QString& label, const std::exception& e);

} // namespace QpdfTools
