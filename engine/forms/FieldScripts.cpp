// FieldScripts: parsing and evaluating the standard form-field scripts, and building them.
#include "FieldScripts.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// Upper-case words up to this length (the text without enclosing
// parentheses) are passed over as currency codes and the like; longer texts
// with one are no number.
constexpr int scriptsMaxUpperText = 24;
// Formatting clamps the decimals a script asks for to 0..10, so an outsized argument can't produce
// an endless fraction.
constexpr int scriptsMaxDecimals = 10;
// Significant digits of numbers the program writes (stored values, bounds).
constexpr int scriptsSignificant = 15;

// Finds the first call of the form AFxxx_Yyy( anywhere in a script; text before it is ignored. The
// match ends just behind the opening parenthesis, which is where parseCall starts reading
// arguments. Compiled once, on first use.
const QRegularExpression& scriptsCallPattern()
{
    static const QRegularExpression pattern = [] {
        QRegularExpression compiled(QStringLiteral("\\b(AF[A-Za-z]+_[A-Za-z]+)\\s*\\("));
        compiled.optimize();
        return compiled;
    }();
    return pattern;
}

// Matches a whole argument of the form new Array (...). The capture is greedy up to the last
// parenthesis, and the dot option lets a list of names run over several lines.
const QRegularExpression& scriptsArrayPattern()
{
    static const QRegularExpression pattern = [] {
        QRegularExpression compiled(QStringLiteral("^new\\s+Array\\s*\\((.*)\\)$"),
                                    QRegularExpression::DotMatchesEverythingOption);
        compiled.optimize();
        return compiled;
    }();
    return pattern;
}

bool scriptsIsQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

bool scriptsIsDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The pieces of text between commas outside quotes, parentheses and brackets,
// each trimmed. An empty or blank text has none; "a," has two.
QStringList scriptsSplitTopLevel(const QString& text)
{
    // One pass with two states: the open quote character (null outside quotes) and the nesting
    // depth. Pieces keep their quotes and backslashes, which scriptsUnquote removes later.
    QStringList pieces;
    QString piece;
    QChar quote;
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!quote.isNull()) {
            piece += c;
            if (c == QLatin1Char('\\')) {
                // The escaped character is taken along at once, so a \" inside a text does not end
                // the quote.
                if (i + 1 < text.size()) {
                    piece += text.at(++i);
                }
            } else if (c == quote) {
                quote = QChar();
            }
            continue;
        }
        if (scriptsIsQuote(c)) {
            quote = c;
        } else if (c == QLatin1Char('(') || c == QLatin1Char('[')) {
            ++depth;
        } else if (c == QLatin1Char(')') || c == QLatin1Char(']')) {
            --depth;
        } else if (c == QLatin1Char(',') && depth == 0) {
            pieces.append(piece.trimmed());
            piece.clear();
            continue;
        }
        piece += c;
    }
    const QString last = piece.trimmed();
    // A blank text yields an empty list rather than one empty piece, so a call written with () has
    // no arguments. After a comma even an empty last piece counts, which keeps the argument
    // positions right.
    if (!last.isEmpty() || !pieces.isEmpty()) {
        pieces.append(last);
    }
    return pieces;
}

// A quoted text's inside, each backslash dropped and the character after it
// taken as it stands; any other text trimmed.
QString scriptsUnquote(const QString& text)
{
    const QString trimmed = text.trimmed();
    // The length test comes first: front() needs a character, and a lone quote mark would
    // otherwise pass as both its own start and end.
    if (trimmed.size() < 2 || !scriptsIsQuote(trimmed.front()) || trimmed.back() != trimmed.front()) {
        return trimmed;
    }
    const QString inside = trimmed.mid(1, trimmed.size() - 2);
    QString out;
    out.reserve(inside.size());
    for (qsizetype i = 0; i < inside.size(); ++i) {
        // An escaped n therefore becomes the letter n, not a line break. A backslash at the very
        // end has nothing to escape and stays.
        if (inside.at(i) == QLatin1Char('\\') && i + 1 < inside.size()) {
            ++i;
        }
        out += inside.at(i);
    }
    return out;
}

