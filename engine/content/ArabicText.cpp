// Arabic shaping, right-to-left order and the direction tests.
#include "ArabicText.h"

#include <QList>

#include <algorithm>
#include <array>

namespace {

constexpr char16_t arabicFirstLetter = 0x0621;
constexpr char16_t arabicLastLetter = 0x064A;
constexpr char16_t arabicLam = 0x0644;
constexpr char16_t arabicFormsFirst = 0xFE70;
constexpr char16_t arabicFormsLast = 0xFEFF;
// The first unit of the Hebrew block, where right-to-left letters begin.
constexpr char16_t arabicFirstRightToLeft = 0x0590;

// The four forms of a letter: isolated, final, initial, medial; 0 where the
// letter has no such form. A letter whose isolated form is 0 is not in the table.
using ArabicForms = std::array<char16_t, 4>;

struct ArabicTables
{
    std::array<ArabicForms, arabicLastLetter - arabicFirstLetter + 1> forms{};
    // What each unit of U+FE70..U+FEFF stands for; empty for units that are no form.
    std::array<QString, arabicFormsLast - arabicFormsFirst + 1> letters{};
};

// count consecutive forms starting at first, in the order isolated, final,
// initial, medial.
void arabicPut(ArabicTables& tables, char16_t letter, char16_t first, int count)
{
    ArabicForms& forms = tables.forms.at(letter - arabicFirstLetter);
    for (int i = 0; i < count; ++i) {
        forms.at(size_t(i)) = char16_t(first + i);
    }
}

// The four letters that lam joins into a ligature, with the ligature's isolated
// form (the final form is the next unit).
struct ArabicLamAlef
{
    char16_t alef;
    char16_t isolated;
};
constexpr std::array<ArabicLamAlef, 4> arabicLamAlefs = {
    {{0x0622, 0xFEF5}, {0x0623, 0xFEF7}, {0x0625, 0xFEF9}, {0x0627, 0xFEFB}}};

ArabicTables arabicBuildTables()
{
    ArabicTables t;
    arabicPut(t, 0x0621, 0xFE80, 1);
    for (char16_t l = 0x0622; l <= 0x0625; ++l) {
        arabicPut(t, l, char16_t(0xFE81 + 2 * (l - 0x0622)), 2);
    }
    arabicPut(t, 0x0626, 0xFE89, 4);
    arabicPut(t, 0x0627, 0xFE8D, 2);
    arabicPut(t, 0x0628, 0xFE8F, 4);
    arabicPut(t, 0x0629, 0xFE93, 2);
    for (char16_t l = 0x062A; l <= 0x062E; ++l) {
        arabicPut(t, l, char16_t(0xFE95 + 4 * (l - 0x062A)), 4);
    }
    for (char16_t l = 0x062F; l <= 0x0632; ++l) {
        arabicPut(t, l, char16_t(0xFEA9 + 2 * (l - 0x062F)), 2);
    }
    for (char16_t l = 0x0633; l <= 0x063A; ++l) {
        arabicPut(t, l, char16_t(0xFEB1 + 4 * (l - 0x0633)), 4);
    }
    for (char16_t l = 0x0641; l <= 0x0647; ++l) {
        arabicPut(t, l, char16_t(0xFED1 + 4 * (l - 0x0641)), 4);
    }
    arabicPut(t, 0x0648, 0xFEED, 2);
    arabicPut(t, 0x0649, 0xFEEF, 2);
    arabicPut(t, 0x064A, 0xFEF1, 4);

    for (char16_t l = arabicFirstLetter; l <= arabicLastLetter; ++l) {
        for (char16_t form : t.forms.at(l - arabicFirstLetter)) {
            if (form != 0) {
                t.letters.at(form - arabicFormsFirst) = QString(QChar(l));
            }
        }
    }
    for (const ArabicLamAlef& ligature : arabicLamAlefs) {
        const QString pair = QString(QChar(arabicLam)) + QChar(ligature.alef);
        t.letters.at(ligature.isolated - arabicFormsFirst) = pair;
        t.letters.at(ligature.isolated + 1 - arabicFormsFirst) = pair;
    }
    return t;
}

// Built on first use; the initialisation of a function's static is done once,
// even when several threads get there at the same time.
const ArabicTables& arabicTables()
{
    static const ArabicTables tables = arabicBuildTables();
    return tables;
}

// The letter's forms, or null when it is not in the table.
const ArabicForms* arabicFormsOf(char16_t unit)
{
    if (unit < arabicFirstLetter || unit > arabicLastLetter) {
        return nullptr;
    }
    const ArabicForms& forms = arabicTables().forms.at(unit - arabicFirstLetter);
    return forms[0] != 0 ? &forms : nullptr;
}

// Vowel marks and the like: transparent when looking for the neighbouring letter.
bool arabicIsHaraka(char16_t unit)
{
    return (unit >= 0x064B && unit <= 0x065F) || unit == 0x0670;
}

// The ligature's isolated form when lam joins this alef; 0 otherwise.
char16_t arabicLamAlefIsolated(char16_t alef)
{
    for (const ArabicLamAlef& ligature : arabicLamAlefs) {
        if (ligature.alef == alef) {
            return ligature.isolated;
        }
    }
    return 0;
}

// The nearest unit from index i on in direction step (+1 or -1) that is no
// haraka, when it is a letter of the table; 0 otherwise.
char16_t arabicNeighbour(const QString& text, qsizetype i, int step)
{
    while (i >= 0 && i < text.size() && arabicIsHaraka(text.at(i).unicode())) {
        i += step;
    }
    if (i < 0 || i >= text.size()) {
        return 0;
    }
    const char16_t unit = text.at(i).unicode();
    return arabicFormsOf(unit) ? unit : 0;
}

char16_t arabicChooseForm(const ArabicForms& forms, bool joinsBefore, bool joinsAfter)
{
    const char16_t isolated = forms[0];
    const char16_t final = forms[1];
    const char16_t initial = forms[2];
    const char16_t medial = forms[3];
    if (!joinsBefore) {
        return joinsAfter && initial != 0 ? initial : isolated;
    }
    if (joinsAfter && medial != 0) {
        return medial;
    }
    if (final != 0) {
        return final;
    }
    return joinsAfter && initial != 0 ? initial : isolated;
}

bool arabicIsLeftToRight(QChar c)
{
    const QChar::Direction d = c.direction();
    return d == QChar::DirL || d == QChar::DirEN || d == QChar::DirAN;
}

bool arabicIsRightToLeft(QChar c)
{
    const QChar::Direction d = c.direction();
    return d == QChar::DirR || d == QChar::DirAL;
}

} // namespace

