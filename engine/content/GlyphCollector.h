#pragma once

#include "FontSubset.h"

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <string>
#include <vector>

// Reads one page's content and adds the glyph ids shown with candidate fonts:
// every two bytes of a string shown by Tj, TJ, ' or " form one big-endian id
// (a last odd byte is ignored). The font comes from Tf through the page's font
// names and is saved and restored by q and Q.
class GlyphCollector : public QPDFObjectHandle::ParserCallbacks
{
public:
    // fontNames: resource name ("/F1") -> the font's object; a direct font
    // maps to 0 0, which is never a candidate.
    GlyphCollector(const std::map<std::string, QPDFObjGen>& fontNames, SubsetFonts& fonts);

    void handleObject(QPDFObjectHandle object) override;
    void handleEOF() override {}

private:
    void addGlyphs(QPDFObjectHandle shown);
    void addString(const std::string& bytes);

    const std::map<std::string, QPDFObjGen>& m_fontNames;
    SubsetFonts& m_fonts;
    QPDFObjGen m_font;
    std::vector<QPDFObjectHandle> m_operands;
    std::vector<QPDFObjGen> m_saved;
};
