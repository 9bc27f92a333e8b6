// QpdfTools: cutting fonts that were embedded whole down to the glyphs the pages show.
#include "content/QpdfToolsContent.h"

#include "qpdf/QpdfTools.h"

#include "content/FontSubset.h"
#include "content/GlyphCollector.h"
#include "program/AppData.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <set>

namespace {

const QString fontsLog = QStringLiteral("qpdf.log");
// Resources nested deeper than this (forms in forms, patterns, Type 3 glyphs)
// are not searched for the fonts they use.
constexpr int fontsMaxDepth = 3;
// Glyphs are shown by two-byte codes.
constexpr long long fontsMaxGlyph = 0xFFFF;

bool fontsIsName(QPDFObjectHandle object, const char* name)
{
    return object.isName() && object.getName() == name;
}

// The font dictionary as a candidate, or false when it is not the shape PDFium
// writes for whole embedded TrueType fonts or is not one of the fonts asked for.
bool fontsCandidate(QPDFObjectHandle type0, const QStringList& wanted, SubsetFont* font)
{
    if (!type0.isDictionary() || !fontsIsName(type0.getKey("/Subtype"), "/Type0")) {
        return false;
    }
    QPDFObjectHandle baseFont = type0.getKey("/BaseFont");
    if (!baseFont.isName()) {
        return false;
    }
    const std::string name = baseFont.getName().substr(1);
    // A tag and a plus mark a subset already.
    if (name.empty() || name.find('+') != std::string::npos) {
        return false;
    }
    if (!wanted.contains(QStringLiteral("*")) && !wanted.contains(QString::fromStdString(name))) {
        return false;
    }
    if (!fontsIsName(type0.getKey("/Encoding"), "/Identity-H")) {
        return false;
    }
    QPDFObjectHandle descendants = type0.getKey("/DescendantFonts");
    if (!descendants.isArray() || descendants.getArrayNItems() != 1) {
        return false;
    }
    QPDFObjectHandle descendant = descendants.getArrayItem(0);
    if (!descendant.isDictionary() || !fontsIsName(descendant.getKey("/Subtype"), "/CIDFontType2")) {
        return false;
    }
    QPDFObjectHandle map = descendant.getKey("/CIDToGIDMap");
    if (!map.isNull() && !fontsIsName(map, "/Identity")) {
        return false;
    }
    QPDFObjectHandle descriptor = descendant.getKey("/FontDescriptor");
    if (!descriptor.isDictionary() || !descriptor.getKey("/FontFile2").isStream()) {
        return false;
    }
    font->type0 = type0;
    font->descendant = descendant;
    font->descriptor = descriptor;
    font->fontFile = descriptor.getKey("/FontFile2");
    font->baseFont = name;
    return true;
}

// The dictionary values of a resource category ("/Font", "/XObject", ...).
std::vector<QPDFObjectHandle> fontsEntries(QPDFObjectHandle resources, const char* category)
{
    std::vector<QPDFObjectHandle> entries;
    if (!resources.isDictionary()) {
        return entries;
    }
    QPDFObjectHandle dictionary = resources.getKey(category);
    if (!dictionary.isDictionary()) {
        return entries;
    }
    for (const std::string& key : dictionary.getKeys()) {
        entries.push_back(dictionary.getKey(key));
    }
    return entries;
}

void fontsMarkAllUnsafe(SubsetFonts& fonts)
{
    for (auto& [id, font] : fonts) {
        font.unsafe = true;
    }
}

// One search for fonts used out of the pages' reach. Resources are shared
// widely (one dictionary for every form of a page, forms that list each
// other), so each dictionary is searched once for the smallest depth it is met
// at: a search from further down could only stop sooner.
struct FontsSearch
{
    SubsetFonts& fonts;
    // Resource dictionaries (or, for direct ones, the object holding them) by
    // the smallest depth they were searched at.
    std::map<QPDFObjGen, int> searched;
};

// Marks the candidates the resources name as unsafe, and those of the
// resources of forms, tiling patterns and Type 3 fonts they hold, down to
// fontsMaxDepth. Resources beyond that depth would go unsearched: rather than
// subset a font they may use, nothing is subset. owner is the object that
// holds the resources (a null handle for none), which stands for a direct
// dictionary in the record of what was searched.
void fontsSearchResources(QPDFObjectHandle resources, QPDFObjectHandle owner, int depth, FontsSearch& search)
{
    if (!resources.isDictionary()) {
        return;
    }
    const QPDFObjectHandle key = resources.isIndirect() ? resources : owner;
    if (key.isInitialized() && key.isIndirect()) {
        const auto seen = search.searched.find(key.getObjGen());
        if (seen != search.searched.end() && seen->second <= depth) {
            return;
        }
        search.searched[key.getObjGen()] = depth;
    }
    if (depth > fontsMaxDepth) {
        if (resources.hasKey("/Font") || resources.hasKey("/XObject") || resources.hasKey("/Pattern")) {
            fontsMarkAllUnsafe(search.fonts);
        }
        return;
    }
    for (QPDFObjectHandle font : fontsEntries(resources, "/Font")) {
        const auto found = search.fonts.find(font.getObjGen());
        if (font.isIndirect() && found != search.fonts.end()) {
            found->second.unsafe = true;
        }
        if (font.isDictionary() && fontsIsName(font.getKey("/Subtype"), "/Type3")) {
            fontsSearchResources(font.getKey("/Resources"), font, depth + 1, search);
        }
    }
    for (const char* category : {"/XObject", "/Pattern"}) {
        for (QPDFObjectHandle entry : fontsEntries(resources, category)) {
            if (entry.isStream()) {
                fontsSearchResources(entry.getDict().getKey("/Resources"), entry, depth + 1, search);
            }
        }
    }
}

// The resources of a stream (a form, a pattern, an appearance), searched from
// depth 0.
void fontsSearchStream(QPDFObjectHandle stream, FontsSearch& search)
{
    fontsSearchResources(stream.getDict().getKey("/Resources"), stream, 0, search);
}

// What a page's content cannot show us: fonts used by its forms, patterns and
// Type 3 glyphs and by the appearances of its annotations.
void fontsSearchPage(QPDFPageObjectHelper& page, FontsSearch& search)
{
    QPDFObjectHandle resources = QpdfTools::pageResources(page.getObjectHandle());
    for (QPDFObjectHandle font : fontsEntries(resources, "/Font")) {
        if (font.isDictionary() && fontsIsName(font.getKey("/Subtype"), "/Type3")) {
            fontsSearchResources(font.getKey("/Resources"), font, 0, search);
        }
    }
    for (const char* category : {"/XObject", "/Pattern"}) {
        for (QPDFObjectHandle entry : fontsEntries(resources, category)) {
            if (entry.isStream()) {
                fontsSearchStream(entry, search);
            }
        }
    }
    QPDFObjectHandle annots = page.getObjectHandle().getKey("/Annots");
    if (!annots.isArray()) {
        return;
    }
    for (QPDFObjectHandle annot : annots.getArrayAsVector()) {
        QPDFObjectHandle appearances = annot.isDictionary() ? annot.getKey("/AP") : QPDFObjectHandle();
        if (!appearances.isDictionary()) {
            continue;
        }
        for (const char* kind : {"/N", "/R", "/D"}) {
            QPDFObjectHandle appearance = appearances.getKey(kind);
            if (appearance.isStream()) {
                fontsSearchStream(appearance, search);
            } else if (appearance.isDictionary()) {
                for (const std::string& state : appearance.getKeys()) {
                    QPDFObjectHandle stream = appearance.getKey(state);
                    if (stream.isStream()) {
                        fontsSearchStream(stream, search);
                    }
                }
            }
        }
    }
}

// The page's font names and the objects they stand for.
std::map<std::string, QPDFObjGen> fontsNames(QPDFPageObjectHelper& page)
{
    std::map<std::string, QPDFObjGen> names;
    QPDFObjectHandle resources = QpdfTools::pageResources(page.getObjectHandle());
    QPDFObjectHandle dictionary = resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle();
    if (!dictionary.isDictionary()) {
        return names;
    }
    for (const std::string& key : dictionary.getKeys()) {
        QPDFObjectHandle font = dictionary.getKey(key);
        names[key] = font.isIndirect() ? font.getObjGen() : QPDFObjGen();
    }
    return names;
}

void fontsCollectGlyphs(std::vector<QPDFPageObjectHelper>& pages, SubsetFonts& fonts)
{
    for (QPDFPageObjectHelper& page : pages) {
        const std::map<std::string, QPDFObjGen> names = fontsNames(page);
        bool named = false;
        for (const auto& [name, id] : names) {
            named = named || fonts.count(id) > 0;
        }
        if (!named) {
            continue;
        }
        GlyphCollector collector(names, fonts);
        try {
            page.parseContents(&collector);
        } catch (const std::exception&) {
            // Glyphs of this page may be missing: its fonts stay whole.
            for (const auto& [name, id] : names) {
                const auto found = fonts.find(id);
                if (found != fonts.end()) {
                    found->second.unsafe = true;
                }
            }
        }
    }
}

// Two candidates over one font program would each cut it to their own
// glyphs, the second taking away the first one's: such programs stay whole.
void fontsMarkSharedPrograms(SubsetFonts& fonts)
{
    std::map<QPDFObjGen, int> users;
    for (const auto& [id, font] : fonts) {
        ++users[font.fontFile.getObjGen()];
    }
    for (auto& [id, font] : fonts) {
        if (!font.fontFile.isIndirect() || users[font.fontFile.getObjGen()] > 1) {
            font.unsafe = true;
        }
    }
}

QByteArray fontsStreamData(QPDFObjectHandle stream)
{
    std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
    return QByteArray(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize()));
}

