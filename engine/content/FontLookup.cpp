// Font facts: base font names, standard fonts, installed font files and font tables.
#include "FontLookup.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QRegularExpression>

#include <array>
#include <cstring>
#include <mutex>

namespace {

// Families whose metric-compatible stand-ins the setup installs, in lower case.
struct FontSubstitute
{
    // Kept in lower case because installedFamilyFor lowers only the name it is asked about and
    // then compares exactly; a capital letter here would make the row unreachable.
    const char* windowsFamily;
    const char* installedFamily;
};
// The size has to follow the number of rows: a larger one would pad the table with null names,
// which the loops over it would take for families.
constexpr std::array<FontSubstitute, 12> fontSubstitutes = {{
    {"arial", "Liberation Sans"},
    {"times new roman", "Liberation Serif"},
    {"courier new", "Liberation Mono"},
    {"calibri", "Carlito"},
    {"cambria", "Caladea"},
    {"segoe ui", "DejaVu Sans"},
    {"tahoma", "DejaVu Sans"},
    {"verdana", "DejaVu Sans"},
    {"georgia", "DejaVu Serif"},
    {"consolas", "DejaVu Sans Mono"},
    {"segoe script", "Z003"},
    {"brush script mt", "TeX Gyre Chorus"},
}};

// Lower case without spaces: how listed names are compared.
QString fontNormalized(QString name)
{
    // Only the space character goes, so "Deja Vu Sans" and "DejaVu Sans" compare equal, while
    // "DejaVu-Sans" stays different.
    name.remove(QLatin1Char(' '));
    return name.toLower();
}

bool fontContainsAny(const QString& text, std::initializer_list<const char*> words)
{
    // The search is case-sensitive and finds parts of words, so callers pass text already in lower
    // case together with lower-case words.
    for (const char* word : words) {
        if (text.contains(QLatin1String(word))) {
            return true;
        }
    }
    return false;
}

// The names a listed font may carry for the family in the style, in the order
// they are tried.
QStringList fontWantedNames(const QString& family, const FontStyle& style, bool obliqueToo)
{
    QStringList suffixes;
    // The combined style is tested first, since a bold italic font would also pass the test for
    // bold alone and lose its slant.
    if (style.bold && style.italic) {
        suffixes = {QStringLiteral(" Bold Italic")};
        if (obliqueToo) {
            suffixes.append(QStringLiteral(" Bold Oblique"));
        }
    } else if (style.bold) {
        suffixes = {QStringLiteral(" Bold")};
    } else if (style.italic) {
        suffixes = {QStringLiteral(" Italic")};
        if (obliqueToo) {
            suffixes.append(QStringLiteral(" Oblique"));
        }
    } else {
        // One empty suffix, not an empty list: the loop below then yields the bare family name
        // instead of nothing to search for.
        suffixes = {QString()};
    }
    QStringList names;
    for (const QString& suffix : suffixes) {
        names.append(family + suffix);
    }
    return names;
}

// A plain face may be listed with or without its style word, so "Liberation Serif" also matches
// "Liberation Serif Regular". For bold or slanted styles the names must be equal, apart from case
// and spaces.
bool fontNameMatches(const QString& listed, const QString& wanted, bool plainStyle)
{
    const QString h = fontNormalized(listed);
    const QString g = fontNormalized(wanted);
    if (h == g) {
        return true;
    }
    return plainStyle && (h == g + QLatin1String("regular") || h == g + QLatin1String("roman") ||
                          h == g + QLatin1String("book"));
}

// The first listed TrueType file whose name matches one of the wanted names.
QString fontSearch(const QList<InstalledFont>& fonts, const QStringList& wanted, bool plainStyle,
                   QString* displayName)
{
    // Anchored at the end, so "Arial Bold (TrueType)" becomes "Arial Bold" and parentheses
    // elsewhere in a name stay.
    static const QRegularExpression format(QStringLiteral("\\s*\\((TrueType|OpenType)\\)$"));
    // The wanted names form the outer loop so that their order decides, not the order of the font
    // list: an "Italic" face listed last still wins over an "Oblique" one listed first.
    for (const QString& name : wanted) {
        for (const InstalledFont& font : fonts) {
            QString listed = font.name;
            listed.remove(format);
            if (!fontNameMatches(listed, name, plainStyle)) {
                continue;
            }
            const QString path = QDir::isAbsolutePath(font.file)
                                     ? font.file
                                     : QDir(InstalledFonts::fontsFolder()).filePath(font.file);
            // A matching name alone does not end the search. When the file has another extension
            // or is gone, later entries with the same name still get their turn.
            if (path.endsWith(QLatin1String(".ttf"), Qt::CaseInsensitive) && QFileInfo::exists(path)) {
                // Written only on success, so a failed search leaves the caller's string alone and
                // findFontIn can search twice with the same pointer.
                if (displayName) {
                    *displayName = listed;
                }
                return path;
            }
        }
    }
    return {};
}

// The family as the standard fonts' families are looked up; the family itself
// for every other one.
QString fontAlias(const QString& family)
{
    const QString lower = family.toLower();
    if (lower == QLatin1String("helvetica") || lower == QLatin1String("arial mt")) {
        return QStringLiteral("Arial");
    }
    // The result itself starts with "times" and maps to itself, which findFontIn needs for its
    // recursion to end.
    if (lower.startsWith(QLatin1String("times"))) {
        return QStringLiteral("Times New Roman");
    }
    if (lower == QLatin1String("courier")) {
        return QStringLiteral("Courier New");
    }
    return family;
}

// Reads two bytes, high byte first: 01 80 gives 384. The caller must have checked that both lie
// within the bytes. The unsigned cast keeps a byte above 127 from turning negative.
quint32 fontReadU16(const QByteArray& bytes, qint64 at)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + at;
    return (quint32(p[0]) << 8) | quint32(p[1]);
}