// Packs an array into a single argument text, so that Call::args can stay a flat list of strings.
// parseCalculation splits it again at the same separator.
QString scriptsJoinArray(const QString& inside)
{
    QStringList elements;
    for (const QString& element : scriptsSplitTopLevel(inside)) {
        elements.append(scriptsUnquote(element));
    }
    return elements.join(FieldScripts::arraySeparator);
}

// Turns one raw piece into its argument text. Both array notations, new Array (...) and [...], end
// up in the same joined form; everything else is unquoted or trimmed.
QString scriptsArgument(const QString& piece)
{
    const QRegularExpressionMatch array = scriptsArrayPattern().match(piece);
    if (array.hasMatch()) {
        return scriptsJoinArray(array.captured(1));
    }
    if (piece.startsWith(QLatin1Char('['))) {
        return scriptsJoinArray(piece.size() >= 2 ? piece.mid(1, piece.size() - 2) : QString());
    }
    return scriptsUnquote(piece);
}

// The argument at index as a whole number; fallback when it is missing or
// no number.
int scriptsIntArg(const QStringList& args, int index, int fallback)
{
    if (index >= args.size()) {
        return fallback;
    }
    bool ok = false;
    const int whole = args.at(index).toInt(&ok);
    if (ok) {
        return whole;
    }
    // Second attempt for numbers written with a fraction: "2.7" gives 2 and "-2.7" gives -2, as
    // trunc cuts towards zero.
    const double number = args.at(index).toDouble(&ok);
    if (!ok || !std::isfinite(number)) {
        return fallback;
    }
    // The clamp has to precede the cast, because converting a double outside int's range is
    // undefined behaviour.
    return int(std::clamp(std::trunc(number), -1e9, 1e9));
}

// The character between groups of three digits; a null QChar means no grouping. Styles without a
// case of their own are treated like style 0, with a comma.
QChar scriptsGroupSeparator(int sepStyle)
{
    switch (sepStyle) {
    case 1:
    case 3:
        return {};
    case 2:
        return QLatin1Char('.');
    case 4:
        return QLatin1Char('\'');
    default:
        return QLatin1Char(',');
    }
}

// Must stay in step with scriptsGroupSeparator: in no style may the decimal mark equal the group
// separator, or the text could not be read back.
QChar scriptsDecimalMark(int sepStyle)
{
    return sepStyle == 2 || sepStyle == 3 ? QLatin1Char(',') : QLatin1Char('.');
}

// A non-negative number with exactly decimals decimals (0..10), its integer
// digits grouped as the style says.
QString scriptsNumberText(double magnitude, int decimals, int sepStyle)
{
    decimals = std::clamp(decimals, 0, scriptsMaxDecimals);
    // QString::number ignores the system locale, so the point searched for here is a dot on every
    // machine. The style's own mark replaces it below.
    const QString fixed = QString::number(magnitude, 'f', decimals);
    const qsizetype point = fixed.indexOf(QLatin1Char('.'));
    const QString whole = point < 0 ? fixed : fixed.left(point);
    const QChar group = scriptsGroupSeparator(sepStyle);
    QString text;
    text.reserve(fixed.size() + whole.size() / 3 + 1);
    for (qsizetype i = 0; i < whole.size(); ++i) {
        // Counts the digits from here to the end of the whole part. For 1234567 it is 6 at the 2
        // and 3 at the 5, giving 1,234,567; the test for i > 0 keeps 123456 from starting with a
        // separator.
        const qsizetype after = whole.size() - i;
        if (i > 0 && !group.isNull() && after % 3 == 0) {
            text += group;
        }
        text += whole.at(i);
    }
    if (decimals > 0 && point >= 0) {
        text += scriptsDecimalMark(sepStyle);
        text += fixed.mid(point + 1);
    }
    return text;
}