bool hasArabic(const QString& text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x0600 && u <= 0x06FF) || (u >= 0xFE70 && u <= 0xFEFF)) {
            return true;
        }
    }
    return false;
}

bool mostlyRightToLeft(const QString& text)
{
    // No unit below U+0590 has the class R or AL: a text without any unit
    // from there on has none right-to-left.
    const auto fromHebrew = [](QChar c) { return c.unicode() >= arabicFirstRightToLeft; };
    if (std::none_of(text.cbegin(), text.cend(), fromHebrew)) {
        return false;
    }
    qsizetype leftToRight = 0;
    qsizetype rightToLeft = 0;
    for (QChar c : text) {
        const QChar::Direction d = c.direction();
        if (d == QChar::DirL) {
            ++leftToRight;
        } else if (d == QChar::DirR || d == QChar::DirAL) {
            ++rightToLeft;
        }
    }
    return leftToRight < rightToLeft;
}

bool joinsForward(char16_t letter)
{
    const ArabicForms* forms = arabicFormsOf(letter);
    return forms && (*forms)[2] != 0;
}

QString shapeArabic(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        const ArabicForms* forms = arabicFormsOf(unit);
        if (!forms) {
            out.append(text.at(i));
            continue;
        }
        const char16_t previous = arabicNeighbour(text, i - 1, -1);
        const char16_t next = arabicNeighbour(text, i + 1, +1);
        const bool joinsBefore = previous != 0 && joinsForward(previous);
        const bool joinsAfter = next != 0 && joinsForward(unit);
        // Lam directly followed by an alef: one ligature, which joins only the
        // letter before it.
        if (unit == arabicLam && i + 1 < text.size()) {
            const char16_t ligature = arabicLamAlefIsolated(text.at(i + 1).unicode());
            if (ligature != 0) {
                out.append(QChar(joinsBefore ? char16_t(ligature + 1) : ligature));
                ++i;
                continue;
            }
        }
        out.append(QChar(arabicChooseForm(*forms, joinsBefore, joinsAfter)));
    }
    return out;
}

QString visualOrder(const QString& line, bool rtl)
{
    if (!rtl || line.isEmpty()) {
        return line;
    }
    const qsizetype n = line.size();
    QList<QString> runs;
    qsizetype i = 0;
    while (i < n) {
        qsizetype end = i;
        if (arabicIsLeftToRight(line.at(i))) {
            // Up to the last left-to-right unit before the next right-to-left
            // one; the neutrals after it go with the run that follows.
            for (qsizetype k = i; k < n && !arabicIsRightToLeft(line.at(k)); ++k) {
                if (arabicIsLeftToRight(line.at(k))) {
                    end = k + 1;
                }
            }
            runs.append(line.mid(i, end - i));
        } else {
            end = i + 1;
            while (end < n && !arabicIsLeftToRight(line.at(end))) {
                ++end;
            }
            QString reversed;
            reversed.reserve(end - i);
            for (qsizetype k = end - 1; k >= i; --k) {
                reversed.append(line.at(k).mirroredChar());
            }
            runs.append(reversed);
        }
        i = end;
    }
    QString out;
    out.reserve(n);
    for (qsizetype r = runs.size() - 1; r >= 0; --r) {
        out.append(runs.at(r));
    }
    return out;
}

QString unshapeArabic(const QString& text)
{
    const auto presentationForm = [](QChar c) {
        return c.unicode() >= arabicFormsFirst && c.unicode() <= arabicFormsLast;
    };
    if (std::none_of(text.cbegin(), text.cend(), presentationForm)) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= arabicFormsFirst && u <= arabicFormsLast) {
            const QString& letters = arabicTables().letters.at(u - arabicFormsFirst);
            if (!letters.isEmpty()) {
                out.append(letters);
                continue;
            }
        }
        out.append(c);
    }
    return out;
}
