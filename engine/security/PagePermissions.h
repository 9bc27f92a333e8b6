#pragma once

#include <QString>

// What a document's security must allow before pages are taken out of it into
// another document (inserting or replacing pages from a file, combining
// files): copying its content and assembling it. A document opened with its
// permissions password allows everything.
namespace PagePermissions {

// Copy or extract text and graphics (bit 5), assemble the document (bit 11).
constexpr unsigned copyBit = 0x10;
constexpr unsigned assembleBit = 0x400;
constexpr unsigned takePages = copyBit | assembleBit;

inline bool allowsTakingPages(unsigned permissions)
{
    return (permissions & takePages) == takePages;
}

// The word an import or a combination fails with when a source's security
// keeps its pages in (as "password" is the word of a source that needs its
// open password); the window turns it into its sentence.
inline const QString refused = QStringLiteral("restricted");

// The window's sentence for that refusal, naming the file.
inline QString refusal(const QString& fileName)
{
    return QStringLiteral("%1 doesn't allow copying its pages. Enter its permissions password to use them.")
        .arg(fileName);
}

} // namespace PagePermissions
