#pragma once

#include "NewTextFont.h"
#include "pdfium/Pdfium.h"

#include <QList>
#include <QSet>
#include <QString>

// Font look-ups inside a PDFium document: what a font is known by, which
// letters the document already shows with it, an embedded copy of a font
// file, text widths, and the block reader through which PDFium reads byte
// arrays. Engine thread only, except getBlockFromBytes, which runs wherever
// PDFium reads.

// The base font name, "#" and the length of the embedded font program (0 for
// a font that is not embedded): two fonts with the same key show the same
// letters the same way.
QString fontKey(FPDF_FONT font);

// The UTF-16 units of every text object on the document's first 2000 pages
// whose font has the key.
QSet<char16_t> lettersShownWithFont(FPDF_DOCUMENT doc, const QString& key);

// A font of the document that holds the same font program as a font file:
// embedded, with the PostScript name as its base font name and a program of
// fileSize bytes. Searches the first 2000 pages, the open page through its
// handle. When the font lies on another page, that page stays loaded and is
// handed back in *extraPage: the caller closes it after its last use of the
// font. None (and *extraPage null) when no font matches.
FPDF_FONT findEmbeddedCopy(FPDF_DOCUMENT doc, FPDF_PAGE openPage, int openPageIndex,
                           const QString& postScriptName, qint64 fileSize, FPDF_PAGE* extraPage);

// The advance of the text at the size, in points before any matrix: PDFium's
// glyph width of each UTF-16 unit, half the size for a unit it gives none.
double textWidth(FPDF_FONT font, const QString& text, double size);

// The text object's text as PDFium extracts it through the text page.
QString textObjectText(FPDF_PAGEOBJECT textObject, FPDF_TEXTPAGE textPage);

// What became of an installed font file offered for new text.
enum class InstalledFontUse {
    Used,         // *chosen holds it
    Unreadable,   // the file does not open, or it is too large to read whole
    Restricted,   // its licence does not allow embedding it for editing
    LacksLetters, // it does not open as a font or lacks a letter
    NotLoaded,    // PDFium refused it
};

// Offers the installed font file for text of these letters (code points).
// *permission, when given, receives embeddingPermission of the file (0 when
// it does not read). On Used, *chosen (which must be empty) holds a copy of
// the same program already embedded in the document (findEmbeddedCopy over
// the open page and the others) or else the file, loaded as a TrueType font
// with CID encoding: in a document without signatures, whose save cuts the
// font down, the file without what that cut drops anyway (leanProgram).
InstalledFontUse useInstalledFont(FPDF_DOCUMENT doc, FPDF_PAGE page, int pageIndex, const QString& path,
                                  const QString& name, const QList<char32_t>& letters, int* permission,
                                  NewTextFont* chosen);

// The font file opens as a font at 12 pixels that supports every letter. A
// raw font needs the GUI application's font support: without one no file passes.
bool rawFontHasEveryLetter(const QByteArray& fontFile, const QList<char32_t>& letters);

// The block reader of a PDFium file access whose parameter is a QByteArray:
// copies size bytes from position on into buffer and returns 1; returns 0,
// copying nothing, when the block would end beyond the array.
int getBlockFromBytes(void* byteArray, unsigned long position, unsigned char* buffer, unsigned long size);
