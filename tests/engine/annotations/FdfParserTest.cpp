/*
 * Feeds small hand-written byte strings to the FDF reader and compares what comes back: single
 * values through FdfParser, whole files through parseFdf, and the helpers that turn values into
 * text, colours, numbers and inflated bytes. Parsed values are flattened to one line of text by a
 * describing function, so a row can state its expected result as a string. The later slots turn to
 * hostile sizes: deep nesting, decoded data beyond a budget, and long damaged files that must
 * still be read within a time limit. The slots share no state, so their order doesn't matter.
 */
#include "CpuClock.h"
#include "TestRegistry.h"

#include "CommentFileFields.h"

#include "annotations/CommentFiles.h"
#include "annotations/FdfParser.h"

#include <QTest>


using namespace CommentFiles;

namespace {

// A value as compact text: null, true, 2.5, (bytes), /name, [items], <</key
// value ...>>, 5 R. Bytes outside printable ASCII are written \xHH.
QString parserTestDescribe(const FdfValue& value)
{
    // Goes through uchar because char may be signed: 0xE9 would otherwise compare as negative and
    // be formatted wrongly. The byte 0x0a becomes \x0a, with two digits zero-filled.
    const auto bytes = [](const QByteArray& raw) {
        QString out;
        for (const char c : raw) {
            const uchar u = uchar(c);
            out += u >= 0x20 && u < 0x7f ? QString(QLatin1Char(c)) : QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        }
        return out;
    };
    switch (value.kind) {
    case FdfValue::Kind::Null:
        return QStringLiteral("null");
    case FdfValue::Kind::Boolean:
        // A boolean is carried in the number field: nonzero is true.
        return value.number ? QStringLiteral("true") : QStringLiteral("false");
    case FdfValue::Kind::Number:
        // The default format has six significant digits and no trailing zeros, so 1.0 reads as "1"
        // in the expected texts.
        return QString::number(value.number);
    case FdfValue::Kind::String:
        return QLatin1Char('(') + bytes(value.bytes) + QLatin1Char(')');
    case FdfValue::Kind::Name:
        return QLatin1Char('/') + bytes(value.bytes);
    case FdfValue::Kind::Reference:
        // The generation number is left out: "5 0 R" is described as "5 R".
        return QStringLiteral("%1 R").arg(value.objectNumber);
    case FdfValue::Kind::Array: {
        QStringList items;
        for (const FdfValue& item : value.items) {
            items.append(parserTestDescribe(item));
        }
        return QLatin1Char('[') + items.join(QLatin1Char(' ')) + QLatin1Char(']');
    }
    case FdfValue::Kind::Dictionary: {
        QStringList entries;
        for (auto it = value.entries.begin(); it != value.entries.end(); ++it) {
            entries.append(QLatin1Char('/') + bytes(it.key()) + QLatin1Char(' ') + parserTestDescribe(it.value()));
        }
        return QStringLiteral("<<") + entries.join(QLatin1Char(' ')) + QStringLiteral(">>");
    }
    }
    // Reached only for a kind that none of the cases names; the switch has no default.
    return {};
}

// One object holding a stream with the given dictionary entries and bytes
// between "stream" and "endstream".
QByteArray parserTestStream(const QByteArray& entries, const QByteArray& between)
{
    // Nothing is put between the keywords and the given bytes, so a row supplies its own line ends
    // after "stream" and before "endstream".
    return "1 0 obj\n<<" + entries + ">>\nstream" + between + "endstream\nendobj\n";
}

} // namespace

