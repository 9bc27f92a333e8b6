// PdfPassword: SASLprep, UTF-8 and the 127-byte cut of AES-256 passwords.
#include "PdfPassword.h"

#include <QStringDecoder>

namespace {

// Turns typed passwords into the bytes that AES-256 encryption works with. Text is mapped and
// normalised, then checked for prohibited characters and mixed direction, and only then encoded as
// UTF-8 and cut. The checks come after normalisation because it can change which characters are
// present. prepare and keptCharacters share this path, and tries goes through prepare, so they
// agree on what is refused. A non-empty reason string, not an empty result, marks a refusal
// inside.
struct PasswordRange
{
    char32_t first;
    char32_t last;
};

// Both ends of a range count, so a single character is written with first equal to last. The
// ranges need no particular order.
bool passwordInRanges(char32_t c, std::initializer_list<PasswordRange> ranges)
{
    for (const PasswordRange& range : ranges) {
        if (c >= range.first && c <= range.last) {
            return true;
        }
    }
    return false;
}

// Non-ASCII spaces (stringprep C.1.2): mapped to a plain space.
bool passwordIsOtherSpace(char32_t c)
{
    // U+200B, the zero-width space, is in this table and not among the dropped characters, so it
    // becomes a real space.
    return passwordInRanges(c, {{0x00A0, 0x00A0}, {0x1680, 0x1680}, {0x2000, 0x200B}, {0x202F, 0x202F},
                                {0x205F, 0x205F}, {0x3000, 0x3000}});
}

// Commonly mapped to nothing (stringprep B.1).
bool passwordIsDropped(char32_t c)
{
    return passwordInRanges(c, {{0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x1806, 0x1806}, {0x180B, 0x180D},
                                {0x200C, 0x200D}, {0x2060, 0x2060}, {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}});
}

// The prohibited output of the profile: stringprep C.2.1 to C.9 (C.1.2 is
// mapped away before).
bool passwordIsProhibited(char32_t c)
{
    // The mask ignores the plane and the lowest bit: U+1FFFE and U+1FFFF both give 0xFFFE.
    if ((c & 0xFFFE) == 0xFFFE) {
        return true; // non-characters at the end of every plane (C.4)
    }
    return passwordInRanges(
        c, {
               {0x0000, 0x001F}, {0x007F, 0x009F},                                        // C.2.1, C.2.2
               {0x06DD, 0x06DD}, {0x070F, 0x070F}, {0x180E, 0x180E}, {0x200C, 0x200F},    // C.2.2, C.8
               {0x2028, 0x202E}, {0x2060, 0x2063}, {0x206A, 0x206F}, {0xFEFF, 0xFEFF},    // C.2.2, C.8
               {0xFFF9, 0xFFFD}, {0x1D173, 0x1D17A},                                      // C.2.2, C.6
               {0xE000, 0xF8FF}, {0xF0000, 0xFFFFD}, {0x100000, 0x10FFFD},                // C.3
               {0xFDD0, 0xFDEF},                                                          // C.4
               {0xD800, 0xDFFF},                                                          // C.5
               {0x2FF0, 0x2FFB},                                                          // C.7
               {0x0340, 0x0341},                                                          // C.8
               {0xE0001, 0xE0001}, {0xE0020, 0xE007F},                                    // C.9
           });
}

bool passwordIsRightToLeft(char32_t c)
{
    const QChar::Direction direction = QChar::direction(c);
    return direction == QChar::DirR || direction == QChar::DirAL;
}

// The bidirectional rule of stringprep (RFC 3454, section 6).
bool passwordBidiHolds(const QList<uint>& codes)
{
    bool rightToLeft = false;
    bool leftToRight = false;
    for (const uint c : codes) {
        rightToLeft = rightToLeft || passwordIsRightToLeft(c);
        leftToRight = leftToRight || QChar::direction(c) == QChar::DirL;
    }
    // Returning here also keeps an empty list away from first() and last() below.
    if (!rightToLeft) {
        return true;
    }
    // Digits have neither direction but can't stand at an end: alef, 1, alef passes, while alef, 1
    // fails on its last character.
    return !leftToRight && passwordIsRightToLeft(codes.first()) && passwordIsRightToLeft(codes.last());
}

// The profile's mapping and normalisation, before the checks.
QString passwordMapped(const QString& typed)
{
    QList<uint> mapped;
    // toUcs4 turns an unpaired surrogate into U+FFFD, which the prohibited table refuses later.
    for (const uint c : typed.toUcs4()) {
        if (passwordIsOtherSpace(c)) {
            mapped.append(u' ');
        } else if (!passwordIsDropped(c)) {
            mapped.append(c);
        }
    }
    // The explicit length keeps a U+0000 in the text for the later check to refuse, instead of
    // ending the string there.
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(mapped.constData()), mapped.size())
        .normalized(QString::NormalizationForm_KC);
}

