#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Windows code page 1252 (the standard fonts' WinAnsiEncoding, and the code
// page of older text files): Latin-1 except for 0x80 to 0x9F, where it puts
// typographic characters. Five of those bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// are left undefined; each caller says what they stand for.
namespace Windows1252 {

// What the five undefined bytes stand for.
enum class Undefined {
    ControlCharacter, // their C1 control character, as Windows itself decodes them
    Refused,          // nothing: they decode to U+FFFD, and no character encodes to them
};

// The character of one byte; U+FFFD for an undefined byte that is refused.
char16_t toUnicode(unsigned char byte, Undefined undefined);

// The byte of one character; none when the code page has no byte for it.
std::optional<char> toByte(char16_t c, Undefined undefined);

// A whole text, byte by byte.
QString decode(const QByteArray& bytes, Undefined undefined);

// A whole text into out; false (out then incomplete) when a character has no
// byte.
bool encode(const QString& text, QByteArray& out, Undefined undefined);

} // namespace Windows1252
