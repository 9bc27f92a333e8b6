#pragma once

#include <QByteArray>
#include <QString>

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// The pieces of font subsetting (QpdfTools::subsetFonts): the fonts that may be
// cut down (the glyphs the page content shows with them: GlyphCollector), the
// subset tag and the HarfBuzz step. Only one shape of font is handled, the one PDFium writes
// when it embeds a TrueType font for new text: a Type0 font with Identity-H
// encoding over one CIDFontType2 whose glyph ids are its character codes.
// Subsetting keeps glyph ids, so content and width tables stay as they are.
// Whatever thread calls them, one at a time per QPDF.

// A font that may be subset, with what its content shows.
struct SubsetFont
{
    QPDFObjectHandle type0;
    QPDFObjectHandle descendant; // the only descendant font (CIDFontType2)
    QPDFObjectHandle descriptor; // the descendant's font descriptor
    QPDFObjectHandle fontFile;   // the embedded TrueType program (/FontFile2)
    std::string baseFont;        // /BaseFont without its slash
    std::set<std::uint32_t> glyphs;
    // Also used where glyphs are not collected (forms, appearances, patterns,
    // Type 3 glyphs, the form's default resources): never subset.
    bool unsafe = false;
};

// Candidates by the Type0 font dictionary's object number and generation.
using SubsetFonts = std::map<QPDFObjGen, SubsetFont>;

// Six upper-case letters that depend only on the glyph set and the name, so
// that the same subset always gets the same tag: FNV-1a over the glyph ids
// (each whole, ascending) and then the name's bytes, spelt in base 26.
QByteArray subsetTag(const std::set<std::uint32_t>& glyphs, const QByteArray& baseFont);
// The letters of a hash value as subsetTag spells them.
QByteArray subsetTagLetters(std::uint32_t hash);

// Whether the OS/2 table of the TrueType program forbids subsetting (fsType
// bit 0x0100). A missing or cut-off table allows it.
bool subsetForbidden(const QByteArray& program);

// The program cut down to glyph 0 and the given glyphs, ids kept, without
// hinting and without the layout, kerning, vertical and justification tables
// that PDF text does not use; empty when HarfBuzz fails.
QByteArray subsetProgram(const QByteArray& program, const std::set<std::uint32_t>& glyphs);

// The program with every glyph and every character it maps kept, ids kept,
// cut as subsetProgram cuts (hinting and the same tables dropped): subsetting
// it gives what subsetting the program gives. Empty when HarfBuzz fails.
QByteArray leanProgram(const QByteArray& program);
