// Font subsetting: the subset tag, the licence test and the HarfBuzz step.
#include "FontSubset.h"

#include "program/AppData.h"
#include "program/FeatureLibrary.h"

#include <hb-subset.h>

#include <array>
#include <mutex>

namespace {

// HarfBuzz's subsetter is opened when a font is first cut down: a program
// that only shows pages starts without it. Its base library comes with it.
struct SubsetCalls
{
    // Each type comes from HarfBuzz's own declaration, so calls through these pointers are checked
    // like direct ones. They are null until subsetLibrary binds them.
    decltype(&::hb_blob_create) hb_blob_create = nullptr;
    decltype(&::hb_blob_destroy) hb_blob_destroy = nullptr;
    decltype(&::hb_blob_get_data) hb_blob_get_data = nullptr;
    decltype(&::hb_face_create) hb_face_create = nullptr;
    decltype(&::hb_face_destroy) hb_face_destroy = nullptr;
    decltype(&::hb_face_reference_blob) hb_face_reference_blob = nullptr;
    decltype(&::hb_face_get_glyph_count) hb_face_get_glyph_count = nullptr;
    decltype(&::hb_face_collect_unicodes) hb_face_collect_unicodes = nullptr;
    decltype(&::hb_set_add) hb_set_add = nullptr;
    decltype(&::hb_set_add_range) hb_set_add_range = nullptr;
    decltype(&::hb_tag_from_string) hb_tag_from_string = nullptr;
    decltype(&::hb_subset_input_create_or_fail) hb_subset_input_create_or_fail = nullptr;
    decltype(&::hb_subset_input_destroy) hb_subset_input_destroy = nullptr;
    decltype(&::hb_subset_input_glyph_set) hb_subset_input_glyph_set = nullptr;
    decltype(&::hb_subset_input_unicode_set) hb_subset_input_unicode_set = nullptr;
    decltype(&::hb_subset_input_set) hb_subset_input_set = nullptr;
    decltype(&::hb_subset_input_set_flags) hb_subset_input_set_flags = nullptr;
    decltype(&::hb_subset_or_fail) hb_subset_or_fail = nullptr;
};

const FeatureCalls<SubsetCalls>& subsetLibrary()
{
    // Built on the first call, and only once even when threads meet here; the bound pointers then
    // stay valid for the rest of the program.
    static const FeatureCalls<SubsetCalls> library(
        QStringLiteral("Font subsetting"), "libharfbuzz-subset.so.0", QStringLiteral("libharfbuzz-subset0"),
        [](FeatureLibrary& hb, SubsetCalls& bound) {
            // A newly used HarfBuzz function needs both a member in SubsetCalls and a line here;
            // without the line its pointer stays null and the call crashes.
            hb.bind(&bound.hb_blob_create, "hb_blob_create");
            hb.bind(&bound.hb_blob_destroy, "hb_blob_destroy");
            hb.bind(&bound.hb_blob_get_data, "hb_blob_get_data");
            hb.bind(&bound.hb_face_create, "hb_face_create");
            hb.bind(&bound.hb_face_destroy, "hb_face_destroy");
            hb.bind(&bound.hb_face_reference_blob, "hb_face_reference_blob");
            hb.bind(&bound.hb_face_get_glyph_count, "hb_face_get_glyph_count");
            hb.bind(&bound.hb_face_collect_unicodes, "hb_face_collect_unicodes");
            hb.bind(&bound.hb_set_add, "hb_set_add");
            hb.bind(&bound.hb_set_add_range, "hb_set_add_range");
            hb.bind(&bound.hb_tag_from_string, "hb_tag_from_string");
            hb.bind(&bound.hb_subset_input_create_or_fail, "hb_subset_input_create_or_fail");
            hb.bind(&bound.hb_subset_input_destroy, "hb_subset_input_destroy");
            hb.bind(&bound.hb_subset_input_glyph_set, "hb_subset_input_glyph_set");
            hb.bind(&bound.hb_subset_input_unicode_set, "hb_subset_input_unicode_set");
            hb.bind(&bound.hb_subset_input_set, "hb_subset_input_set");
            hb.bind(&bound.hb_subset_input_set_flags, "hb_subset_input_set_flags");
            hb.bind(&bound.hb_subset_or_fail, "hb_subset_or_fail");
        });
    return library;
}

// The functions, or null with the reason in the engine's log (once): fonts
// are then kept whole.
const SubsetCalls* subsetCalls()
{
    QString error;
    if (subsetLibrary().isReady(&error)) {
        return &subsetLibrary().calls();
    }
    static std::once_flag said;
    // The reason is captured by reference, which holds because the lambda runs before this
    // function returns. Later failures return null without another log line.
    std::call_once(said, [&error] {
        AppData::appendLog(QStringLiteral("qpdf.log"), QStringLiteral("fonts kept whole: %1").arg(error));
    });
    return nullptr;
}

// The usual 32-bit FNV constants. Changing either one changes the tags given to the same subsets.
constexpr std::uint32_t subsetFnvBasis = 2166136261u;
constexpr std::uint32_t subsetFnvPrime = 16777619u;
// What x becomes after letters 1 to 5 when dividing it by 26 left nothing.
constexpr std::array<std::uint32_t, 5> subsetTagRefills = {1401181143u, 4055616904u, 2415085369u, 774553834u,
                                                           3428989595u};

std::uint32_t subsetRead16(const QByteArray& bytes, qint64 at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + at;
    return (std::uint32_t(p[0]) << 8) | std::uint32_t(p[1]);
}

std::uint32_t subsetRead32(const QByteArray& bytes, qint64 at)
{
    return (subsetRead16(bytes, at) << 16) | subsetRead16(bytes, at + 2);
}

// The program cut by HarfBuzz to what choose puts into the input, ids kept,
// without hinting and without the tables PDF text does not use; empty when
// HarfBuzz fails.
template <typename Choose>
QByteArray subsetCut(const QByteArray& program, Choose choose)
{
    // These are dropped in addition to what HarfBuzz leaves out by default. Each tag must be
    // exactly four characters, as it is read with length 4 below.
    static constexpr std::array<const char*, 15> dropped = {"GSUB", "GPOS", "GDEF", "kern", "morx",
                                                            "mort", "JSTF", "BASE", "MATH", "DSIG",
                                                            "hdmx", "VDMX", "LTSH", "vhea", "vmtx"};
    const SubsetCalls* hb = subsetCalls();
    if (!hb) {
        return {};
    }
    // The blob points into the program's bytes without copying them and has nothing to free
    // itself, so program must outlive it; it does, as everything made here is released before
    // returning.
    hb_blob_t* blob = hb->hb_blob_create(program.constData(), static_cast<unsigned int>(program.size()),
                                         HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    // The face keeps its own reference to the blob, so each of the two is released separately at
    // the end.
    hb_face_t* face = hb->hb_face_create(blob, 0);
    hb_subset_input_t* input = hb->hb_subset_input_create_or_fail();
    QByteArray subset;
    if (input) {
        // The caller's choice fills the glyph and character sets; the flags and dropped tables
        // below are the same for both kinds of cut.
        choose(*hb, face, input);
        // Keeping glyph ids is essential: the page content uses them as character codes, so
        // renumbering would make existing text show other letters.
        hb->hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_NO_HINTING | HB_SUBSET_FLAGS_RETAIN_GIDS);
        // This set belongs to the input and goes with it, so it is not destroyed here.
        hb_set_t* drop = hb->hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
        for (const char* tag : dropped) {
            hb->hb_set_add(drop, hb->hb_tag_from_string(tag, 4));
        }
        // On failure there is no result to release, and subset stays empty, which is how callers
        // learn of it.
        if (hb_face_t* result = hb->hb_subset_or_fail(face, input)) {
            hb_blob_t* data = hb->hb_face_reference_blob(result);
            unsigned int length = 0;
            const char* bytes = hb->hb_blob_get_data(data, &length);
            if (bytes && length > 0) {
                // The bytes are copied because they belong to the blob, which is destroyed just
                // below.
                subset = QByteArray(bytes, qsizetype(length));
            }
            hb->hb_blob_destroy(data);
            hb->hb_face_destroy(result);
        }
        hb->hb_subset_input_destroy(input);
    }
    hb->hb_face_destroy(face);
    hb->hb_blob_destroy(blob);
    return subset;
}

} // namespace

