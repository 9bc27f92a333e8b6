/*
 * Feeds hand-placed words to detectGrid and short texts to parseCellNumber, and compares what
 * comes back with tables of expected results. Each data function fills the columns that the test
 * of the same name fetches, row by row. The helpers place words by their left and right edges and
 * write the found rows as plain strings, so a row of the table can be read as a small drawing of a
 * page. The expected widths are exact numbers and depend on where a separator is placed and on the
 * least width of 40.
 */
#include "TestRegistry.h"

#include "OfficeGrid.h"

#include <QTest>

#include <cmath>

using namespace OfficeExport;

// The macro specialises a Qt template, so it stands outside every namespace and takes the full
// name. The words column of the grid table holds lists of this type.
Q_DECLARE_METATYPE(OfficeExport::PageWord)

namespace {

using Words = QList<PageWord>;
using Widths = QList<double>;

PageWord gridTestWord(const QString& text, double left, double right, double top, double height = 10)
{
    return {text, QRectF(left, top, right - left, height)};
}

// Each row as "column=text" pairs joined by "|".
QStringList gridTestDump(const QList<QMap<int, QString>>& rows)
{
    QStringList dump;
    // QMap goes through its keys in ascending order, so a row reads from left to right whatever
    // order its cells were added in.
    for (const QMap<int, QString>& row : rows) {
        QStringList cells;
        for (auto cell = row.cbegin(); cell != row.cend(); ++cell) {
            cells.append(QStringLiteral("%1=%2").arg(cell.key()).arg(cell.value()));
        }
        dump.append(cells.join(QLatin1Char('|')));
    }
    return dump;
}

// A region of lines 20 points apart: an item and its count, and then lines
// whose first word spans the gap between those two columns. The crossing
// lines' last words, far right, are tolerated as well when the gap is: they
// join the second column then.
void gridTestTolerance(const char* name, int lines, int crossing, bool split)
{
    Words words;
    QStringList rows;
    for (int i = 0; i < lines; ++i) {
        const double top = 100 + 20 * i;
        if (i < lines - crossing) {
            words << gridTestWord("Item", 72, 100, top) << gridTestWord("5", 200, 212, top);
            rows << (split ? "0=Item|1=5" : "0=Item 5");
        } else {
            words << gridTestWord("Spanning", 72, 205, top) << gridTestWord("9", 300, 310, top);
            rows << "0=Spanning|1=9";
        }
    }
    // Split, the whole points 101 to 199 are free, the separator lies at (101 + 200) / 2 = 150.5
    // and the widths are 150.5 - 72 and 310 - 150.5. Unsplit, the only gap left runs from 212 to
    // 300, which gives (213 + 300) / 2 = 256.5 and so 184.5 and 53.5.
    QTest::newRow(name) << words << rows << (split ? Widths{78.5, 159.5} : Widths{184.5, 53.5});
}

// Ten lines of two columns, the last one different.
Words gridTestTenLines(const PageWord& lastLeft, const PageWord& lastRight)
{
    Words words;
    for (int i = 0; i < 9; ++i) {
        words << gridTestWord("A", 72, 82, 100 + 20 * i) << gridTestWord("B", 120, 130, 100 + 20 * i);
    }
    return words << lastLeft << lastRight;
}

} // namespace

