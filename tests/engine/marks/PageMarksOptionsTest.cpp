/*
 * Checks how a PageMarks options record is written to and read from JSON, how a Bates number
 * becomes text, and how typed page ranges become lists of pages. Records are compared through
 * PageMarkTest::fields, which turns one into a map from field name to text, so a test can look at
 * the whole record or at a single field. Where a slot has a partner ending in _data, Qt Test runs
 * the partner first to fill a table, then runs the slot once per row, and QFETCH picks up the
 * columns by name.
 */
#include "PageMarkTestTools.h"
#include "TestRegistry.h"

#include "marks/PageMarks.h"

#include <QJsonDocument>
#include <QTest>

namespace {

// JSON written with single quotes, for readable table rows.
QByteArray optionsJson(const char* text)
{
    // Every single quote is swapped, so a row cannot carry an apostrophe inside a value.
    return QByteArray(text).replace('\'', '"');
}

} // namespace

// The options record and its stored JSON, Bates texts and page ranges.
class PageMarksOptionsTest : public QObject
{
    Q_OBJECT

private slots:
    void emptyJsonGivesTheDefaults()
    {
        const PageMarks::Options read = PageMarks::Options::fromJson(QJsonObject());
        QCOMPARE(PageMarkTest::fields(read), PageMarkTest::fields(PageMarks::Options()));
        // The comparison above would still pass if a default changed, since both sides would
        // change together; these literals pin three of them.
        QCOMPARE(read.font, QStringLiteral("Helvetica"));
        QCOMPARE(read.fill, QColor(255, 250, 230));
        QCOMPARE(read.batesStart, 1);
    }

    void jsonKeepsEveryField()
    {
        const PageMarks::Options changed = PageMarkTest::changedOptions();
        // Every field really differs from its default, so none can pass unread.
        const QMap<QString, QString> defaults = PageMarkTest::fields(PageMarks::Options());
        const QMap<QString, QString> written = PageMarkTest::fields(changed);
        // A field newly added to the fields map must also be altered in changedOptions, or this
        // loop stops and names it.
        for (auto it = defaults.begin(); it != defaults.end(); ++it) {
            QVERIFY2(written.value(it.key()) != it.value(), qPrintable(it.key()));
        }
        // Through the stored compact text, as a document keeps it.
        const QByteArray stored = QJsonDocument(changed.toJson()).toJson(QJsonDocument::Compact);
        const PageMarks::Options read =
            PageMarks::Options::fromJson(QJsonDocument::fromJson(stored).object());
        QCOMPARE(PageMarkTest::fields(read), written);
    }

    // A key renamed in both toJson and fromJson would survive a round trip yet lose the value in
    // documents already stored, so the keys are spelled out here.
    void jsonHasTheStoredKeysAndTypes()
    {
        PageMarks::Options options;
        // The alpha of 0x80 is there to show that it is dropped from the stored text.
        options.color = QColor(0xAB, 0xCD, 0xEF, 0x80);
        const QJsonObject json = options.toJson();
        // Adding or removing a stored key means changing this count.
        QCOMPARE(json.size(), 35);
        for (const char* key : {"h0", "h1", "h2", "f0", "f1", "f2", "mt", "mb", "ml", "mr"}) {
            QVERIFY2(json.contains(QLatin1String(key)), key);
        }
        QCOMPARE(json.value("kind").toString(), QStringLiteral("Header"));
        // Lower case, without alpha.
        QCOMPARE(json.value("color").toString(), QStringLiteral("#abcdef"));
        QCOMPARE(json.value("fill").toString(), QStringLiteral("#fffae6"));
        QVERIFY(json.value("batesStart").isDouble());
        QVERIFY(json.value("useImage").isBool());
        // The picture by its name only, whatever the record held.
        options.imagePath = QStringLiteral("/home/someone/Pictures/logo.png");
        // Both members hold the full path, so the folder may not reach the stored value from
        // either one.
        options.pictureFile = options.imagePath;
        QCOMPARE(options.toJson().value("imagePath").toString(), QStringLiteral("logo.png"));
    }

    // Each row is an object with a single key, read on top of the defaults. Integers, sizes,
    // colours and names each have their own rule for a value of the wrong type or range.
    void valuesReadBack_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected"); // as PageMarkTest::fields writes it

