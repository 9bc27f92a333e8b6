#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <vector>

// One object as a file stores it, reduced to a key under which two objects
// that read alike compare equal however they were written: white space and
// comments, the order of a dictionary's keys and its null entries, a string
// written literally or in hex, a name's # escapes and how a number is written
// (1, +01 and 1.0 are alike) make no difference. A stream's key is its dictionary without /Length and its stored, still
// encoded, bytes.
//
// It lets a comparison of two files skip the objects a writer merely wrote
// again without parsing them into a library's objects. The reading is strict:
// what a reader could take in more than one way (a stream whose /Length is no
// plain integer or whose data does not end where it says, a string with a
// bare carriage return or an unknown escape, an unknown keyword, a key given
// twice, nesting deeper than storedObjectMaxDepth) has no key, and the caller
// compares such an object in full. Two equal keys always mean equal objects;
// two different ones need not mean different objects.
//
// The bytes come from untrusted files: every read is bounded by the view.
// Any thread.
namespace StoredObject {

// Arrays and dictionaries nested deeper than this have no key.
inline constexpr int storedObjectMaxDepth = 64;

// The key of the object whose header "number generation obj" begins bytes
// (after blanks); none when the header names another object or the object does
// not read as above up to its "endobj". What follows "endobj" is not read.
std::optional<QByteArray> key(QByteArrayView bytes, int number, int generation);

// The key of a value stored without a header, as an object stream holds one:
// bytes hold the value and nothing after it but blanks and comments.
std::optional<QByteArray> valueKey(QByteArrayView bytes);

// Where one member of an object stream lies in the stream's decoded data.
struct Member
{
    int number = 0;
    qsizetype from = 0;
    qsizetype end = 0;
};

// The members of an object stream whose decoded data is data, with count
// members listed before first (its /N and /First): each from its offset to
// the next one's, the last to the end of the data. None when the list does
// not read as count pairs of numbers, or its offsets do not rise within the
// data.
std::optional<std::vector<Member>> streamMembers(QByteArrayView data, qint64 count, qint64 first);

} // namespace StoredObject
