#include "ProgramSources.h"
#include "TestRegistry.h"

#include "marks/LineAdvances.h"
#include "marks/PageMarksDraw.h"

#include <QFontMetricsF>
#include <QHash>
#include <QRandomGenerator>
#include <QTest>

namespace {

// The lines a run of page marks measures: Bates numbers with and without a
// prefix and suffix, page numbers in headers and footers, file names and
// dates, and printable ASCII in any order (every kerning pair of the fonts
// among them), plus lines that are shaped whole.
QStringList advanceLines()
{
    QStringList lines = {QString(), QStringLiteral(" "), QStringLiteral("  leading and trailing  "),
                         QStringLiteral("AVATAR WAVE Type LT \"quoted\" 'single' (1) [2] {3}"),
                         QStringLiteral("Confidential - 17/12/2026 - report.pdf"),
                         // Where a face joins letters, a run of three can differ from its pairs.
                         QStringLiteral("office affluent waffle fjord ffi ffl fi fl ft Th"),
                         // Shaped whole: beyond printable ASCII, a tab.
                         QStringLiteral("Seite 1 von 3 \u00e4\u00f6\u00fc"), QStringLiteral("\u20ac 100"),
                         QStringLiteral("\u05e9\u05dc\u05d5\u05dd 12"), QStringLiteral("a\tb"),
                         QStringLiteral("f\u0301i"), QStringLiteral("\u6f22\u5b57 7")};
    const QStringList affixes = {QString(), QStringLiteral("ABC"), QStringLiteral("Case-7 "),
                                 QStringLiteral("LTAV_"), QStringLiteral("x")};
    for (int n = 0; n < 1200; n += 7) {
        const QString digits = QStringLiteral("%1").arg(n, 6, 10, QLatin1Char('0'));
        for (const QString& prefix : affixes) {
            lines << prefix + digits << digits + QLatin1Char('-') + prefix;
        }
        lines << QStringLiteral("Page %1 of 1200").arg(n) << QString::number(n * 1111)
              << QStringLiteral("%1/%2").arg(n).arg(n + 11);
    }
    QRandomGenerator random(114);
    for (int i = 0; i < 3000; ++i) {
        QString line;
        const int length = 1 + int(random.bounded(24));
        for (int k = 0; k < length; ++k) {
            line += QChar(char16_t(0x20 + random.bounded(0x5f)));
        }
        lines << line;
    }
    return lines;
}

} // namespace

class LineAdvancesTest : public QObject
{
    Q_OBJECT

private slots:
    // Every face page marks measure with (the oblique names share these).
    void widthsAreThoseOfWholeShaping_data()
    {
        QTest::addColumn<QString>("baseFont");
        for (const char* name :
             {"Helvetica", "Helvetica-Bold", "Times-Roman", "Times-Bold", "Courier", "Courier-Bold"}) {
            QTest::newRow(name) << QString::fromLatin1(name);
        }
    }

    // The same number as Qt's shaping of the whole line, not a close one,
    // whether measured alone or in a run that keeps lines.
    void widthsAreThoseOfWholeShaping()
    {
        QFETCH(QString, baseFont);
        const QFont font = PageMarks::measuringFont(baseFont);
        QVERIFY2(LineAdvances::fromPairs(font, QStringLiteral("ABC000123")).has_value(),
                 "the installed face is measured by pairs");
        const QFontMetricsF whole(font);
        PageMarks::MeasuredLines kept;
        PageMarks::MarkCanvas canvas;
        canvas.measured = &kept;
        QStringList differing;
        for (const QString& line : advanceLines()) {
            const double expected = whole.horizontalAdvance(line) / 1000.0 * 11.5;
            const double alone = PageMarks::textWidth(line, baseFont, 11.5);
            const double inRun = PageMarks::textWidth(canvas, line, baseFont, 11.5);
            if (alone != expected || inRun != expected) {
                differing << QStringLiteral("\"%1\": %2 / %3, shaped whole %4")
                                 .arg(line)
                                 .arg(alone, 0, 'g', 17)
                                 .arg(inRun, 0, 'g', 17)
                                 .arg(expected, 0, 'g', 17);
            }
        }
        QVERIFY2(differing.isEmpty(), qPrintable(differing.mid(0, 20).join(QLatin1Char('\n'))));
    }

    void whatIsShapedWhole_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("byPairs");
        QTest::newRow("printable ASCII") << "Liberation Sans" << "Bates ~000123" << true;
        QTest::newRow("a letter beyond ASCII") << "Liberation Sans" << "Bates \u00e9" << false;
        QTest::newRow("a control character") << "Liberation Sans" << "Bates\t1" << false;
        QTest::newRow("delete") << "Liberation Sans" << "Bates\u007f" << false;
        QTest::newRow("a face that is not installed")
            << "Quorvale No Such Family" << "Bates 000123" << false;
    }

    // Lines whose shaping may reach past a pair, and faces standing in for
    // one that is missing, are shaped whole; either way the width is Qt's.
    void whatIsShapedWhole()
    {
        QFETCH(QString, family);
        QFETCH(QString, line);
        QFETCH(bool, byPairs);
        QFont font(family);
        font.setPixelSize(1000);
        font.setStyleStrategy(QFont::NoFontMerging);
        QCOMPARE(LineAdvances::fromPairs(font, line).has_value(), byPairs);
        QCOMPARE(LineAdvances::advance(font, line), QFontMetricsF(font).horizontalAdvance(line));
    }

    // Text is measured through Qt's whole shaping only where one measure
    // serves one drawing or one block: a page-mark route that shaped each
    // page's line again would fail here with its file and line.
    void wholeShapingIsMeasuredOnlyWhereListed()
    {
        static const QHash<QString, const char*> kept = {
            {"engine/marks/LineAdvances.cpp: horizontalAdvance", "the measures it keeps, and lines shaped whole"},
            {"comments/Marks.cpp: horizontalAdvance", "wrapping one comment's text as it is made"},
            {"comments/CardDelegate.cpp: horizontalAdvance",
             "a card's date in the Comments panel, and each character's width once a face for the heights it "
             "guesses"},
            {"convert/Convert_pages.cpp: horizontalAdvance", "one tab width per converted text file"},
            {"convert/DocxWriter.cpp: horizontalAdvance", "a text block's width in a Word export"},
            {"signatures/SignatureLook.cpp: horizontalAdvance", "fitting the signer's name into its box"},
            {"view/FormOverlay.cpp: horizontalAdvance", "the width of a field's drop-down list"},
            {"view/PrepareOverlay.cpp: horizontalAdvance", "a field's name label on screen"},
            {"view/PagePainter.cpp: horizontalAdvance", "the tip beside the pointer"},
        };
        const ProgramSources& sources = ProgramSources::read();
        QVERIFY2(sources.problems().isEmpty(), qPrintable(sources.problems().join(QLatin1Char('\n'))));
        const ProgramSources::Findings found = sources.find(
            [](const QString& line) {
                return line.contains(QLatin1String("horizontalAdvance(")) ? QStringList{"horizontalAdvance"}
                                                                           : QStringList();
            },
            kept.keys());
        QVERIFY2(found.unexplained.isEmpty(), qPrintable(found.unexplained.join(QLatin1Char('\n'))));
        QVERIFY2(found.stale.isEmpty(), qPrintable(found.stale.join(QLatin1Char('\n'))));
    }
};

QUORVALE_TEST(LineAdvancesTest)
#include "LineAdvancesTest.moc"
