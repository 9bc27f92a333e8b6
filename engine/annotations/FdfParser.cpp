// CommentFiles: the FDF reader's lexer, value parser, object finder and stream decoding.
#include "annotations/FdfParser.h"

#include "annotations/CommentFiles.h"
#include "syntax/PdfSyntax.h"

#include <QChar>

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace CommentFiles {

namespace {

// Hands out one shared null, built on the first call and alive until the program ends.
// FdfValue::get returns a reference, so a failed lookup needs an object like this to refer to.
const FdfValue& fdfNull()
{
    static const FdfValue null;
    return null;
}

// The C library's white space (the "C" locale's isspace).
bool fdfIsSpace(char c)
{
    // NUL is left out here. skipSpace steps over it separately between tokens, while a NUL inside
    // a token or name stays part of it.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool fdfIsDelimiter(char c)
{
    switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%':
        return true;
    default:
        return false;
    }
}

bool fdfIsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool fdfIsWordByte(char c)
{
    // Letters above ASCII count too, as the byte is read as Latin-1.
    const QChar ch = QChar::fromLatin1(c);
    return ch == QLatin1Char('_') || ch.isLetterOrNumber();
}

// A whole number within int, or -1.
int fdfObjectNumber(const QByteArray& digits)
{
    bool ok = false;
    const qlonglong number = digits.toLongLong(&ok);
    return ok && number >= 0 && number <= INT_MAX ? int(number) : -1;
}

// The value of a number token, 0 when it is not a finite number.
double fdfNumberOf(const QByteArray& token)
{
    bool ok = false;
    const double number = token.toDouble(&ok);
    return ok && std::isfinite(number) ? number : 0.0;
}

bool fdfIsWholeNumber(const QByteArray& token)
{
    // all_of is true for an empty range, so the empty token has to be ruled out first.
    return !token.isEmpty() && std::all_of(token.begin(), token.end(), fdfIsDigit);
}

// An object header "n g obj" (obj ending at a word boundary).
struct FdfHeader
{
    qsizetype start = -1; // where n begins; -1: none
    qsizetype end = 0;    // just after "obj"
    int number = -1;      // n, or -1 when it does not fit an int
};

// The first header at or after from. A failed match from the first digit of a
// run fails from every later digit of that run too, so the scan moves on past
// the run: the search is linear in the data.
FdfHeader fdfFindHeader(const QByteArray& data, qsizetype from)
{
    const qsizetype size = data.size();
    const char* d = data.constData();
    qsizetype i = from;
    while (i < size) {
        if (!fdfIsDigit(d[i])) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < size && fdfIsDigit(d[i])) {
            ++i;
        }
        qsizetype j = i;
        const auto skipSpaces = [&] {
            const qsizetype before = j;
            while (j < size && fdfIsSpace(d[j])) {
                ++j;
            }
            // At least one space is required on both sides of g, so "12 0obj" is no header.
            return j > before;
        };
        if (!skipSpaces() || j >= size || !fdfIsDigit(d[j])) {
            continue;
        }
        while (j < size && fdfIsDigit(d[j])) {
            ++j;
        }
        if (!skipSpaces() || size - j < 3 || d[j] != 'o' || d[j + 1] != 'b' || d[j + 2] != 'j') {
            continue;
        }
        // Turns away longer words, such as "12 0 object", but accepts "12 0 obj<<" and an "obj"
        // that ends the data.
        if (j + 3 < size && fdfIsWordByte(d[j + 3])) {
            continue;
        }
        // A header whose number does not fit is still returned, with number -1. It marks where the
        // object before it ends, though parseFdf stores nothing under it.
        return {start, j + 3, fdfObjectNumber(data.mid(start, i - start))};
    }
    return {};
}

// Where "endstream" next occurs. Streams are read in ascending order, so one
// search answers every stream up to the occurrence it found; a file of many
// streams without "endstream" is not searched to its end once per stream.
class FdfEndstreamFinder
{
public:
    explicit FdfEndstreamFinder(const QByteArray& data) : m_data(data) {}

    qsizetype from(qsizetype position)
    {
        // With a hit at 500 after a search from 100, any position from 100 to 500 gets 500 without
        // a new search; 501 starts one. After a search without a hit, later positions get -1 at
        // once.
        if (position < m_searchedFrom || (m_found >= 0 && position > m_found)) {
            m_searchedFrom = position;
            m_found = m_data.indexOf("endstream", position);
        } else if (m_found < 0 && position >= m_searchedFrom) {
            return -1;
        }
        return m_found;
    }

private:
    const QByteArray& m_data;
    // Starting at the largest value makes the first call search, whatever its position.
    qsizetype m_searchedFrom = LLONG_MAX;
    qsizetype m_found = -1;
};

// The stream after the "stream" keyword at position: by /Length when that is
// confirmed by "endstream" within 20 bytes after it, else up to the next
// "endstream" without the line-end bytes before it. *rawEnd receives where
// the stream's bytes end.
QByteArray fdfStreamBytes(const QByteArray& data, qsizetype position, const FdfValue& dictionary,
                          FdfEndstreamFinder& finder, qsizetype* rawEnd)
{
    // One line end after the keyword belongs to the syntax and not to the stream: CR LF, LF alone
    // or CR alone. Further line ends count as data.
    qsizetype p = position;
    if (p < data.size() && data.at(p) == '\r') {
        ++p;
    }
    if (p < data.size() && data.at(p) == '\n') {
        ++p;
    }
    const FdfValue& length = dictionary.get("Length");
    // A /Length given as a reference has kind Reference and is not looked up, so such a stream is
    // measured by its "endstream".
    if (length.kind == FdfValue::Kind::Number) {
        const double whole = std::trunc(length.number);
        // The range is checked before the cast, so that the conversion to qsizetype and the slice
        // below stay within the data.
        if (whole >= 0 && whole <= double(data.size() - p)) {
            const qsizetype end = p + qsizetype(whole);
            // The nine letters must lie wholly inside this window, so "endstream" may begin at
            // most 11 bytes after the stated end. Near the end of the data the window shrinks to
            // what is left.
            const QByteArrayView after = QByteArrayView(data).sliced(end, std::min<qsizetype>(20, data.size() - end));
            if (after.indexOf(QByteArrayView("endstream")) >= 0) {
                *rawEnd = end;
                return data.mid(p, end - p);
            }
        }
    }
    const qsizetype keyword = finder.from(p);
    if (keyword < 0) {
        *rawEnd = p;
        // Without "endstream" the stream is empty and *rawEnd stays at its start, so parseFdf
        // skips no header that follows.
        return {};
    }
    *rawEnd = keyword;
    qsizetype end = keyword;
    // Only the returned bytes lose their line ends; *rawEnd stays at the keyword, where the search
    // for headers resumes.
    while (end > p && (data.at(end - 1) == '\r' || data.at(end - 1) == '\n')) {
        --end;
    }
    return data.mid(p, end - p);
}

// The stream's data after its filter, within what is left of the file's
// budget of decoded data.
QByteArray fdfDecodeStream(const QByteArray& raw, const FdfValue& dictionary, qint64* decodedLeft)
{
    const FdfValue* filter = &dictionary.get("Filter");
    // An array is judged by its first entry. An empty array stays an array, is neither null nor a
    // name, and so gives no data below.
    if (filter->kind == FdfValue::Kind::Array && !filter->items.isEmpty()) {
        filter = &filter->items.first();
    }
    if (filter->isNull()) {
        // An unfiltered stream is kept whole or not at all, and one that does not fit takes
        // nothing from the budget, so a smaller one later may still fit.
        if (raw.size() > *decodedLeft) {
            return {};
        }
        *decodedLeft -= raw.size();
        return raw;
    }
    if (filter->kind != FdfValue::Kind::Name || filter->bytes != "FlateDecode" || raw.isEmpty()) {
        return {};
    }
    // Only what is kept counts: a stream that would pass the budget is let go.
    QByteArray decoded = fdfInflate(raw, std::max<qint64>(*decodedLeft, 0));
    *decodedLeft -= decoded.size();
    return decoded;
}

// Inflates data, handing each piece of output to sink; false when the data is
// not a complete zlib stream or sink refuses a piece.
template <typename Sink>
bool fdfInflateInto(const QByteArray& data, Sink&& sink)
{
    // zlib reads the allocator and input fields during inflateInit. Zeroed, they select its
    // default allocators and say that no input is there yet.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return false;
    }
    unsigned char piece[65536];
    const char* input = data.constData();
    qsizetype inputLeft = data.size();
    int status = Z_OK;
    while (status == Z_OK) {
        // avail_in is narrower than qsizetype, so large input goes in by slices of at most 1 << 30
        // bytes, a new one only when zlib has used up the last.
        if (stream.avail_in == 0 && inputLeft > 0) {
            const uInt take = uInt(std::min<qsizetype>(inputLeft, 1 << 30));
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input));
            stream.avail_in = take;
            input += take;
            inputLeft -= take;
        }
        stream.next_out = piece;
        stream.avail_out = sizeof(piece);
        status = inflate(&stream, Z_NO_FLUSH);
        // The output buffer is offered whole on every turn, so what is no longer free in it is
        // exactly what this call produced.
        const size_t made = sizeof(piece) - stream.avail_out;
        // A refusal replaces the status even when it was Z_STREAM_END. Otherwise a stream whose
        // last piece was refused would count as complete.
        if ((status == Z_OK || status == Z_STREAM_END) && made > 0 && !sink(piece, made)) {
            status = Z_DATA_ERROR;
        }
        // Z_BUF_ERROR means only that no progress was possible. With slices left the loop goes on;
        // with none left the stream is cut short, and the loop ends in failure.
        if (status == Z_BUF_ERROR && stream.avail_in == 0 && inputLeft > 0) {
            status = Z_OK; // more input to come
        }
    }
    inflateEnd(&stream);
    // Inflating stops at the end of the zlib stream, so spare bytes after it, such as a line end,
    // do not make it fail.
    return status == Z_STREAM_END;
}

} // namespace

