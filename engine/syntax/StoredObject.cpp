// StoredObject: keys of objects read straight from a file's bytes.
#include "syntax/StoredObject.h"

#include "syntax/PdfSyntax.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

// A key is a sequence of self-delimiting items, so that two keys are equal
// only when their values are: "n" null, "t"/"f" booleans, "d<digits>;" or
// "d<digits>.<digits>;" a number, "s<length><bytes>" a string and
// "/<length><bytes>" a name (length in four bytes, lowest first),
// "R<number>,<generation>;" a reference, "[...]" an array, "<...>" a
// dictionary's entries (name, then value) sorted by name, and
// "S<length>:<bytes>" after a stream's dictionary. A key is built in place
// in one buffer, dictionaries put in order there: a file's objects are many
// and small.

namespace {

// Which bytes are regular characters (neither white space nor delimiters),
// looked up for every byte read.
constexpr std::array<bool, 256> storedRegular = [] {
    std::array<bool, 256> regular{};
    for (int c = 0; c < 256; ++c) {
        regular[size_t(c)] = std::string_view("\0\t\n\f\r ()<>[]{}/%", 16).find(char(c)) == std::string_view::npos;
    }
    return regular;
}();

bool storedIsRegular(char c)
{
    return storedRegular[static_cast<unsigned char>(c)];
}

// An unsigned integer token's value, or -1.
qint64 storedUnsigned(QByteArrayView token)
{
    if (token.isEmpty() || token.size() > 18) {
        return -1;
    }
    qint64 value = 0;
    for (const char c : token) {
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// Appends a number token strictly as PDF writes one, by its value: its digits
// without the zeros that change nothing, so 1, +01 and 1.0 are alike. Zero is
// signed only as a real, as a real's -0 reads apart from 0. False for any
// other token.
bool storedNumber(QByteArrayView token, std::string& out)
{
    qsizetype at = 0;
    const bool negative = !token.isEmpty() && token.at(0) == '-';
    if (!token.isEmpty() && (token.at(0) == '-' || token.at(0) == '+')) {
        at = 1;
    }
    const qsizetype point = token.indexOf('.');
    const qsizetype wholeEnd = point < 0 ? token.size() : point;
    if (wholeEnd - at + (point < 0 ? 0 : token.size() - point - 1) <= 0) {
        return false;
    }
    for (qsizetype i = at; i < token.size(); ++i) {
        if (i != point && (token.at(i) < '0' || token.at(i) > '9')) {
            return false;
        }
    }
    qsizetype wholeFrom = at;
    while (wholeFrom < wholeEnd && token.at(wholeFrom) == '0') {
        ++wholeFrom;
    }
    qsizetype fractionEnd = token.size();
    while (point >= 0 && fractionEnd > point + 1 && token.at(fractionEnd - 1) == '0') {
        --fractionEnd;
    }
    const bool fraction = point >= 0 && fractionEnd > point + 1;
    const bool zero = wholeFrom == wholeEnd && !fraction;
    out.push_back('d');
    if (negative && (!zero || point >= 0)) {
        out.push_back('-');
    }
    if (wholeFrom == wholeEnd) {
        out.push_back('0');
    } else {
        out.append(token.data() + wholeFrom, size_t(wholeEnd - wholeFrom));
    }
    if (fraction) {
        out.append(token.data() + point, size_t(fractionEnd - point));
    }
    out.push_back(';');
    return true;
}

// The key of the name /Length.
QByteArrayView storedLengthKey()
{
    static constexpr char key[] = "/\6\0\0\0Length";
    return QByteArrayView(key, sizeof key - 1);
}

// Where one entry of a dictionary lies in its buffer: the name's key from
// from up to value, the value's up to end.
struct StoredEntry
{
    qsizetype from = 0;
    qsizetype value = 0;
    qsizetype end = 0;
};

class StoredReader
{
public:
    explicit StoredReader(QByteArrayView bytes) : m_bytes(bytes) {}

    // Skips white space and comments.
    void skipBlank()
    {
        while (m_at < m_bytes.size()) {
            const char c = m_bytes.at(m_at);
            if (c == '%') {
                while (m_at < m_bytes.size() && m_bytes.at(m_at) != '\n' && m_bytes.at(m_at) != '\r') {
                    ++m_at;
                }
            } else if (PdfSyntax::pdfIsWhite(c)) {
                ++m_at;
            } else {
                return;
            }
        }
    }

    // After blanks, the run of regular characters; empty at a delimiter.
    QByteArrayView token()
    {
        skipBlank();
        const qsizetype from = m_at;
        while (m_at < m_bytes.size() && storedIsRegular(m_bytes.at(m_at))) {
            ++m_at;
        }
        return m_bytes.sliced(from, m_at - from);
    }

    bool atEnd()
    {
        skipBlank();
        return m_at >= m_bytes.size();
    }

    bool startsWith(std::string_view text) const
    {
        return m_bytes.size() - m_at >= qsizetype(text.size()) &&
               std::memcmp(m_bytes.data() + m_at, text.data(), text.size()) == 0;
    }
    // Whether the next two bytes are both c.
    bool atPair(char c) const
    {
        return m_at + 1 < m_bytes.size() && m_bytes.at(m_at) == c && m_bytes.at(m_at + 1) == c;
    }

    // Appends the next value's key to out; false when it has none.
    bool value(int depth, std::string& out)
    {
        if (depth > StoredObject::storedObjectMaxDepth || atEnd()) {
            return false;
        }
        switch (m_bytes.at(m_at)) {
        case '/':
            return name(out);
        case '(':
            return literalString(out);
        case '[':
            return array(depth, out);
        case '<':
            return atPair('<') ? dictionary(depth, out) : hexString(out);
        default:
            break;
        }
        const QByteArrayView word = token();
        if (word.isEmpty()) {
            return false;
        }
        if (word.at(0) >= 'a' && word.at(0) <= 'z') {
            const bool keyword = word == QByteArrayView("true") || word == QByteArrayView("false") ||
                                 word == QByteArrayView("null");
            if (keyword) {
                out.push_back(word.at(0));
            }
            return keyword;
        }
        if (const qint64 number = storedUnsigned(word); number >= 0 && referenceAfter(number, out)) {
            return true;
        }
        return storedNumber(word, out);
    }

    // At "<<": appends the entries up to ">>", sorted by name, null values
    // left out. False on a key given twice or anything else amiss. At depth
    // 0, where a /Length and its value lie are kept for a stream after it.
    bool dictionary(int depth, std::string& out)
    {
        m_at += 2;
        const qsizetype start = qsizetype(out.size());
        out.push_back('<');
        // Entries are written as they come and put in order after: most
        // writers write them in order already.
        std::vector<StoredEntry>& entries = scratchEntries(depth);
        bool inOrder = true;
        for (;;) {
            skipBlank();
            if (atPair('>')) {
                m_at += 2;
                break;
            }
            if (m_at >= m_bytes.size() || m_bytes.at(m_at) != '/') {
                return false;
            }
            StoredEntry entry{qsizetype(out.size()), 0, 0};
            if (!name(out)) {
                return false;
            }
            entry.value = qsizetype(out.size());
            skipBlank();
            const qsizetype from = m_at;
            if (!value(depth + 1, out)) {
                return false;
            }
            entry.end = qsizetype(out.size());
            if (depth == 0 && isLength(out, entry)) {
                m_length = storedUnsigned(m_bytes.sliced(from, m_at - from));
                m_hasLength = true;
            }
            const bool null = entry.end - entry.value == 1 && out[size_t(entry.value)] == 'n';
            inOrder = inOrder && !null && (entries.empty() || keyOf(out, entries.back()) < keyOf(out, entry));
            entries.push_back(entry);
        }
        if (!inOrder && !reorder(out, start + 1, entries)) {
            return false;
        }
        if (depth == 0) {
            for (const StoredEntry& entry : entries) {
                if (isLength(out, entry)) {
                    m_lengthFrom = entry.from;
                    m_lengthEnd = entry.end;
                }
            }
        }
        out.push_back('>');
        return true;
    }

    // An object's value and, after a dictionary, its stream. The position is
    // then after the value or after "endstream".
    bool topValue(std::string& out)
    {
        skipBlank();
        if (!atPair('<')) {
            return value(0, out);
        }
        if (!dictionary(0, out)) {
            return false;
        }
        const qsizetype after = m_at;
        if (token() != "stream") {
            m_at = after;
            return true;
        }
        // The data's length is a plain integer, which its key leaves out.
        if (!m_hasLength || m_length < 0 || m_lengthEnd <= m_lengthFrom) {
            return false;
        }
        out.erase(size_t(m_lengthFrom), size_t(m_lengthEnd - m_lengthFrom));
        return streamData(m_length, out);
    }

private:
    static bool isLength(const std::string& out, const StoredEntry& entry)
    {
        const QByteArrayView length = storedLengthKey();
        return entry.value - entry.from == length.size() &&
               std::memcmp(out.data() + entry.from, length.data(), size_t(length.size())) == 0;
    }

    // The bytes of an entry's name, by which entries are ordered (as most
    // writers order them): its key without the tag and the length.
    static QByteArrayView keyOf(const std::string& out, const StoredEntry& entry)
    {
        return QByteArrayView(out).sliced(entry.from + 5, entry.value - entry.from - 5);
    }

    // The entries of one dictionary being read at depth. The lists are kept
    // by the thread for all the objects it reads one after another; the
    // outer list is as large as the depth allows from the start, so a
    // reference into it stays valid while deeper ones are used.
    static std::vector<StoredEntry>& scratchEntries(int depth)
    {
        static thread_local std::vector<std::vector<StoredEntry>> lists(StoredObject::storedObjectMaxDepth + 2);
        std::vector<StoredEntry>& entries = lists.at(size_t(depth));
        entries.clear();
        return entries;
    }

    // Rewrites the entries written from start on sorted by name, without the
    // null ones; false when a name comes twice. Sorting moves the spans, so
    // entries then hold their new places.
    bool reorder(std::string& out, qsizetype start, std::vector<StoredEntry>& entries)
    {
        std::sort(entries.begin(), entries.end(), [&](const StoredEntry& a, const StoredEntry& b) {
            return keyOf(out, a) < keyOf(out, b);
        });
        for (size_t i = 1; i < entries.size(); ++i) {
            if (keyOf(out, entries[i - 1]) == keyOf(out, entries[i])) {
                return false;
            }
        }
        // No dictionary is read meanwhile: one copy serves every depth.
        std::string& copy = m_copy;
        copy.assign(out, size_t(start));
        out.resize(size_t(start));
        for (StoredEntry& entry : entries) {
            const qsizetype length = entry.end - entry.from;
            const qsizetype value = entry.value - entry.from;
            const std::string_view text = std::string_view(copy).substr(size_t(entry.from - start), size_t(length));
            entry.from = qsizetype(out.size());
            entry.value = entry.from + value;
            entry.end = entry.from + length;
            if (length - value == 1 && text.at(size_t(value)) == 'n') {
                entry.end = entry.value = entry.from; // a null entry is left out
                continue;
            }
            out.append(text);
        }
        return true;
    }

    // Appends a decimal number.
    static void appendNumber(std::string& out, qint64 number)
    {
        char digits[24];
        const auto written = std::to_chars(digits, digits + sizeof digits, number);
        out.append(digits, written.ptr - digits);
    }

    // After "stream": its end of line, length bytes of data and "endstream".
    bool streamData(qint64 length, std::string& out)
    {
        if (startsWith("\r\n")) {
            m_at += 2;
        } else if (startsWith("\n")) {
            m_at += 1;
        } else {
            return false;
        }
        if (length > m_bytes.size() - m_at) {
            return false;
        }
        out.push_back('S');
        appendNumber(out, length);
        out.push_back(':');
        out.append(m_bytes.data() + m_at, size_t(length));
        m_at += qsizetype(length);
        for (const char* end : {"\r\n", "\n", "\r"}) {
            if (startsWith(end)) {
                m_at += qsizetype(std::strlen(end));
                break;
            }
        }
        return startsWith("endstream") && token() == "endstream";
    }

    // After an integer: appends the reference it starts ("number generation
    // R"); false with the position unmoved when it starts none.
    bool referenceAfter(qint64 number, std::string& out)
    {
        const qsizetype back = m_at;
        const qint64 generation = storedUnsigned(token());
        if (generation >= 0 && token() == "R") {
            out.push_back('R');
            appendNumber(out, number);
            out.push_back(',');
            appendNumber(out, generation);
            out.push_back(';');
            return true;
        }
        m_at = back;
        return false;
    }

    // Appends tag, four bytes for the length of what append adds, and that.
    template <typename Append>
    static bool sized(char tag, std::string& out, Append append)
    {
        out.push_back(tag);
        const size_t at = out.size();
        out.append(4, '\0');
        if (!append(out)) {
            return false;
        }
        const size_t length = out.size() - at - 4;
        for (int i = 0; i < 4; ++i) {
            out[at + i] = char((length >> (8 * i)) & 0xff);
        }
        return true;
    }

    bool name(std::string& out)
    {
        ++m_at;
        return sized('/', out, [this](std::string& decoded) {
            while (m_at < m_bytes.size() && storedIsRegular(m_bytes.at(m_at))) {
                const char c = m_bytes.at(m_at++);
                if (c != '#') {
                    decoded.push_back(c);
                    continue;
                }
                const int high = m_at < m_bytes.size() ? PdfSyntax::pdfHexDigit(m_bytes.at(m_at)) : -1;
                const int low = m_at + 1 < m_bytes.size() ? PdfSyntax::pdfHexDigit(m_bytes.at(m_at + 1)) : -1;
                if (high < 0 || low < 0 || (high == 0 && low == 0)) {
                    return false;
                }
                decoded.push_back(char(high * 16 + low));
                m_at += 2;
            }
            return true;
        });
    }

    bool hexString(std::string& out)
    {
        ++m_at;
        return sized('s', out, [this](std::string& decoded) {
            int high = -1;
            for (; m_at < m_bytes.size(); ++m_at) {
                const char c = m_bytes.at(m_at);
                if (c == '>') {
                    ++m_at;
                    if (high >= 0) {
                        decoded.push_back(char(high * 16));
                    }
                    return true;
                }
                const int digit = PdfSyntax::pdfHexDigit(c);
                if (PdfSyntax::pdfIsWhite(c)) {
                    continue;
                }
                if (digit < 0) {
                    return false;
                }
                if (high < 0) {
                    high = digit;
                } else {
                    decoded.push_back(char(high * 16 + digit));
                    high = -1;
                }
            }
            return false;
        });
    }

    bool literalString(std::string& out)
    {
        ++m_at;
        return sized('s', out, [this](std::string& decoded) {
            int open = 0;
            while (m_at < m_bytes.size()) {
                const char c = m_bytes.at(m_at++);
                if (c == '\r') {
                    return false; // read as a line feed by some, as itself by others
                }
                if (c == ')' && open == 0) {
                    return true;
                }
                if (c == '\\') {
                    if (!escape(decoded)) {
                        return false;
                    }
                    continue;
                }
                open += c == '(' ? 1 : c == ')' ? -1 : 0;
                decoded.push_back(c);
            }
            return false;
        });
    }

    // After a backslash in a literal string: its escape decoded into out.
    bool escape(std::string& out)
    {
        if (m_at >= m_bytes.size()) {
            return false;
        }
        const char c = m_bytes.at(m_at++);
        static const char plain[] = "nrtbf()\\";
        static const char meant[] = "\n\r\t\b\f()\\";
        if (const char* at = c == '\0' ? nullptr : std::strchr(plain, c)) {
            out.push_back(meant[at - plain]);
            return true;
        }
        if (c == '\n') {
            return true; // a line continued
        }
        if (c < '0' || c > '7') {
            return false;
        }
        int code = c - '0';
        for (int i = 0; i < 2 && m_at < m_bytes.size() && m_bytes.at(m_at) >= '0' && m_bytes.at(m_at) <= '7';
             ++i) {
            code = code * 8 + (m_bytes.at(m_at++) - '0');
        }
        if (code > 255) {
            return false;
        }
        out.push_back(char(code));
        return true;
    }

    bool array(int depth, std::string& out)
    {
        ++m_at;
        out.push_back('[');
        for (;;) {
            skipBlank();
            if (m_at < m_bytes.size() && m_bytes.at(m_at) == ']') {
                ++m_at;
                out.push_back(']');
                return true;
            }
            if (!value(depth + 1, out)) {
                return false;
            }
        }
    }

    QByteArrayView m_bytes;
    qsizetype m_at = 0;
    // The outermost dictionary's /Length: whether it has one, and its value
    // when that is a plain integer (else -1).
    bool m_hasLength = false;
    qint64 m_length = -1;
    qsizetype m_lengthFrom = 0; // its entry in the key
    qsizetype m_lengthEnd = 0;
    std::string m_copy;                              // of a dictionary being reordered
};

} // namespace

std::optional<QByteArray> StoredObject::key(QByteArrayView bytes, int number, int generation)
{
    StoredReader reader(bytes);
    if (storedUnsigned(reader.token()) != number || storedUnsigned(reader.token()) != generation ||
        reader.token() != "obj") {
        return std::nullopt;
    }
    std::string out;
    out.reserve(size_t(bytes.size()) + 16);
    if (!reader.topValue(out) || reader.token() != "endobj") {
        return std::nullopt;
    }
    return QByteArray::fromStdString(out);
}

std::optional<QByteArray> StoredObject::valueKey(QByteArrayView bytes)
{
    StoredReader reader(bytes);
    std::string out;
    if (!reader.value(0, out) || !reader.atEnd()) {
        return std::nullopt;
    }
    return QByteArray::fromStdString(out);
}

std::optional<std::vector<StoredObject::Member>> StoredObject::streamMembers(QByteArrayView data, qint64 count,
                                                                              qint64 first)
{
    // Each member takes at least two bytes of the list.
    if (count < 0 || first < 0 || first > data.size() || count > first / 2 + 1) {
        return std::nullopt;
    }
    StoredReader reader(data.first(qsizetype(first)));
    std::vector<Member> members;
    members.reserve(size_t(count));
    for (qint64 i = 0; i < count; ++i) {
        const qint64 number = storedUnsigned(reader.token());
        const qint64 offset = storedUnsigned(reader.token());
        if (number < 0 || number > std::numeric_limits<int>::max() || offset < 0 || offset > data.size() - first ||
            (!members.empty() && first + offset <= members.back().from)) {
            return std::nullopt;
        }
        if (!members.empty()) {
            members.back().end = qsizetype(first + offset);
        }
        members.push_back(Member{int(number), qsizetype(first + offset), data.size()});
    }
    return members;
}