// Qt Test runs a slot ending in _data first and then its partner once per row; QFETCH and QTEST
// find their columns by name, so a renamed column must be changed in both.
class FdfParserTest : public QObject
{
    Q_OBJECT

private slots:
    void valuesParse_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("value");
        // The offset at which the parser stands after one value. It shows what was consumed, which
        // the value alone can't, above all for damaged input.
        QTest::addColumn<int>("position");
        QTest::newRow("reference") << QByteArray("5 0 R") << "5 R" << 5;
        QTest::newRow("reference inside an array is one item") << QByteArray("[5 0 R 6]") << "[5 R 6]" << 9;
        // The look ahead for "0 R" fails at "obj", so the parser goes back to just behind the 5,
        // at offset 1.
        QTest::newRow("object header is not a reference") << QByteArray("5 0 obj") << "5" << 1;
        // Only whole numbers can start a reference. The three words are read one by one, and R,
        // being no known word, gives null.
        QTest::newRow("decimal number is not a reference") << QByteArray("[1.0 0 R]") << "[1 0 null]" << 9;
        QTest::newRow("signs and a leading point") << QByteArray("[-.5 +3 --]") << "[-0.5 3 0]" << 11;
        QTest::newRow("name escapes") << QByteArray("/a#20b#23") << "/a b#" << 9;
        QTest::newRow("number sign near the end stays") << QByteArray("/A#2") << "/A#2" << 4;
        // Two characters follow the number sign, so they are taken as an escape although neither
        // is a hexadecimal digit: both count as 0 and give one zero byte, then B follows.
        QTest::newRow("number sign before non-hexadecimal") << QByteArray("/A#zzB") << "/A\\x00B" << 6;
        QTest::newRow("name ends at a delimiter") << QByteArray("/Type/Annot") << "/Type" << 5;
        // An octal escape takes three digits at most, so \0613 is "1" followed by a plain 3. A
        // backslash before a line end removes both, with CR LF as one line end, and an unknown
        // escape such as \q loses just its backslash.
        QTest::newRow("literal string escapes")
            << QByteArray("(a\\nb\\(c\\)\\101\\0613\\\nd\\\r\ne\\qf)") << "(a\\x0ab(c)A13deqf)" << 30;
        QTest::newRow("balanced parentheses") << QByteArray("(a(b)c) x") << "(a(b)c)" << 7;
        // Octal 777 is 511; its low 8 bits are 255, or ff.
        QTest::newRow("octal cut to 8 bits") << QByteArray("(\\777)") << "(\\xff)" << 6;
        QTest::newRow("string running to the end") << QByteArray("(abc") << "(abc)" << 4;
        QTest::newRow("backslash as the last byte") << QByteArray("(a\\") << "(a\\)" << 3;
        // The blank is ignored and the last digit, having no partner, is filled up with 0: 48 65
        // 6c 60 is "Hel`".
        QTest::newRow("hexadecimal string with blanks and odd count") << QByteArray("<48 65 6c6>") << "(Hel`)" << 11;
        QTest::newRow("dictionary") << QByteArray("<</A 1/B[2 3]/C<</D true>>>>") << "<</A 1 /B [2 3] /C <</D true>>>>"
                                    << 28;
        QTest::newRow("later key wins") << QByteArray("<</A 1 /A 2>>") << "<</A 2>>" << 13;
        // The 1 and the (x) are dropped one at a time until a name turns up, so the entries behind
        // them aren't lost.
        QTest::newRow("key that is not a name is passed over") << QByteArray("<< 1 (x) /K 2 >>") << "<</K 2>>" << 16;
        QTest::newRow("dictionary running to the end") << QByteArray("<</A [1") << "<</A [1]>>" << 7;
        QTest::newRow("words") << QByteArray("[true false null endobj obj]") << "[true false null null null]" << 28;
        // The delimiter is consumed even though it gives null. A parser that stayed at offset 0
        // would let a caller's loop run forever.
        QTest::newRow("stray delimiter") << QByteArray(") 5") << "null" << 1;
        QTest::newRow("stray delimiters in an array") << QByteArray("[1 ) } 2]") << "[1 null null 2]" << 9;
        // The length is passed explicitly because the NUL byte would otherwise end the literal
        // after 8 bytes.
        QTest::newRow("comments and NUL bytes") << QByteArray("% note\r\n\0 7", 11) << "7" << 11;
        QTest::newRow("empty") << QByteArray() << "null" << 0;
    }
    void valuesParse()
    {
        QFETCH(QByteArray, data);
        FdfParser parser(data);
        // The value must be parsed before the position is asked for, since parsing moves it.
        QTEST(parserTestDescribe(parser.parseValue()), "value");
        QTEST(int(parser.position()), "position");
    }

    void nestingDeeperThan64IsNull()
    {
        const QByteArray data = QByteArray(100, '[') + "1" + QByteArray(100, ']');
        FdfParser parser(data);
        const FdfValue value = parser.parseValue();
        int depth = 0;
        const FdfValue* inner = &value;
        // The check for items comes before first(), which must not be called on an empty list.
        while (inner->kind == FdfValue::Kind::Array && !inner->items.isEmpty()) {
            inner = &inner->items.first();
            ++depth;
        }
        // The outermost array is at depth 0 and the last one accepted at depth 64, which makes 65
        // arrays; the bracket after them reads as null.
        QCOMPARE(depth, 65);
        QCOMPARE(inner->kind, FdfValue::Kind::Null);
    }

    void tokensStopAtDelimiters()
    {
        const QByteArray data("  abc/def (x");
        FdfParser parser(data);
        QCOMPARE(parser.token(), QByteArray("abc"));
        // The parser now stands on the slash, which no token may contain. The result is empty and
        // the position stays at 5 (two blanks and three letters), so a caller has to move past a
        // delimiter by other means.
        QCOMPARE(parser.token(), QByteArray());
        QCOMPARE(parser.position(), 5);
    }

    void streamsAreFoundAndDecoded_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("stream");
        // The six bytes ab CR LF cd are counted after the line end that follows "stream"; the line
        // end inside them is data.
        QTest::newRow("correct length keeps line ends")
            << parserTestStream("/Length 6", "\r\nab\r\ncd\r\n") << QByteArray("ab\r\ncd");
        // The reference isn't followed for the length. The search for "endstream" takes over, and
        // the one line end before that keyword is cut off.
        QTest::newRow("length as a reference reads up to endstream")
            << parserTestStream("/Length 9 0 R", "\nab\r\ncd\r\n") << QByteArray("ab\r\ncd");
        QTest::newRow("length too long reads up to endstream")
            << parserTestStream("/Length 99", "\nabc\n") << QByteArray("abc");
        // Two bytes in, the data goes on with x instead of reaching "endstream", so the stated
        // length is rejected.
        QTest::newRow("length far short of endstream reads up to it")
            << parserTestStream("/Length 2", "\n" + QByteArray(40, 'x') + "\n") << QByteArray(40, 'x');
        QTest::newRow("negative length") << parserTestStream("/Length -4", "\nabcd\n") << QByteArray("abcd");
        QTest::newRow("no endstream") << QByteArray("1 0 obj <<>> stream\nabcdef") << QByteArray();
        const QByteArray packed = commentFileDeflate("q 0 g Q");
        const QByteArray length = "/Length " + QByteArray::number(packed.size());
        QTest::newRow("Flate") << parserTestStream("/Filter/FlateDecode" + length, "\n" + packed + "\n")
                               << QByteArray("q 0 g Q");
        // Only the first filter is applied: the expected bytes are the inflated text, with no
        // hexadecimal decoding after it.
        QTest::newRow("Flate as the first of a filter array")
            << parserTestStream("/Filter[/FlateDecode/ASCIIHexDecode]" + length, "\n" + packed + "\n")
            << QByteArray("q 0 g Q");
        QTest::newRow("Flate that does not inflate")
            << parserTestStream("/Filter/FlateDecode", "\nnot zlib\n") << QByteArray();
        // The stream reads as empty instead of passing on bytes that are still encoded.
        QTest::newRow("other filter") << parserTestStream("/Filter/ASCIIHexDecode", "\n41>\n") << QByteArray();
    }
    void streamsAreFoundAndDecoded()
    {
        QFETCH(QByteArray, data);
        const FdfFile file = parseFdf(data);
        // The object must be there even if its stream couldn't be read. An empty stream and a
        // missing one look alike in the next check, because value() gives an empty array for both.
        QVERIFY(file.objects.contains(1));
        QTEST(file.streams.value(1), "stream");
    }

    void objectsAreFoundByTheirHeaders()
    {
        // The stream of object 3 holds 13 bytes that look like the header of object 4, which must
        // not be found. "objection" is no header, yet the one for 8 on the same line is, and
        // object 5 is cut off by the header of 6. Object 2 comes twice, and the later one counts.
        const QByteArray data = "%FDF-1.2\n"
                                "3 0 obj\n<</Length 13>>stream\n4 0 obj (no)\n\nendstream\nendobj\n"
                                "2 0 obj (first)\nendobj\n"
                                "5 0 obj [1 2\n"
                                "6 0 obj (after a damaged object)\nendobj\n"
                                "7 0 objection 8 1 obj true endobj\n"
                                "2 5 obj (second)\nendobj\n";
        const FdfFile file = parseFdf(data);
        QCOMPARE(file.objects.keys(), QList<int>({2, 3, 5, 6, 8}));
        QCOMPARE(parserTestDescribe(file.object(2)), QStringLiteral("(second)"));
        QCOMPARE(parserTestDescribe(file.object(5)), QStringLiteral("[1 2]"));
        QCOMPARE(parserTestDescribe(file.object(6)), QStringLiteral("(after a damaged object)"));
        QCOMPARE(file.streams.value(3), QByteArray("4 0 obj (no)\n"));
        QCOMPARE(parserTestDescribe(file.resolve(FdfParser(QByteArray("6 0 R")).parseValue())),
                 QStringLiteral("(after a damaged object)"));
        QCOMPARE(file.resolve(FdfParser(QByteArray("9 0 R")).parseValue()).kind, FdfValue::Kind::Null);
    }

    void textValuesFollowTheirByteOrderMark_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("text");
        // After the mark FEFF come 00E9 and 0041; the single 00 left over is ignored.
        QTest::newRow("UTF-16 with an odd last byte") << QByteArray("<FEFF00E9004100>") << QString::fromUtf8("éA");
        QTest::newRow("UTF-8") << QByteArray("<EFBBBFC3A9>") << QString::fromUtf8("é");
        QTest::newRow("Latin-1") << QByteArray("(\\351t\\351)") << QString::fromUtf8("été");
        QTest::newRow("name") << QByteArray("/Caf#e9") << QString::fromUtf8("Café");
        QTest::newRow("number") << QByteArray("12") << QString();
    }
    void textValuesFollowTheirByteOrderMark()
    {
        QFETCH(QByteArray, data);
        QTEST(fdfTextValue(FdfParser(data).parseValue()), "text");
    }

    void coloursHaveOneThreeOrFourComponents_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("grey above 1 is white") << QByteArray("[2]") << QColor(Qt::white);
        QTest::newRow("RGB limited to 0..1") << QByteArray("[0.5 -1 0.5]") << QColor::fromRgbF(0.5f, 0, 0.5f);
        // No cyan and no black leave red at 1, while full magenta and yellow take green and blue
        // to 0. QColor's comparison includes the colour model, so the result has to be an RGB
        // colour.
        QTest::newRow("CMYK") << QByteArray("[0 1 1 0]") << QColor(Qt::red);
        QTest::newRow("two numbers") << QByteArray("[1 0]") << QColor();
        QTest::newRow("five numbers") << QByteArray("[1 0 0 0 0]") << QColor();
        QTest::newRow("empty") << QByteArray("[]") << QColor();
        QTest::newRow("not an array") << QByteArray("1") << QColor();
    }
    void coloursHaveOneThreeOrFourComponents()
    {
        QFETCH(QByteArray, data);
        QTEST(fdfColorValue(FdfParser(data).parseValue()), "colour");
    }

    void numbersOfAnArray()
    {
        // Each item keeps its place: true counts as 1, what isn't a number as 0, and 3 0 R is a
        // single item, so nine tokens after "[" would be a wrong count.
        QCOMPARE(fdfNumbers(FdfParser(QByteArray("[1 (a) /b 3 0 R true false null 2.5]")).parseValue()),
                 QList<double>({1, 0, 0, 0, 1, 0, 0, 2.5}));
        QCOMPARE(fdfNumbers(FdfParser(QByteArray("7")).parseValue()), QList<double>());
    }

    void inflatingStopsAtItsLimit()
    {
        const QByteArray zeros(1 << 20, '\0');
        const QByteArray packed = commentFileDeflate(zeros);
        qint64 produced = 0;
        QCOMPARE(fdfInflate(packed, zeros.size(), &produced), zeros);
        QCOMPARE(produced, qint64(zeros.size()));
        // One byte short of the full size gives nothing at all, not a shortened result.
        QCOMPARE(fdfInflate(packed, zeros.size() - 1, &produced), QByteArray());
        // The amount is reported for a failed call too, so a caller can count the work against a
        // budget.
        QVERIFY(produced > zeros.size() - 1);
        // A zlib stream ends with a checksum of four bytes; cutting five also damages the
        // compressed data before it.
        QCOMPARE(fdfInflate(packed.left(packed.size() - 5), zeros.size()), QByteArray());
        QCOMPARE(fdfInflate(QByteArray("garbage"), zeros.size()), QByteArray());
    }

    void decodedDataPerFileIsCapped()
    {
        // Two streams of 40 MiB each: the first fits, the second would pass
        // the file's budget (some 48 MiB for a small file) and reads as empty.
        const QByteArray packed = commentFileDeflate(QByteArray(40 << 20, 'x'));
        QByteArray data;
        for (int number : {2, 3}) {
            data += QByteArray::number(number) + " 0 obj <</Filter/FlateDecode/Length " +
                    QByteArray::number(packed.size()) + ">>stream\n" + packed + "\nendstream endobj\n";
        }
        const FdfFile file = parseFdf(data);
        QCOMPARE(file.streams.value(2).size(), 40 << 20);
        QCOMPARE(file.streams.value(3).size(), 0);
    }

    void damagedFilesReadInLinearTime_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("unclosed arrays before every header") << QByteArray("1 0 obj [").repeated(200000);
        // The 2 is no name, so the dictionary has to be searched for a key as well as for its end.
        QTest::newRow("unclosed dictionaries before every header") << QByteArray("1 0 obj << 2 ").repeated(200000);
        QTest::newRow("unclosed strings before every header") << QByteArray("1 0 obj (").repeated(200000);
        // Looking for "endstream" from each of the 200000 headers to the end of the data would
        // take quadratic time.
        QTest::newRow("streams without endstream") << QByteArray("1 0 obj <<>> stream\n").repeated(200000);
        QTest::newRow("100,000 nested arrays") << "1 0 obj " + QByteArray(100000, '[');
        QTest::newRow("one long run of digits") << QByteArray(4 << 20, '7');
        QTest::newRow("300,000 object headers") << QByteArray("1 0 obj null endobj\n").repeated(300000);
    }
    void damagedFilesReadInLinearTime()
    {
        QFETCH(QByteArray, data);
        CpuClock timer;
        timer.start();
        const FdfFile file = parseFdf(data);
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        // The repeated headers share the number 1, and the run of digits holds no header at all.
        QVERIFY(file.objects.size() <= 1);
    }

    void headersPastTheLimitAreIgnored()
    {
        QByteArray data;
        for (int i = 1; i <= 200001; ++i) {
            data += QByteArray::number(i) + " 0 obj " + QByteArray::number(i) + " endobj\n";
        }
        const FdfFile file = parseFdf(data);
        // Count and last key together show that exactly the objects 1 to 199999 are kept; the last
        // two of the 200001 are missing.
        QCOMPARE(file.objects.size(), 199999);
        QCOMPARE(file.objects.lastKey(), 199999);
    }
};

// The class is declared in a .cpp, so the moc output is included here, after the declaration it
// refers to.
QUORVALE_TEST(FdfParserTest)
#include "FdfParserTest.moc"