// The result refers into this dictionary or to the shared null, so it must not outlive the value
// it was asked of: keep the result of FdfFile::object in a variable before holding on to one of
// its entries. Since a miss is a null value, lookups can be chained without a check at each step.
const FdfValue& FdfValue::get(const QByteArray& key) const
{
    if (kind != Kind::Dictionary) {
        return fdfNull();
    }
    const auto it = entries.constFind(key);
    return it == entries.constEnd() ? fdfNull() : *it;
}

FdfValue FdfFile::object(int number) const
{
    const auto it = objects.constFind(number);
    if (it == objects.constEnd()) {
        return {};
    }
    // Each call starts with the full allowance, so reading one object never leaves less for the
    // next.
    qint64 budget = valueBudget;
    return FdfParser(data, it->from, it->end, &budget).parseValue();
}

// Because it follows a single step, an object that refers to itself, such as object 5 holding "5 0
// R", gives back a reference and does not loop.
FdfValue FdfFile::resolve(const FdfValue& value) const
{
    return value.kind == FdfValue::Kind::Reference ? object(value.objectNumber) : value;
}

// m_end is clamped against m_pos, so m_pos has to stay declared before it; a start beyond the data
// then gives an empty range. The parser keeps a reference to data, which must outlive it. Without
// a budget from the caller, m_budget points into the parser itself, so a copy would charge the
// original's counter.
FdfParser::FdfParser(const QByteArray& data, qsizetype from, qsizetype end, qint64* budget)
    : m_data(data),
      m_pos(std::clamp<qsizetype>(from, 0, data.size())),
      m_end(end < 0 ? data.size() : std::clamp<qsizetype>(end, m_pos, data.size())),
      m_ownBudget(fdfValueBudget(data.size())),
      m_budget(budget ? budget : &m_ownBudget)
{
}

