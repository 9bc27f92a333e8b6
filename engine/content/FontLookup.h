#pragma once

#include "InstalledFonts.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Facts about fonts that writing text into a page rests on: the family and
// style a PDF base font name stands for, the standard PDF font that can take
// its place, the installed TrueType file of a family, and what a font file
// says about itself (its tables, its embedding permission, its PostScript
// name). Pure functions, callable from any thread; only findInstalledFont reads
// the installed font list.
//
// Font files are read whole from memory. Every number in them is big-endian,
// and every offset and length read from them is checked against the file
// before use: damaged or hostile files give empty results, never a read
// outside the bytes.

// Family and style read from a PDF base font name.
struct FontStyle
{
    QString family; // words separated by spaces: "Times New Roman"
    bool bold = false;
    bool italic = false;
};

// "ABCDEF+Arial-BoldMT" -> Arial, bold. The subset prefix is dropped, the
// style is read from after the first '-' or ',', and the endings PSMT, PS, MT,
// Bold and Regular are chopped off the family (the bold test comes first).
FontStyle parseFontStyle(const QString& baseFontName);

// One of the standard PDF fonts for the style: a Times, Courier or Helvetica
// face by the family's name.
QByteArray standardFontFor(const FontStyle& style);

// The full path of an installed TrueType (".ttf") file of the family and
// style, or empty. displayName, when given, receives the font's name as the
// font list has it, without its format in parentheses. Helvetica, Times and
// Courier are looked up as the families that stand for them; a Windows family
// that is not installed is looked up as its installed substitute
// (installedFamilyFor). This is findWindowsFont: fontconfig's list of
// installed fonts stands in for the Windows font folder.
QString findInstalledFont(const FontStyle& style, QString* displayName);
// The same search over the given list.
QString findFontIn(const QList<InstalledFont>& fonts, const FontStyle& style, QString* displayName);

// The installed family that stands in for a Windows family (Arial -> Liberation
// Sans, Calibri -> Carlito, ...), compared ignoring case; empty for families
// that have no substitute. The one place that maps them: every area asks here.
QString installedFamilyFor(const QString& windowsFamily);

// Has Qt draw every Windows family of that mapping in its stand-in when the
// family itself is not installed (QFont::insertSubstitution: Qt turns to a
// substitute only for a missing family), so that a window asking for
// "Segoe Script" or "Consolas" shows the face the document gets. The first
// call does it, once per process. GUI thread.
void installFontSubstitutes();

// The family that text asked for in family is drawn in: family itself when
// it is installed, else its stand-in when that is, else family. GUI thread.
QString familyInUse(const QString& family);

// Whether any font is installed (InstalledFonts::list); false on a system
// without fonts, where every letter would be drawn as a box. Any thread.
bool anyFontInstalled();

// The bytes of the table with the four-letter tag in a TrueType or OpenType
// file; empty when there is none or it does not lie within the file.
QByteArray fontTable(const QByteArray& fontFile, const char* tag);

// What the font's licence allows, from the fsType field of its OS/2 table:
// 0 embedding for editing (also without an OS/2 table of at least 10 bytes),
// 1 no embedding, 2 embedding for viewing and printing only, 3 embedding of
// pictures of the letters only.
int embeddingPermission(const QByteArray& fontFile);

// Name 6 of the naming table: the Windows-platform name when there is one,
// else the last Macintosh-platform one; empty when neither.
QString postScriptName(const QByteArray& fontFile);
