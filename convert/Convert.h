#pragma once

#include <QString>
#include <QStringList>

// Sorting of the sources a PDF can be created from: by their address form and
// their file suffix only. Nothing here touches the file system.
namespace Convert {

enum Kind {
    Unknown = 0,
    Pdf = 1,
    Picture = 2,
    TextFile = 3,
    HtmlFile = 4,
    WebPage = 5,
    WordDocument = 6,
    ExcelWorkbook = 7,
    PowerPointPresentation = 8,
    OpenDocumentFile = 9,
};

// "http://" or "https://" at the very start, in any letter case; the text is
// not trimmed.
bool isWebAddress(const QString& text);

// A web address is a web page; anything else is sorted by its lower-case
// suffix (the part after the last dot of the file name). The path need not
// exist.
Kind kindOf(const QString& pathOrAddress);

// Lower-case suffixes without the dot; no suffix is in two lists.
const QStringList& pictureExtensions();
const QStringList& textExtensions();
const QStringList& webExtensions();
const QStringList& wordExtensions();
const QStringList& excelExtensions();
const QStringList& powerPointExtensions();
const QStringList& openDocumentExtensions();

} // namespace Convert
