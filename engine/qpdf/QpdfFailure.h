#pragma once

#include <QString>

#include <exception>

// The user's sentence for a failure that the PDF libraries reported by
// throwing: what went wrong in this program's words, then what it means for
// the command ("..., so nothing was compressed."). The library's own text is
// for the log alone (see logText). Any thread.
namespace QpdfFailure {

// "The document's password wasn't accepted", "The document's stream at
// offset 2102 can't be read", "The document is damaged beyond repair", "There
// wasn't enough memory", ... joined to outcome: "<what>, so <outcome>.".
QString sentence(const std::exception& e, const QString& outcome);

// The library's text of the failure, for the log: the exception's message.
// Only a log may show it.
QString logText(const std::exception& e);

// Both at once: "<context>: <library's text>" appended to the log named
// logName, and the user's sentence returned.
QString logged(const QString& logName, const QString& context, const std::exception& e, const QString& outcome);

} // namespace QpdfFailure