// Asked of the formatted digits rather than the number, because only rounding decides whether zero
// is shown: 0.001 with two decimals reads "0.00".
bool scriptsHasNonZeroDigit(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return scriptsIsDigit(c) && c != QLatin1Char('0'); });
}

// Up to 15 significant digits in the shortest form ("g"), as in scripts and
// messages.
QString scriptsShortNumber(double value)
{
    return QString::number(value, 'g', scriptsSignificant);
}

// The same digits in plain decimal notation, never in exponent form: stored
// values are read again by parseNumber, which takes no exponent.
QString scriptsPlainNumber(double value)
{
    const QString shortest = scriptsShortNumber(value);
    // The "g" form turns to an exponent for values below 0.0001 and from 1e15 up; everything
    // between is already plain.
    const qsizetype e = shortest.indexOf(QLatin1Char('e'));
    if (e < 0) {
        return shortest;
    }
    QString mantissa = shortest.left(e);
    const int exponent = shortest.mid(e + 1).toInt();
    const bool negative = mantissa.startsWith(QLatin1Char('-'));
    if (negative) {
        mantissa.remove(0, 1);
    }
    const qsizetype point = mantissa.indexOf(QLatin1Char('.'));
    const qsizetype wholeDigits = point < 0 ? mantissa.size() : point;
    const QString digits = QString(mantissa).remove(QLatin1Char('.'));
    // Where the decimal point falls, counted from the start of digits. For 1.5e-07 the digits are
    // 15 and shift is 1 - 7 = -6, so six zeros follow "0." and the result is 0.00000015. For
    // 1.25e+16 the digits are 125 and shift is 17, so 14 zeros are appended.
    const qsizetype shift = wholeDigits + exponent;
    QString plain;
    if (shift <= 0) {
        plain = QStringLiteral("0.") + QString(-shift, QLatin1Char('0')) + digits;
    } else if (shift >= digits.size()) {
        plain = digits + QString(shift - digits.size(), QLatin1Char('0'));
    } else {
        plain = digits.left(shift) + QLatin1Char('.') + digits.mid(shift);
    }
    if (plain.contains(QLatin1Char('.'))) {
        while (plain.endsWith(QLatin1Char('0'))) {
            plain.chop(1);
        }
        if (plain.endsWith(QLatin1Char('.'))) {
            plain.chop(1);
        }
    }
    return negative ? QLatin1Char('-') + plain : plain;
}

// Keeps the ASCII digits 0 to 9 and drops everything else, so "(555) 123-4567" and "5551234567"
// come out the same.
QString scriptsDigitsOf(const QString& text)
{
    QString digits;
    for (QChar c : text) {
        if (scriptsIsDigit(c)) {
            digits += c;
        }
    }
    return digits;
}

// Walks mask over the letters and digits of input: 9 takes a digit, A a
// letter, O and X either, every other mask character is copied. True with
// the result in *out when every mask place was filled and every input
// character used.
bool scriptsApplyMask(const QString& mask, const QString& input, QString* out)
{
    // Punctuation and spaces of the input are dropped first, so a value that already carries the
    // mask's own punctuation passes again and gives the same result.
    QString taken;
    for (QChar c : input) {
        if (c.isLetterOrNumber()) {
            taken += c;
        }
    }
    QString result;
    qsizetype next = 0;
    for (QChar m : mask) {
        const bool digit = m == QLatin1Char('9');
        const bool letter = m == QLatin1Char('A');
        const bool either = m == QLatin1Char('O') || m == QLatin1Char('X');
        // 9, A, O and X are always places to fill; a mask has no way to print one of them
        // literally. For example, 999-9999 over 5551234 gives 555-1234.
        if (!digit && !letter && !either) {
            result += m;
            continue;
        }
        // The input ran out before the mask did.
        if (next >= taken.size()) {
            return false;
        }
        const QChar c = taken.at(next++);
        if ((digit && !c.isDigit()) || (letter && !c.isLetter())) {
            return false;
        }
        result += c;
    }
    // Letters or digits left over mean the input is too long for the mask. *out is untouched on
    // every refusal.
    if (next != taken.size()) {
        return false;
    }
    *out = result;
    return true;
}