quint32 fontReadU32(const QByteArray& bytes, qint64 at)
{
    return (fontReadU16(bytes, at) << 16) | fontReadU16(bytes, at + 2);
}

} // namespace

FontStyle parseFontStyle(const QString& baseFontName)
{
    QString name = baseFontName;
    // Eight characters are six for the tag, the plus sign and at least one of the name, so a bare
    // "ABCDEF+" is not cut to nothing.
    if (name.size() >= 8 && name.at(6) == QLatin1Char('+')) {
        name = name.mid(7);
    }
    const qsizetype dash = name.indexOf(QLatin1Char('-'));
    QString family = dash < 0 ? name : name.left(dash);
    QString styleText = dash < 0 ? QString() : name.mid(dash + 1);
    // "Arial,Bold" has its style after a comma. The comma is looked for only before the dash; what
    // follows it is added to the style text, where order doesn't matter because the tests below
    // only look for words.
    const qsizetype comma = family.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        styleText += family.mid(comma + 1);
        family.truncate(comma);
    }

    FontStyle style;
    // Read before the loop below chops "Bold" off: a name such as "ArialBold" has no separator,
    // and its weight would be lost.
    style.bold = styleText.contains(QLatin1String("Bold"), Qt::CaseInsensitive) ||
                 family.endsWith(QLatin1String("Bold"));
    style.italic = styleText.contains(QLatin1String("Italic"), Qt::CaseInsensitive) ||
                   styleText.contains(QLatin1String("Oblique"), Qt::CaseInsensitive);

    // Each ending is tried once, in this order, and PSMT comes before its parts:
    // "TimesNewRomanPSMT" becomes "TimesNewRoman". At least three characters must remain, so
    // "ABMT" keeps its ending.
    for (const char* ending : {"PSMT", "PS", "MT", "Bold", "Regular"}) {
        const QLatin1String e(ending);
        if (family.endsWith(e) && family.size() > e.size() + 2) {
            family.chop(e.size());
        }
    }
    QString spaced;
    for (qsizetype i = 0; i < family.size(); ++i) {
        // A space goes only between a lower-case and an upper-case letter: "TimesNewRoman" becomes
        // "Times New Roman", while "MSGothic" stays whole.
        if (i > 0 && family.at(i).isUpper() && family.at(i - 1).isLower()) {
            spaced.append(QLatin1Char(' '));
        }
        spaced.append(family.at(i));
    }
    style.family = spaced;
    return style;
}

