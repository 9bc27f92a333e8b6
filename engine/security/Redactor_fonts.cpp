// Redactor: font metrics for measuring glyphs, and the readers of PDF objects.
#include "security/RedactorFonts.h"

#include "security/ContentRewriter.h"
#include "security/RedactorContent.h"

#include <QRegularExpression>
#include <QString>

#include <qpdf/Buffer.hh>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

namespace {

// Advance widths of the standard Helvetica and Times-Roman metrics for the
// characters WinAnsiEncoding puts at 32..126.
constexpr std::array<double, 95> fontsHelvetica = {
    278,  278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278, // 32-47
    556,  556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, // 48-63
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778, // 64-79
    667,  778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556, // 80-95
    333,  556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556, // 96-111
    556,  556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584,      // 112-126
};
// Laid out like the table above: entry k is the width of code 32 + k, so codeWidth() serves both
// with the same index.
constexpr std::array<double, 95> fontsTimes = {
    250, 333, 408, 500, 500, 833, 778, 180, 333, 333, 500, 564, 250, 333, 250, 278, // 32-47
    500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 278, 278, 564, 564, 564, 444, // 48-63
    921, 722, 667, 667, 722, 611, 556, 722, 722, 333, 389, 722, 611, 889, 722, 722, // 64-79
    556, 722, 667, 556, 611, 722, 722, 944, 722, 722, 611, 333, 278, 333, 469, 500, // 80-95
    333, 444, 500, 444, 500, 444, 333, 500, 500, 278, 278, 500, 278, 778, 500, 500, // 96-111
    500, 500, 333, 389, 278, 500, 500, 722, 500, 500, 444, 480, 200, 480, 541,      // 112-126
};

// Bounds on a hostile /W array: items looked at, and widths set per entry.
constexpr qint64 fontsMaxWItems = 400000;
constexpr qint64 fontsMaxWidthsPerEntry = 100000;

// A number truncated to an int, kept within int's range (NaN gives 0).
int fontsTruncated(double value)
{
    // NaN is the one value that differs from itself. It has to go first, because clamp() would
    // pass it on and casting it to int is undefined.
    if (!(value == value)) {
        return 0;
    }
    // The limits are applied while the value is still a double, since casting a double outside
    // int's range is undefined: 1e12 becomes 2147483647, and -2.7 becomes -2.
    return int(std::clamp(std::trunc(value), double(INT_MIN), double(INT_MAX)));
}

// Hexadecimal digits as a 32-bit number; more than eight digits read as 0.
std::uint32_t fontsHex(const QString& digits)
{
    // The digits are counted, not the value: 0000000041 gives 0 although 0x41 would fit.
    if (digits.size() > 8) {
        return 0;
    }
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    return ok ? std::uint32_t(value) : 0;
}

// The patterns readCMap() runs over a CMap's text. Those for sections are lazy, so that each stops
// at the nearest end keyword, and let the dot cross line breaks; those for entries run on the
// captured body alone, so hexadecimal pairs elsewhere in the CMap aren't taken for ranges.
struct FontsCMapExpressions
{
    QRegularExpression wmode{QStringLiteral("/WMode\\s+1")};
    QRegularExpression codespace{QStringLiteral("begincodespacerange(.*?)endcodespacerange"),
                                 QRegularExpression::DotMatchesEverythingOption};
    QRegularExpression codespacePair{QStringLiteral("<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]+)>")};
    QRegularExpression cidRange{QStringLiteral("begincidrange(.*?)endcidrange"),
                                QRegularExpression::DotMatchesEverythingOption};
    QRegularExpression cidRangeEntry{QStringLiteral("<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]+)>\\s*(\\d+)")};
    QRegularExpression cidChar{QStringLiteral("begincidchar(.*?)endcidchar"),
                               QRegularExpression::DotMatchesEverythingOption};
    QRegularExpression cidCharEntry{QStringLiteral("<([0-9A-Fa-f]+)>\\s*(\\d+)")};
};

// Built on the first call and shared from then on, which saves compiling the patterns for each
// CMap.
const FontsCMapExpressions& fontsCMapExpressions()
{
    static const FontsCMapExpressions expressions;
    return expressions;
}

// Calls add with the captures of every match of entry inside every section
// that section matches.
template <typename Add>
void fontsEachEntry(const QString& text, const QRegularExpression& section, const QRegularExpression& entry,
                    Add&& add)
{
    QRegularExpressionMatchIterator sections = section.globalMatch(text);
    while (sections.hasNext()) {
        const QString body = sections.next().captured(1);
        QRegularExpressionMatchIterator entries = entry.globalMatch(body);
        while (entries.hasNext()) {
            add(entries.next());
        }
    }
}

// The encoding settles how splitCodes() cuts a string and how a code becomes a CID; the first
// descendant font supplies the widths by CID and the vertical extent. Without a usable descendant,
// the metrics keep the values they came with for both.
void fontsReadType0(QPDFObjectHandle font, Redactor::FontMetrics& metrics)
{
    using namespace Redactor;
    metrics.composite = true;
    QPDFObjectHandle encoding = font.getKey("/Encoding");
    if (encoding.isName()) {
        const std::string name = encoding.getName();
        // With these two encodings each code has two bytes and is itself the CID.
        metrics.identity = name == "/Identity-H" || name == "/Identity-V";
        // The size test comes first because size() - 2 would wrap round for a shorter name, and
        // compare() would throw.
        metrics.vertical = name.size() >= 3 && name.compare(name.size() - 2, 2, "-V") == 0;
        if (!metrics.identity) {
            // Other predefined CMaps bring no code ranges here, so splitCodes() has to judge by
            // the first byte: 0x80 and above starts a two-byte code. Names with UCS2 or UTF16 are
            // kept out of this, and their codes take two bytes throughout.
            metrics.highBitTwoBytes =
                name.find("UCS2") == std::string::npos && name.find("UTF16") == std::string::npos;
        }
    } else if (encoding.isStream()) {
        readCMap(encoding, metrics);
    }
    QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
    if (!descendants.isArray() || descendants.getArrayNItems() < 1) {
        return;
    }
    QPDFObjectHandle descendant = descendants.getArrayItem(0);
    if (!descendant.isDictionary()) {
        return;
    }
    // 1000 is the width PDF gives a CID when /DW is absent.
    metrics.defaultWidth = numberOr(descendant.getKey("/DW"), 1000);
    readCidWidths(descendant.getKey("/W"), metrics.widths);
    readFontDescriptor(descendant.getKey("/FontDescriptor"), metrics);
}

// Glyphs of a Type 3 font are drawn in a space of their own, which /FontMatrix maps to text space,
// so its scales take the place of the usual thousandth.
void fontsReadType3(QPDFObjectHandle font, Redactor::FontMetrics& metrics)
{
    using namespace Redactor;
    metrics.isType3 = true;
    QPDFObjectHandle matrixObject = font.getKey("/FontMatrix");
    const QTransform matrix =
        matrixObject.isArray() ? matrixFromArray(matrixObject) : QTransform(0.001, 0, 0, 0.001, 0, 0);
    // A scale of 0 would flatten each glyph to nothing, so it falls back to a thousandth.
    metrics.widthScale = matrix.m11() != 0 ? matrix.m11() : 0.001;
    metrics.heightScale = matrix.m22() != 0 ? matrix.m22() : 0.001;
    const QRectF box = rectFromArray(font.getKey("/FontBBox"));
    if (box.height() > 0) {
        // QRectF calls the larger y bottom(), which in PDF's upward axis is the top of the glyphs.
        // With a scale of 0.01, a box from -20 to 80 gives 0.8 and -0.2; a box from 0 to 50 is
        // widened to 0.7 and -0.15.
        metrics.ascent = std::max(0.7, box.bottom() * metrics.heightScale);
        metrics.descent = std::min(-0.15, box.top() * metrics.heightScale);
    }
}

// The descriptor is read last, so a usable ascent or descent in it replaces what fontsReadType3()
// took from the font's own box.
void fontsReadSimple(QPDFObjectHandle font, Redactor::FontMetrics& metrics)
{
    using namespace Redactor;
    if (font.getKey("/Subtype").isNameAndEquals("/Type3")) {
        fontsReadType3(font, metrics);
    }
    // Held in 64 bits so that firstChar + i can't overflow when /FirstChar was clamped to the
    // largest int.
    const qint64 firstChar = fontsTruncated(numberOr(font.getKey("/FirstChar"), 0));
    QPDFObjectHandle widths = font.getKey("/Widths");
    if (widths.isArray()) {
        // Codes of a simple font are single bytes, so more than 256 widths could not be reached.
        const int count = std::min(widths.getArrayNItems(), 256);
        for (int i = 0; i < count; ++i) {
            metrics.widths[firstChar + i] = numberOr(widths.getArrayItem(i), 0);
        }
    } else {
        // Without /Widths the base font's name decides: Courier has 600 for each character, names
        // with Times take that table, and the rest are measured as Helvetica.
        const std::string base = nameOrEmpty(font.getKey("/BaseFont"));
        if (base.size() >= 7 && base.find("Courier") != std::string::npos) {
            metrics.missingWidth = 600;
        } else {
            metrics.builtinWidths =
                base.find("Times") != std::string::npos ? timesWidths() : helveticaWidths();
        }
    }
    readFontDescriptor(font.getKey("/FontDescriptor"), metrics);
}

} // namespace

