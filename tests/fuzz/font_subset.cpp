// An embedded TrueType program as the subsetter takes it: its OS/2 table's
// permission read, then the program cut down to a few glyphs by HarfBuzz,
// with the glyph ids taken from the input's first bytes.
// Covers: engine/content/FontSubset.cpp
#include "FuzzSupport.h"

#include "content/FontSubset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray program = FuzzSupport::bytes(data, size);
    if (subsetForbidden(program)) {
        return 0;
    }
    std::set<std::uint32_t> glyphs;
    for (qsizetype i = 0; i + 1 < std::min<qsizetype>(program.size(), 16); i += 2) {
        glyphs.insert(std::uint32_t(static_cast<unsigned char>(program.at(i))) << 8 |
                      static_cast<unsigned char>(program.at(i + 1)));
    }
    const QByteArray subset = subsetProgram(program, glyphs);
    subsetTag(glyphs, "Font");
    if (!subset.isEmpty()) {
        subsetForbidden(subset);
    }
    return 0;
}
