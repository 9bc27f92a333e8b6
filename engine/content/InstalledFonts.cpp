// InstalledFonts: the system's font list, read through fontconfig.
#include "InstalledFonts.h"

#include "program/AppData.h"

#include <QDir>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <mutex>
#include <optional>

namespace {

// Our own fontconfig configuration, apart from the one the widgets use on the
// GUI thread, so that reloading it never races with them. Guarded by
// installedLock, like the cached list and the test list.
struct InstalledState
{
    // Owned here and null until the first load; fonts holds what was read from this very
    // configuration, so the two are replaced together.
    FcConfig* config = nullptr;
    QList<InstalledFont> fonts;
    // Optional, so that an empty test list still differs from having none.
    std::optional<QList<InstalledFont>> testFonts;
};

// Not recursive: the public functions take it once, and the helpers they call must not take it
// again.
std::mutex installedLock;

InstalledState& installedState()
{
    static InstalledState state;
    return state;
}

// Takes the first value stored under the key, or an empty string when there is none. The
// characters belong to the pattern, so they are copied and outlive it.
QString installedString(FcPattern* pattern, const char* key)
{
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, key, 0, &value) != FcResultMatch || !value) {
        return {};
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(value));
}

// The folders of fonts installed for the user alone, each ending in a slash.
QStringList installedUserFolders()
{
    const QString home = QDir::homePath();
    QStringList folders = {home + QStringLiteral("/.local/share/fonts/"), home + QStringLiteral("/.fonts/")};
    // cleanPath drops a trailing slash, so the same folder spelt either way is recognised as a
    // duplicate below.
    const QString dataFonts = QDir::cleanPath(AppData::dataHome()) + QStringLiteral("/fonts/");
    if (!folders.contains(dataFonts)) {
        folders.append(dataFonts);
    }
    return folders;
}

// The slash that ends each folder keeps a sibling such as ".fonts-old" from matching ".fonts".
bool installedIsUserFont(const QString& file, const QStringList& userFolders)
{
    return std::any_of(userFolders.cbegin(), userFolders.cend(),
                       [&](const QString& folder) { return file.startsWith(folder); });
}

// The name the look-up matches: the full name, or family and style when the
// font has no full name, then the format in parentheses.
QString installedListName(FcPattern* pattern)
{
    QString name = installedString(pattern, FC_FULLNAME);
    if (name.isEmpty()) {
        name = installedString(pattern, FC_FAMILY);
        const QString style = installedString(pattern, FC_STYLE);
        // Family "Foo" with style "Bold" becomes "Foo Bold", while "Regular" adds nothing and
        // leaves "Foo".
        if (!style.isEmpty() && style.compare(QLatin1String("Regular"), Qt::CaseInsensitive) != 0) {
            name += QLatin1Char(' ') + style;
        }
    }
    // installedRead leaves out a font whose name comes back empty.
    if (name.isEmpty()) {
        return {};
    }
    const QString format = installedString(pattern, FC_FONTFORMAT);
    return name +
           (format == QLatin1String("CFF") ? QStringLiteral(" (OpenType)") : QStringLiteral(" (TrueType)"));
}

QList<InstalledFont> installedRead(FcConfig* config)
{
    QList<InstalledFont> system;
    QList<InstalledFont> user;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects =
        FcObjectSetBuild(FC_FULLNAME, FC_FAMILY, FC_STYLE, FC_FILE, FC_FONTFORMAT, FC_INDEX, nullptr);
    // If either allocation failed, set stays null, the loop below doesn't run and the list comes
    // out empty.
    FcFontSet* set = (pattern && objects) ? FcFontList(config, pattern, objects) : nullptr;
    const QStringList userFolders = installedUserFolders();
    for (int i = 0; set && i < set->nfont; ++i) {
        FcPattern* font = set->fonts[i];
        int index = 0;
        // The low 16 bits hold the face number and the high ones the named instance, so 1 is a
        // second face and 0x10000 the first instance of face 0. A font without an index passes as
        // face 0.
        if (FcPatternGetInteger(font, FC_INDEX, 0, &index) == FcResultMatch && index != 0) {
            continue;
        }
        InstalledFont entry{installedListName(font), installedString(font, FC_FILE)};
        if (entry.name.isEmpty() || entry.file.isEmpty()) {
            continue;
        }
        (installedIsUserFont(entry.file, userFolders) ? user : system).append(entry);
    }
    // The entries hold copies of the strings, so the patterns can go now.
    if (set) {
        FcFontSetDestroy(set);
    }
    if (objects) {
        FcObjectSetDestroy(objects);
    }
    if (pattern) {
        FcPatternDestroy(pattern);
    }
    const auto byNameAndFile = [](const InstalledFont& a, const InstalledFont& b) {
        return a.name != b.name ? a.name < b.name : a.file < b.file;
    };
    std::sort(system.begin(), system.end(), byNameAndFile);
    std::sort(user.begin(), user.end(), byNameAndFile);
    return system + user;
}

} // namespace

