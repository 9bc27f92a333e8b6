/*
 * Pins down the exact texts DialogTexts makes: HTML from a small part of Markdown, PDF dates, a
 * dash for empty values, page sizes and page-range hints. Each test passes one input per row to
 * one function and compares the whole result, so even a changed blank or tag fails a row. The
 * tests share no state and need no order.
 */
#include "TestRegistry.h"

#include "DialogTexts.h"

#include <QDateTime>
#include <QLocale>
#include <QTest>

// The texts of the About, properties and legal dialogs.
class DialogTextsTest : public QObject
{
    Q_OBJECT

private slots:
    void markdownBecomesHtml_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html");
        // One number sign gives h2, not h1. The blank line leaves nothing behind, the two items
        // share one ul, and z, which isn't an item, closes the list before its own paragraph
        // starts.
        QTest::newRow("heading, list and paragraph") << "# A\n\n- x\n- y\nz"
                                                     << "<h2>A</h2><ul><li>x</li><li>y</li></ul><p>z</p>";
        QTest::newRow("second-level heading, escaped")
            << "## Fish & <chips> \"now\"" << "<h3>Fish &amp; &lt;chips&gt; &quot;now&quot;</h3>";
        QTest::newRow("three number signs are a paragraph") << "### Deep" << "<p>### Deep</p>";
        QTest::newRow("a hyphen without a blank is a paragraph") << "-item" << "<p>-item</p>";
        // No later line is there to close the list, so the end of the text has to.
        QTest::newRow("a text ending in a list closes it") << "- last" << "<ul><li>last</li></ul>";
        QTest::newRow("a blank line between items makes two lists")
            << "- a\n\n- b" << "<ul><li>a</li></ul><ul><li>b</li></ul>";
        QTest::newRow("carriage returns and indentation go") << "  # Title\r\n  text  \r\n"
                                                             << "<h2>Title</h2><p>text</p>";
        QTest::newRow("every line is a paragraph, nothing else is markup")
            << "one *two*\n[link](x)\n1. first" << "<p>one *two*</p><p>[link](x)</p><p>1. first</p>";
        QTest::newRow("empty") << "" << "";
    }
    void markdownBecomesHtml()
    {
        QFETCH(QString, text);
        QTEST(DialogTexts::markdownToHtml(text), "html");
    }

    void pdfDatesAreShownInTheLocale_data()
    {
        // The expected texts are made at run time with the default locale, so the rows aren't tied
        // to the language of one machine.
        const QLocale locale;
        const auto shown = [&locale](const QDateTime& when) {
            return locale.toString(when, QLocale::LongFormat);
        };
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("text");
        QTest::newRow("a year alone stays as stored") << "D:2024" << "D:2024";
        QTest::newRow("a day is that midnight")
            << "D:20240315" << shown(QDateTime(QDate(2024, 3, 15), QTime(0, 0)));
        // The clock time is shown as stored, 13:45:01, and not moved by the hour in the offset.
        QTest::newRow("the offset is ignored")
            << "D:20240315134501+01'00'" << shown(QDateTime(QDate(2024, 3, 15), QTime(13, 45, 1)));
        QTest::newRow("without the D: prefix")
            << "202403151345" << shown(QDateTime(QDate(2024, 3, 15), QTime(13, 45)));
        // Month 13 and day 45 make no date, so the input comes back whole, prefix included.
        QTest::newRow("no date stays with its D:") << "D:20241345" << "D:20241345";
        QTest::newRow("empty") << "" << "";
    }
    void pdfDatesAreShownInTheLocale()
    {
        QFETCH(QString, date);
        QTEST(DialogTexts::pdfDateText(date), "text");
    }

    void emptyTextsBecomeADash_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << "" << "\u2014";
        QTest::newRow("blanks") << " \t " << "\u2014";
        // Blanks only decide whether a text counts as empty; they aren't cut from the text shown.
        QTest::newRow("text keeps its blanks") << " Title " << " Title ";
    }
    void emptyTextsBecomeADash()
    {
        QFETCH(QString, text);
        QTEST(DialogTexts::textOrDash(text), "shown");
    }

    void pageSizesInInchesAndMillimetres_data()
    {
        QTest::addColumn<QSizeF>("points");
        QTest::addColumn<QString>("text");
        // A point is 1/72 inch: 612 / 72 = 8.50 and 792 / 72 = 11.00. Times 25.4 that makes 215.9
        // and 279.4, rounded to 216 and 279 mm.
        QTest::newRow("Letter") << QSizeF(612, 792) << "8.50 \u00D7 11.00 in  (216 \u00D7 279 mm)";
        QTest::newRow("A4") << QSizeF(595.28, 841.89) << "8.27 \u00D7 11.69 in  (210 \u00D7 297 mm)";
    }
    void pageSizesInInchesAndMillimetres()
    {
        QFETCH(QSizeF, points);
        QTEST(DialogTexts::pageSizeText(points), "text");
    }

    // The hint of a page-range box names the count only when it is known
    // and more than one: several files (Bates) have no count of their own.
    void pageRangeHintsNameAKnownCount_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<QString>("hint");
        QTest::newRow("one page") << 1 << "The only page";
        QTest::newRow("two pages") << 2 << "All 2 pages, or for example 1-3, 6";
        // anyPageCount itself stands for a count that isn't known, so the number just below it is
        // the last one named, and it is written without group separators.
        QTest::newRow("the largest count shown") << DialogTexts::anyPageCount - 1
                                                 << "All 999999 pages, or for example 1-3, 6";
        QTest::newRow("several files") << DialogTexts::anyPageCount << "All pages, or for example 1-3, 6";
        QTest::newRow("not known") << 0 << "All pages, or for example 1-3, 6";
        QTest::newRow("less than none") << -3 << "All pages, or for example 1-3, 6";
    }
    void pageRangeHintsNameAKnownCount()
    {
        QFETCH(int, pages);
        QTEST(DialogTexts::pageRangeHint(pages), "hint");
    }
};

QUORVALE_TEST(DialogTextsTest)
#include "DialogTextsTest.moc"
