/*
 * Checks the wording and the starting settings that PageMarkNotes supplies, without a window or a
 * PDF: options and results are filled in by hand. Tables of data cover the note shown after a mark
 * was applied, the settings a new mark of each kind starts from, and the explanation for letters a
 * font lacks. Texts are compared as whole strings, so a change of wording or punctuation in
 * PageMarkNotes has to be made here too.
 */
#include "TestRegistry.h"

#include "PageMarkNotes.h"

#include <QJsonObject>
#include <QTest>

class PageMarkNotesTest : public QObject
{
    Q_OBJECT

private slots:
    void appliedNoteCountsPagesAndNamesNumbers_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("update");
        QTest::addColumn<int>("pages");
        // Pages whose number doesn't fit, counted from 0. The note counts from 1, so {0, 2} reads
        // "Pages 1, 3" and {1} reads "Page 2".
        QTest::addColumn<QList<int>>("runsOff");
        QTest::addColumn<QString>("note");
        QTest::newRow("many pages") << int(PageMarks::Watermark) << false << 12 << QList<int>()
                                    << "Add watermark: 12 pages.";
        QTest::newRow("one page") << int(PageMarks::Header) << true << 1 << QList<int>()
                                  << "Update header & footer: 1 page.";
        // Zero takes the plural; only exactly one page is "1 page".
        QTest::newRow("no page") << int(PageMarks::Background) << false << 0 << QList<int>()
                                 << "Add background: 0 pages.";
        QTest::newRow("Bates numbers") << int(PageMarks::Bates) << false << 3 << QList<int>()
                                       << "Add Bates numbers: 3 pages. ABC000101 to ABC000103.";
        QTest::newRow("Bates, one page too small")
            << int(PageMarks::Bates) << false << 3 << QList<int>{1}
            << "Add Bates numbers: 3 pages. ABC000101 to ABC000103. Page 2 is too small to hold its number, which "
               "runs off the page.";
        QTest::newRow("Bates, pages too small")
            << int(PageMarks::Bates) << false << 3 << QList<int>{0, 2}
            << "Add Bates numbers: 3 pages. ABC000101 to ABC000103. Pages 1, 3 are too small to hold their "
               "numbers, which run off the pages.";
    }
    void appliedNoteCountsPagesAndNamesNumbers()
    {
        QFETCH(int, kind);
        QFETCH(bool, update);
        QFETCH(int, pages);
        PageMarks::Options options = PageMarkNotes::startingOptions(PageMarks::Kind(kind));
        // Set for every kind and not just for Bates, so the other rows also check that no numbers
        // get into their notes.
        options.batesPrefix = QStringLiteral("ABC");
        options.batesStart = 101;
        PageMarks::Result result;
        result.pages = pages;
        // The first number not used: 101 + 3 = 104, so the note must step back by one to name 103
        // as the last.
        result.nextNumber = 101 + pages;
        QFETCH(QList<int>, runsOff);
        result.runsOff = runsOff;
        // applyText gives the opening words, Add or Update with the mark's name, and appliedNote
        // puts the page count and the rest behind them.
        QTEST(PageMarkNotes::appliedNote(PageMarkNotes::applyText(options.kind, update), options, result), "note");
    }

    void newMarksStartFromTheirKindsSettings_data()
    {
        QTest::addColumn<int>("kind");
        // Just the settings that differ from those of a plain PageMarks::Options. The header row
        // has no "kind" because Header is the default.
        QTest::addColumn<QJsonObject>("changed");
        QTest::newRow("header") << int(PageMarks::Header)
                                << QJsonObject{{"f1", "Page <<page>> of <<pages>>"}};
        QTest::newRow("watermark") << int(PageMarks::Watermark)
                                   << QJsonObject{{"kind", "Watermark"}, {"text", "DRAFT"}, {"size", 72.0},
                                                  {"color", "#c0392b"}, {"opacity", 0.35}};
        QTest::newRow("background") << int(PageMarks::Background)
                                    << QJsonObject{{"kind", "Background"}, {"opacity", 1.0}, {"scale", 100.0}};
        QTest::newRow("Bates") << int(PageMarks::Bates) << QJsonObject{{"kind", "Bates"}, {"size", 9.0}};
    }
    void newMarksStartFromTheirKindsSettings()
    {
        QFETCH(int, kind);
        QFETCH(QJsonObject, changed);
        const QJsonObject defaults = PageMarks::Options().toJson();
        const QJsonObject start = PageMarkNotes::startingOptions(PageMarks::Kind(kind)).toJson();
        QJsonObject differing;
        // Collects each setting whose value isn't the default. A key the defaults lack counts as
        // well, since value() then gives an undefined value that equals no stored one. A changed
        // starting setting therefore has to be entered in its row above.
        for (auto it = start.begin(); it != start.end(); ++it) {
            if (defaults.value(it.key()) != it.value()) {
                differing.insert(it.key(), it.value());
            }
        }
        QCOMPARE(differing, changed);
        // Checked apart because the JSON has the colour as #rrggbb, without alpha, so a colour
        // that is partly transparent would pass the comparison above.
        QCOMPARE(PageMarkNotes::startingOptions(PageMarks::Kind(kind)).color.alpha(), 255);
    }

    void explanationQuotesAtMost120Characters_data()
    {
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<QString>("quoted");
        // The texts are joined with a comma and a space and quoted as they are when they stay
        // below the limit.
        QTest::newRow("short lines joined") << QStringList{"\u0391\u03b2", "\u0416"} << "\u0391\u03b2, \u0416";
        // A single text that is too long is cut within and not dropped: of 130 letters the first
        // 120 remain, with nothing added to mark the cut.
        QTest::newRow("cut at 120") << QStringList{QString(130, QChar(0x3b1))} << QString(120, QChar(0x3b1));
        // The 120th code unit starts a character of two; it goes whole.
        QTest::newRow("no half character")
            << QStringList{QString(119, QChar(0x3b1)) + QString::fromUcs4(U"\U0001F600") + "x"}
            << QString(119, QChar(0x3b1));
    }
    void explanationQuotesAtMost120Characters()
    {
        QFETCH(QStringList, missing);
        QFETCH(QString, quoted);
        // The font's name and the quoted letters are filled in; the sentences around them stay the
        // same for every row.
        QCOMPARE(PageMarkNotes::missingExplanation(QStringLiteral("Times-Roman"), missing),
                 QStringLiteral("Some of the text has letters the standard PDF font Times-Roman doesn't have (%1). "
                                "Quorvale drew that text as shapes using the matching installed font instead, so "
                                "it looks right but can't be searched or copied.")
                     .arg(quoted));
    }
};

QUORVALE_TEST(PageMarkNotesTest)
#include "PageMarkNotesTest.moc"