namespace Redactor {

// Holds 95 widths starting at code 32, so the caller checks the range and subtracts 32. The table
// is static: the pointer stays valid and must not be freed.
const double* helveticaWidths()
{
    return fontsHelvetica.data();
}

const double* timesWidths()
{
    return fontsTimes.data();
}

// An absent or short array gives the identity matrix, and an element that isn't a number counts as
// 0. PDF's order a b c d e f is also the order of QTransform's constructor, so nothing is
// transposed.
QTransform matrixFromArray(QPDFObjectHandle array)
{
    if (!array.isArray() || array.getArrayNItems() <= 5) {
        return {};
    }
    double v[6];
    for (int i = 0; i < 6; ++i) {
        v[i] = numberOr(array.getArrayItem(i), 0);
    }
    return QTransform(v[0], v[1], v[2], v[3], v[4], v[5]);
}

// PDF allows any two opposite corners, so they are sorted: [100 50 0 0] gives the box from (0, 0)
// to (100, 50). An absent or short array gives an empty box, which callers recognise by its height
// of 0.
QRectF rectFromArray(QPDFObjectHandle array)
{
    if (!array.isArray() || array.getArrayNItems() <= 3) {
        return {};
    }
    const double x0 = numberOr(array.getArrayItem(0), 0);
    const double y0 = numberOr(array.getArrayItem(1), 0);
    const double x1 = numberOr(array.getArrayItem(2), 0);
    const double y1 = numberOr(array.getArrayItem(3), 0);
    return QRectF(QPointF(std::min(x0, x1), std::min(y0, y1)), QPointF(std::max(x0, x1), std::max(y0, y1)));
}

std::string nameOrEmpty(QPDFObjectHandle object)
{
    return object.isName() ? object.getName() : std::string();
}

double numberOr(QPDFObjectHandle object, double fallback)
{
    if (object.isInteger() || object.isReal()) {
        return object.getNumericValue();
    }
    return fallback;
}

// Throws when qpdf can't decode the stream to the level asked for, so callers catch: readCMap()
// does, and so does the decoding of pictures. The size is passed along because the data may hold
// zero bytes.
std::string streamData(QPDFObjectHandle stream, qpdf_stream_decode_level_e level)
{
    const std::shared_ptr<Buffer> data = stream.getStreamData(level);
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

// Fonts are read once and then found by resource name alone, so one cache can serve only one set
// of resources. A name that leads to no font is cached too, with default metrics. The reference
// survives later additions, since std::map doesn't move its entries.
const FontMetrics& fontFor(ContentRewriter& rewriter, const std::string& name)
{
    std::map<std::string, FontMetrics>& cache = rewriter.fonts();
    const auto found = cache.find(name);
    if (found != cache.end()) {
        return found->second;
    }
    QPDFObjectHandle font;
    QPDFObjectHandle resources = rewriter.resources();
    if (resources.isDictionary() && !name.empty()) {
        QPDFObjectHandle fonts = resources.getKey("/Font");
        if (fonts.isDictionary()) {
            font = fonts.getKey(name);
        }
    }
    return cache.emplace(name, readFont(font)).first->second;
}

FontMetrics readFont(QPDFObjectHandle font)
{
    FontMetrics metrics;
    // Covers the empty handle fontFor() passes when it finds no resources, as well as a null or
    // otherwise unusable font object.
    if (!font.isInitialized() || !font.isDictionary()) {
        return metrics;
    }
    if (font.getKey("/Subtype").isNameAndEquals("/Type0")) {
        fontsReadType0(font, metrics);
    } else {
        fontsReadSimple(font, metrics);
    }
    return metrics;
}

// Values here are thousandths of the font size: /Ascent 905 and /Descent -212 become 0.905 and
// -0.212. Where one is absent or has the wrong sign, the font's box stands in for it.
void readFontDescriptor(QPDFObjectHandle descriptor, FontMetrics& metrics)
{
    if (!descriptor.isDictionary()) {
        return;
    }
    const double ascent = numberOr(descriptor.getKey("/Ascent"), 0);
    const double descent = numberOr(descriptor.getKey("/Descent"), 0);
    const QRectF box = rectFromArray(descriptor.getKey("/FontBBox"));
    if (ascent > 0) {
        metrics.ascent = ascent / 1000;
    } else if (box.height() > 0) {
        metrics.ascent = box.bottom() / 1000;
    }
    if (descent < 0) {
        metrics.descent = descent / 1000;
    } else if (box.height() > 0 && box.top() < 0) {
        metrics.descent = box.top() / 1000;
    }
    QPDFObjectHandle missing = descriptor.getKey("/MissingWidth");
    if (missing.isInteger() || missing.isReal()) {
        metrics.missingWidth = missing.getNumericValue();
    }
    // Applied whatever the source of the values, even when the descriptor gave neither, so glyph
    // boxes don't get flatter than this: an /Ascent of 500 still ends as 0.7.
    metrics.ascent = std::max(metrics.ascent, 0.7);
    metrics.descent = std::min(metrics.descent, -0.15);
}

// Collects the code ranges splitCodes() needs and the CID ranges codeWidth() needs. A stream that
// can't be decoded leaves the metrics as they were.
void readCMap(QPDFObjectHandle cmap, FontMetrics& metrics)
{
    std::string data;
    try {
        data = streamData(cmap, qpdf_dl_generalized);
    } catch (const std::exception&) {
        return;
    }
    // Latin-1 turns each byte into one character, so binary data in the CMap can't upset the
    // conversion.
    const QString text = QString::fromLatin1(data.data(), qsizetype(data.size()));
    const FontsCMapExpressions& re = fontsCMapExpressions();
    metrics.vertical = metrics.vertical || re.wmode.match(text).hasMatch();
    // Two digits make a byte, so the number of digits gives the length of the codes: <8140> stands
    // for codes of two bytes.
    fontsEachEntry(text, re.codespace, re.codespacePair, [&](const QRegularExpressionMatch& m) {
        metrics.codespaceRanges.push_back(
            {int(m.capturedLength(1) / 2), fontsHex(m.captured(1)), fontsHex(m.captured(2))});
    });
    fontsEachEntry(text, re.cidRange, re.cidRangeEntry, [&](const QRegularExpressionMatch& m) {
        metrics.cidRanges.push_back(
            {fontsHex(m.captured(1)), fontsHex(m.captured(2)), m.captured(3).toLongLong()});
    });
    // A single character is kept as a range of one code. These come after the real ranges, so a
    // range wins in codeWidth() when both hold the code.
    fontsEachEntry(text, re.cidChar, re.cidCharEntry, [&](const QRegularExpressionMatch& m) {
        const std::uint32_t code = fontsHex(m.captured(1));
        metrics.cidRanges.push_back({code, code, m.captured(2).toLongLong()});
    });
    // Cleared only after a successful read; from here on codeWidth() has to look codes up in
    // cidRanges.
    metrics.identity = false;
}

// The array mixes two forms: a first CID with an array of widths, or a first and last CID with one
// width. [3 [500 600] 10 12 700] sets 3 to 500, 4 to 600, and 10 to 12 to 700. Later entries
// overwrite earlier ones.
void readCidWidths(QPDFObjectHandle w, std::map<qint64, double>& widths)
{
    if (!w.isArray()) {
        return;
    }
    const qint64 n = w.getArrayNItems();
    qint64 i = 0;
    while (i + 1 < n && i < fontsMaxWItems) {
        QPDFObjectHandle item = w.getArrayItem(int(i));
        // Anything but a number can't start an entry; moving on by one item finds the next that
        // can.
        if (!item.isInteger() && !item.isReal()) {
            ++i;
            continue;
        }
        const qint64 first = std::max(0, fontsTruncated(item.getNumericValue()));
        QPDFObjectHandle next = w.getArrayItem(int(i + 1));
        if (next.isArray()) {
            const qint64 count = std::min<qint64>(next.getArrayNItems(), fontsMaxWidthsPerEntry);
            for (qint64 j = 0; j < count; ++j) {
                widths[first + j] = numberOr(next.getArrayItem(int(j)), 1000);
            }
            i += 2;
            continue;
        }
        // Two numbers at the end without a width set nothing.
        if (i + 2 >= n) {
            break;
        }
        const qint64 last = std::max(0, fontsTruncated(numberOr(next, 0)));
        const double width = numberOr(w.getArrayItem(int(i + 2)), 1000);
        // The bound on c - first stops a range such as 0 to 2147483647 from filling the map. A
        // last CID below the first sets nothing, and 64 bits let c step past the largest int.
        for (qint64 c = first; c <= last && c - first < fontsMaxWidthsPerEntry; ++c) {
            widths[c] = width;
        }
        i += 3;
    }
}

// Cuts a shown string into character codes, the first byte being the highest: 81 40 gives 0x8140.
// The lengths, when asked for, are appended in step with the codes and add up to the size of the
// string.
std::vector<std::uint32_t> splitCodes(const FontMetrics& font, const std::string& bytes,
                                      std::vector<int>* lengths)
{
    std::vector<std::uint32_t> codes;
    const std::size_t size = bytes.size();
    codes.reserve(size);
    if (lengths) {
        lengths->reserve(size);
    }
    auto valueOf = [&](std::size_t at, std::size_t length) {
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < length; ++k) {
            // Without the cast a signed char such as 0xE9 would be extended with ones and spoil
            // the higher bytes.
            value = (value << 8) | std::uint8_t(bytes[at + k]);
        }
        return value;
    };
    std::size_t at = 0;
    while (at < size) {
        std::size_t length = 1;
        if (font.composite && font.codespaceRanges.empty()) {
            const bool high = std::uint8_t(bytes[at]) >= 0x80;
            // With highBitTwoBytes set, the bytes 41 82 A0 split into 0x41 and 0x82A0.
            length = (font.identity || !font.highBitTwoBytes || high) ? 2 : 1;
        } else if (font.composite) {
            length = 0;
            // The shortest length with a fitting range wins. Given only the range <8140> to
            // <9FFC>, the bytes 81 40 fit nothing at length 1 and match at length 2.
            for (std::size_t tryLength = 1; tryLength <= 4 && length == 0 && at + tryLength <= size;
                 ++tryLength) {
                const std::uint32_t value = valueOf(at, tryLength);
                for (const FontMetrics::CodespaceRange& range : font.codespaceRanges) {
                    if (range.bytes == int(tryLength) && range.low <= value && value <= range.high) {
                        length = tryLength;
                        break;
                    }
                }
            }
            // A byte outside all ranges is taken alone, so the loop still moves forward.
            if (length == 0) {
                length = 1;
            }
        }
        // A code cut off by the end of the string is read from the bytes that are left.
        length = std::min(length, size - at);
        codes.push_back(valueOf(at, length));
        if (lengths) {
            lengths->push_back(int(length));
        }
        at += length;
    }
    return codes;
}

// The width is in the font's own units, not yet scaled. Composite fonts are looked up by CID,
// simple ones by code.
double codeWidth(const FontMetrics& font, std::uint32_t code)
{
    if (font.composite) {
        qint64 cid = code;
        if (!font.identity) {
            for (const FontMetrics::CidRange& range : font.cidRanges) {
                if (range.low <= code && code <= range.high) {
                    // The first range holding the code decides: with <0020> to <007E> starting at
                    // CID 1, code 0x41 has CID 1 + 65 - 32 = 34. A code in no range is used as the
                    // CID itself.
                    cid = range.firstCid + qint64(code) - qint64(range.low);
                    break;
                }
            }
        }
        const auto found = font.widths.find(cid);
        return found != font.widths.end() ? found->second : font.defaultWidth;
    }
    const auto found = font.widths.find(qint64(code));
    if (found != font.widths.end()) {
        return found->second;
    }
    // The range is checked before the table is read; code 65 reads entry 33, which is 667 in
    // Helvetica and 722 in Times.
    if (font.builtinWidths && code >= 32 && code <= 126) {
        return font.builtinWidths[code - 32];
    }
    return font.missingWidth;
}

} // namespace Redactor