QByteArray subsetTag(const std::set<std::uint32_t>& glyphs, const QByteArray& baseFont)
{
    std::uint32_t h = subsetFnvBasis;
    // The set runs in ascending order, so the order in which glyphs were collected cannot change
    // the tag.
    for (std::uint32_t id : glyphs) {
        h = (h ^ id) * subsetFnvPrime;
    }
    for (char byte : baseFont) {
        // Without the unsigned cast a byte such as 0xE9 could widen to 0xFFFFFFE9 instead of 233,
        // and the tag would depend on whether the platform's char is signed.
        h = (h ^ std::uint32_t(static_cast<unsigned char>(byte))) * subsetFnvPrime;
    }
    return subsetTagLetters(h);
}

QByteArray subsetTagLetters(std::uint32_t hash)
{
    QByteArray tag;
    std::uint32_t x = hash;
    for (size_t k = 0; k < 6; ++k) {
        // The lowest base-26 digit comes first. For hash 27 the first two letters are B and B;
        // then 1 / 26 is 0, the second refill 4055616904 takes over, and the tag becomes "BBOHLX".
        tag.append(char('A' + x % 26));
        // The sixth letter needs no value after it, hence five refills for six letters. Without
        // them a small hash would end in a run of A's.
        if (k < subsetTagRefills.size()) {
            x = x / 26 != 0 ? x / 26 : subsetTagRefills.at(k);
        }
    }
    return tag;
}