QList<InstalledFont> InstalledFonts::list()
{
    std::scoped_lock lock(installedLock);
    InstalledState& state = installedState();
    // Checked first, so that a test list is answered without touching fontconfig.
    if (state.testFonts) {
        return *state.testFonts;
    }
    // Dropping the stale configuration makes the next block load a new one and read the list
    // again.
    if (state.config && !FcConfigUptoDate(state.config)) {
        FcConfigDestroy(state.config);
        state.config = nullptr;
    }
    if (!state.config) {
        // After a failed load config stays null, so this call answers an empty list and the next
        // one tries again.
        state.config = FcInitLoadConfigAndFonts();
        state.fonts = state.config ? installedRead(state.config) : QList<InstalledFont>();
    }
    return state.fonts;
}

// Walks fontconfig's ranking for sans-serif and takes the first file that passes every test. With
// no characters given, the coverage test passes for every font, so the best ranked first-face
// ".ttf" wins.
QString InstalledFonts::fileCovering(const QList<uint>& characters)
{
    std::scoped_lock lock(installedLock);
    InstalledState& state = installedState();
    if (state.config && !FcConfigUptoDate(state.config)) {
        FcConfigDestroy(state.config);
        state.config = nullptr;
        state.fonts.clear();
    }
    if (!state.config) {
        state.config = FcInitLoadConfigAndFonts();
        // The list is read here too, though this function doesn't use it: list() reads only when
        // config is null and would otherwise return an outdated or empty list.
        state.fonts = state.config ? installedRead(state.config) : QList<InstalledFont>();
    }
    if (!state.config) {
        return {};
    }
    FcCharSet* wanted = FcCharSetCreate();
    for (uint c : characters) {
        FcCharSetAddChar(wanted, c);
    }
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    QString found;
    if (pattern) {
        // Both substitutions must come before the sort, which expects a pattern completed by the
        // configuration's rules and the defaults.
        FcConfigSubstitute(state.config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        // FcFalse keeps fonts that add no characters to those ranked before them. If one font has
        // only "a", the next only "b" and a third both, trimming would drop the third, the only
        // one that covers "ab" alone.
        FcFontSet* sorted = FcFontSort(state.config, pattern, FcFalse, nullptr, &result);
        for (int i = 0; sorted && i < sorted->nfont && found.isEmpty(); ++i) {
            FcPattern* font = sorted->fonts[i];
            // Points into the font's pattern, so it isn't destroyed here, unlike wanted.
            FcCharSet* has = nullptr;
            int index = 0;
            const QString file = installedString(font, FC_FILE);
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch || !has ||
                !FcCharSetIsSubset(wanted, has) || !file.endsWith(QLatin1String(".ttf"), Qt::CaseInsensitive) ||
                (FcPatternGetInteger(font, FC_INDEX, 0, &index) == FcResultMatch && index != 0)) {
                continue;
            }
            found = file;
        }
        if (sorted) {
            FcFontSetDestroy(sorted);
        }
        FcPatternDestroy(pattern);
    }
    FcCharSetDestroy(wanted);
    return found;
}

QString InstalledFonts::fontsFolder()
{
    return QStringLiteral("/usr/share/fonts");
}

// Leaves the configuration and the list already read in place; they are only hidden from list().
void InstalledFonts::setListForTests(const QList<InstalledFont>& fonts)
{
    std::scoped_lock lock(installedLock);
    installedState().testFonts = fonts;
}

void InstalledFonts::clearListForTests()
{
    std::scoped_lock lock(installedLock);
    InstalledState& state = installedState();
    state.testFonts.reset();
    // Removing the test list alone would bring back the fonts read earlier; a null config is what
    // makes the next call load again.
    if (state.config) {
        FcConfigDestroy(state.config);
        state.config = nullptr;
    }
    state.fonts.clear();
}
