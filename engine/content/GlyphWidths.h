#pragma once

#include "pdfium/Pdfium.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>

// Glyph advances asked of PDFium once each: text widths as textWidth gives
// them (the same sum of the same values), with every font, size and UTF-16
// unit's advance kept. A page's text repeats few of them many times, so the
// latest ones are also kept in a small table indexed by the unit, which
// answers most look-ups without hashing.
//
// Engine thread only; keyed by font handle, so valid only while the page
// that holds the fonts stays loaded (a handle can name another font later).
class GlyphWidths
{
public:
    double textWidth(FPDF_FONT font, QStringView text, double size);

private:
    struct Key
    {
        FPDF_FONT font = nullptr;
        float size = 0;
        char16_t unit = 0;
        bool operator==(const Key& other) const
        {
            return font == other.font && size == other.size && unit == other.unit;
        }
    };
    friend size_t qHash(const Key& key, size_t seed)
    {
        return qHashMulti(seed, quintptr(key.font), key.size, key.unit);
    }
    struct Advance
    {
        bool known = false; // PDFium gave one
        float width = 0;
    };
    struct Recent
    {
        Key key; // a null font: nothing kept here yet
        Advance advance;
    };
    static constexpr std::size_t recentSlots = 512;

    Advance advance(const Key& key);

    QHash<Key, Advance> m_advances;
    std::array<Recent, recentSlots> m_recent{};
};