// How many digits special format psf takes at commit; empty for none.
QList<int> scriptsSpecialDigits(int psf)
{
    switch (psf) {
    case 0:
        return {5};
    case 1:
    case 3:
        return {9};
    case 2:
        return {10, 7};
    default:
        return {};
    }
}

// The mask that shows a value of psf. Only psf 2 depends on the number of digits; a count that
// fits neither of its masks gets the shorter one, and scriptsApplyMask then refuses it.
QString scriptsSpecialMask(int psf, qsizetype digits)
{
    switch (psf) {
    case 0:
        return QStringLiteral("99999");
    case 1:
        return QStringLiteral("99999-9999");
    case 2:
        return digits == 10 ? QStringLiteral("(999) 999-9999") : QStringLiteral("999-9999");
    case 3:
        return QStringLiteral("999-99-9999");
    default:
        return {};
    }
}

// Needed besides the digit count: "12345a" has five digits, but the letter must make it fail.
bool scriptsSpecialCharactersOnly(const QString& value)
{
    static const QString allowed = QStringLiteral("()-.+");
    return std::all_of(value.cbegin(), value.cend(),
                       [](QChar c) { return scriptsIsDigit(c) || c.isSpace() || allowed.contains(c); });
}

// Reads the arguments by position, in the order scriptsNumberCall writes them: decimals, separator
// style, negative style, a fourth one not used here, currency, and whether the currency comes
// first. A missing argument falls back to two decimals, style 0 and no currency.
QString scriptsFormatNumber(const QStringList& args, double number)
{
    const int decimals = std::clamp(scriptsIntArg(args, 0, 2), 0, scriptsMaxDecimals);
    const int sepStyle = scriptsIntArg(args, 1, 0);
    const int negStyle = scriptsIntArg(args, 2, 0);
    const QString currency = args.value(4);
    // Only the exact text false moves the currency behind the number; a missing argument leaves it
    // in front.
    const bool currencyAfter = args.value(5) == QLatin1String("false");
    const QString digits = scriptsNumberText(std::fabs(number), decimals, sepStyle);
    QString text = currencyAfter ? digits + currency : currency + digits;
    // A negative number that shows as zero at these decimals gets no sign.
    if (number < 0 && scriptsHasNonZeroDigit(digits)) {
        // The sign or the parentheses enclose the currency too: -1234.5 with "$" in front becomes
        // "-$1,234.50", or "($1,234.50)" in styles 2 and 3.
        text = negStyle == 2 || negStyle == 3 ? QLatin1Char('(') + text + QLatin1Char(')') : QLatin1Char('-') + text;
    }
    return text;
}

QString scriptsFormatPercent(const QStringList& args, double number)
{
    const int decimals = std::clamp(scriptsIntArg(args, 0, 2), 0, scriptsMaxDecimals);
    const int sepStyle = scriptsIntArg(args, 1, 0);
    // The field stores the fraction and shows it times 100: 0.25 with two decimals reads "25.00%".
    // parseNumber goes the other way when it meets a percent sign.
    const QString text = scriptsNumberText(std::fabs(number * 100), decimals, sepStyle) + QLatin1Char('%');
    return number < 0 ? QLatin1Char('-') + text : text;
}

QString scriptsKeystrokeRefusal(const QString& fieldName)
{
    return QStringLiteral("The value entered does not match the format of the field [ %1 ].").arg(fieldName);
}

// Accepts a value by its number of digits and hands back the digits alone; scriptsSpecialMask puts
// the punctuation back for display. A psf without digit counts refuses every value given here.
bool scriptsCheckSpecial(const QStringList& args, const QString& value, QString* normalized)
{
    const QString digits = scriptsDigitsOf(value);
    // The length is capped before it is narrowed to int, so a huge one can't wrap round to an
    // accepted count; 1000 is in none of the lists.
    if (!scriptsSpecialDigits(scriptsIntArg(args, 0, 0)).contains(int(std::min<qsizetype>(digits.size(), 1000))) ||
        !scriptsSpecialCharactersOnly(value)) {
        return false;
    }
    *normalized = digits;
    return true;
}

} // namespace

