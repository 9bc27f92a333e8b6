// AppearanceFonts: installed TrueType fonts embedded for the text of field appearances.
#include "forms/AppearanceFonts.h"

#include "content/FontLookup.h"
#include "content/FontSubset.h"
#include "content/InstalledFonts.h"
#include "save/SafeWrite.h"

#include <qpdf/QPDF.hh>

#include <hb.h>

#include <cstdint>
#include <set>

namespace {

// Font files larger than this are not read.
constexpr qint64 appFontsMaxFileBytes = 64 * 1024 * 1024;
// Entries of one bfchar block of a ToUnicode map.
constexpr int appFontsBlock = 100;

// Tabs and line breaks count as shown because they need no glyph. U+007F to U+009F fall between
// the two ranges and are refused, and so is everything above U+00FF, the euro sign U+20AC
// included.
bool appFontsShownByHelvetica(char32_t c)
{
    return (c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff) || c == '\t' || c == '\n' || c == '\r';
}

// Pads to at least four digits and never cuts: 36 gives "0024".
QByteArray appFontsHex4(std::uint32_t value)
{
    return QByteArray::number(value, 16).rightJustified(4, '0').toUpper();
}

// UTF-16BE of one character, in hexadecimal.
QByteArray appFontsUtf16Hex(char32_t c)
{
    if (c < 0x10000) {
        return appFontsHex4(c);
    }
    // Above U+FFFF the character becomes a surrogate pair, ten bits in each half. U+1F600 leaves v
    // = 0xF600, whose high bits 0x3D and low bits 0x200 give "D83DDE00".
    const char32_t v = c - 0x10000;
    return appFontsHex4(0xd800 + (v >> 10)) + appFontsHex4(0xdc00 + (v & 0x3ff));
}

// A big-endian signed 16-bit number at offset of table, 0 past its end.
int appFontsInt16(const QByteArray& table, int offset)
{
    if (offset + 2 > table.size()) {
        return 0;
    }
    // The casts to unsigned bytes keep a byte of 0x80 or more from being sign-extended before the
    // two are joined; the sign comes only from the final cast. FF 38 reads as 0xFF38, which is
    // -200.
    return std::int16_t((std::uint8_t(table.at(offset)) << 8) | std::uint8_t(table.at(offset + 1)));
}

// Builds the CMap that turns the glyph ids written by operand back into characters. Its two-byte
// code space matches the four hexadecimal digits operand writes for each glyph.
QByteArray appFontsToUnicode(const std::map<std::uint32_t, char32_t>& shown)
{
    QByteArray map = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                     "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                     "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                     "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<std::pair<std::uint32_t, char32_t>> entries(shown.begin(), shown.end());
    // Each block states its own number of entries, so the last one may be shorter: 250 glyphs give
    // blocks of 100, 100 and 50.
    for (size_t start = 0; start < entries.size(); start += appFontsBlock) {
        const size_t end = std::min(entries.size(), start + appFontsBlock);
        map += QByteArray::number(qulonglong(end - start)) + " beginbfchar\n";
        for (size_t i = start; i < end; ++i) {
            map += '<' + appFontsHex4(entries[i].first) + "> <" + appFontsUtf16Hex(entries[i].second) + ">\n";
        }
        map += "endbfchar\n";
    }
    return map + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

} // namespace

// One embedded font: the file's bytes, the HarfBuzz objects that read them and the PDF objects
// that describe them. The PDF objects are created unfinished by fontOfFile and completed by
// finish, while shown gathers the glyphs in between.
struct AppearanceFonts::Font
{
    QString file;
    // The blob points into these bytes without copying them, so they must stay unchanged for as
    // long as the HarfBuzz objects live.
    QByteArray program;
    QByteArray resource;
    hb_blob_t* blob = nullptr;
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr;
    unsigned int unitsPerEm = 1000;
    QPDFObjectHandle type0;
    QPDFObjectHandle descendant;
    QPDFObjectHandle descriptor;
    // Filled by operand and read by finish for the widths, the subset and the ToUnicode map; a
    // glyph that isn't in here gets none of them.
    std::map<std::uint32_t, char32_t> shown; // glyph id -> character

    // The body runs before the members are destroyed, so program still holds the bytes while the
    // blob that points to them is released.
    ~Font()
    {
        hb_font_destroy(font);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
    }

    // Glyph 0 is the font's "missing character" box, so it counts as not found. On failure id is
    // left as it was, which operand relies on to write 0000.
    bool glyph(char32_t c, std::uint32_t* id) const
    {
        hb_codepoint_t g = 0;
        if (!hb_font_get_nominal_glyph(font, c, &g) || g == 0) {
            return false;
        }
        *id = g;
        return true;
    }