QByteArray standardFontFor(const FontStyle& style)
{
    const QString n = style.family.toLower();
    QByteArray base = fontContainsAny(n, {"times", "georgia", "cambria", "garamond", "serif", "book"})
                          ? QByteArray("Times")
                          : QByteArray("Helvetica");
    // Tested last so that it overrides the first choice: a name with both "serif" and "mono" in it
    // gets Courier.
    if (fontContainsAny(n, {"courier", "mono", "consol"})) {
        base = "Courier";
    }
    // The standard Times faces are named apart from the others: they say Italic instead of
    // Oblique, and the plain one is "Times-Roman" where Helvetica and Courier have no suffix.
    if (base == "Times") {
        if (style.bold && style.italic) {
            return "Times-BoldItalic";
        }
        if (style.bold) {
            return "Times-Bold";
        }
        return style.italic ? "Times-Italic" : "Times-Roman";
    }
    if (style.bold && style.italic) {
        return base + "-BoldOblique";
    }
    if (style.bold) {
        return base + "-Bold";
    }
    return style.italic ? base + "-Oblique" : base;
}

QString findInstalledFont(const FontStyle& style, QString* displayName)
{
    return findFontIn(InstalledFonts::list(), style, displayName);
}

QString findFontIn(const QList<InstalledFont>& fonts, const FontStyle& style, QString* displayName)
{
    const QString alias = fontAlias(style.family);
    // Recurses once at most, because each name fontAlias returns is its own alias. The bold and
    // italic flags go along unchanged.
    if (alias != style.family) {
        return findFontIn(fonts, FontStyle{alias, style.bold, style.italic}, displayName);
    }
    const bool plain = !style.bold && !style.italic;
    QString path = fontSearch(fonts, fontWantedNames(style.family, style, false), plain, displayName);
    if (!path.isEmpty()) {
        return path;
    }
    // The stand-in families name their slanted faces either way.
    const QString substitute = installedFamilyFor(style.family);
    if (!substitute.isEmpty() && fontNormalized(substitute) != fontNormalized(style.family)) {
        path = fontSearch(fonts, fontWantedNames(substitute, style, true), plain, displayName);
    }
    return path;
}

QString installedFamilyFor(const QString& windowsFamily)
{
    const QString lower = windowsFamily.trimmed().toLower();
    for (const FontSubstitute& substitute : fontSubstitutes) {
        if (lower == QLatin1String(substitute.windowsFamily)) {
            return QString::fromLatin1(substitute.installedFamily);
        }
    }
    return {};
}

void installFontSubstitutes()
{
    static std::once_flag substituted;
    // A second caller arriving during the first call waits for it, so the substitutions are in
    // place whenever this returns.
    std::call_once(substituted, [] {
        for (const FontSubstitute& substitute : fontSubstitutes) {
            // Qt keeps the table under lower-case names, as ours are.
            QFont::insertSubstitution(QString::fromLatin1(substitute.windowsFamily),
                                      QString::fromLatin1(substitute.installedFamily));
        }
    });
}

QString familyInUse(const QString& family)
{
    if (QFontDatabase::hasFamily(family)) {
        return family;
    }
    const QString standIn = installedFamilyFor(family);
    // With neither family installed the asked name goes back unchanged, so the result is never
    // empty for a name that wasn't.
    return !standIn.isEmpty() && QFontDatabase::hasFamily(standIn) ? standIn : family;
}