// Reads the script as text and runs nothing: only the first matching call counts, and a script
// without one gives a Call whose name is empty. The other methods take that as "nothing to do".
FieldScripts::Call FieldScripts::parseCall(const QString& script)
{
    Call call;
    const QRegularExpressionMatch match = scriptsCallPattern().match(script);
    if (!match.hasMatch()) {
        return call;
    }
    call.name = match.captured(1);
    const qsizetype start = match.capturedEnd(0);
    // Starts at 1 because the pattern has already consumed the opening parenthesis. The closing
    // one is where the depth returns to 0; parentheses inside quotes don't count.
    int depth = 1;
    QChar quote;
    qsizetype close = -1;
    for (qsizetype i = start; i < script.size() && close < 0; ++i) {
        const QChar c = script.at(i);
        if (!quote.isNull()) {
            if (c == QLatin1Char('\\')) {
                ++i;
            } else if (c == quote) {
                quote = QChar();
            }
        } else if (scriptsIsQuote(c)) {
            quote = c;
        } else if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')') && --depth == 0) {
            close = i;
        }
    }
    const qsizetype end = close >= 0 ? close : script.size() - 1;
    // When the script ends right at the opening parenthesis, end lies before start, and the
    // arguments are empty.
    const QString arguments = end > start ? script.mid(start, end - start) : QString();
    for (const QString& piece : scriptsSplitTopLevel(arguments)) {
        call.args.append(scriptsArgument(piece));
    }
    return call;
}

// Gives the operation in upper case and the trimmed field names. Any other call, fewer than two
// arguments or an unknown operation gives an empty Calculation, so op tells whether there is one.
FieldScripts::Calculation FieldScripts::parseCalculation(const QString& script)
{
    const Call call = parseCall(script);
    if (call.name != QLatin1String("AFSimple_Calculate") || call.args.size() < 2) {
        return {};
    }
    static const QStringList ops = {QStringLiteral("SUM"), QStringLiteral("AVG"), QStringLiteral("PRD"),
                                    QStringLiteral("MIN"), QStringLiteral("MAX")};
    Calculation calculation;
    // Upper case lets a script's "sum" pass, and it is the only spelling calculate recognises.
    calculation.op = call.args.at(0).toUpper();
    if (!ops.contains(calculation.op)) {
        return {};
    }
    const QString list = call.args.at(1);
    // An array arrives joined by arraySeparator, while a plain text such as "a, b" lists its names
    // between commas. Empty names are dropped in both cases.
    const QStringList names =
        list.contains(arraySeparator) ? list.split(arraySeparator) : list.split(QLatin1Char(','));
    for (const QString& name : names) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty()) {
            calculation.fields.append(trimmed);
        }
    }
    return calculation;
}

