/*
 * Checks two things in memory, without writing a file: how OfficeExport::groupWords() joins
 * characters into words by their boxes, and which Writer makeWriter() returns for the options. The
 * grouping tests start from a row of touching boxes, move or empty single ones, and pair them with
 * the text's characters in order.
 */
#include "TestRegistry.h"

#include "DocxWriter.h"
#include "OfficeWriter.h"
#include "PptxWriter.h"
#include "XlsxWriter.h"

#include <QTest>

using namespace OfficeExport;

namespace {

using Boxes = QList<QRectF>;

// Boxes 6 points wide and 10 high on one line, side by side from x = 0.
Boxes officeTestRow(int count)
{
    Boxes boxes;
    for (int i = 0; i < count; ++i) {
        // Box i starts at 6 * i, just where the one before it ends, so the gaps are 0 until a test
        // moves a box.
        boxes.append(QRectF(6 * i, 100, 6, 10));
    }
    return boxes;
}

// Works by code point, so a letter beyond the basic plane takes one code and one box although a
// QString holds it as two units. The counts of codes and boxes may differ; one row depends on
// that.
PageText officeTestText(const QString& text, const Boxes& boxes)
{
    PageText page;
    for (char32_t code : text.toUcs4()) {
        page.codes.append(uint(code));
    }
    page.boxes = boxes;
    return page;
}

} // namespace

class OfficeWriterTest : public QObject
{
    Q_OBJECT

private slots:
    void groupWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Boxes>("boxes");
        QTest::addColumn<QStringList>("words");
        Boxes apart = officeTestRow(4);
        apart[2].moveLeft(30); // 18 points after the second letter
        // Moved along with the third box, so the last two letters still touch and form one word.
        apart[3].moveLeft(36);
        Boxes close = officeTestRow(3);
        // The second box ends at 12, and 15.9 - 12 = 3.9 stays below the limit of 4, so the word
        // holds.
        close[2].moveLeft(15.9); // 3.9 points of gap, under 0.4 x 10
        Boxes raised = officeTestRow(3);
        raised[2].moveTop(93.9); // centres 6.1 apart, over 0.6 x 10
        Boxes back = officeTestRow(3);
        // The gap is 0 - 12 = -12: a step back to the left is no wide gap and doesn't break.
        back[2].moveLeft(0);
        // The gaps are 0.3 and 0.5. Against the height of 0.5 the limit would be 0.2 and both
        // would break; against one point it is 0.4, so only the second does.
        Boxes tiny = {QRectF(0, 0, 1, 0.5), QRectF(1.3, 0, 1, 0.5), QRectF(2.8, 0, 1, 0.5)};
        Boxes hole = officeTestRow(3);
        // A box without width drops its letter and also ends the word, so "a" and "c" stay apart.
        hole[1] = QRectF(6, 100, 0, 10);
        QTest::newRow("a space between two runs") << "ab cd" << officeTestRow(5) << QStringList{"ab", "cd"};
        QTest::newRow("tab, line feed and carriage return break")
            << "a\tb\nc\rd" << officeTestRow(7) << QStringList{"a", "b", "c", "d"};
        QTest::newRow("a wide gap without a space") << "abcd" << apart << QStringList{"ab", "cd"};
        QTest::newRow("a narrow gap without a space") << "abc" << close << QStringList{"abc"};
        QTest::newRow("a superscript") << "x2y" << raised << QStringList{"x2", "y"};
        QTest::newRow("a box to the left of the word") << "abc" << back << QStringList{"abc"};
        QTest::newRow("gaps of small boxes measured against one point")
            << "abc" << tiny << QStringList{"ab", "c"};
        QTest::newRow("an empty box breaks the word") << "abc" << hole << QStringList{"a", "c"};
        // Only "a" and "b" have boxes; "c" and "d" are dropped instead of being read past the end
        // of the list.
        QTest::newRow("characters beyond the box list break")
            << "abcd" << officeTestRow(2) << QStringList{"ab"};
        QTest::newRow("no-break spaces alone are no word")
            << QString("a ") + QChar(0xA0) + QChar(0xA0) + " b" << officeTestRow(6) << QStringList{"a", "b"};
        QTest::newRow("a letter beyond the basic plane")
            << QString::fromUtf8("a\U0001D400") << officeTestRow(2)
            << QStringList{QString::fromUtf8("a\U0001D400")};
        QTest::newRow("no characters") << "" << Boxes{} << QStringList{};
    }
    void groupWords()
    {
        QFETCH(QString, text);
        QFETCH(Boxes, boxes);
        QStringList words;
        // The namespace is needed: inside this class the plain name means the test slot.
        for (const PageWord& word : OfficeExport::groupWords(officeTestText(text, boxes))) {
            words.append(word.text);
        }
        QTEST(words, "words");
    }

    void wordRectanglesUniteTheirBoxes()
    {
        Boxes boxes = officeTestRow(5);
        // Taller than its neighbour, from 98 to 112, so the first word's rectangle must take its
        // height from this box and its left edge from the other. The space's box, 12 to 18,
        // belongs to neither word.
        boxes[1] = QRectF(6, 98, 6, 14);
        const QList<PageWord> words =
            OfficeExport::groupWords(officeTestText(QStringLiteral("ab cd"), boxes));
        QCOMPARE(words.size(), 2);
        QCOMPARE(words.at(0).rect, QRectF(0, 98, 12, 14));
        QCOMPARE(words.at(1).rect, QRectF(18, 100, 12, 10));
    }

    void makeWriterPicksTheFormatsWriter_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("oneWorksheet");
        QTest::addColumn<QString>("writer");
        // oneWorksheet matters to Excel only; set here, it must not change the choice.
        QTest::newRow("Word") << 0 << true << "Word";
        QTest::newRow("Excel, a sheet per page") << 1 << false << "Excel";
        QTest::newRow("Excel, one sheet") << 1 << true << "Excel";
        QTest::newRow("PowerPoint") << 2 << false << "PowerPoint";
        QTest::newRow("unknown kind") << 3 << false << "";
        QTest::newRow("negative kind") << -1 << false << "";
    }
    void makeWriterPicksTheFormatsWriter()
    {
        QFETCH(int, kind);
        QFETCH(bool, oneWorksheet);
        QFETCH(QString, writer);
        WriterOptions options;
        options.kind = kind;
        options.oneWorksheet = oneWorksheet;
        const std::unique_ptr<Writer> made = makeWriter(options);
        QCOMPARE(made != nullptr, !writer.isEmpty());
        // A dynamic_cast of a null pointer gives null, so these lines also hold for the unknown
        // kinds, where no writer is made.
        QCOMPARE(dynamic_cast<DocxWriter*>(made.get()) != nullptr, writer == "Word");
        QCOMPARE(dynamic_cast<PptxWriter*>(made.get()) != nullptr, writer == "PowerPoint");
        const auto* excel = dynamic_cast<XlsxWriter*>(made.get());
        QCOMPARE(excel != nullptr, writer == "Excel");
        if (excel) {
            QCOMPARE(excel->oneWorksheet, oneWorksheet);
        }
        if (made) {
            // A new writer has counted nothing yet. One sum covers all the counters.
            QCOMPARE(made->pages + made->paragraphs + made->pictures + made->cells + made->numbers +
                         made->exactPages,
                     0);
        }
    }
};

QUORVALE_TEST(OfficeWriterTest)
#include "OfficeWriterTest.moc"