// A spent budget looks like the end of the data. As the loops of parseArray and parseDictionary
// test this, all open levels unwind as soon as the budget is gone, with what was read so far kept.
bool FdfParser::atEnd() const
{
    return m_pos >= m_end || *m_budget <= 0;
}

bool FdfParser::spend(qint64 bytes)
{
    // The check comes before the charge, so the value that crosses the line is still made: 1 byte
    // left becomes -95, and the next call is refused without lowering the counter further.
    if (*m_budget <= 0) {
        return false;
    }
    *m_budget -= fdfValueCost + bytes;
    return true;
}

void FdfParser::skipSpace()
{
    while (m_pos < m_end) {
        const char c = m_data.at(m_pos);
        if (fdfIsSpace(c) || c == '\0') {
            ++m_pos;
        } else if (c == '%') {
            // The line end itself is left for the next round, which skips it as white space.
            while (m_pos < m_end && m_data.at(m_pos) != '\r' && m_data.at(m_pos) != '\n') {
                ++m_pos;
            }
        } else {
            break;
        }
    }
}

// The position ends right at the byte that stopped the token. parseFdf relies on this: after
// "stream" the position is where the line end before the stream's data begins.
QByteArray FdfParser::token()
{
    skipSpace();
    const qsizetype start = m_pos;
    while (m_pos < m_end && !fdfIsSpace(m_data.at(m_pos)) && !fdfIsDelimiter(m_data.at(m_pos))) {
        ++m_pos;
    }
    return m_data.mid(start, m_pos - start);
}