// Reads a number as people type it: collects digits, dots and commas, skips signs such as currency
// symbols and spaces, then decides which mark is the decimal one. A negative sepStyle means the
// style is unknown and is inferred from the text. *out is written only on success.
bool FieldScripts::parseNumber(const QString& text, double* out, int sepStyle)
{
    QString body = text.trimmed();
    if (body.isEmpty()) {
        return false;
    }
    bool negative = false;
    // Accounting notation: "(5)" is -5.
    if (body.size() >= 2 && body.startsWith(QLatin1Char('(')) && body.endsWith(QLatin1Char(')'))) {
        body = body.mid(1, body.size() - 2);
        negative = true;
    }
    QString collected;
    bool percent = false;
    for (QChar c : body) {
        if (scriptsIsDigit(c) || c == QLatin1Char('.') || c == QLatin1Char(',')) {
            collected += c;
        } else if (c == QLatin1Char('-')) {
            // A minus counts only before the first digit or mark, so "5-" stays 5. It flips the
            // sign rather than setting it, so "(-5)" is 5.
            if (collected.isEmpty()) {
                negative = !negative;
            }
        } else if (c == QLatin1Char('%')) {
            percent = true;
        } else if (c == QLatin1Char('e') || c == QLatin1Char('E')) {
            // No exponent: the letter is passed over.
        } else if (c.isUpper()) {
            // The limit applies to the whole text, not to the word: "USD 5" is 5, but a long
            // sentence with a capital in it is no number. A lower-case letter other than e refuses
            // the text at any length.
            if (body.size() > scriptsMaxUpperText) {
                return false;
            }
        } else if (c.isLetter()) {
            return false;
        }
    }
    if (collected.isEmpty()) {
        return false;
    }
    QChar mark = QLatin1Char('.');
    if (sepStyle == 2 || sepStyle == 3) {
        mark = QLatin1Char(',');
    } else if (sepStyle < 0) {
        const qsizetype lastComma = collected.lastIndexOf(QLatin1Char(','));
        const qsizetype lastDot = collected.lastIndexOf(QLatin1Char('.'));
        // A comma followed by exactly three last digits, with no dot anywhere, is taken as
        // grouping: "1,234" is 1234, while "1,5" is 1.5. With both marks present the later one is
        // the decimal mark, so "1.234,56" is 1234.56 and "1,234.56" the same.
        const bool groupsThousands = lastDot < 0 && collected.size() - lastComma - 1 == 3;
        if (lastComma > lastDot && !groupsThousands) {
            mark = QLatin1Char(',');
        }
    }
    QString plain;
    plain.reserve(collected.size());
    // The mark that is not the decimal one is a group separator and disappears; the decimal one
    // becomes the dot the C locale expects.
    for (QChar c : collected) {
        if (scriptsIsDigit(c)) {
            plain += c;
        } else if (c == mark) {
            plain += QLatin1Char('.');
        }
    }
    // Two decimal marks, as in "1.2.3", can't be one number.
    if (plain.count(QLatin1Char('.')) > 1) {
        return false;
    }
    bool ok = false;
    double number = QLocale::c().toDouble(plain, &ok);
    // Besides a lone mark without digits, this stops a run of digits too long for a double.
    if (!ok || !std::isfinite(number)) {
        return false;
    }
    if (negative) {
        number = -number;
    }
    if (percent) {
        number /= 100;
    }
    *out = number;
    return true;
}

// What a field shows for its stored value. The stored value itself is never changed, and whatever
// can't be formatted is shown as it stands, including values under date and time scripts, which
// have no case here.
QString FieldScripts::formatValue(const QString& script, const QString& value)
{
    const Call call = parseCall(script);
    if (call.name.isEmpty() || value.trimmed().isEmpty()) {
        return value;
    }
    const bool number = call.name == QLatin1String("AFNumber_Format");
    if (number || call.name == QLatin1String("AFPercent_Format")) {
        double parsed = 0;
        // The style is inferred instead of taken from the script, because checkKeystroke stores
        // numbers with a dot in every style. Read in style 2, a stored "1234.5" would lose its dot
        // and become 12345.
        if (!parseNumber(value, &parsed, -1)) {
            return value;
        }
        return number ? scriptsFormatNumber(call.args, parsed) : scriptsFormatPercent(call.args, parsed);
    }
    if (call.name == QLatin1String("AFSpecial_Format")) {
        const QString digits = scriptsDigitsOf(value);
        const QString mask = scriptsSpecialMask(scriptsIntArg(call.args, 0, 0), digits.size());
        QString masked;
        // A format without a mask shows the value as it is.
        if (!mask.isEmpty() && scriptsApplyMask(mask, digits, &masked)) {
            return masked;
        }
    }
    return value;
}

