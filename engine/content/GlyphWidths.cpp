/*
 * Sums a text's advances unit by unit, looking first in the table of recent answers, then in the
 * hash, and asking PDFium only when both miss.
 */
#include "GlyphWidths.h"

#include <cstring>

GlyphWidths::Advance GlyphWidths::advance(const Key& key)
{
    std::uint32_t sizeBits = 0;
    std::memcpy(&sizeBits, &key.size, sizeof sizeBits);
    // One font at one size spreads its units over consecutive slots.
    const std::size_t slot =
        (std::size_t(key.unit) + std::size_t(quintptr(key.font) >> 4) * 31 + sizeBits * 17) % recentSlots;
    Recent& recent = m_recent[slot];
    // Different keys can share a slot, so the whole key must match.
    if (recent.key.font && recent.key == key) {
        return recent.advance;
    }
    auto kept = m_advances.constFind(key);
    if (kept == m_advances.cend()) {
        // A failed request is kept too, so it isn't repeated.
        Advance asked;
        asked.known = FPDFFont_GetGlyphWidth(key.font, key.unit, key.size, &asked.width);
        kept = m_advances.insert(key, asked);
    }
    recent = Recent{key, kept.value()};
    return recent.advance;
}

double GlyphWidths::textWidth(FPDF_FONT font, QStringView text, double size)
{
    double width = 0;
    for (QChar c : text) {
        Advance known;
        if (font) {
            known = advance(Key{font, float(size), c.unicode()});
        }
        // Without a known advance a unit counts as half the size: 6 at size 12.
        width += known.known ? double(known.width) : size * 0.5;
    }
    return width;
}
