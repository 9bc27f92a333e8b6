/*
 * Compares the keys StoredObject makes from the raw bytes of PDF objects. Spellings that mean the
 * same value have to give equal keys, different values have to give different keys, and bytes that
 * could be read in more than one way have to give none. The paired slots take their cases from a
 * table, one run per row. Two further tests cover splitting an object stream into its members and
 * the key of a value that stands without its obj and endobj. The tests share no state.
 */
#include "TestRegistry.h"

#include "syntax/StoredObject.h"

#include <QTest>

// Qt Test calls a slot whose name ends in _data first, then runs the slot of the same name without
// it once per row. QFETCH finds a column by its name, so the variable and the column title have to
// match.
class StoredObjectTest : public QObject
{
    Q_OBJECT

private slots:
    // Two stored forms of object 7 0: whether both have keys and whether
    // those are equal.
    void objectsThatReadAlikeHaveOneKey_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<bool>("equal");

        // The C strings become byte arrays up to their first NUL. A doubled backslash in a row is
        // a single backslash in the object.
        const auto row = [](const char* name, const char* a, const char* b, bool equal) {
            QTest::newRow(name) << QByteArray(a) << QByteArray(b) << equal;
        };
        row("spacing and key order", "7 0 obj\n<< /Type /Page /Parent 3 0 R >>\nendobj",
            "7 0 obj<</Parent 3 0 R/Type/Page>>endobj", true);
        row("comments are blanks", "7 0 obj % made here\n<< /A 1 >>\nendobj", "7 0 obj <</A 1>> endobj", true);
        row("null entries are absent", "7 0 obj << /A 1 /B null >> endobj", "7 0 obj << /A 1 >> endobj", true);
        // The numbers pair up in order: 612.0 with 612, -0.50 with -.5, +3 with 3, 007 with 7, and
        // the integer 0 with -0.
        row("numbers by value", "7 0 obj [ 612.0 -0.50 +3 007 0 ] endobj", "7 0 obj [612 -.5 3 7 -0] endobj", true);
        // Unlike the integer -0 of the row before, a zero with a decimal point keeps its sign in
        // the key.
        row("a real zero keeps its sign", "7 0 obj [ -0.0 ] endobj", "7 0 obj [ 0.0 ] endobj", false);
        // Both read as "Chapter (1)", a line feed and "A": octal 101 is 65, which is hex 41.
        // Blanks between hex digits count for nothing, wherever they fall.
        row("literal and hex strings", "7 0 obj (Chapter \\(1\\)\\n\\101) endobj",
            "7 0 obj <43 68 61707465 72 2028 31 29 0A41> endobj", true);
        // A missing last digit counts as 0, so 414 is the bytes 41 and 40, which are A and @.
        row("a hex string's odd digit", "7 0 obj <414> endobj", "7 0 obj (A@) endobj", true);
        // A backslash right before a line end takes that line end out of the string.
        row("a continued line", "7 0 obj (ab\\\ncd) endobj", "7 0 obj (abcd) endobj", true);
        // #20 is a blank and #42 is B, so both names are the same three characters.
        row("name escapes", "7 0 obj /A#20B endobj", "7 0 obj /A#20#42 endobj", true);
        row("another value", "7 0 obj << /Title (One) >> endobj", "7 0 obj << /Title (Two) >> endobj", false);
        row("another reference", "7 0 obj [ 3 0 R ] endobj", "7 0 obj [ 3 1 R ] endobj", false);
        row("a reference is no pair of numbers", "7 0 obj [ 3 0 R ] endobj", "7 0 obj [ 3 0 ] endobj", false);
        row("a key more", "7 0 obj << /A 1 >> endobj", "7 0 obj << /A 1 /B 2 >> endobj", false);
        row("a string is no name", "7 0 obj (A) endobj", "7 0 obj /A endobj", false);
        row("nesting", "7 0 obj << /K [ << /S /P >> [ 1 ] ] >> endobj", "7 0 obj<</K[<</S/P>>[1]]>>endobj", true);
        // The 5 of /Length covers ab, a line feed and cd. The line ends after the stream keyword
        // and before endstream lie outside the data, so CR LF there equals a lone LF.
        row("stream, key order and line ends",
            "7 0 obj\n<< /Length 5 /Filter /FlateDecode >>\nstream\r\nab\ncd\r\nendstream\nendobj",
            "7 0 obj<</Filter/FlateDecode/Length 5>>stream\nab\ncd\nendstream endobj", true);
        row("stream, other bytes", "7 0 obj << /Length 2 >> stream\nab\nendstream endobj",
            "7 0 obj << /Length 2 >> stream\nac\nendstream endobj", false);
        row("a /Length of a dictionary without a stream counts",
            "7 0 obj << /Length 2 >> endobj", "7 0 obj << /Length 3 >> endobj", false);
    }

    void objectsThatReadAlikeHaveOneKey()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(bool, equal);
        const std::optional<QByteArray> a = StoredObject::key(first, 7, 0);
        const std::optional<QByteArray> b = StoredObject::key(second, 7, 0);
        // Both keys have to exist before the comparison below dereferences them; a failing QVERIFY
        // leaves the slot at once.
        QVERIFY(a.has_value());
        QVERIFY(b.has_value());
        QCOMPARE(*a == *b, equal);
    }

    // What a reader might take in more than one way, and what is no object
    // 7 0 as asked, has no key.
    void doubtfulBytesHaveNoKey_data()
    {
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("another number") << QByteArray("8 0 obj 1 endobj");
        QTest::newRow("another generation") << QByteArray("7 1 obj 1 endobj");
        QTest::newRow("no endobj") << QByteArray("7 0 obj << /A 1 >>");
        QTest::newRow("cut short") << QByteArray("7 0 obj << /A [ 1 2");
        QTest::newRow("a key given twice") << QByteArray("7 0 obj << /A 1 /A 2 >> endobj");
        // An entry with a null value counts as absent when it stands alone, but it still makes the
        // name a duplicate here. Duplicates therefore have to be noticed before null entries are
        // dropped.
        QTest::newRow("a key given twice, once null") << QByteArray("7 0 obj << /A 1 /A null >> endobj");
        QTest::newRow("a key that is no name") << QByteArray("7 0 obj << (A) 1 >> endobj");
        QTest::newRow("a key without a value") << QByteArray("7 0 obj << /A >> endobj");
        QTest::newRow("an unknown keyword") << QByteArray("7 0 obj [ foo ] endobj");
        QTest::newRow("an exponent") << QByteArray("7 0 obj 1e5 endobj");
        QTest::newRow("two points") << QByteArray("7 0 obj 1.2.3 endobj");
        QTest::newRow("a bare carriage return in a string") << QByteArray("7 0 obj (a\rb) endobj");
        QTest::newRow("an unknown escape") << QByteArray("7 0 obj (a\\qb) endobj");
        // Octal 777 is 511, and a byte ends at 255.
        QTest::newRow("an octal escape past a byte") << QByteArray("7 0 obj (\\777) endobj");
        // The inner parenthesis takes the one closing parenthesis, so the outer string never ends.
        QTest::newRow("an unbalanced string") << QByteArray("7 0 obj (a(b) endobj");
        QTest::newRow("no hex digit") << QByteArray("7 0 obj <4G> endobj");
        QTest::newRow("a name's lone #") << QByteArray("7 0 obj /A#2 endobj");
        QTest::newRow("a name's NUL") << QByteArray("7 0 obj /A#00 endobj");
        // The length would have to be looked up in object 8, while key() is handed the bytes of a
        // single object.
        QTest::newRow("an indirect /Length") << QByteArray("7 0 obj << /Length 8 0 R >> stream\nab\nendstream endobj");
        QTest::newRow("a real /Length") << QByteArray("7 0 obj << /Length 2.0 >> stream\nab\nendstream endobj");
        QTest::newRow("no /Length") << QByteArray("7 0 obj << >> stream\nab\nendstream endobj");
        QTest::newRow("a /Length past the end") << QByteArray("7 0 obj << /Length 99 >> stream\nab\nendstream endobj");
        // After the one byte counted comes b, where the end of the stream is due.
        QTest::newRow("data longer than /Length")
            << QByteArray("7 0 obj << /Length 1 >> stream\nab\nendstream endobj");
        QTest::newRow("a carriage return alone after stream")
            << QByteArray("7 0 obj << /Length 2 >> stream\rab\nendstream endobj");
        QByteArray deep("7 0 obj ");
        // The brackets balance, so the depth is the one thing wrong with these bytes.
        const int levels = StoredObject::storedObjectMaxDepth + 2;
        deep += QByteArray(levels, '[') + QByteArray(levels, ']');
        QTest::newRow("nested too deep") << deep + " endobj";
    }

    void doubtfulBytesHaveNoKey()
    {
        QFETCH(QByteArray, bytes);
        // The number and generation asked for are fixed at 7 and 0, which is what makes the first
        // two rows fail.
        QVERIFY(!StoredObject::key(bytes, 7, 0).has_value());
    }

    void objectStreamMembers_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<QByteArray>("expected"); // number:value|…; empty when none

        // The list "4 0 9 11 " takes 9 bytes, which is the value of first. Object 4 starts at 9 +
        // 0 and ends where object 9 starts, at 9 + 11 = 20, so the blank between them belongs to
        // object 4. The last member runs to the end of the data.
        QTest::newRow("two members") << QByteArray("4 0 9 11 << /A 1 >> [ 2 ]") << qint64(2) << qint64(9)
                                     << QByteArray("4:<< /A 1 >> |9:[ 2 ]");
        // A stream without members is a valid answer, an empty list. It is written "-" because an
        // empty expected value means no answer.
        QTest::newRow("none") << QByteArray("") << qint64(0) << qint64(0) << QByteArray("-");
        QTest::newRow("offsets that fall") << QByteArray("4 3 9 0 1 2 3") << qint64(2) << qint64(8) << QByteArray();
        QTest::newRow("an offset past the data") << QByteArray("4 0 9 90 1 2") << qint64(2) << qint64(9)
                                                 << QByteArray();
        // The list has to end at byte 4, which leaves room for one pair where two are counted.
        QTest::newRow("fewer pairs than counted") << QByteArray("4 0 1") << qint64(2) << qint64(4) << QByteArray();
        QTest::newRow("a list past the data") << QByteArray("4 0") << qint64(1) << qint64(40) << QByteArray();
        QTest::newRow("one member") << QByteArray("4 0 1") << qint64(1) << qint64(4) << QByteArray("4:1");
        // The count comes from the document, so it has to be held against the data before it is
        // believed.
        QTest::newRow("a count far too large") << QByteArray("4 0 1") << qint64(1000000000) << qint64(4)
                                               << QByteArray();
    }

    void objectStreamMembers()
    {
        QFETCH(QByteArray, data);
        QFETCH(qint64, count);
        QFETCH(qint64, first);
        QFETCH(QByteArray, expected);
        const std::optional<std::vector<StoredObject::Member>> members = StoredObject::streamMembers(data, count, first);
        if (expected.isEmpty()) {
            QVERIFY(!members.has_value());
            return;
        }
        QVERIFY(members.has_value());
        QByteArrayList parts;
        for (const StoredObject::Member& member : *members) {
            // from and end are offsets into the whole data, with end one past the last byte.
            parts.append(QByteArray::number(member.number) + ':' + data.mid(member.from, member.end - member.from));
        }
        QCOMPARE(parts.isEmpty() ? QByteArray("-") : parts.join('|'), expected);
    }

    void valueKeysReadAValueAlone()
    {
        // The key order differs and a line end follows the value, yet the keys agree. valueKey is
        // given no object number, so the number has no part in the key.
        QCOMPARE(StoredObject::valueKey("<< /B 2 /A 1 >>\n"), StoredObject::key("1 0 obj<</A 1/B 2>>endobj", 1, 0));
        // A second value after the first leaves it open which one is meant.
        QVERIFY(!StoredObject::valueKey("<< /A 1 >> 5").has_value());
        QVERIFY(!StoredObject::valueKey("").has_value());
    }
};

// The class is defined in a .cpp file, so the code moc makes for its Q_OBJECT has to be included
// after it.
QUORVALE_TEST(StoredObjectTest)
#include "StoredObjectTest.moc"