class OfficeGridTest : public QObject
{
    Q_OBJECT

private slots:
    void detectGrid_data()
    {
        QTest::addColumn<Words>("words");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<Widths>("widths");

        QTest::newRow("no words") << Words{} << QStringList{} << Widths{};
        // The text runs from 72 to 150, yet the width is 40: where no gap splits the lines, their
        // extent doesn't set the width. The words are also given out of order, "brown" before
        // "The".
        QTest::newRow("ordinary lines: one cell each in column 0")
            << Words{gridTestWord("brown", 121, 150, 100), gridTestWord("The", 72, 90, 100),
                     gridTestWord("quick", 93, 118, 100), gridTestWord("fox", 72, 88, 114),
                     gridTestWord("jumps", 91, 118, 114)}
            << QStringList{"0=The quick brown", "0=fox jumps"} << Widths{40};
        QTest::newRow("an empty word adds nothing, not even a space")
            << Words{gridTestWord("A", 72, 80, 100), gridTestWord("", 83, 86, 100),
                     gridTestWord("B", 89, 96, 100)}
            << QStringList{"0=A B"} << Widths{40};
        QTest::newRow("a superscript starts a line of its own")
            << Words{gridTestWord("x", 72, 82, 100), gridTestWord("2", 83, 87, 96, 5)}
            << QStringList{"0=2", "0=x"} << Widths{40};
        QTest::newRow("a word a little lower stays on the line")
            << Words{gridTestWord("x", 72, 82, 100), gridTestWord("y", 86, 96, 102)} << QStringList{"0=x y"}
            << Widths{40};

        // The first column ends at 150 at the most, the second starts at 170
        // at the least: the separator lies halfway, at 160.5 after truncation.
        QTest::newRow("a two-column table below a heading")
            << Words{gridTestWord("Price", 72, 97, 50),    gridTestWord("list", 100, 115, 50),
                     gridTestWord("Apples", 72, 110, 80),  gridTestWord("1.20", 180, 200, 80),
                     gridTestWord("Red", 72, 88, 100),     gridTestWord("pears", 91, 105, 100),
                     gridTestWord("12.50", 170, 200, 100), gridTestWord("Plums", 72, 150, 120),
                     gridTestWord("3.00", 182, 200, 120),  gridTestWord("Figs", 72, 95, 140),
                     gridTestWord("4.10", 182, 200, 140),  gridTestWord("Dates", 72, 100, 160),
                     gridTestWord("0.90", 182, 200, 160)}
            << QStringList{"0=Price list",   "0=Apples|1=1.20", "0=Red pears|1=12.50",
                           "0=Plums|1=3.00", "0=Figs|1=4.10",   "0=Dates|1=0.90"}
            << Widths{88.5, 40};

        // The five cases fix the tolerance at one crossing line for each full ten lines: 9 gives
        // 0, 10 and 19 give 1, 20 gives 2.
        gridTestTolerance("9 lines tolerate no crossing line", 9, 1, false);
        gridTestTolerance("10 lines tolerate one crossing line", 10, 1, true);
        gridTestTolerance("19 lines tolerate one crossing line", 19, 1, true);
        gridTestTolerance("19 lines do not tolerate two", 19, 2, false);
        gridTestTolerance("20 lines tolerate two", 20, 2, true);

        // Counted in whole points, A takes 72 to 82 and B starts at 86, which leaves 83, 84 and 85
        // empty. The low height of 2 matters: between words 10 high, the same gap from 82 to 86
        // leaves one cell in the row with the lower word above.
        QTest::newRow("three empty points split")
            << Words{gridTestWord("A", 72, 82, 100, 2), gridTestWord("B", 86, 96, 100, 2)}
            << QStringList{"0=A|1=B"} << Widths{40, 40};
        QTest::newRow("two empty points do not")
            << Words{gridTestWord("A", 72, 82, 100, 2), gridTestWord("B", 85, 95, 100, 2)}
            << QStringList{"0=A B"} << Widths{40};
        QTest::newRow("a fraction short of three empty points does not")
            << Words{gridTestWord("A", 72, 82, 100, 2), gridTestWord("B", 85.9, 95.9, 100, 2)}
            << QStringList{"0=A B"} << Widths{40};

        QStringList nineAB(9, QStringLiteral("0=A|1=B"));
        // D alone covers 131 to 200, and one line in ten is tolerated, so that stretch counts as
        // empty too. It touches the right edge and so makes no third column; the second one still
        // reaches to 200: 200 - 101.5 = 98.5.
        QTest::newRow("a gap at the region's right edge is no separator")
            << gridTestTenLines(gridTestWord("C", 72, 82, 300), gridTestWord("D", 120, 200, 300))
            << (QStringList(nineAB) << "0=C|1=D") << Widths{40, 98.5};
        // The same on the left: E alone covers 0 to 71. The first column starts at 0 and is 101.5
        // wide, and the second, 28.5 by its edges, is raised to 40.
        QTest::newRow("a gap at the region's left edge is no separator")
            << gridTestTenLines(gridTestWord("E", 0, 82, 300), gridTestWord("F", 120, 130, 300))
            << (QStringList(nineAB) << "0=E|1=F") << Widths{101.5, 40};

        const Words twoSlices{gridTestWord("A", 72, 100, 100), gridTestWord("B", 200, 210, 100),
                              gridTestWord("A", 72, 100, 120), gridTestWord("C", 230, 260, 120)};
        // The separators lie at 150.5 and 220.5, so B's slice is 70 wide and C's 39.5, raised to
        // 40. Joined, the column takes the wider of the two, 70, and not their sum.
        QTest::newRow("slices never used together and close are one column")
            << twoSlices << QStringList{"0=A|1=B", "0=A|1=C"} << Widths{78.5, 70};
        // The added line has words in both slices, so joining them would put B and C in one cell.
        QTest::newRow("slices used together in a line stay apart")
            << (Words(twoSlices) << gridTestWord("A", 72, 100, 140) << gridTestWord("B", 200, 210, 140)
                                 << gridTestWord("C", 230, 260, 140))
            << QStringList{"0=A|1=B", "0=A|2=C", "0=A|1=B|2=C"} << Widths{78.5, 70, 40};
        QTest::newRow("slices an inch apart stay apart")
            << Words{gridTestWord("A", 72, 100, 100), gridTestWord("B", 200, 210, 100),
                     gridTestWord("A", 72, 100, 120), gridTestWord("C", 282, 300, 120)}
            << QStringList{"0=A|1=B", "0=A|2=C"} << Widths{78.5, 96, 53.5};
        // 281.9 - 210 is 71.9, just below 72. The truncated start 281 also moves the separator to
        // (211 + 281) / 2 = 246, hence 95.5 instead of 96.
        QTest::newRow("slices just under an inch apart are one column")
            << Words{gridTestWord("A", 72, 100, 100), gridTestWord("B", 200, 210, 100),
                     gridTestWord("A", 72, 100, 120), gridTestWord("C", 281.9, 300, 120)}
            << QStringList{"0=A|1=B", "0=A|1=C"} << Widths{78.5, 95.5};
        QTest::newRow("a word without a finite place is left out")
            << Words{gridTestWord("A", 72, 80, 100), gridTestWord("B", std::nan(""), 90, 100),
                     gridTestWord("C", 83, 90, 100)}
            << QStringList{"0=A C"} << Widths{40};
    }
    void detectGrid()
    {
        QFETCH(Words, words);
        QFETCH(Widths, widths);
        // Filled beforehand, so that the row without words also shows that old contents are thrown
        // away.
        QList<double> found{1, 2, 3};
        const QList<QMap<int, QString>> rows = OfficeExport::detectGrid(words, &found);
        QTEST(gridTestDump(rows), "rows");
        // Qt 6.4 compares two lists of numbers with memcmp, which an empty
        // list may hand a null pointer: two empty lists are equal without it.
        if (!found.isEmpty() || !widths.isEmpty()) {
            QCOMPARE(found, widths);
        }
        // The widths are optional: a null pointer has to be accepted and must not change the rows.
        QCOMPARE(OfficeExport::detectGrid(words, nullptr), rows);
    }