// The prepared text, or an empty one with *refusal set.
QString passwordPrepared(const QString& typed, QString* refusal)
{
    const QString mapped = passwordMapped(typed);
    const QList<uint> codes = mapped.toUcs4();
    // Both callers handle empty input themselves, so an empty list here means that the mapping
    // dropped everything.
    if (codes.isEmpty()) {
        *refusal = QStringLiteral("A password can't be made only of characters that PDF leaves out.");
        return {};
    }
    for (const uint c : codes) {
        if (passwordIsProhibited(c)) {
            *refusal = QStringLiteral("A password can't contain control, formatting or private-use characters "
                                      "(here U+%1).")
                           .arg(QString::number(c, 16).toUpper().rightJustified(4, QLatin1Char('0')));
            return {};
        }
    }
    if (!passwordBidiHolds(codes)) {
        *refusal = QStringLiteral("A password with right-to-left letters must begin and end with one, and can't "
                                  "also hold left-to-right letters.");
        return {};
    }
    return mapped;
}

} // namespace

QByteArray PdfPassword::prepare(const QString& typed, QString* refusal)
{
    if (typed.isEmpty()) {
        return {};
    }
    QString reason;
    const QString prepared = passwordPrepared(typed, &reason);
    // *refusal is written only on failure, so a caller that tests it afterwards must pass in an
    // empty string.
    if (!reason.isEmpty()) {
        if (refusal) {
            *refusal = reason;
        }
        return {};
    }
    return prepared.toUtf8().left(keptBytes);
}

int PdfPassword::keptCharacters(const QString& typed)
{
    QString reason;
    const QString prepared = typed.isEmpty() ? QString() : passwordPrepared(typed, &reason);
    if (!reason.isEmpty() || prepared.toUtf8().size() <= keptBytes) {
        return -1;
    }
    int characters = 0;
    qsizetype bytes = 0;
    for (const uint c : prepared.toUcs4()) {
        // Each code point is encoded alone to learn its length. For 64 times é, 128 bytes, the
        // loop stops at the last one and returns 63, although prepare still keeps that letter's
        // first byte.
        bytes += QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1).toUtf8().size();
        if (bytes > keptBytes) {
            break;
        }
        ++characters;
    }
    return characters;
}

QList<QByteArray> PdfPassword::tries(const QByteArray& typed)
{
    // Stateless makes a sequence broken off at the end count as an error instead of being held for
    // a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens on conversion to QString; with auto here, hasError would be asked too
    // early.
    const QString text = decoder.decode(typed);
    if (decoder.hasError()) {
        return {typed};
    }
    QString refusal;
    const QByteArray prepared = prepare(text, &refusal);
    // A short ASCII password without control characters gives one entry, as does an empty one; 130
    // letters give two, the 127-byte cut first.
    if (!refusal.isEmpty() || prepared == typed) {
        return {typed};
    }
    return {prepared, typed};
}
