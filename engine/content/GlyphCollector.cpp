// GlyphCollector: the glyph ids a page's content shows with the fonts that may be subset.
#include "GlyphCollector.h"

namespace {

bool glyphsShowText(const std::string& op)
{
    return op == "Tj" || op == "TJ" || op == "'" || op == "\"";
}

} // namespace

GlyphCollector::GlyphCollector(const std::map<std::string, QPDFObjGen>& fontNames, SubsetFonts& fonts)
    : m_fontNames(fontNames), m_fonts(fonts)
{
}

// Operands precede their operator in a content stream, so they gather in m_operands until the
// operator arrives, uses them and clears them, whether or not it is one handled here.
void GlyphCollector::handleObject(QPDFObjectHandle object)
{
    if (!object.isOperator()) {
        m_operands.push_back(object);
        return;
    }
    const std::string op = object.getOperatorValue();
    if (op == "q") {
        m_saved.push_back(m_font);
    } else if (op == "Q") {
        // A Q without a matching q leaves the current font as it is.
        if (!m_saved.empty()) {
            m_font = m_saved.back();
            m_saved.pop_back();
        }
    } else if (op == "Tf") {
        if (m_operands.size() >= 2 && m_operands.front().isName()) {
            const auto named = m_fontNames.find(m_operands.front().getName());
            // A name the page doesn't list gives 0 0, so text shown after it adds nothing instead
            // of counting for the font before.
            m_font = named != m_fontNames.end() ? named->second : QPDFObjGen();
        }
    } else if (glyphsShowText(op) && !m_operands.empty()) {
        // The string is the last operand: the " operator has two spacing numbers before it.
        addGlyphs(m_operands.back());
    }
    m_operands.clear();
}

void GlyphCollector::addGlyphs(QPDFObjectHandle shown)
{
    // This check also keeps the at() in addString from throwing.
    if (m_fonts.find(m_font) == m_fonts.end()) {
        return;
    }
    if (shown.isString()) {
        addString(shown.getStringValue());
    } else if (shown.isArray()) {
        for (QPDFObjectHandle item : shown.getArrayAsVector()) {
            // The numbers in a TJ array only shift the position.
            if (item.isString()) {
                addString(item.getStringValue());
            }
        }
    }
}

void GlyphCollector::addString(const std::string& bytes)
{
    std::set<std::uint32_t>& glyphs = m_fonts.at(m_font).glyphs;
    // Bytes 0x01 0x2C give 0x012C, glyph 300.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        glyphs.insert((std::uint32_t(static_cast<unsigned char>(bytes[i])) << 8) |
                      std::uint32_t(static_cast<unsigned char>(bytes[i + 1])));
    }
}