bool anyFontInstalled()
{
    // Qt lists its generic families ("Sans Serif") even with no font at all:
    // fontconfig's own list tells.
    return !InstalledFonts::list().isEmpty();
}

QByteArray fontTable(const QByteArray& fontFile, const char* tag)
{
    const qint64 size = fontFile.size();
    // The table count and the rest of the 12-byte header must be there before anything is read.
    // The tag must hold at least four characters, since the comparison below reads four.
    if (size <= 11 || !tag) {
        return {};
    }
    const qint64 tables = fontReadU16(fontFile, 4);
    for (qint64 i = 0; i < tables; ++i) {
        const qint64 record = 12 + 16 * i;
        // The count comes from the file and may promise more records than it holds. Record 2
        // starts at 12 + 32 = 44, so the file needs at least 60 bytes for it.
        if (record + 16 > size) {
            return {};
        }
        if (std::memcmp(fontFile.constData() + record, tag, 4) != 0) {
            continue;
        }
        // 32-bit offset and length in 64-bit arithmetic: their sum cannot wrap.
        const qint64 offset = fontReadU32(fontFile, record + 8);
        const qint64 length = fontReadU32(fontFile, record + 12);
        // A table may end exactly at the end of the file. The first record with the tag decides:
        // if its range is bad, no later one is tried.
        if (offset + length > size) {
            return {};
        }
        return fontFile.mid(offset, length);
    }
    return {};
}

int embeddingPermission(const QByteArray& fontFile)
{
    const QByteArray os2 = fontTable(fontFile, "OS/2");
    // fsType takes bytes 8 and 9, so ten bytes are just enough to read it.
    if (os2.size() < 10) {
        return 0;
    }
    const quint32 fsType = fontReadU16(os2, 8);
    // The order of the tests settles mixed bits in favour of the stricter answer: 0x0202 gives 1
    // here, and 0x0204 gives 3 below, before the viewing bit is looked at.
    if (fsType & 0x0002) {
        return 1;
    }
    if (fsType & 0x0200) {
        return 3;
    }
    // The viewing bit counts only without the editing bit 0x0008: 0x0004 gives 2, but 0x000C falls
    // through to 0.
    if ((fsType & 0x000C) == 0x0004) {
        return 2;
    }
    return 0;
}

QString postScriptName(const QByteArray& fontFile)
{
    const QByteArray t = fontTable(fontFile, "name");
    const qint64 size = t.size();
    // A table too short for its header counts as having no names, so the loop doesn't start.
    const qint64 count = size >= 4 ? fontReadU16(t, 2) : 0;
    const qint64 strings = size >= 6 ? fontReadU16(t, 4) : 0;
    QString macName;
    for (qint64 i = 0; i < count; ++i) {
        const qint64 record = 6 + 12 * i;
        // Records follow one another, so once one crosses the end all later ones do too. A bad
        // string range further down skips only its own record.
        if (record + 12 > size) {
            break;
        }
        const quint32 platform = fontReadU16(t, record);
        const quint32 nameId = fontReadU16(t, record + 6);
        const qint64 length = fontReadU16(t, record + 8);
        // String positions count from the start of the string area, whose own offset is in the
        // table header. Three 16-bit values add up in 64 bits without wrapping.
        const qint64 start = strings + fontReadU16(t, record + 10);
        if (nameId != 6 || start + length > size) {
            continue;
        }
        // Windows names are big-endian UTF-16 and are returned at once. An odd last byte is left
        // out, so the loop never reads half a character beyond the length.
        if (platform == 3) {
            QString name;
            for (qint64 k = 0; k + 1 < length; k += 2) {
                name.append(QChar(char16_t(fontReadU16(t, start + k))));
            }
            return name;
        }
        // Only remembered, since a Windows record may still follow and takes precedence.
        if (platform == 1) {
            macName = QString::fromLatin1(t.constData() + start, qsizetype(length));
        }
    }
    return macName;
}