// One entry of a /W array: "first [w1 w2 ...]" or "first last w".
struct FontsWidthEntry
{
    long long first = 0;
    long long last = -1;
    QPDFObjectHandle widths; // an array: the width of first + i at i
    QPDFObjectHandle width;  // or one width for the whole range
};

// The entries of a /W array; false when it is not of that shape.
bool fontsWidthEntries(QPDFObjectHandle array, std::vector<FontsWidthEntry>* entries)
{
    if (!array.isArray()) {
        return false;
    }
    const int count = array.getArrayNItems();
    for (int i = 0; i < count;) {
        QPDFObjectHandle first = array.getArrayItem(i);
        QPDFObjectHandle next = i + 1 < count ? array.getArrayItem(i + 1) : QPDFObjectHandle::newNull();
        if (!first.isInteger() || first.getIntValue() < 0) {
            return false;
        }
        FontsWidthEntry entry;
        entry.first = first.getIntValue();
        if (next.isArray()) {
            for (QPDFObjectHandle width : next.aitems()) {
                if (!width.isNumber()) {
                    return false;
                }
            }
            entry.widths = next;
            entry.last = entry.first + next.getArrayNItems() - 1;
            i += 2;
        } else {
            QPDFObjectHandle width = i + 2 < count ? array.getArrayItem(i + 2) : QPDFObjectHandle::newNull();
            if (!next.isInteger() || next.getIntValue() < entry.first || !width.isNumber()) {
                return false;
            }
            entry.last = next.getIntValue();
            entry.width = width;
            i += 3;
        }
        entries->push_back(entry);
    }
    return true;
}

