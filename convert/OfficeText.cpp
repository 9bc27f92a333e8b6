// Text of the Office writers: cleaning, colours, fonts and measurement.
#include "OfficeText.h"

#include "content/FontLookup.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QRegularExpression>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace OfficeExport {

namespace {

// Family -> the family to write; a leading '*' marks a replacement.
std::mutex fontCacheMutex;
QHash<QString, QString> fontCache;

// "family|bold|italic" -> line spacing per pixel of size.
std::mutex lineCacheMutex;
QHash<QString, double> lineCache;

// Returns the spelling of the list, not the one asked for: "arial" gives "Arial" when that is how
// the family is listed.
QString officeInstalledName(const QStringList& families, const QString& name)
{
    for (const QString& family : families) {
        if (family.compare(name, Qt::CaseInsensitive) == 0) {
            return family;
        }
    }
    return {};
}

// The name as installed, or the name itself when it is a Windows family whose
// stand-in is installed (those are aliases of the font system, not families
// it lists); empty otherwise.
QString officeFindInstalled(const QStringList& families, const QString& name)
{
    const QString installed = officeInstalledName(families, name);
    if (!installed.isEmpty()) {
        return installed;
    }
    const QString substitute = installedFamilyFor(name);
    if (!substitute.isEmpty() && !officeInstalledName(families, substitute).isEmpty()) {
        return name;
    }
    return {};
}

// The exact name is tried first, then the name without spaces, then with one neighbouring pair of
// words joined at a time. The later tries undo spaces that fontFamily puts in at each change from
// lower to upper case: "DejaVuSans" arrives as "Deja Vu Sans", and joining the first pair finds
// "DejaVu Sans".
QString officeLookUpFamily(const QString& family)
{
    const QStringList families = QFontDatabase::families();
    QString found = officeFindInstalled(families, family);
    if (found.isEmpty()) {
        QString joined = family;
        joined.remove(QLatin1Char(' '));
        found = officeFindInstalled(families, joined);
    }
    if (found.isEmpty()) {
        const QStringList words = family.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (qsizetype i = 0; found.isEmpty() && i + 1 < words.size(); ++i) {
            QStringList pair = words;
            pair[i] += pair.at(i + 1);
            pair.removeAt(i + 1);
            found = officeFindInstalled(families, pair.join(QLatin1Char(' ')));
        }
    }
    if (!found.isEmpty()) {
        return found;
    }
    const QString lower = family.toLower();
    const auto has = [&lower](const char* word) { return lower.contains(QLatin1String(word)); };
    // Tested first, so that a name such as "Deja Vu Sans Mono" gets a fixed-width font whatever
    // else it contains.
    if (has("mono") || has("courier") || has("consol")) {
        return QStringLiteral("*Courier New");
    }
    // "serif" counts only without "sans", or a sans serif name would be given Times New Roman.
    if ((has("serif") && !has("sans")) || has("times") || has("roman") || has("georgia") || has("garamond")) {
        return QStringLiteral("*Times New Roman");
    }
    return QStringLiteral("*Arial");
}

} // namespace

qint64 roundAway(double value)
{
    // NaN has to go first: clamp would hand it through, and llround has no defined result for it.
    if (std::isnan(value)) {
        return 0;
    }
    // The limit lies far inside the range of qint64, and infinities end at it too. -2.5 becomes
    // -3.
    return std::llround(std::clamp(value, -1e15, 1e15));
}

int twips(double points)
{
    // roundAway can return up to 1e15, more than an int holds, so the value is limited again
    // before the cast. 72.5 points give 1450.
    return int(std::clamp<qint64>(roundAway(points * 20), INT_MIN, INT_MAX));
}

qint64 emu(double points)
{
    return roundAway(points * 12700);
}

int halfPoints(double size)
{
    // 10.5 points give 21. A size of zero or NaN gives the lower limit 2, and the upper limit
    // corresponds to 1,638 points.
    return int(std::clamp<qint64>(roundAway(size * 2), 2, 3276));
}

