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

// The objects of a file as read: the value after each "obj" and the decoded
// data of each stream, by object number (generations are ignored; a later
// object of one number replaces an earlier one).
struct FdfFile
{
    QMap<int, FdfValue> objects;
    QMap<int, QByteArray> streams;

    // The referenced object for a reference (null when it is absent), the
    // value itself otherwise; one level only.
    const FdfValue& resolve(const FdfValue& value) const;
};

// Deepest nesting of arrays and dictionaries; deeper values are null.
inline constexpr int fdfMaxDepth = 64;
// Rounds of one dictionary and of one array.
inline constexpr int fdfMaxDictionaryRounds = 100000;
inline constexpr int fdfMaxArrayRounds = 1000000;
// Object headers looked at in one file.
inline constexpr int fdfMaxObjects = 199999;
// Values made from one file: far more than 50,000 comments need, and a bound
// on the memory a file of nothing but tiny values can take.
inline constexpr qint64 fdfMaxValues = 8388608;

// The lexer and value parser over data from a position up to an end. The
// position only moves forwards, except where parseValue looks two tokens ahead
// for a reference and comes back.
class FdfParser
{
public:
    // Parses data[from, end); end -1 is the end of data. valuesLeft, when
    // given, is the budget of values shared by the parsers of one file: once
    // it is spent, the data counts as ended.
    explicit FdfParser(const QByteArray& data, qsizetype from = 0, qsizetype end = -1,
                       qint64* valuesLeft = nullptr);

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
    bool spend();

    const QByteArray& m_data;
    qsizetype m_pos;
    qsizetype m_end;
    qint64* m_valuesLeft;
    qint64 m_ownBudget = fdfMaxValues;
};

// Every object of the file with its stream. An object's value is read only up
// to the next object header, so a damaged object never swallows the objects
// after it and no byte is parsed twice; headers inside the data of a stream
// just read are not objects. FlateDecode streams are inflated within what is
// left of the file's budget of decoded data (maxFileBytes); a stream that
// would pass it, one that does not inflate, and one with any other filter are
// empty.
FdfFile parseFdf(const QByteArray& data);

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