// The /W array of the glyphs kept, each with its width as the font gave it
// (the first entry that names it, as a reader takes it), in runs of
// consecutive glyphs; a null handle when the font's /W is not a list of
// widths, which then stays as it is.
QPDFObjectHandle fontsKeptWidths(QPDFObjectHandle array, const std::set<std::uint32_t>& glyphs)
{
    std::vector<FontsWidthEntry> entries;
    if (!fontsWidthEntries(array, &entries)) {
        return {};
    }
    std::map<std::uint32_t, QPDFObjectHandle> kept;
    for (FontsWidthEntry& entry : entries) {
        if (entry.first > fontsMaxGlyph) {
            continue;
        }
        for (auto glyph = glyphs.lower_bound(std::uint32_t(entry.first));
             glyph != glyphs.end() && *glyph <= entry.last; ++glyph) {
            if (kept.count(*glyph) == 0) {
                kept[*glyph] = entry.widths.isInitialized()
                                   ? entry.widths.getArrayItem(int(*glyph - entry.first))
                                   : entry.width;
            }
        }
    }
    QPDFObjectHandle widths = QPDFObjectHandle::newArray();
    QPDFObjectHandle run;
    long long previous = -2;
    for (auto& [glyph, width] : kept) {
        if (glyph != previous + 1) {
            widths.appendItem(QPDFObjectHandle::newInteger(glyph));
            run = widths.appendItemAndGetNew(QPDFObjectHandle::newArray());
        }
        run.appendItem(width.isInteger() ? QPDFObjectHandle::newInteger(width.getIntValue())
                                         : QPDFObjectHandle::newReal(width.getRealValue()));
        previous = glyph;
    }
    return widths;
}