    // The advance of the glyph in thousandths of the font size.
    int width(std::uint32_t id) const
    {
        const hb_position_t advance = hb_font_get_glyph_h_advance(font, id);
        // The font's scale is set to its units per em, so the advance arrives in font units: 1229
        // in a 2048-unit font gives 600.
        return int(std::lround(double(advance) * 1000.0 / double(unitsPerEm)));
    }
};

AppearanceFonts::AppearanceFonts(QPDF& qpdf) : m_qpdf(qpdf) {}

// Defined here, where Font is complete, because the unique_ptr members need its destructor.
AppearanceFonts::~AppearanceFonts() = default;

bool AppearanceFonts::helveticaShows(const QStringList& lines)
{
    for (const QString& line : lines) {
        // UCS-4 makes a surrogate pair one character instead of two halves. Without lines, or with
        // empty ones, the answer is true.
        for (char32_t c : line.toUcs4()) {
            if (!appFontsShownByHelvetica(c)) {
                return false;
            }
        }
    }
    return true;
}

// Returns the font already made from the file, or loads it and creates its PDF objects. Null means
// the file could not be read, was empty, exceeded the size limit or has an embedding permission of
// 1 or 3; nothing is added to m_fonts then. The pointer stays valid when m_fonts grows, since the
// vector holds only owning pointers.
AppearanceFonts::Font* AppearanceFonts::fontOfFile(const QString& file)
{
    for (const std::unique_ptr<Font>& font : m_fonts) {
        if (font->file == file) {
            return font.get();
        }
    }
    QByteArray program;
    if (!SafeWrite::readFile(file, appFontsMaxFileBytes, &program).ok() || program.isEmpty() ||
        embeddingPermission(program) == 1 || embeddingPermission(program) == 3) {
        return nullptr;
    }
    auto font = std::make_unique<Font>();
    font->file = file;
    font->program = program;
    font->blob = hb_blob_create(font->program.constData(), static_cast<unsigned int>(font->program.size()),
                                HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    font->face = hb_face_create(font->blob, 0);
    font->font = hb_font_create(font->face);
    font->unitsPerEm = std::max(1u, hb_face_get_upem(font->face));
    hb_font_set_scale(font->font, int(font->unitsPerEm), int(font->unitsPerEm));
    // Fonts are never removed from m_fonts, so its size plus one is a number not used before: the
    // first font is /QvUni1.
    font->resource = "/QvUni" + QByteArray::number(qsizetype(m_fonts.size()) + 1);

    // The descriptor, the descendant and the Type0 font are indirect objects, so that resources
    // can refer to them at once while finish adds the remaining keys to the same objects later.
    font->descriptor = m_qpdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /FontDescriptor /Flags 32 /ItalicAngle 0 /StemV 80 >>"));
    font->descendant = m_qpdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /CIDFontType2 /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
        "/Supplement 0 >> /CIDToGIDMap /Identity /DW 1000 >>"));
    font->descendant.replaceKey("/FontDescriptor", font->descriptor);
    font->type0 = m_qpdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type0 /Encoding /Identity-H >>"));
    font->type0.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({font->descendant}));
    m_fonts.push_back(std::move(font));
    return m_fonts.back().get();
}

QByteArray AppearanceFonts::fontFor(const QStringList& lines)
{
    QList<uint> characters;
    for (const QString& line : lines) {
        for (char32_t c : line.toUcs4()) {
            // Control characters such as tabs and breaks are not asked of the font. Each character
            // is listed once, however often the lines repeat it.
            if (c >= 0x20 && !characters.contains(uint(c))) {
                characters.append(uint(c));
            }
        }
    }
    // A font embedded already that has them all is used again.
    for (const std::unique_ptr<Font>& font : m_fonts) {
        std::uint32_t id = 0;
        if (std::all_of(characters.cbegin(), characters.cend(),
                        [&](uint c) { return font->glyph(char32_t(c), &id); })) {
            return font->resource;
        }
    }
    const QString file = InstalledFonts::fileCovering(characters);
    Font* font = file.isEmpty() ? nullptr : fontOfFile(file);
    std::uint32_t id = 0;
    // The font itself is asked again after the lookup by file, so a name is returned only when
    // glyph finds every character. The id is needed only for the call.
    if (!font || !std::all_of(characters.cbegin(), characters.cend(),
                              [&](uint c) { return font->glyph(char32_t(c), &id); })) {
        m_missing = true;
        return {};
    }
    return font->resource;
}