// Checks a value at commit and gives the form to store. Both pointers are written without a null
// test, so the caller must pass them: *normalized gets the value as entered unless a check changes
// it, and *error is set only on refusal.
bool FieldScripts::checkKeystroke(const QString& script, const QString& fieldName, const QString& value,
                                  QString* normalized, QString* error)
{
    *normalized = value;
    const Call call = parseCall(script);
    // A blank value passes whatever the format, so that a field can be emptied.
    if (call.name.isEmpty() || value.trimmed().isEmpty()) {
        return true;
    }
    // Calls without a branch below, the date and time ones among them, keep this and pass
    // unchanged.
    bool accepted = true;
    QString result = value;
    if (call.name == QLatin1String("AFNumber_Keystroke") || call.name == QLatin1String("AFPercent_Keystroke")) {
        double number = 0;
        // Typed text is read in the script's own separator style: in style 2, "1.234,5" is 1234.5
        // and is stored as "1234.5".
        accepted = parseNumber(value, &number, scriptsIntArg(call.args, 1, 0));
        if (accepted) {
            result = scriptsPlainNumber(number);
        }
    } else if (call.name == QLatin1String("AFSpecial_Keystroke")) {
        accepted = scriptsCheckSpecial(call.args, value, &result);
    } else if (call.name == QLatin1String("AFSpecial_KeystrokeEx")) {
        // Here the masked text itself is stored, punctuation included, unlike the bare digits of
        // AFSpecial_Keystroke.
        accepted = scriptsApplyMask(call.args.value(0), value, &result);
    }
    if (!accepted) {
        *error = scriptsKeystrokeRefusal(fieldName);
        return false;
    }
    *normalized = result;
    return true;
}

// True when the value may stay. A blank value, one that is no number, and a script other than a
// range check all pass; *error is written only when a bound is broken.
bool FieldScripts::validateValue(const QString& script, const QString& value, QString* error)
{
    const Call call = parseCall(script);
    double number = 0;
    if (call.name != QLatin1String("AFRange_Validate") || value.trimmed().isEmpty() ||
        !parseNumber(value, &number, -1)) {
        return true;
    }
    const bool hasMin = call.args.value(0) == QLatin1String("true");
    const bool hasMax = call.args.value(2) == QLatin1String("true");
    // A missing or unreadable bound becomes 0, which matters only when its flag is true.
    const double min = call.args.value(1).toDouble();
    const double max = call.args.value(3).toDouble();
    // Both bounds are inclusive, and a bound whose flag is off is not looked at. Getting past this
    // test means at least one flag is on, so the last message below can rely on hasMax.
    if ((!hasMin || number >= min) && (!hasMax || number <= max)) {
        return true;
    }
    if (hasMin && hasMax) {
        *error = QStringLiteral("Invalid value: must be greater than or equal to %1 and less than or equal to %2.")
                     .arg(scriptsShortNumber(min), scriptsShortNumber(max));
    } else if (hasMin) {
        *error = QStringLiteral("Invalid value: must be greater than or equal to %1.").arg(scriptsShortNumber(min));
    } else {
        *error = QStringLiteral("Invalid value: must be less than or equal to %1.").arg(scriptsShortNumber(max));
    }
    return false;
}

double FieldScripts::calculate(const QString& op, const QList<double>& values)
{
    // Guards the average against dividing by zero and the minimum and maximum against
    // dereferencing the end of an empty list.
    if (values.isEmpty()) {
        return 0;
    }
    if (op == QLatin1String("SUM") || op == QLatin1String("AVG")) {
        double sum = 0;
        for (double value : values) {
            sum += value;
        }
        return op == QLatin1String("SUM") ? sum : sum / double(values.size());
    }
    if (op == QLatin1String("PRD")) {
        double product = 1;
        for (double value : values) {
            product *= value;
        }
        return product;
    }
    if (op == QLatin1String("MIN")) {
        return *std::min_element(values.cbegin(), values.cend());
    }
    if (op == QLatin1String("MAX")) {
        return *std::max_element(values.cbegin(), values.cend());
    }
    return 0;
}