    void parseCellNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("number");
        QTest::addColumn<double>("value");
        QTest::newRow("grouped with a decimal part") << "1,234.50" << true << 1234.5;
        QTest::newRow("grouped twice") << "1,234,567" << true << 1234567.0;
        QTest::newRow("accounting parentheses") << "(12)" << true << -12.0;
        QTest::newRow("accounting and grouped") << "(1,200)" << true << -1200.0;
        QTest::newRow("a minus sign") << "-7" << true << -7.0;
        // The parentheses negate what stands in them, so a minus sign inside cancels out.
        QTest::newRow("a minus sign in parentheses") << "(-7)" << true << 7.0;
        QTest::newRow("a fraction below one") << "0.5" << true << 0.5;
        QTest::newRow("zero") << "0" << true << 0.0;
        QTest::newRow("white space around") << "  42\t" << true << 42.0;
        QTest::newRow("15 digits") << "123456789012345" << true << 123456789012345.0;
        // The limit of 15 counts the sign: 14 digits and a minus pass, 15 digits and a minus
        // don't. A whole number of 15 digits still fits a double exactly.
        QTest::newRow("15 characters with the sign") << "-12345678901234" << true << -12345678901234.0;
        QTest::newRow("16 digits") << "1234567890123456" << false << 0.0;
        QTest::newRow("16 characters with the sign") << "-123456789012345" << false << 0.0;
        QTest::newRow("a code with a leading zero") << "007" << false << 0.0;
        QTest::newRow("no digit before the point") << ".5" << false << 0.0;
        QTest::newRow("no digit after the point") << "5." << false << 0.0;
        QTest::newRow("a group of two") << "12,34" << false << 0.0;
        QTest::newRow("a first group of four") << "1234,567" << false << 0.0;
        QTest::newRow("only an opening parenthesis") << "(12" << false << 0.0;
        QTest::newRow("only a closing parenthesis") << "12)" << false << 0.0;
        QTest::newRow("an exponent") << "1e5" << false << 0.0;
        QTest::newRow("a plus sign") << "+7" << false << 0.0;
        QTest::newRow("digits of another script") << QString::fromUtf8("\u0661\u0662") << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("a word") << "Total" << false << 0.0;
    }
    void parseCellNumber()
    {
        QFETCH(QString, text);
        QFETCH(bool, number);
        double value = 0;
        QCOMPARE(OfficeExport::parseCellNumber(text, &value), number);
        QTEST(value, "value");
    }
};

QUORVALE_TEST(OfficeGridTest)
#include "OfficeGridTest.moc"