        QTest::newRow("digits with a fraction keep the default")
            << optionsJson("{'batesDigits': 2.5}") << "batesDigits" << "6";
        QTest::newRow("digits as a string keep the default")
            << optionsJson("{'batesDigits': '4'}") << "batesDigits" << "6";
        QTest::newRow("whole digits") << optionsJson("{'batesDigits': 4.0}") << "batesDigits" << "4";
        // 3000000000 is above the int limit of 2147483647; it is neither wrapped nor cut to the
        // limit.
        QTest::newRow("an integer beyond int keeps the default")
            << optionsJson("{'firstNumber': 3000000000}") << "firstNumber" << "1";
        QTest::newRow("a negative integer") << optionsJson("{'firstNumber': -7}") << "firstNumber" << "-7";
        QTest::newRow("size as a string keeps the default")
            << optionsJson("{'size': '12'}") << "size" << "10";
        QTest::newRow("size with a fraction") << optionsJson("{'size': 12.5}") << "size" << "12.5";
        // Kind names match by exact case, and whatever is not recognised falls back to 0, the
        // header.
        QTest::newRow("kind in lower case is a header") << optionsJson("{'kind': 'watermark'}") << "kind"
                                                        << "0";
        QTest::newRow("kind Bates") << optionsJson("{'kind': 'Bates'}") << "kind" << "3";
        QTest::newRow("kind as a number is a header") << optionsJson("{'kind': 2}") << "kind" << "0";
        // The expected text puts alpha first, so opaque red is ff, then ff0000.
        QTest::newRow("colour by name") << optionsJson("{'color': 'red'}") << "color" << "#ffff0000";
        QTest::newRow("colour of three digits") << optionsJson("{'color': '#0f0'}") << "color" << "#ff00ff00";
        // A string that names no colour gives an invalid colour, whereas a value that is no
        // string, as in the next row, leaves the default.
        QTest::newRow("colour naming nothing is invalid") << optionsJson("{'color': 'reddish'}") << "color"
                                                          << "invalid";
        QTest::newRow("fill that is no string keeps the default") << optionsJson("{'fill': 5}") << "fill"
                                                                  << "#fffffae6";
        // Unlike batesDigits, which rejects a fraction, the start drops it: -7.9 gives -7, not -8.
        QTest::newRow("start truncated towards zero") << optionsJson("{'batesStart': -7.9}") << "batesStart"
                                                      << "-7";
        // Converting a double beyond the 64-bit range is undefined in C++, so the limit has to be
        // applied before the conversion.
        QTest::newRow("start beyond 64 bits takes the largest")
            << optionsJson("{'batesStart': 1e30}") << "batesStart" << "9223372036854775807";
        QTest::newRow("start as a string keeps 1") << optionsJson("{'batesStart': '5'}") << "batesStart"
                                                   << "1";
        QTest::newRow("a boolean given as a number is false") << optionsJson("{'useImage': 1}") << "useImage"
                                                              << "false";
        QTest::newRow("font that is no string keeps Helvetica") << optionsJson("{'font': null}") << "font"
                                                                << "Helvetica";
        QTest::newRow("text that is no string is empty") << optionsJson("{'h1': 7}") << "h1" << "";
        // Reading does not clamp, so code that uses the opacity cannot assume it is in range.
        QTest::newRow("a value out of its range stays as read") << optionsJson("{'opacity': 7}") << "opacity"
                                                                << "7";
        // An older version stored the picture's whole path; it is only ever a name.
        QTest::newRow("a stored picture path reads as its name")
            << optionsJson("{'imagePath': '/home/someone/Pictures/logo.png'}") << "imagePath" << "logo.png";
        QTest::newRow("a stored path with backslashes reads as its name")
            << optionsJson("{'imagePath': 'C:\\\\Users\\\\someone\\\\logo.png'}") << "imagePath"
            << "logo.png";
        QTest::newRow("a folder's path reads as no name")
            << optionsJson("{'imagePath': '/home/someone/'}") << "imagePath" << "";
    }

    void valuesReadBack()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        // Malformed JSON parses to an empty object, so a row with a typing slip would read as all
        // defaults; keep the row texts valid.
        const PageMarks::Options read = PageMarks::Options::fromJson(QJsonDocument::fromJson(json).object());
        QCOMPARE(PageMarkTest::fields(read).value(field), expected);
    }

    void kindNames_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << "Header";
        QTest::newRow("1") << 1 << "Watermark";
        QTest::newRow("2") << 2 << "Background";
        QTest::newRow("3") << 3 << "Bates";
        // 7 matches no kind, and naming it gives the same fallback as reading an unknown name.
        QTest::newRow("out of range") << 7 << "Header";
    }

    void kindNames()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);
        QCOMPARE(PageMarks::kindName(PageMarks::Kind(kind)), name);
    }

    // The digit count is a minimum width held between 1 and 15, and the sign is not counted in it:
    // -42 at six digits is -000042.
    void batesTexts_data()
    {
        QTest::addColumn<int>("digits");
        QTest::addColumn<qint64>("number");
        QTest::addColumn<QString>("text");
        QTest::newRow("padded to six") << 6 << qint64(42) << "ABC000042-X";
        QTest::newRow("digits 0 count as 1") << 0 << qint64(42) << "ABC42-X";
        QTest::newRow("digits 20 count as 15") << 20 << qint64(42) << "ABC000000000000042-X";
        QTest::newRow("a longer number is whole") << 3 << qint64(1234567) << "ABC1234567-X";
        QTest::newRow("a negative number keeps its sign first") << 6 << qint64(-42) << "ABC-000042-X";
        // This number has no positive counterpart in qint64, so negating it to split off the sign
        // would overflow.
        QTest::newRow("the lowest number")
            << 1 << std::numeric_limits<qint64>::min() << "ABC-9223372036854775808-X";
    }

    void batesTexts()
    {
        QFETCH(int, digits);
        QFETCH(qint64, number);
        QFETCH(QString, text);
        PageMarks::Options options;
        options.batesPrefix = QStringLiteral("ABC");
        options.batesSuffix = QStringLiteral("-X");
        options.batesDigits = digits;
        QCOMPARE(PageMarks::batesText(options, number), text);
    }

    // Subset 0 keeps all pages, 1 the odd and 2 the even ones. The flag is false when a part
    // cannot be read or when no page is left, and pages from the good parts are still returned.
    void pageRanges_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("subset");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("pages"); // page numbers, 1-based
        QTest::addColumn<bool>("ok");

        const QList<int> all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        QTest::newRow("blank") << "" << 0 << 10 << all << true;
        QTest::newRow("only blanks") << "   " << 0 << 10 << all << true;
        QTest::newRow("blank, odd") << "" << 1 << 10 << QList<int>{1, 3, 5, 7, 9} << true;
        QTest::newRow("blank, even") << " " << 2 << 10 << QList<int>{2, 4, 6, 8, 10} << true;
        QTest::newRow("range and page") << "1-3, 6" << 0 << 10 << QList<int>{1, 2, 3, 6} << true;
        // The result is sorted and holds each page once, whatever the typed order.
        QTest::newRow("unordered with a repeat") << "6, 1-3, 2" << 0 << 10 << QList<int>{1, 2, 3, 6} << true;
        QTest::newRow("to the end") << "8-" << 0 << 10 << QList<int>{8, 9, 10} << true;
        QTest::newRow("from the start") << "-2" << 0 << 10 << QList<int>{1, 2} << true;
        QTest::newRow("hyphen alone") << "-" << 0 << 10 << all << true;
        QTest::newRow("blanks inside a part") << " 2 -  3 " << 0 << 10 << QList<int>{2, 3} << true;
        QTest::newRow("past the end is cut") << "9-15" << 0 << 10 << QList<int>{9, 10} << true;
        // Lying past the end is no error in itself, as the next row shows; this one fails because
        // nothing remains.
        QTest::newRow("wholly past the end") << "12-15" << 0 << 10 << QList<int>{} << false;
        QTest::newRow("past the end beside a good part") << "2, 12-15" << 0 << 10 << QList<int>{2} << true;
        QTest::newRow("zero fails its part") << "0, 3" << 0 << 10 << QList<int>{3} << false;
        QTest::newRow("reversed range") << "5-3" << 0 << 10 << QList<int>{} << false;
        QTest::newRow("second hyphen") << "2-3-4" << 0 << 10 << QList<int>{} << false;
        QTest::newRow("letters") << "1, two" << 0 << 10 << QList<int>{1} << false;
        QTest::newRow("doubled comma") << "1,,3" << 0 << 10 << QList<int>{1, 3} << true;
        QTest::newRow("trailing comma") << "1,3," << 0 << 10 << QList<int>{1, 3} << true;
        // An empty part between commas is skipped, but one made of blanks fails, although a text
        // that is blank throughout means all pages.
        QTest::newRow("part of blanks") << "1, ,3" << 0 << 10 << QList<int>{1, 3} << false;
        // Odd refers to the page number: counting places within 2-4 would have picked 2 and 4
        // instead of 3.
        QTest::newRow("odd by place in the document") << "2-4" << 1 << 10 << QList<int>{3} << true;
        QTest::newRow("odd leaves nothing") << "2" << 1 << 10 << QList<int>{} << false;
        QTest::newRow("no pages") << "" << 0 << 0 << QList<int>{} << false;
        QTest::newRow("to the end of five") << "8-" << 0 << 5 << QList<int>{} << false;
        // The end does not fit an int but still counts as past the last page, so the range is cut
        // to 3-5.
        QTest::newRow("number beyond int") << "3-99999999999" << 0 << 5 << QList<int>{3, 4, 5} << true;
    }

    void pageRanges()
    {
        QFETCH(QString, text);
        QFETCH(int, subset);
        QFETCH(int, count);
        QFETCH(QList<int>, pages);
        QFETCH(bool, ok);
        // Starting from the opposite of the expected answer makes the test fail if the parser
        // never writes the flag.
        bool understood = !ok;
        QList<int> chosen = PageMarks::parsePageRange(text, subset, count, &understood);
        // The parser returns indexes counted from 0, while the rows hold page numbers counted from
        // 1.
        for (int& page : chosen) {
            ++page;
        }
        QCOMPARE(chosen, pages);
        QCOMPARE(understood, ok);
        // The flag is optional.
        QCOMPARE(PageMarks::parsePageRange(text, subset, count, nullptr).size(), pages.size());
    }
};

// The moc include below is needed because a class with Q_OBJECT is declared in a source file
// rather than a header.
QUORVALE_TEST(PageMarksOptionsTest)
#include "PageMarksOptionsTest.moc"