bool subsetForbidden(const QByteArray& program)
{
    const qint64 size = program.size();
    // Too short for a font header, and therefore treated like a program without an OS/2 table.
    if (size < 12) {
        return false;
    }
    const qint64 tables = subsetRead16(program, 4);
    // The second condition stops at the first record that would cross the end, whatever count the
    // file claims.
    for (qint64 i = 0; i < tables && 12 + 16 * i + 16 <= size; ++i) {
        const qint64 record = 12 + 16 * i;
        if (program.mid(record, 4) != "OS/2") {
            continue;
        }
        // 32-bit offset in 64-bit arithmetic: adding to it cannot wrap.
        const qint64 offset = subsetRead32(program, record + 8);
        // fsType is the two bytes at offset 8 of the table, so ten bytes must lie within the
        // program. The first OS/2 record gives the answer.
        return offset + 10 <= size && (subsetRead16(program, offset + 8) & 0x0100) != 0;
    }
    return false;
}

QByteArray subsetProgram(const QByteArray& program, const std::set<std::uint32_t>& glyphs)
{
    return subsetCut(program, [&glyphs](const SubsetCalls& hb, hb_face_t*, hb_subset_input_t* input) {
        hb_set_t* keep = hb.hb_subset_input_glyph_set(input);
        // Glyph 0 is the one shown for missing characters and is kept even when the content never
        // uses it. Parts that composite glyphs are built from need not be listed, as HarfBuzz adds
        // them itself.
        hb.hb_set_add(keep, 0);
        for (std::uint32_t id : glyphs) {
            hb.hb_set_add(keep, id);
        }
    });
}

QByteArray leanProgram(const QByteArray& program)
{
    return subsetCut(program, [](const SubsetCalls& hb, hb_face_t* face, hb_subset_input_t* input) {
        const unsigned int count = hb.hb_face_get_glyph_count(face);
        // The range includes its end, so 10 glyphs are 0 to 9. With a count of 0 the subtraction
        // would wrap round to the largest unsigned value.
        if (count > 0) {
            hb.hb_set_add_range(hb.hb_subset_input_glyph_set(input), 0, count - 1);
        }
        // The characters are asked for as well as the glyphs, so that the program's character map
        // survives the cut.
        hb.hb_face_collect_unicodes(face, hb.hb_subset_input_unicode_set(input));
    });
}
