// Windows1252: the one table of code page 1252, both ways.
#include "syntax/Windows1252.h"

#include <algorithm>
#include <iterator>

namespace {

// The characters of 0x80 to 0x9F, by byte; 0 for the five undefined bytes.
constexpr char16_t cp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,      // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178, // 98-9F
};

constexpr char16_t cp1252Replacement = 0xFFFD;

} // namespace

char16_t Windows1252::toUnicode(unsigned char byte, Undefined undefined)
{
    // Outside 0x80 to 0x9F the byte is its own code point; what passes this test indexes the
    // 32-entry table within bounds.
    if (byte < 0x80 || byte >= 0xA0) {
        return byte;
    }
    const char16_t c = cp1252High[byte - 0x80];
    if (c != 0) {
        return c;
    }
    // Byte 0x81 gives U+0081 or U+FFFD here, depending on undefined.
    return undefined == Undefined::ControlCharacter ? char16_t(byte) : cp1252Replacement;
}

std::optional<char> Windows1252::toByte(char16_t c, Undefined undefined)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        return char(c);
    }
    // The test above took everything below 0x80, so c - 0x80 stays within 0 to 31.
    if (c < 0xA0) {
        // A C1 control: only the undefined bytes' own, and only when they stand for it.
        const bool undefinedByte = cp1252High[c - 0x80] == 0;
        return undefinedByte && undefined == Undefined::ControlCharacter ? std::optional<char>(char(c))
                                                                         : std::nullopt;
    }
    // c is at least 0x100 by now, so the table's zeros can't match. U+20AC sits at index 0 and
    // gives 0x80; U+FFFD isn't listed, so a refused byte, once decoded, can't be encoded back.
    const auto found = std::find(std::begin(cp1252High), std::end(cp1252High), c);
    if (found == std::end(cp1252High)) {
        return std::nullopt;
    }
    return char(0x80 + (found - std::begin(cp1252High)));
}

QString Windows1252::decode(const QByteArray& bytes, Undefined undefined)
{
    // Each byte becomes exactly one UTF-16 unit, so the loop fills every uninitialized position.
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        text[i] = QChar(toUnicode(static_cast<unsigned char>(bytes.at(i)), undefined));
    }
    return text;
}

bool Windows1252::encode(const QString& text, QByteArray& out, Undefined undefined)
{
    out.clear();
    out.reserve(text.size());
    // This walks UTF-16 units: a character beyond U+FFFF arrives as two surrogates, which have no
    // byte, and encoding stops with the earlier bytes left in out.
    for (QChar c : text) {
        const std::optional<char> byte = toByte(c.unicode(), undefined);
        if (!byte) {
            return false;
        }
        out.append(*byte);
    }
    return true;
}
