/*
 * Checks the wording that tells the user what a text edit did to the font and the layout. A
 * TextEditReport is filled in by hand and passed to TextEditNotes, so no window or PDF is needed.
 * Outside test mode, long explanations go in a message box and a short note points to the problem;
 * in test mode the full text goes in the note and the box stays empty. The strings are compared
 * whole, so a change of wording has to be made here too.
 */
#include "TestRegistry.h"

#include "TextEditNotes.h"

#include <QTest>

// No window and no shared state: each row depends on its own report alone.
class TextEditNotesTest : public QObject
{
    Q_OBJECT

    static TextEditReport fallback(const QString& used, qint64 added)
    {
        TextEditReport report;
        report.originalFont = QStringLiteral("Garamond");
        report.usedFont = used;
        report.fontChanged = true;
        report.missingLetters = QStringLiteral("\u0151\u0171");
        report.fontSource = QStringLiteral("Garamond can't show \u0151\u0171");
        report.addedBytes = added;
        return report;
    }

private slots:
    void fontChangesAreExplained_data()
    {
        QTest::addColumn<TextEditReport>("report");
        QTest::addColumn<QString>("message");

        // The letters come from missingLetters and are shown with a space between them. 300000
        // bytes are rounded to 0.3 MB.
        QTest::newRow("another family embedded whole")
            << fallback("DejaVu Serif", 300000)
            << "The edited text is in DejaVu Serif instead of Garamond, because Garamond can't show \u0151 \u0171. "
               "DejaVu Serif comes from the installed fonts; about 0.3 MB is added to the file (a signed file "
               "keeps the whole font).";

        // Differs from "Garamond" only in case, which must still count as the same family. 1258291
        // / 1048576 is just under 1.2, so a MB is 1024 x 1024 bytes here; with a million bytes it
        // would read 1.3.
        TextEditReport same = fallback("garamond", 1258291);
        QTest::newRow("the same family, whole")
            << same
            << "The edited text uses the whole garamond font from the installed fonts instead of the copy in this "
               "document, which only has the letters the document already used (it lacks \u0151 \u0171). It looks "
               "the same; about 1.2 MB is added to the file (a signed file keeps the whole font).";

        TextEditReport subset = fallback("DejaVu Serif", 300000);
        // The size of the whole font is left out of the message, as only a part of it is kept on
        // saving.
        subset.subsetOnSave = true;
        QTest::newRow("cut down when saved")
            << subset
            << "The edited text is in DejaVu Serif instead of Garamond, because Garamond can't show \u0151 \u0171. "
               "DejaVu Serif comes from the installed fonts; when you save, only the letters the document uses are "
               "kept, so the file grows only a little.";

        // An earlier embedding wins over both other fields: neither the 5000 bytes nor
        // subsetOnSave changes the text.
        for (qint64 added : {qint64(0), qint64(5000)}) {
            TextEditReport earlier = fallback("DejaVu Serif", added);
            earlier.alreadyEmbedded = true;
            earlier.subsetOnSave = true;
            QTest::addRow("embedded by an earlier edit, %lld bytes now", added)
                << earlier
                << "The edited text is in DejaVu Serif instead of Garamond, because Garamond can't show \u0151 "
                   "\u0171. DejaVu Serif comes from the installed fonts; an earlier edit already embedded it, so "
                   "nothing more is added to the file.";
        }

        // For a standard font the reason is fontSource as it stands, in brackets, so its letters
        // have no space between them. The skipped fonts are joined with "; " and the overlap
        // sentence comes last.
        TextEditReport standard = fallback("Times-Roman", 0);
        standard.skipped = QStringList{QStringLiteral("Font A forbids embedding"), QStringLiteral("Font B too")};
        standard.overlap = true;
        QTest::newRow("a standard font, fonts skipped, overlap")
            << standard
            << "The edited text is in Times-Roman instead of Garamond (Garamond can't show \u0151\u0171). Times-Roman "
               "is a standard PDF font, so it isn't embedded. Skipped Font A forbids embedding; Font B too. The "
               "paragraph is now longer and runs into the text below it.";
    }
    void fontChangesAreExplained()
    {
        QFETCH(TextEditReport, report);
        QTEST(TextEditNotes::fontChangeMessage(report), "message");

        // Test mode puts the whole message in the note, behind a fixed prefix.
        const TextEditNotes::Explanation test = TextEditNotes::explain(report, true);
        QCOMPARE(test.note, QStringLiteral("FONT FALLBACK: ") + TextEditNotes::fontChangeMessage(report));
        QCOMPARE(test.msecs, 2500);
        QVERIFY(test.boxText.isEmpty());

        const TextEditNotes::Explanation shown = TextEditNotes::explain(report, false);
        QCOMPARE(shown.note, QStringLiteral("Font changed: see the message."));
        QCOMPARE(shown.msecs, 4000);
        QCOMPARE(shown.boxTitle, QStringLiteral("Edit text: a different font"));
        QCOMPARE(shown.boxText, TextEditNotes::fontChangeMessage(report));
    }

    void editsInTheSameFontAreShort_data()
    {
        QTest::addColumn<bool>("overlap");
        QTest::addColumn<bool>("offPage");
        QTest::addColumn<bool>("testMode");
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("msecs");
        QTest::addColumn<QString>("box");
        const QString overlap = "The paragraph is now longer and runs into the text below it. Shorten it, or undo "
                                "the edit.";
        const QString offPage = "The paragraph is now longer and runs off the page. Shorten it, or undo the edit.";
        const QString both = "The paragraph is now longer: it runs into the text below it and off the page. "
                             "Shorten it, or undo the edit.";
        // An edit that fits needs no box, so its note is the same in both modes.
        QTest::newRow("fits") << false << false << false << "Text edited (in Helvetica)." << 3000 << "";
        QTest::newRow("fits, test mode") << false << false << true << "Text edited (in Helvetica)." << 3000 << "";
        QTest::newRow("overlaps") << true << false << false << "Text edited: it runs into the text below." << 4000
                                  << overlap;
        QTest::newRow("overlaps, test mode") << true << false << true << "OVERLAP: " + overlap << 2500 << "";
        QTest::newRow("off the page") << false << true << false << "Text edited: it runs off the page." << 4000
                                      << offPage;
        // The short note names only the overlap; the box tells both problems.
        QTest::newRow("both") << true << true << false << "Text edited: it runs into the text below." << 4000 << both;
    }
    void editsInTheSameFontAreShort()
    {
        QFETCH(bool, overlap);
        QFETCH(bool, offPage);
        QFETCH(bool, testMode);
        QFETCH(QString, box);
        TextEditReport report;
        // Equal names, and fontChanged isn't set, so explain() has only the layout to report.
        report.originalFont = report.usedFont = QStringLiteral("Helvetica");
        report.overlap = overlap;
        report.offPage = offPage;
        const TextEditNotes::Explanation said = TextEditNotes::explain(report, testMode);
        QTEST(said.note, "note");
        QTEST(said.msecs, "msecs");
        QCOMPARE(said.boxText, box);
        // The title is empty exactly when there is no text for the box.
        QCOMPARE(said.boxTitle, box.isEmpty() ? QString() : QStringLiteral("Edit text"));
    }
};

QUORVALE_TEST(TextEditNotesTest)
#include "TextEditNotesTest.moc"
