#pragma once

#include <QString>

#include <utility>

class DocumentTab;
struct CompressReport;

// Names and sentences shared by the compress, picture and Office export
// commands.
namespace ExportTexts {

// The base of every exported file name: the tab's file name without its last
// suffix; "Document" for a document without a file.
QString exportBaseName(const DocumentTab& tab);
// From 1 MiB on "%1 MB" with one decimal, below it whole KB, at least 1.
QString sizeText(qint64 bytes);
// Two sizes as sizeText writes them, but with as many more decimals (up to
// three in MB, two in KB) as it takes for sizes that differ to read
// differently.
std::pair<QString, QString> sizeTextsApart(qint64 first, qint64 second);
// The sentence that reports a compressed copy. before is the size it is
// compared with; nowNote is appended to it (" (this document as it is now)"
// when that is not the size of the file on disk). A copy larger than before
// says how much larger it is.
QString compressMessage(qint64 before, const QString& nowNote, const CompressReport& report);

} // namespace ExportTexts

using ExportTexts::exportBaseName;
using ExportTexts::sizeText;
