#include "GlyphWidths.h"

double GlyphWidths::textWidth(FPDF_FONT font, const QString& text, double size)
{
    double width = 0;
    for (QChar c : text) {
        Advance advance;
        if (font) {
            const Key key{font, float(size), c.unicode()};
            const auto kept = m_advances.constFind(key);
            if (kept != m_advances.cend()) {
                advance = kept.value();
            } else {
                advance.known = FPDFFont_GetGlyphWidth(font, c.unicode(), float(size), &advance.width);
                m_advances.insert(key, advance);
            }
        }
        width += advance.known ? double(advance.width) : size * 0.5;
    }
    return width;
}