QString cleanText(QString text)
{
    text.replace(QChar(0x00A0), QLatin1Char(' '));
    text.remove(QChar(0x200E));
    text.remove(QChar(0x200F));
    text.remove(QChar(0xFFFE));
    text.remove(QChar(0xFEFF));
    // The list bullets of the symbol fonts, which other fonts draw as boxes,
    // as the Unicode bullets they are.
    for (const auto& [symbol, bullet] : {std::pair(0xF0B7, 0x2022), std::pair(0xF0A7, 0x25AA),
                                         std::pair(0xF06E, 0x25A0), std::pair(0xF0D8, 0x27A2),
                                         std::pair(0xF076, 0x2756), std::pair(0xF0FC, 0x2714)}) {
        text.replace(QChar(symbol), QChar(bullet));
    }
    return text;
}

QString colorHex(const QColor& color)
{
    // The mask removes the alpha byte and the padding keeps leading zeros: pure blue gives
    // "0000FF", not "FF".
    return QStringLiteral("%1").arg(color.rgb() & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

QString fontFamily(const QString& pdfFontName, bool* bold, bool* italic)
{
    static const QRegularExpression subsetTag(QStringLiteral("^[A-Z]{6}\\+"));
    // "Roman" is spared where it ends the family's own name.
    static const QRegularExpression styleWords(
        QStringLiteral("(?:\\s+(Bold|Italic|Oblique|Regular|Book|Medium|Semibold|Demi(bold)?)|"
                       "(?<!Times\\sNew)\\s+Roman)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression lowerUpper(QStringLiteral("(\\p{Ll})(\\p{Lu})"));

    QString name = pdfFontName;
    // The tag goes before the style tests, because its arbitrary letters could spell a style word:
    // "DEMIXY+" would read as bold.
    name.remove(subsetTag);
    const QString lower = name.toLower();
    const auto has = [&lower](const char* word) { return lower.contains(QLatin1String(word)); };
    const bool isBold = has("bold") || has("black") || has("heavy") || has("semibold") || has("demi");
    const bool isItalic = has("italic") || has("oblique");
    if (bold) {
        *bold = isBold;
    }
    if (italic) {
        *italic = isItalic;
    }

    // Bold and italic were read from the whole name, so cutting it here loses neither.
    const qsizetype cut = name.indexOf(QRegularExpression(QStringLiteral("[-,]")));
    QString base = cut < 0 ? name : name.left(cut);
    const QString style = cut < 0 ? QString() : name.mid(cut + 1);
    for (const char* suffix : {"PSMT", "PS", "MT"}) {
        const QLatin1String s(suffix);
        // At least three characters of the name must remain. The longest suffix comes first, so
        // "TimesNewRomanPSMT" loses "PSMT" in one step.
        if (base.endsWith(s) && base.size() > s.size() + 2) {
            base.chop(s.size());
        }
    }
    base.replace(lowerUpper, QStringLiteral("\\1 \\2"));
    // These words belong to the family name rather than to weight or slant, so they move from the
    // style part to the base: "Arial-Narrow" becomes "Arial Narrow".
    for (const char* word : {"Light", "Narrow", "Condensed", "Semilight"}) {
        const QLatin1String w(word);
        if (style.contains(w, Qt::CaseInsensitive) && !base.contains(w)) {
            base += QLatin1Char(' ') + w;
        }
    }
    // Style words match only after white space, so this must follow the splitting above:
    // "ArialBold" becomes "Arial Bold" and then "Arial".
    base.remove(styleWords);
    base = base.trimmed();
    if (base.isEmpty()) {
        return QStringLiteral("Calibri");
    }
    if (base == QLatin1String("Helvetica")) {
        return QStringLiteral("Arial");
    }
    if (base == QLatin1String("Times")) {
        return QStringLiteral("Times New Roman");
    }
    if (base == QLatin1String("Courier")) {
        return QStringLiteral("Courier New");
    }
    return base;
}

QString resolveFont(const QString& pdfFontName, bool* bold, bool* italic, QStringList* replaced)
{
    const QString family = fontFamily(pdfFontName, bold, italic);
    QString value;
    {
        // The lock is held during the lookup, so two threads asking for the same new family don't
        // both search the installed fonts.
        const std::scoped_lock lock(fontCacheMutex);
        const auto cached = fontCache.constFind(family);
        if (cached != fontCache.constEnd()) {
            value = cached.value();
        } else {
            value = officeLookUpFamily(family);
            // The star is stored with the name, so a later caller with its own replaced list still
            // learns of a replacement found earlier.
            fontCache.insert(family, value);
        }
    }
    if (value.startsWith(QLatin1Char('*'))) {
        value.remove(0, 1);
        // A Windows family whose stand-in is missing is still written under its
        // own name; that is no replacement worth telling.
        const QString entry = family + QStringLiteral(" -> ") + value;
        if (replaced && family.compare(value, Qt::CaseInsensitive) != 0 && !replaced->contains(entry)) {
            replaced->append(entry);
        }
    }
    return value;
}

double lineHeight(const QString& family, double size, bool bold, bool italic)
{
    // The size is left out of the key, because the ratio measured at 100 pixels is applied to
    // every size.
    const QString key =
        family + QLatin1Char('|') + QLatin1Char(bold ? '1' : '0') + QLatin1Char(italic ? '1' : '0');
    double ratio = 0;
    {
        const std::scoped_lock lock(lineCacheMutex);
        const auto cached = lineCache.constFind(key);
        if (cached != lineCache.constEnd()) {
            ratio = cached.value();
        } else {
            QFont font(family);
            font.setPixelSize(100);
            font.setWeight(bold ? QFont::Bold : QFont::Normal);
            font.setStyle(italic ? QFont::StyleItalic : QFont::StyleNormal);
            ratio = QFontMetricsF(font).lineSpacing() / 100.0;
            lineCache.insert(key, ratio);
        }
    }
    // The minimum is applied after the cache, which keeps the measured ratio. At 12 points a ratio
    // of 1.0 gives 14.04 and one of 1.3 gives 15.6.
    return size * std::max(1.17, ratio);
}

QFont layoutFont(const QString& family, double size, bool bold, bool italic)
{
    QFont font;
    font.setFamily(family);
    // Pixel sizes are whole numbers, so the factor of ten keeps tenths of a point: 10.5 becomes
    // 105. The lower limit of 1 is needed because Qt refuses a pixel size of zero.
    font.setPixelSize(int(std::clamp<qint64>(roundAway(size * 10), 1, 100000)));
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setStyle(italic ? QFont::StyleItalic : QFont::StyleNormal);
    return font;
}

int countLines(const QString& text, const QString& family, double size, bool bold, bool italic, double width)
{
    const QFont font = layoutFont(family, size, bold, italic);
    // The width uses the same tenfold scale as layoutFont; the two must change together. Zero or
    // negative widths are treated as 1 point.
    const double lineWidth = std::max(10.0, width * 10);
    QTextOption option;
    // Lines break only between words, so a word wider than the line still counts as one line.
    option.setWrapMode(QTextOption::WordWrap);
    int total = 0;
    for (const QString& part : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(part, font);
        layout.setTextOption(option);
        layout.beginLayout();
        int lines = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width must be set before the next createLine, since it decides where this line
            // ends and the next begins.
            line.setLineWidth(lineWidth);
            ++lines;
        }
        layout.endLayout();
        // Empty parts count too: "a", an empty line and "b" make 3, and empty text makes 1.
        total += std::max(1, lines);
    }
    return total;
}

} // namespace OfficeExport
