/*
 * Tests how an edited block of text is laid out again: where lines break, which edge or centre
 * they keep, how far apart they are, and what is reported when they run into other text or off the
 * page. The tests write content streams with known coordinates, open them in one shared
 * TestEngine, edit a block through editTextBlock() and compare the runs read back with positions
 * worked out from Helvetica's widths. An edit passes the block's objects and old text, so the
 * block is read from the page first. One test also reads back a saved copy, with pdftotext where
 * it is installed.
 */
#include "TestEngine.h"
#include "TestRegistry.h"

#include "ContentFixtures.h"
#include "TestLog.h"
#include "TestPdf.h"
#include "content/TextEdit.h"
#include "pdfium/PdfiumHandle.h"

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <utility>

namespace {

// Helvetica's 'a' is 556/1000 of the size wide.
constexpr double layoutA12 = 0.556 * 12;

// BT resets the text matrix, so x and y are plain page coordinates. The text goes in unescaped and
// must hold no parentheses or backslashes. Operators in state outlast ET: after "3 Tr" later text
// on the page would be invisible too, so such a piece goes last.
QByteArray layoutText(double x, double y, const QByteArray& text, const QByteArray& state = {})
{
    return "BT " + state + " /F1 12 Tf " + QByteArray::number(x) + " " + QByteArray::number(y) + " Td (" + text +
           ") Tj ET\n";
}

QByteArray layoutPage(const QByteArray& content)
{
    TestPdf::Page page;
    page.content = content;
    return TestPdf::build({page});
}

// The blocks of the tables below, lines 14 points apart in Helvetica 12.
// Between two lines, U+2028 where the page's line is one line of a wrapped
// paragraph, a line feed where a new paragraph begins.
struct LayoutFixture
{
    QString name;
    QStringList lines;
    // One character fewer than there are lines: joins.at(i - 1) stands between line i - 1 and line
    // i.
    QString joins;
    bool right = false; // right-aligned at 540, else left at 72
};

const QList<LayoutFixture>& layoutFixtures()
{
    static const QString n = QStringLiteral("\n");
    static const QString l = QString(QChar::LineSeparator);
    static const QList<LayoutFixture> fixtures = {
        // A contract's header: every line a paragraph of its own (the second
        // line is the widest; a label or a number never joins two lines).
        {QStringLiteral("header"),
         {"Supplier: Acme Ltd", "Address: 12 Harbour Road, Leeds, West Yorkshire", "Contact: Jane Smith",
          "Phone: 0113 496 0000", "Order placed on 3 March 2025", "Goods shipped by road"},
         n + n + n + n + n},
        {QStringLiteral("wrapped"),
         {"The supplier shall deliver the goods to the address", "given above within thirty days of the order, unless",
          "agreed otherwise.", "Payment is due within thirty days of delivery, made", "by bank transfer."},
         l + l + n + l},
        {QStringLiteral("right"), {"Invoice 2024-117", "Date: 3 March 2025", "Due: 2 April 2025", "Acme Ltd, Leeds"},
         n + n + n, true},
    };
    return fixtures;
}

// The name has to be one of the table's, since the search result is used as it is. The table is
// static, so the reference stays valid after the call.
const LayoutFixture& layoutFixture(const QString& name)
{
    const QList<LayoutFixture>& all = layoutFixtures();
    return *std::find_if(all.cbegin(), all.cend(), [&](const LayoutFixture& f) { return f.name == name; });
}

// A page's text as pdftotext lays it out, each line simplified; empty when
// the tool is missing.
QStringList layoutPdftotext(const QString& path)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (tool.isEmpty()) {
        return {};
    }
    // From here on the list has at least one entry, as splitting empty output still gives one
    // empty line. A tool that prints nothing therefore fails the comparison instead of passing for
    // a missing one.
    QProcess process;
    process.start(tool, {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), path,
                         QStringLiteral("-")});
    process.waitForFinished(30000);
    QStringList lines;
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // -layout pads with spaces to show positions; simplified() shrinks them so that a line can
        // be compared with the fixture's.
        lines.append(line.simplified());
    }
    return lines;
}

} // namespace

class TextEditLayoutTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Shared by the tests of this class, which open documents of their own and tell them apart by
    // id.
    TestEngine m_engine;

    TextBlock block(int docId, const QString& text)
    {
        for (const TextBlock& b : m_engine.textBlocks(docId, 0)) {
            if (b.text == text) {
                return b;
            }
        }
        return {};
    }

    TextBlock firstBlock(int docId)
    {
        const QList<TextBlock> blocks = m_engine.textBlocks(docId, 0);
        return blocks.isEmpty() ? TextBlock() : blocks.first();
    }

    // Edits the page's first block; the runs written, which come last on the page.
    QList<TextRun> editFirst(int docId, const QString& newText, int lines, TextEditReport* report = nullptr)
    {
        // The block is read afresh, since the edit needs its current objects and text. A refused
        // edit is logged and gives an empty list, so callers check the number of runs before they
        // index into it.
        const TextBlock b = firstBlock(docId);
        const PdfEngine::EditResult result = m_engine.editTextBlock(docId, 0, b.objects, b.text, newText, report);
        if (!result.ok) {
            qWarning("%s", qPrintable(result.message));
            return {};
        }
        // With fewer runs than lines the start is negative and mid() returns them all, so the
        // caller's size check still fails.
        return m_engine.textRuns(docId, 0).mid(m_engine.textRuns(docId, 0).size() - lines);
    }

    // Measured in a throwaway document, at the size 12 that layoutText() writes. The font belongs
    // to that document and is closed before doc goes.
    double helveticaWidth(const QString& text)
    {
        return m_engine.onEngine<double>([&] {
            PdfiumDocument doc(FPDF_CreateNewDocument());
            FPDF_FONT font = FPDFText_LoadStandardFont(doc.get(), "Helvetica");
            const double width = textWidth(font, text, 12);
            FPDFFont_Close(font);
            return width;
        });
    }

    // The fixture's lines from baseline top down; each line's start in *starts.
    QByteArray fixtureContent(const LayoutFixture& fixture, double top, QList<double>* starts = nullptr)
    {
        QByteArray content;
        for (int i = 0; i < fixture.lines.size(); ++i) {
            const QString& line = fixture.lines.at(i);
            // PDF text is placed by its start, so a right-aligned line has to be measured first
            // and begins its own width left of 540.
            const double x = fixture.right ? 540 - helveticaWidth(line) : 72;
            content += layoutText(x, top - 14 * i, line.toLatin1());
            if (starts) {
                starts->append(x);
            }
        }
        return content;
    }

    // The runs of a saved copy of the document, read back from its bytes.
    QList<TextRun> savedRuns(int docId, QString* path)
    {
        *path = m_dir.filePath(QStringLiteral("saved-%1.pdf").arg(docId));
        QFile file(*path);
        const QByteArray bytes = m_engine.bytes(docId);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            return {};
        }
        // Closing flushes the file, which pdftotext later reads by its path. The runs come from
        // the same bytes opened as a new document, so they show what was saved and not what the
        // edited document holds in memory.
        file.close();
        return m_engine.textRuns(m_engine.openFixture(m_dir, bytes), 0);
    }