// Writes each character as its glyph id and records it in shown, so every call must come before
// finish. Glyphs 36 and 5 give "<00240005>". A character the font lacks, or a name that matches no
// font, gives 0000 and is not recorded.
QByteArray AppearanceFonts::operand(const QByteArray& fontName, const QString& text)
{
    Font* font = nullptr;
    for (const std::unique_ptr<Font>& candidate : m_fonts) {
        if (candidate->resource == fontName) {
            font = candidate.get();
        }
    }
    QByteArray hex = "<";
    for (char32_t c : text.toUcs4()) {
        std::uint32_t id = 0;
        if (font && font->glyph(c, &id)) {
            // emplace keeps the first entry: when two characters share a glyph, the text reads
            // back as the one shown first.
            font->shown.emplace(id, c);
        }
        hex += appFontsHex4(id);
    }
    return hex + '>';
}

void AppearanceFonts::addResources(QPDFObjectHandle fontResources, const QByteArray& content) const
{
    for (const std::unique_ptr<Font>& font : m_fonts) {
        // The blank after the name keeps "/QvUni1" from matching inside "/QvUni12 ".
        if (content.contains(font->resource + ' ')) {
            fontResources.replaceKey(font->resource.toStdString(), font->type0);
        }
    }
}

// Works from what operand recorded, so it must follow the last operand call. It completes the
// objects that addResources has already handed out.
void AppearanceFonts::finish()
{
    for (const std::unique_ptr<Font>& font : m_fonts) {
        std::set<std::uint32_t> glyphs;
        QPDFObjectHandle widths = QPDFObjectHandle::newArray();
        for (const auto& [id, c] : font->shown) {
            glyphs.insert(id);
            // Each glyph adds its id and an array of one width to /W, for example 36 [600]. Glyphs
            // left out fall back to the /DW of 1000.
            widths.appendItem(QPDFObjectHandle::newInteger(id));
            widths.appendItem(QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(font->width(id))}));
        }
        // The whole program is embedded when subsetting is forbidden or yields nothing.
        QByteArray program = subsetForbidden(font->program) ? QByteArray() : subsetProgram(font->program, glyphs);
        if (program.isEmpty()) {
            program = font->program;
        }
        QString name = postScriptName(font->program);
        // Blanks are taken out because the name becomes part of a PDF name object.
        name.remove(QLatin1Char(' '));
        if (name.isEmpty()) {
            name = QStringLiteral("Font");
        }
        const QByteArray base = subsetTag(glyphs, name.toLatin1()) + '+' + name.toLatin1();
        font->type0.replaceKey("/BaseFont", QPDFObjectHandle::newName("/" + base.toStdString()));
        font->descendant.replaceKey("/BaseFont", QPDFObjectHandle::newName("/" + base.toStdString()));
        font->descendant.replaceKey("/W", widths);
        font->type0.replaceKey("/ToUnicode",
                               QPDFObjectHandle::newStream(&m_qpdf, appFontsToUnicode(font->shown).toStdString()));

        // Descriptor values are in thousandths of the em: 1900 units in a 2048-unit font become
        // 928. A table that is too short gives 0 through appFontsInt16.
        const double scale = 1000.0 / double(font->unitsPerEm);
        const QByteArray head = fontTable(font->program, "head");
        const QByteArray hhea = fontTable(font->program, "hhea");
        const auto scaled = [scale](int value) { return QPDFObjectHandle::newInteger(std::lround(value * scale)); };
        QPDFObjectHandle descriptor = font->descriptor;
        descriptor.replaceKey("/FontName", QPDFObjectHandle::newName("/" + base.toStdString()));
        descriptor.replaceKey("/FontBBox",
                              QPDFObjectHandle::newArray({scaled(appFontsInt16(head, 36)), scaled(appFontsInt16(head, 38)),
                                                          scaled(appFontsInt16(head, 40)), scaled(appFontsInt16(head, 42))}));
        descriptor.replaceKey("/Ascent", scaled(appFontsInt16(hhea, 4)));
        descriptor.replaceKey("/Descent", scaled(appFontsInt16(hhea, 6)));
        descriptor.replaceKey("/CapHeight", scaled(appFontsInt16(hhea, 4)));
        QPDFObjectHandle file = QPDFObjectHandle::newStream(&m_qpdf, program.toStdString());
        // /Length1 is the length of the program before any compression, so it is taken from the
        // bytes embedded here, cut down or whole.
        file.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(program.size()));
        descriptor.replaceKey("/FontFile2", file);
    }
}
