#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QMap>
#include <QString>

// The FDF reader's own small reader of PDF syntax: a lexer and value parser
// over bytes, and an object finder that decodes streams. It does not depend on
// a cross-reference table or a trailer; it finds "n g obj" headers wherever
// they are. Everything comes from an untrusted file, so every loop is capped:
// nesting depth, rounds per dictionary and array, object headers, values per
// file and decoded stream data per file. Any thread.
namespace CommentFiles {

// One parsed value. A lookup of a key that a dictionary lacks, or of any key
// in a value that is not a dictionary, gives a shared null value.
struct FdfValue
{
    enum class Kind { Null, Boolean, Number, String, Name, Array, Dictionary, Reference };

    Kind kind = Kind::Null;
    double number = 0;                   // the number; 1 or 0 for a boolean
    QByteArray bytes;                    // a string's decoded bytes, a name's without "/"
    QList<FdfValue> items;               // an array's items
    QMap<QByteArray, FdfValue> entries;  // a dictionary's entries, keyed without "/"
    int objectNumber = 0;                // the object a reference points to

    const FdfValue& get(const QByteArray& key) const;
    bool isNull() const { return kind == Kind::Null; }
};

// Where the value of one object lies in the file: from just after "obj" up to
// the next object header (or the end of the data).
struct FdfSpan
{
    qsizetype from = 0;
    qsizetype end = 0;
};

// The objects of a file as found: where the value after each "obj" lies and
// the decoded data of each stream, by object number (generations are ignored;
// a later object of one number replaces an earlier one). Values are parsed
// from the data whenever they are asked for and not kept: the values of a
// file take many times its bytes, and the reader needs them one comment at a
// time.
struct FdfFile
{
    QByteArray data; // the file's bytes (shared, not copied)
    QMap<int, FdfSpan> objects;
    QMap<int, QByteArray> streams;
    // What one parse of an object may make, in bytes (see FdfParser): a
    // reader holds a few values at a time, each within it.
    qint64 valueBudget = 0;

    // The value of the object of that number, parsed anew; null when there is
    // none.
    FdfValue object(int number) const;
    // The referenced object for a reference (null when it is absent), the
    // value itself otherwise; one level only.
    FdfValue resolve(const FdfValue& value) const;
};

// Deepest nesting of arrays and dictionaries; deeper values are null.
inline constexpr int fdfMaxDepth = 64;
// Rounds of one dictionary and of one array.
inline constexpr int fdfMaxDictionaryRounds = 100000;
inline constexpr int fdfMaxArrayRounds = 1000000;
// Object headers looked at in one file.
inline constexpr int fdfMaxObjects = 199999;
// What one parsed value is charged to its budget beyond its bytes: its record
// in an array, rounded up (a dictionary entry costs its key as one more), so
// that a file of nothing but tiny values cannot take many times its size.
inline constexpr qint64 fdfValueCost = 96;

// The lexer and value parser over data from a position up to an end. The
// position only moves forwards, except where parseValue looks two tokens ahead
// for a reference and comes back.
class FdfParser
{
public:
    // Parses data[from, end); end -1 is the end of data. budget, when given,
    // is the bytes the parsers of one file may still make values of (each
    // value costs fdfValueCost and its bytes): once it is spent, the data
    // counts as ended. Without one a parser has fdfValueBudget of its data.
    explicit FdfParser(const QByteArray& data, qsizetype from = 0, qsizetype end = -1, qint64* budget = nullptr);

    // Skips white space, NUL bytes and comments (from "%" to the line end).
    void skipSpace();
    // After skipSpace, the bytes up to the next white space or delimiter;
    // empty, and the position unmoved, at a delimiter.
    QByteArray token();
    // At "(": the string up to its balancing ")", escapes decoded; the end of
    // the data ends it.
    QByteArray literalString();
    // The next value; null without consuming anything at the end of the data
    // or deeper than fdfMaxDepth.
    FdfValue parseValue(int depth = 0);

    qsizetype position() const { return m_pos; }
    bool atEnd() const;

private:
    FdfValue parseName();
    FdfValue parseDictionary(int depth);
    FdfValue parseHexString();
    FdfValue parseArray(int depth);
    FdfValue parseNumberOrReference();
    FdfValue parseWord();
    // Charges a value (fdfValueCost and bytes); false when the budget was
    // already spent.
    bool spend(qint64 bytes = 0);

    const QByteArray& m_data;
    qsizetype m_pos;
    qsizetype m_end;
    qint64 m_ownBudget;
    qint64* m_budget;
};

// Every object of the file with its stream. An object's value is read only up
// to the next object header, so a damaged object never swallows the objects
// after it; headers inside the data of a stream just read are not objects.
// Each value is parsed once here (to find its stream) within valueBudget of
// the result, and then let go. Decoded streams are charged to budget
// (readBudget of the data when none is given): FlateDecode streams are
// inflated within what is left of it; a stream that would pass it, one that
// does not inflate, and one with any other filter are empty.
FdfFile parseFdf(const QByteArray& data, qint64* budget = nullptr);

// The numbers of an array's items (strings, names, references and nulls 0,
// booleans 1 or 0); empty for any other value.
QList<double> fdfNumbers(const FdfValue& value);

// The text of a string or name: UTF-16BE after FE FF, UTF-8 after EF BB BF,
// else Latin-1; empty for any other value.
QString fdfTextValue(const FdfValue& value);

// An array of 1 (grey), 3 (RGB) or 4 (CMYK) numbers, each limited to 0..1, as
// an opaque colour; invalid for anything else.
QColor fdfColorValue(const FdfValue& value);

// data inflated as zlib data when the result has at most limit bytes; empty
// (with *produced the bytes inflated before giving up) when it does not
// inflate or has more. *produced, when given, receives the bytes inflated.
QByteArray fdfInflate(const QByteArray& data, qint64 limit, qint64* produced = nullptr);

} // namespace CommentFiles