private slots:
    void aBlockKnowsWhereThePageBreaksItsLines_data()
    {
        QTest::addColumn<QString>("fixture");
        for (const LayoutFixture& fixture : layoutFixtures()) {
            QTest::newRow(qPrintable(fixture.name)) << fixture.name;
        }
    }
    void aBlockKnowsWhereThePageBreaksItsLines()
    {
        QFETCH(QString, fixture);
        const LayoutFixture& f = layoutFixture(fixture);
        const int id = m_engine.openFixture(m_dir, layoutPage(fixtureContent(f, 700)));
        const QList<TextBlock> blocks = m_engine.textBlocks(id, 0);
        QCOMPARE(blocks.size(), 1);
        QString expected = f.lines.first();
        for (int i = 1; i < f.lines.size(); ++i) {
            expected += f.joins.at(i - 1) + f.lines.at(i);
        }
        QCOMPARE(blocks.first().pageText, expected);
        // The block's text has spaces where wrapped lines break, while the line feeds between
        // paragraphs stay. The copy is needed because replace() changes the string it is called
        // on.
        QCOMPARE(blocks.first().text, QString(expected).replace(QChar::LineSeparator, QLatin1Char(' ')));
        QCOMPARE(blocks.first().alignment, f.right ? 2 : 0);
    }

    // An edit of the first line lays out only the paragraph it is in: the
    // lines of the block's other paragraphs keep their text and place in the
    // saved file, and no two lines run into each other.
    void anEditMovesNoOtherParagraph_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("typed");
        const QList<std::pair<QString, QString>> words = {
            {QStringLiteral("header"), QStringLiteral("Acme")},
            {QStringLiteral("wrapped"), QStringLiteral("supplier")},
            {QStringLiteral("right"), QStringLiteral("Invoice")},
        };
        // Three fixtures with four edits each make twelve rows. A reversed word has the same
        // letters and so the same width; the other edits change the width or bring letters outside
        // Latin-1.
        for (const auto& [fixture, word] : words) {
            QString reversed = word;
            std::reverse(reversed.begin(), reversed.end());
            const QList<std::pair<const char*, QString>> edits = {
                {"same length", reversed},
                {"longer", word + QStringLiteral(" International Holdings")},
                {"shorter", word.left(1)},
                {"non-Latin", QStringLiteral("W\u00eddgets \u0141\u00f3d\u017a \u041f\u0440\u0438\u0432\u0435\u0442")},
            };
            for (const auto& [kind, typed] : edits) {
                QTest::addRow("%s, %s", qPrintable(fixture), kind) << fixture << word << typed;
            }
        }
    }
    void anEditMovesNoOtherParagraph()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, word);
        QFETCH(QString, typed);
        const LayoutFixture& f = layoutFixture(fixture);
        QList<double> starts;
        const int id = m_engine.openFixture(m_dir, layoutPage(fixtureContent(f, 700, &starts)));
        const TextBlock b = firstBlock(id);
        QCOMPARE(b.lines, int(f.lines.size()));
        QString newText = b.text;
        // Only the first match is replaced, and the words are picked so that it lies in the first
        // paragraph.
        newText.replace(newText.indexOf(word), word.size(), typed);
        const PdfEngine::EditResult result = m_engine.editTextBlock(id, 0, b.objects, b.text, newText, nullptr);
        QVERIFY2(result.ok, qPrintable(result.message));

        QString path;
        const QList<TextRun> runs = savedRuns(id, &path);
        // The lines after the first paragraph keep their text and place,
        // moved down only by as many lines as the first paragraph grew.
        const int firstOther = int(f.joins.indexOf(QLatin1Char('\n'))) + 1;
        const QStringList others = f.lines.mid(firstOther);
        const QStringList words =
            newText.section(QLatin1Char('\n'), 0, 0).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QStringList got;
        QSet<double> editedLines;
        for (const TextRun& run : runs) {
            // A run that isn't one of the other lines must come from the edited paragraph.
            // Comparing word by word leaves open where that paragraph wraps and how many runs a
            // line has; the set of baselines counts its lines.
            if (!others.contains(run.text)) {
                got.append(run.text.split(QLatin1Char(' '), Qt::SkipEmptyParts));
                editedLines.insert(run.matrix.dy());
            }
        }
        // The edited paragraph holds the words typed, and nothing else is on the page.
        QCOMPARE(got, words);
        // If the header's first line grows to two, the rest moves down by 14. A paragraph that
        // needs fewer lines gives 0, as the lines below are not pulled up.
        const double shift = 14.0 * std::max(0, int(editedLines.size()) - firstOther);
        for (int i = firstOther; i < f.lines.size(); ++i) {
            const bool kept = std::any_of(runs.cbegin(), runs.cend(), [&](const TextRun& run) {
                return run.text == f.lines.at(i) && qAbs(run.matrix.dx() - starts.at(i)) < 0.01 &&
                       qAbs(run.matrix.dy() - (700 - 14 * i - shift)) < 0.01;
            });
            QVERIFY2(kept, qPrintable(f.lines.at(i)));
        }
        // No two runs on one line's height share any width.
        for (const TextRun& a : runs) {
            for (const TextRun& c : runs) {
                // Less than 6 points apart means the same line here, as neighbouring lines are 14
                // apart. Half a point of overlap is let pass.
                if (&a != &c && qAbs(a.matrix.dy() - c.matrix.dy()) < 6) {
                    QVERIFY2(a.bounds.right() <= c.bounds.left() + 0.5 || c.bounds.right() <= a.bounds.left() + 0.5,
                             qPrintable(a.text + " | " + c.text));
                }
            }
        }
        const QStringList shown = layoutPdftotext(path);
        // The skip comes after the checks on the runs, so those are made even where the tool is
        // missing.
        if (shown.isEmpty()) {
            QSKIP("pdftotext is not installed (scripts/setup.sh installs poppler-utils)");
        }
        for (int i = firstOther; i < f.lines.size(); ++i) {
            QVERIFY2(shown.contains(f.lines.at(i)), qPrintable(shown.join(QLatin1Char('|'))));
        }
    }

    // A paragraph that needs more lines pushes the block's later paragraphs
    // down by as many lines, and says so when they run into other text or
    // off the page.
    void aParagraphThatGrowsPushesTheRestDown_data()
    {
        QTest::addColumn<double>("top");
        QTest::addColumn<QByteArray>("other");
        QTest::addColumn<bool>("overlap");
        QTest::addColumn<bool>("offPage");
        QTest::newRow("room below") << 700.0 << QByteArray() << false << false;
        // The header's six lines end at 630, and one more line at the top pushes the last to 616,
        // right onto this text.
        QTest::newRow("text below") << 700.0 << QByteArray("BT /F1 9 Tf 72 616 Td (Signed) Tj ET\n") << true << false;
        // From 76 the last line is at 6 and moves to -8, below the page's edge.
        QTest::newRow("the page ends") << 76.0 << QByteArray() << false << true;
    }
    void aParagraphThatGrowsPushesTheRestDown()
    {
        QFETCH(double, top);
        QFETCH(QByteArray, other);
        const LayoutFixture& f = layoutFixture(QStringLiteral("header"));
        const int id = m_engine.openFixture(m_dir, layoutPage(fixtureContent(f, top) + other));
        const TextBlock b = firstBlock(id);
        QCOMPARE(b.lines, int(f.lines.size()));
        // Wide enough to need a second line, so line i ends up where line i + 1 was: at top - 14 *
        // (i + 1).
        const QString longer = QStringLiteral("Supplier: Acme International Holdings of Great Britain and Ireland");
        TextEditReport report;
        const PdfEngine::EditResult result = m_engine.editTextBlock(
            id, 0, b.objects, b.text, QString(b.text).replace(f.lines.first(), longer), &report);
        QVERIFY2(result.ok, qPrintable(result.message));
        const QList<TextRun> runs = m_engine.textRuns(id, 0);
        QFETCH(bool, overlap);
        for (int i = 1; i < f.lines.size(); ++i) {
            // A line moved over other text may read mixed with it: there
            // only its place is compared.
            const bool moved = std::any_of(runs.cbegin(), runs.cend(), [&](const TextRun& run) {
                return (overlap || run.text == f.lines.at(i)) && qAbs(run.fontSize - 12) < 0.01 &&
                       qAbs(run.matrix.dx() - 72) < 0.01 && qAbs(run.matrix.dy() - (top - 14 * (i + 1))) < 0.01;
            });
            QVERIFY2(moved, qPrintable(f.lines.at(i)));
        }
        QCOMPARE(report.overlap, overlap);
        QTEST(report.offPage, "offPage");
    }

    void splitLinesBreaksBetweenWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("maxWidth");
        QTest::addColumn<QStringList>("lines");
        // At size 10 "aa" is 11.12 wide and "aa aa" 25.02.
        QTest::newRow("a break before the word that passes") << "aa aa aa" << 25.0 << QStringList{"aa", "aa", "aa"};
        // 25.02 is 0.005 over 25.015 and fits; over 25.0 it is 0.02 too wide, so there each word
        // gets its own line.
        QTest::newRow("a hundredth over still fits") << "aa aa aa" << 25.015 << QStringList{"aa aa", "aa"};
        QTest::newRow("line feeds keep empty lines") << "aa\n\naa" << 100.0 << QStringList{"aa", "", "aa"};
        QTest::newRow("runs of spaces make no words") << "  aa   aa  " << 100.0 << QStringList{"aa aa"};
        // Ten letters at size 10 are 55.6 wide, far over 20; the word is not cut but gets a line
        // to itself.
        QTest::newRow("a word wider than the line stays whole")
            << "aa aaaaaaaaaa aa" << 20.0 << QStringList{"aa", "aaaaaaaaaa", "aa"};
        QTest::newRow("no text is one empty line") << "" << 20.0 << QStringList{""};
    }
    void splitLinesBreaksBetweenWords()
    {
        QFETCH(QString, text);
        QFETCH(double, maxWidth);
        const QStringList lines = m_engine.onEngine<QStringList>([&] {
            PdfiumDocument doc(FPDF_CreateNewDocument());
            FPDF_FONT font = FPDFText_LoadStandardFont(doc.get(), "Helvetica");
            // Splitting measures with the font, so the font is closed only afterwards, and before
            // its document.
            const QStringList split = splitLines(font, text, 10, maxWidth);
            FPDFFont_Close(font);
            return split;
        });
        QTEST(lines, "lines");
    }

    void aOneLineHeadingGrowsBeforeItWraps_data()
    {
        QTest::addColumn<QByteArray>("other");
        QTest::addColumn<double>("limit");
        // The page is 612 wide, so a left margin of 72 mirrors to 540.
        QTest::newRow("to the margin that mirrors its own") << QByteArray() << 540.0;
        // 42 letters from 300 on end at 580.2, further right than 540.
        QTest::newRow("to text that reaches further")
            << layoutText(300, 400, QByteArray(42, 'a')) << 300 + 42 * layoutA12;
    }
    void aOneLineHeadingGrowsBeforeItWraps()
    {
        QFETCH(QByteArray, other);
        QFETCH(double, limit);
        const int id = m_engine.openFixture(m_dir, layoutPage(layoutText(72, 700, "Title") + other));
        // The block says how far its line may grow, for the editor over it.
        const double wrap = firstBlock(id).wrapWidth;
        QVERIFY2(qAbs(wrap - (limit - 72)) < 0.5, qPrintable(QString::number(wrap)));
        // Words of ten 'a's, with a space (3.336 points) between them.
        const QString words = QStringLiteral("aaaaaaaaaa ").repeated(12).trimmed();
        const QList<TextRun> runs = editFirst(id, words, 2);
        QCOMPARE(runs.size(), 2);
        // n words take n * 66.72 + (n - 1) * 3.336 points. A width of 468 gives 6.7, so 6 words;
        // 508.2 gives 7.3, so 7. The twelve words then need two lines in both rows.
        const int perLine = int((limit - 72 + 3.336) / (10 * layoutA12 + 3.336));
        QCOMPARE(runs.first().text, QStringLiteral("aaaaaaaaaa ").repeated(perLine).trimmed());
        for (const TextRun& run : runs) {
            QCOMPARE(run.matrix.dx(), 72.0);
            QVERIFY2(run.bounds.right() <= limit + 0.5, qPrintable(QString::number(run.bounds.right())));
        }
        // A single line has no pitch to keep, so the second goes 1.2 times the size lower: 700 -
        // 14.4 = 685.6.
        QVERIFY(qAbs(runs.at(1).matrix.dy() - (700 - 12 * 1.2)) < 0.01);
    }

    void linesAddedBelowKeepThePitch_data()
    {
        QTest::addColumn<QByteArray>("other");
        QTest::addColumn<bool>("overlap");
        // The fifth line comes to 644, only 4 points above this baseline.
        QTest::newRow("over text below") << layoutText(72, 640, "Below") << true;
        // At the fifth line's own height, but it starts at 400, far to the right of where "fifth"
        // ends.
        QTest::newRow("beside text below") << layoutText(400, 644, "Beside") << false;
        // The same place as "Below", but render mode 3 paints nothing and is not counted as an
        // overlap.
        QTest::newRow("over invisible text") << layoutText(72, 640, "Hidden", "3 Tr") << false;
    }
    void linesAddedBelowKeepThePitch()
    {
        QFETCH(QByteArray, other);
        const QByteArray paragraph = layoutText(72, 700, "First line of text") +
                                     layoutText(72, 686, "second line of it") + layoutText(72, 672, "third one");
        const int id = m_engine.openFixture(m_dir, layoutPage(paragraph + other));
        // The other text must not have joined the block, or the edit would replace it too.
        QCOMPARE(firstBlock(id).lines, 3);
        TextEditReport report;
        const QList<TextRun> runs =
            editFirst(id, QStringLiteral("First line of text\nsecond line\nthird\nfourth\nfifth"), 5, &report);
        QCOMPARE(runs.size(), 5);
        // The first three are the old baselines; the two added lines go on at the same 14 points.
        const QList<double> baselines = {700, 686, 672, 658, 644};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(runs.at(i).matrix.dy(), baselines.at(i));
            QCOMPARE(runs.at(i).matrix.dx(), 72.0);
        }
        QTEST(report.overlap, "overlap");
        QVERIFY(!report.fontChanged);
    }

    void emptyTextRemovesTheObjects()
    {
        const int id = m_engine.openFixture(m_dir, layoutPage(layoutText(72, 700, "Gone") + layoutText(72, 500, "Kept")));
        const TextBlock gone = block(id, QStringLiteral("Gone"));
        // Spaces and a line feed count as no text, so the edit succeeds and writes nothing in
        // place of the old line.
        const PdfEngine::EditResult result = m_engine.editTextBlock(id, 0, gone.objects, gone.text, " \n ", nullptr);
        QVERIFY2(result.ok, qPrintable(result.message));
        const QList<TextRun> runs = m_engine.textRuns(id, 0);
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().text, QStringLiteral("Kept"));
    }

    void alignedEdgesStay_data()
    {
        QTest::addColumn<QList<double>>("starts");
        QTest::addColumn<QList<double>>("expected");
        // Lines of 4, 2 and 6 'a's; new lines of 3, 5 and 1.
        QTest::newRow("right edge") << QList<double>{540 - 4 * layoutA12, 540 - 2 * layoutA12, 540 - 6 * layoutA12}
                                    << QList<double>{540 - 3 * layoutA12, 540 - 5 * layoutA12, 540 - layoutA12};
        // A line of n letters starts n / 2 letter widths left of 306, the middle of a 612-point
        // page: three letters start at 306 - 10.01 = 295.99.
        QTest::newRow("centre") << QList<double>{306 - 2 * layoutA12, 306 - layoutA12, 306 - 3 * layoutA12}
                                << QList<double>{306 - 1.5 * layoutA12, 306 - 2.5 * layoutA12,
                                                 306 - 0.5 * layoutA12};
    }
    void alignedEdgesStay()
    {
        QFETCH(QList<double>, starts);
        QFETCH(QList<double>, expected);
        const QByteArray content = layoutText(starts.at(0), 700, "aaaa") + layoutText(starts.at(1), 686, "aa") +
                                   layoutText(starts.at(2), 672, "aaaaaa");
        const int id = m_engine.openFixture(m_dir, layoutPage(content));
        // The line feeds fix the number of lines at three, so each new line is set against the
        // edge or middle that the old ones shared.
        const QList<TextRun> runs = editFirst(id, QStringLiteral("aaa\naaaaa\na"), 3);
        QCOMPARE(runs.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(qAbs(runs.at(i).matrix.dx() - expected.at(i)) < 0.01,
                     qPrintable(QStringLiteral("%1 vs %2").arg(runs.at(i).matrix.dx()).arg(expected.at(i))));
        }
    }

    void invisibleTextKeepsItsWidth()
    {
        const int id = m_engine.openFixture(m_dir, layoutPage(layoutText(72, 600, "Scanned words here", "3 Tr")));
        const QList<TextRun> runs = editFirst(id, QStringLiteral("Scan"), 1);
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().renderMode, 3);
        // In Helvetica the old line advances 9171/1000 of the size, "Scan" 2279/1000.
        const double stretch = 9171.0 / 2279.0;
        // At size 12 the old line is 110.05 points wide and "Scan" 27.35, so the new text is
        // stretched 4.024 times to cover the same width.
        QVERIFY2(qAbs(runs.first().matrix.m11() - stretch) < 0.001, qPrintable(QString::number(runs.first().matrix.m11())));
        QCOMPARE(runs.first().matrix.dx(), 72.0);
    }

    void rightToLeftTextIsWrittenInVisualOrder()
    {
        const int id = m_engine.openFixture(m_dir, layoutPage(layoutText(72, 700, "Hello")));
        const QString arabic = QStringLiteral("\u0633\u0644\u0627\u0645 \u0639\u0644\u064a\u0643\u0645");
        TextEditReport report;
        const QList<TextRun> runs = editFirst(id, arabic, 1, &report);
        QCOMPARE(runs.size(), 1);
        // Helvetica has no Arabic letters, so another font is used. The line must still read back
        // in the order typed, and as right to left.
        QCOMPARE(report.usedFont, QStringLiteral("DejaVu Sans"));
        QCOMPARE(firstBlock(id).text, arabic);
        QVERIFY(firstBlock(id).rtl);
    }

    void aLineThatReadsBackDifferentlyLeavesThePageAsItWas()
    {
        // The font's one letter reads back as two.
        const QByteArray pdf = ContentFixtures::withMappedFont(
            layoutPage("BT /F3 12 Tf 72 700 Td (A) Tj ET\n"), {{0x41, QStringLiteral("AB")}});
        const int id = m_engine.openFixture(m_dir, pdf);
        const QByteArray before = m_engine.content(id);
        // The log may already hold such entries from earlier edits, so only the growth from this
        // count matters.
        const int logged = int(TestLog::text(QStringLiteral("edit.log")).count(QLatin1String("read back differs")));
        const TextBlock b = firstBlock(id);
        QCOMPARE(b.text, QStringLiteral("AB"));

        TextEditReport report;
        // The "A" that is written reads back as "AB" again, which is not what was typed, so the
        // edit is turned down.
        const PdfEngine::EditResult result = m_engine.editTextBlock(id, 0, b.objects, b.text, "A", &report);
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("The edited text didn't come out as typed, so it was left as it was."));
        // A refused edit leaves nothing to undo: no token here, and below the same page content
        // and no snapshot.
        QCOMPARE(result.undoToken, 0);
        QCOMPARE(report.usedFont, QStringLiteral("Helvetica"));
        const QString log = TestLog::text(QStringLiteral("edit.log"));
        QCOMPARE(int(log.count(QLatin1String("read back differs"))), logged + 1);
        // At index 1 the text read back has B, 0x42, while the typed text has already ended, which
        // shows as 0000.
        QVERIFY2(log.contains(QLatin1String("read back differs: [AB] vs [A] (1: 0042 vs 0000)")), qPrintable(log));
        QCOMPARE(m_engine.content(id), before);
        QCOMPARE(m_engine.snapshotCount(id), 0);
    }
};

QUORVALE_TEST(TextEditLayoutTest)
#include "TextEditLayoutTest.moc"