// The counterpart of scriptsUnquote: a text written here is read back unchanged by parseCall.
QString FieldScripts::quote(const QString& text)
{
    QString escaped = text;
    // Backslashes go first; done second, this would double the ones just added in front of the
    // quotes.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

namespace {

QString scriptsBool(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString scriptsNumberCall(const char* name, int decimals, int sepStyle, int negStyle, const QString& currency,
                          bool currencyPrepend)
{
    // All the texts go into a single arg call, which replaces in one pass, so a currency
    // containing something like %6 is not taken for a place marker.
    return QStringLiteral("%1(%2, %3, %4, 0, %5, %6);")
        .arg(QLatin1String(name), QString::number(decimals), QString::number(sepStyle), QString::number(negStyle),
             FieldScripts::quote(currency), scriptsBool(currencyPrepend));
}

QString scriptsOneArgument(const char* name, const QString& argument)
{
    return QStringLiteral("%1(%2);").arg(QLatin1String(name), argument);
}

} // namespace

QString FieldScripts::numberFormat(int decimals, int sepStyle, int negStyle, const QString& currency,
                                   bool currencyPrepend)
{
    return scriptsNumberCall("AFNumber_Format", decimals, sepStyle, negStyle, currency, currencyPrepend);
}

// Should get the same arguments as numberFormat for one field: the separator style written here
// decides how checkKeystroke reads what is typed.
QString FieldScripts::numberKeystroke(int decimals, int sepStyle, int negStyle, const QString& currency,
                                      bool currencyPrepend)
{
    return scriptsNumberCall("AFNumber_Keystroke", decimals, sepStyle, negStyle, currency, currencyPrepend);
}

QString FieldScripts::percentFormat(int decimals, int sepStyle)
{
    return QStringLiteral("AFPercent_Format(%1, %2);").arg(QString::number(decimals), QString::number(sepStyle));
}

// Writes the separator style second, the position where checkKeystroke looks for it in the number
// call too.
QString FieldScripts::percentKeystroke(int decimals, int sepStyle)
{
    return QStringLiteral("AFPercent_Keystroke(%1, %2);").arg(QString::number(decimals), QString::number(sepStyle));
}

QString FieldScripts::specialFormat(int psf)
{
    return scriptsOneArgument("AFSpecial_Format", QString::number(psf));
}

QString FieldScripts::specialKeystroke(int psf)
{
    return scriptsOneArgument("AFSpecial_Keystroke", QString::number(psf));
}

// The mask follows the rules of scriptsApplyMask: 9, A, O and X are places, and other characters
// are copied.
QString FieldScripts::specialKeystrokeEx(const QString& mask)
{
    return scriptsOneArgument("AFSpecial_KeystrokeEx", quote(mask));
}

QString FieldScripts::dateFormat(const QString& format)
{
    return scriptsOneArgument("AFDate_FormatEx", quote(format));
}

QString FieldScripts::dateKeystroke(const QString& format)
{
    return scriptsOneArgument("AFDate_KeystrokeEx", quote(format));
}

QString FieldScripts::timeFormat(const QString& format)
{
    return scriptsOneArgument("AFTime_FormatEx", quote(format));
}

QString FieldScripts::timeKeystroke(const QString& format)
{
    return scriptsOneArgument("AFTime_KeystrokeEx", quote(format));
}

QString FieldScripts::rangeValidate(bool hasMin, double min, bool hasMax, double max)
{
    return QStringLiteral("AFRange_Validate(%1, %2, %3, %4);")
        .arg(scriptsBool(hasMin), scriptsShortNumber(min), scriptsBool(hasMax), scriptsShortNumber(max));
}

// SUM over a and b becomes AFSimple_Calculate("SUM", new Array ("a", "b")); and parseCalculation
// turns that back into the operation and its two names.
QString FieldScripts::simpleCalculate(const QString& op, const QStringList& fields)
{
    QStringList quoted;
    for (const QString& field : fields) {
        quoted.append(quote(field));
    }
    return QStringLiteral("AFSimple_Calculate(%1, new Array (%2));").arg(quote(op), quoted.join(QStringLiteral(", ")));
}