QByteArray FdfParser::literalString()
{
    QByteArray out;
    if (m_pos >= m_end || m_data.at(m_pos) != '(') {
        return out;
    }
    ++m_pos;
    // Counts open parentheses, so balanced pairs need no escape: "(a(b)c)" takes the count through
    // 1, 2, 1, 0 and yields "a(b)c".
    int open = 1;
    while (m_pos < m_end) {
        const char c = m_data.at(m_pos++);
        if (c == '\\') {
            if (m_pos >= m_end) {
                out += c;
                break;
            }
            const char e = m_data.at(m_pos++);
            switch (e) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            // A backslash before a line end joins the two lines and adds nothing; CR LF counts as
            // one line end.
            case '\n': break;
            case '\r':
                if (m_pos < m_end && m_data.at(m_pos) == '\n') {
                    ++m_pos;
                }
                break;
            default:
                if (e >= '0' && e <= '7') {
                    int value = e - '0';
                    // Takes up to three octal digits: \053 gives 5 * 8 + 3 = 43, a "+", and a
                    // fourth digit would be plain text.
                    for (int digits = 1; digits < 3 && m_pos < m_end && m_data.at(m_pos) >= '0' &&
                                         m_data.at(m_pos) <= '7';
                         ++digits) {
                        value = value * 8 + (m_data.at(m_pos++) - '0');
                    }
                    // Three digits can reach 511, so only the low eight bits are kept: \777
                    // becomes 255.
                    out += char(value & 0xff);
                } else {
                    // Any other escaped byte stands for itself. This is how \( and \) get into the
                    // string without touching the count of open parentheses.
                    out += e;
                }
            }
        } else if (c == '(') {
            ++open;
            out += c;
        } else if (c == ')') {
            if (--open == 0) {
                break;
            }
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

// Chooses the reader by the first byte, and recurses through parseArray and parseDictionary with
// depth + 1. The outermost value has depth 0, so depth 64 is still read and 65 is refused, which
// bounds the use of the call stack. The end test must come before the first byte is read.
FdfValue FdfParser::parseValue(int depth)
{
    skipSpace();
    if (atEnd() || depth > fdfMaxDepth) {
        // A value refused for its depth still counts, so that an array of
        // them cannot grow past the budget.
        spend();
        return {};
    }
    // The value is paid for before its contents are read, so nested values see a budget already
    // lowered by those around them. The bytes of strings and names are charged once their length
    // is known.
    spend();
    const char c = m_data.at(m_pos);
    if (c == '(') {
        FdfValue value;
        value.kind = FdfValue::Kind::String;
        value.bytes = literalString();
        *m_budget -= value.bytes.size();
        return value;
    }
    if (c == '/') {
        return parseName();
    }
    if (c == '<') {
        if (m_pos + 1 < m_end && m_data.at(m_pos + 1) == '<') {
            return parseDictionary(depth);
        }
        return parseHexString();
    }
    if (c == '[') {
        return parseArray(depth);
    }
    if (fdfIsDigit(c) || c == '+' || c == '-' || c == '.') {
        return parseNumberOrReference();
    }
    return parseWord();
}

FdfValue FdfParser::parseName()
{
    ++m_pos; // "/"
    const qsizetype start = m_pos;
    while (m_pos < m_end && !fdfIsSpace(m_data.at(m_pos)) && !fdfIsDelimiter(m_data.at(m_pos))) {
        ++m_pos;
    }
    const QByteArray raw = m_data.mid(start, m_pos - start);
    FdfValue value;
    value.kind = FdfValue::Kind::Name;
    value.bytes.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // "#" with two bytes after it is one encoded byte: "A#20B" gives 2 * 16 + 0 = 32 and so "A
        // B". If those two are not hex digits, all three become one NUL; a "#" nearer to the end
        // stays as it is.
        if (raw.at(i) == '#' && i + 2 < raw.size()) {
            const int high = PdfSyntax::pdfHexDigit(raw.at(i + 1));
            const int low = PdfSyntax::pdfHexDigit(raw.at(i + 2));
            value.bytes += high >= 0 && low >= 0 ? char(high * 16 + low) : '\0';
            i += 2;
        } else {
            value.bytes += raw.at(i);
        }
    }
    *m_budget -= value.bytes.size();
    return value;
}

// Expects the position at "<<", which parseValue has checked. For "<</A 1>>" the budget pays 96
// for the dictionary, 96 + 1 for the key and 96 for the number, 289 in all.
FdfValue FdfParser::parseDictionary(int depth)
{
    m_pos += 2; // "<<"
    FdfValue value;
    value.kind = FdfValue::Kind::Dictionary;
    for (int round = 0; round < fdfMaxDictionaryRounds; ++round) {
        skipSpace();
        if (atEnd()) {
            break;
        }
        if (m_data.at(m_pos) == '>' && m_pos + 1 < m_end && m_data.at(m_pos + 1) == '>') {
            m_pos += 2;
            break;
        }
        if (m_data.at(m_pos) == '/') {
            // The key takes a place of its own in the dictionary.
            spend();
            const FdfValue key = parseName();
            // A key that occurs twice keeps its last value, as insert replaces the earlier one.
            value.entries.insert(key.bytes, parseValue(depth + 1));
        } else {
            // Moving one byte on guarantees progress over junk between entries; each such byte
            // uses up a round.
            ++m_pos; // a key must be a name
        }
    }
    return value;
}

FdfValue FdfParser::parseHexString()
{
    ++m_pos; // "<"
    QByteArray digits;
    while (m_pos < m_end) {
        const char c = m_data.at(m_pos++);
        if (c == '>') {
            break;
        }
        if (PdfSyntax::pdfHexDigit(c) >= 0) {
            digits += c;
        }
    }
    // A missing last digit counts as 0 and must be added at the end, so that pairs form from the
    // left: "<901FA>" gives the bytes 90 1F A0.
    if (digits.size() % 2) {
        digits += '0';
    }
    FdfValue value;
    value.kind = FdfValue::Kind::String;
    value.bytes = QByteArray::fromHex(digits);
    *m_budget -= value.bytes.size();
    return value;
}

FdfValue FdfParser::parseArray(int depth)
{
    ++m_pos; // "["
    FdfValue value;
    value.kind = FdfValue::Kind::Array;
    for (int round = 0; round < fdfMaxArrayRounds; ++round) {
        skipSpace();
        if (atEnd()) {
            break;
        }
        if (m_data.at(m_pos) == ']') {
            ++m_pos;
            break;
        }
        const qsizetype before = m_pos;
        value.items.append(parseValue(depth + 1));
        // A value refused for its depth consumes nothing. Without this step the same byte would be
        // tried again until the rounds or the budget ran out.
        if (m_pos == before) {
            ++m_pos;
        }
    }
    return value;
}

// "12 0 R" and "12 0 5" differ only at the third token. When no "R" follows, the position goes
// back to just after 12, so that 0 and 5 are read as values of their own.
FdfValue FdfParser::parseNumberOrReference()
{
    const QByteArray first = token();
    FdfValue value;
    value.kind = FdfValue::Kind::Number;
    value.number = fdfNumberOf(first);
    if (first.contains('.')) {
        return value;
    }
    const qsizetype afterFirst = m_pos;
    if (fdfIsWholeNumber(token()) && token() == "R") {
        value.kind = FdfValue::Kind::Reference;
        value.number = 0;
        // A number that does not fit becomes -1. parseFdf stores no object under a negative
        // number, so such a reference resolves to null.
        value.objectNumber = fdfObjectNumber(first);
        return value;
    }
    m_pos = afterFirst;
    return value;
}

// Words other than true and false, "null" among them, are consumed and give a null value.
FdfValue FdfParser::parseWord()
{
    const QByteArray word = token();
    FdfValue value;
    if (word == "true" || word == "false") {
        value.kind = FdfValue::Kind::Boolean;
        value.number = word == "true" ? 1 : 0;
    } else if (word.isEmpty()) {
        ++m_pos; // a stray delimiter such as ")" or "}"
    }
    return value;
}

// Walks from header to header. The next header is looked up before the value is parsed, because it
// is the limit of that value. If the object turns out to have a stream, that next header may lie
// inside the stream's bytes and is then searched for again behind them.
FdfFile parseFdf(const QByteArray& data, qint64* budget)
{
    FdfFile file;
    file.data = data;
    file.valueBudget = fdfValueBudget(data.size());
    qint64 ownBudget = readBudget(data.size());
    // A reference to the caller's counter, so that several files read with the same one share a
    // single allowance for decoded data.
    qint64& left = budget ? *budget : ownBudget;
    FdfEndstreamFinder endstream(data);
    FdfHeader header = fdfFindHeader(data, 0);
    for (int count = 0; header.start >= 0 && count < fdfMaxObjects; ++count) {
        FdfHeader next = fdfFindHeader(data, header.end);
        const FdfSpan span{header.end, next.start >= 0 ? next.start : data.size()};
        qint64 valueLeft = file.valueBudget;
        FdfParser parser(data, span.from, span.end, &valueLeft);
        const FdfValue value = parser.parseValue();
        if (parser.token() == "stream") {
            qsizetype rawEnd = parser.position();
            // Gets the whole data and not just the span, since the span may end early at bytes in
            // the stream that look like a header.
            const QByteArray raw = fdfStreamBytes(data, parser.position(), value, endstream, &rawEnd);
            const QByteArray decoded = fdfDecodeStream(raw, value, &left);
            // A stream under an unusable number is still decoded and charged, but not kept. One
            // that could not be decoded is stored as empty bytes.
            if (header.number >= 0) {
                file.streams.insert(header.number, decoded);
            }
            // Headers inside the stream's bytes are part of its data.
            if (next.start >= 0 && next.start < rawEnd) {
                next = fdfFindHeader(data, rawEnd);
            }
        }
        if (header.number >= 0) {
            // The span may stop inside the stream, which does no harm: the value comes before the
            // "stream" keyword.
            file.objects.insert(header.number, span);
        }
        header = next;
    }
    return file;
}

QList<double> fdfNumbers(const FdfValue& value)
{
    QList<double> numbers;
    if (value.kind != FdfValue::Kind::Array) {
        return numbers;
    }
    numbers.reserve(value.items.size());
    for (const FdfValue& item : value.items) {
        // Items that are not numbers still take their place, so the positions in the list match
        // those in the array.
        numbers.append(item.number);
    }
    return numbers;
}

QString fdfTextValue(const FdfValue& value)
{
    if (value.kind != FdfValue::Kind::String && value.kind != FdfValue::Kind::Name) {
        return {};
    }
    const QByteArray& bytes = value.bytes;
    if (bytes.startsWith("\xFE\xFF")) {
        QString text;
        text.reserve((bytes.size() - 2) / 2);
        // Joins two bytes into one UTF-16 unit, high byte first: 00 41 gives "A". The casts to
        // uchar keep a negative char from setting the upper bits, and an odd last byte is dropped.
        for (qsizetype i = 2; i + 1 < bytes.size(); i += 2) {
            text += QChar(char16_t((uchar(bytes.at(i)) << 8) | uchar(bytes.at(i + 1))));
        }
        return text;
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        return QString::fromUtf8(bytes.mid(3));
    }
    return QString::fromLatin1(bytes);
}

QColor fdfColorValue(const FdfValue& value)
{
    QList<double> numbers = fdfNumbers(value);
    for (double& n : numbers) {
        // Out-of-range numbers are pulled in before QColor sees them, so [2] is read as [1] and
        // gives white.
        n = std::clamp(n, 0.0, 1.0);
    }
    switch (numbers.size()) {
    case 1:
        return QColor::fromRgbF(float(numbers[0]), float(numbers[0]), float(numbers[0]));
    case 3:
        return QColor::fromRgbF(float(numbers[0]), float(numbers[1]), float(numbers[2]));
    case 4:
        return QColor::fromCmykF(float(numbers[0]), float(numbers[1]), float(numbers[2]), float(numbers[3])).toRgb();
    default:
        return {};
    }
}

QByteArray fdfInflate(const QByteArray& data, qint64 limit, qint64* produced)
{
    // Measure first, then inflate into a buffer of exactly that size: memory
    // never goes past the limit, however far the data would inflate.
    qint64 total = 0;
    const bool complete = fdfInflateInto(data, [&](const unsigned char*, size_t size) {
        total += qint64(size);
        // The refused piece is already counted, so *produced can exceed limit by up to one piece
        // of 65536 bytes. With a limit of 100000 and two full pieces it reports 131072.
        return total <= limit;
    });
    if (produced) {
        *produced = total;
    }
    if (!complete || total == 0) {
        return {};
    }
    QByteArray out(qsizetype(total), Qt::Uninitialized);
    qint64 written = 0;
    const bool again = fdfInflateInto(data, [&](const unsigned char* piece, size_t size) {
        // Keeps the copy inside the buffer even if the second pass were to give more than the
        // first one measured.
        if (written + qint64(size) > total) {
            return false;
        }
        std::copy(piece, piece + size, out.data() + written);
        written += qint64(size);
        return true;
    });
    return again && written == total ? out : QByteArray();
}

} // namespace CommentFiles