// Cuts one font down to its glyphs; true when it was. A font whose licence
// forbids it gets a note; one HarfBuzz cannot make smaller stays as it is.
bool fontsSubsetOne(SubsetFont& font, QStringList* notes)
{
    const QString name = QString::fromStdString(font.baseFont);
    const QByteArray program = fontsStreamData(font.fontFile);
    if (subsetForbidden(program)) {
        notes->append(QStringLiteral("%1 kept whole (its license doesn't allow subsetting)").arg(name));
        return false;
    }
    const QByteArray subset = subsetProgram(program, font.glyphs);
    if (subset.isEmpty() || subset.size() >= program.size()) {
        return false;
    }
    font.fontFile.replaceStreamData(subset.toStdString(), QPDFObjectHandle::newNull(),
                                    QPDFObjectHandle::newNull());
    font.fontFile.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(subset.size()));
    const QByteArray tagged =
        "/" + subsetTag(font.glyphs, QByteArray::fromStdString(font.baseFont)) + "+" +
        QByteArray::fromStdString(font.baseFont);
    QPDFObjectHandle taggedName = QPDFObjectHandle::newName(tagged.toStdString());
    font.type0.replaceKey("/BaseFont", taggedName);
    font.descendant.replaceKey("/BaseFont", taggedName);
    font.descriptor.replaceKey("/FontName", taggedName);
    font.descriptor.removeKey("/CIDSet");
    // Widths of glyphs the program no longer holds go with them.
    QPDFObjectHandle widths = fontsKeptWidths(font.descendant.getKey("/W"), font.glyphs);
    if (widths.isInitialized()) {
        font.descendant.replaceKey("/W", widths);
    }
    notes->append(QStringLiteral("%1: %2 glyphs, %3 KB -> %4 KB")
                      .arg(name)
                      .arg(font.glyphs.size())
                      .arg(program.size() / 1024)
                      .arg(subset.size() / 1024));
    return true;
}

} // namespace

int QpdfTools::subsetFonts(QPDF& qpdf, const QStringList& fonts, QString* log,
                           std::vector<QPDFObjectHandle>* changed)
{
    if (log) {
        log->clear();
    }
    if (fonts.isEmpty()) {
        return 0;
    }
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(qpdf).getAllPages();
    SubsetFonts candidates;
    std::set<QPDFObjGen> looked;
    for (QPDFPageObjectHelper& page : pages) {
        for (QPDFObjectHandle font :
             fontsEntries(QpdfTools::pageResources(page.getObjectHandle()), "/Font")) {
            if (!font.isIndirect() || !looked.insert(font.getObjGen()).second) {
                continue;
            }
            SubsetFont candidate;
            if (fontsCandidate(font, fonts, &candidate)) {
                candidates.emplace(font.getObjGen(), candidate);
            }
        }
    }
    if (candidates.empty()) {
        return 0;
    }

    fontsMarkSharedPrograms(candidates);
    FontsSearch search{candidates, {}};
    for (QPDFPageObjectHelper& page : pages) {
        fontsSearchPage(page, search);
    }
    QPDFObjectHandle form = qpdf.getRoot().getKey("/AcroForm");
    if (form.isDictionary()) {
        fontsSearchResources(form.getKey("/DR"), form, 0, search);
    }
    fontsCollectGlyphs(pages, candidates);

    int subset = 0;
    QStringList notes;
    for (auto& [id, font] : candidates) {
        if (!font.unsafe && !font.glyphs.empty() && fontsSubsetOne(font, &notes)) {
            ++subset;
            if (changed) {
                changed->insert(changed->end(), {font.type0, font.descendant, font.descriptor, font.fontFile});
            }
        }
    }
    const QString joined = notes.join(QStringLiteral("; "));
    if (log) {
        *log = joined;
    }
    if (!notes.isEmpty()) {
        AppData::appendLog(fontsLog, QStringLiteral("font subsets: ") + joined);
    }
    return subset;
}
