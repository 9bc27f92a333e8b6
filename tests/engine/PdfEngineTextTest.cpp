/*
 * Runs the engine against small PDFs built in the tests and checks what it reads from their pages:
 * text with a box for each character, search hits and font names. pageText hands its result
 * straight back, while requestText, requestFind and requestFonts are answered through
 * EngineAnswers, which is made before the request and read only after settle() has returned.
 * Direct calls and searches share one store of page texts, which the tests watch through
 * pageTextStats() and by comparing pointers. Character indices run over the whole page, with a
 * line break counted as two characters.
 */
#include "TestEngine.h"
#include "TestRegistry.h"

#include "ContentFixtures.h"
#include "EngineAnswers.h"
#include "PdfEngine.h"
#include "TestPdf.h"
#include "pdfium/PdfiumHandle.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// Makes one QChar per code, so an index into the string is also an index into codes and boxes;
// findReadsTheKeptPageText relies on this. A code above 0xFFFF would be cut to its low 16 bits.
QString codesText(const PageText& text)
{
    QString out;
    for (uint code : text.codes) {
        out += QChar(char16_t(code));
    }
    return out;
}

// Keeps the order of the matches, so comparing the result with a list also checks that hits come
// in page order.
QList<int> firstChars(const QList<FindMatch>& matches)
{
    QList<int> out;
    for (const FindMatch& match : matches) {
        out.append(match.firstChar);
    }
    return out;
}

QStringList fontNames(const QList<FontInfo>& fonts)
{
    QStringList out;
    for (const FontInfo& font : fonts) {
        out.append(font.baseFont);
    }
    return out;
}

} // namespace

class PdfEngineTextTest : public QObject
{
    Q_OBJECT

private:
    // Outlives the TestEngine that each test makes locally, so a fixture file is still there for
    // as long as an engine may have it open.
    QTemporaryDir m_dir;

    int openFixture(TestEngine& engine, const QList<TestPdf::Page>& pages)
    {
        return engine.openFixture(m_dir, TestPdf::build(pages));
    }

private slots:
    void pageTextHasCharactersWithViewBoxes()
    {
        TestEngine engine;
        const int id = openFixture(engine, {TestPdf::Page{{612, 792}, {"Hello world", "Second"}}});
        const PageTextPtr text = engine.pageText(id, 0);
        QVERIFY(text);
        QCOMPARE(codesText(*text), QStringLiteral("Hello world\r\nSecond"));
        QCOMPARE(text->boxes.size(), text->codes.size());

        // "H" sits on the first baseline, page y 720, which is view y 72; it is
        // 722/1000 of 12 points wide.
        const QRectF h = text->boxes.at(0);
        QCOMPARE(h.left(), 72.0);
        // 0.722 * 12 = 8.664 points, so the right edge is expected at 72 + 8.664 = 80.664.
        QVERIFY2(qAbs(h.right() - 80.664) < 0.07, qPrintable(QString::number(h.right())));
        QVERIFY(h.top() < 72 && h.top() > 60);
        QVERIFY(h.bottom() > 72 && h.bottom() < 76);
        // The typed space has a box; the line break that the library adds has none.
        QVERIFY(!text->boxes.at(5).isNull());
        QVERIFY(text->boxes.at(11).isNull());
        QVERIFY(text->boxes.at(12).isNull());
        // The second line is 14 points lower.
        QCOMPARE(text->boxes.at(13).left(), 72.0);
        QCOMPARE(text->boxes.at(13).top(), h.top() + 14);
        // The kept text has no glyph boxes; they are read when asked for.
        QVERIFY(text->glyphBoxes.isEmpty());
        // The PDFium handles stay inside the lambda and only the finished PageText leaves it.
        // textPage is declared after page and is therefore destroyed first: PDFium wants a text
        // page closed before the page it was loaded from.
        const std::shared_ptr<PageText> withGlyphs = engine.onEngine<std::shared_ptr<PageText>>([&] {
            PdfiumPage page = loadPdfiumPage(engine.documentHandle(id), 0);
            PdfiumTextPage textPage(page ? FPDFText_LoadPage(page.get()) : nullptr);
            return TestEngine::buildPageText(page.get(), textPage.get(), true);
        });
        // Asking for glyph boxes adds to the text and changes nothing else in it: codes and loose
        // boxes equal those of the kept text.
        QCOMPARE(withGlyphs->codes, text->codes);
        QCOMPARE(withGlyphs->boxes, text->boxes);
        // The glyph's own box, in page space (its top() the smaller y): the
        // capital's ink from the baseline up to its height, inside its loose box.
        QCOMPARE(withGlyphs->glyphBoxes.size(), text->codes.size());
        const QRectF glyph = withGlyphs->glyphBoxes.at(0);
        // Page y grows upwards, so the baseline is 792 - 72 = 720 and QRectF's bottom(), the
        // larger y, is the top of the letter.
        QVERIFY2(qAbs(glyph.top() - 720) < 0.5 && glyph.bottom() > 728 && glyph.bottom() < 729,
                 qPrintable(QStringLiteral("%1 %2").arg(glyph.top()).arg(glyph.bottom())));
        // Left and right can be compared across the two spaces because this page is neither
        // cropped nor rotated, so x is the same in both.
        QVERIFY(glyph.left() >= h.left() - 0.1 && glyph.right() <= h.right() + 0.1);
    }

    void pageTextIsBuiltOncePerVersionOfThePage()
    {
        TestEngine engine;
        const int id =
            openFixture(engine, {TestPdf::Page{{612, 792}, {"One"}}, TestPdf::Page{{612, 792}, {"Two"}},
                                 TestPdf::Page{{612, 792}, {"Three"}}});
        const PageTextPtr first = engine.pageText(id, 0);
        const PageTextPtr second = engine.pageText(id, 1);
        // Compares pointers, not contents: it passes only if the second request got the object
        // that the first one built.
        QCOMPARE(engine.pageText(id, 0), first);
        // Three requests for two pages gave two misses, so the third was served from the store.
        // Page 7, which doesn't exist, is asked for only afterwards and can't disturb this count.
        QCOMPARE(engine.pageTextStats().misses, quint64(2));
        QVERIFY(!engine.pageText(id, 7));

        // Cropping the second page moves its boxes: its text goes, the first's stays.
        QVERIFY(engine.cropPages(id, {{1, QRectF(50, 50, 400, 600)}}).ok);
        QCOMPARE(engine.pageText(id, 0), first);
        const PageTextPtr cropped = engine.pageText(id, 1);
        // Holding the old pointer matters: while it lives, a new text can't be placed at the same
        // address and pass for the old one, and its boxes can still be read below.
        QVERIFY(cropped != second);
        // The crop starts at x = 50, and view x is measured from the crop's left edge, so a box at
        // 72 moves to 22.
        QCOMPARE(cropped->boxes.at(0).left(), second->boxes.at(0).left() - 50);

        // An edit that names no page may have moved any of them.
        QVERIFY(engine.rotatePages(id, {2}, 1).ok);
        // Only the page with index 2 was turned, yet the text of page 0 is built again.
        QVERIFY(engine.pageText(id, 0) != first);

        // A transform that keeps the pages' content keeps their text; any other doesn't.
        const PageTextPtr kept = engine.pageText(id, 0);
        // Gives the bytes back unchanged. Both calls below use it, so the text effect passed is
        // the only thing that differs between them.
        const auto same = [](const QByteArray& pdf, const QByteArray&, QString*) { return pdf; };
        QVERIFY(engine.transformForm(id, QStringLiteral("keep"), same, TestEngine::TextEffect::unchanged).ok);
        QCOMPARE(engine.pageText(id, 0), kept);
        // Without the last argument the text is dropped although the bytes are the same: what
        // counts is the caller's word, not a comparison of the content.
        QVERIFY(engine.transformForm(id, QStringLiteral("change"), same).ok);
        QVERIFY(engine.pageText(id, 0) != kept);

        engine.close(id);
        // Closing the only open document must leave no page text behind in the store.
        QCOMPARE(engine.pageTextStats().pages, 0);
    }

    void generatedSpaceHasNullBox()
    {
        TestEngine engine;
        TestPdf::Page page;
        // Td counts from the start of the current line, so "there" begins at 72 + 60 = 132, well
        // past the end of "Hello". No space is typed; the one in the text is added for the gap.
        page.content = "BT /F1 12 Tf 72 600 Td (Hello) Tj 60 0 Td (there) Tj ET\n";
        const int id = openFixture(engine, {page});
        const PageTextPtr text = engine.pageText(id, 0);
        QVERIFY(text);
        QCOMPARE(codesText(*text), QStringLiteral("Hello there"));
        // Index 5 is the added space; its neighbours, the "o" at 4 and the "t" at 6, are drawn and
        // so have boxes.
        QVERIFY(text->boxes.at(5).isNull());
        QVERIFY(!text->boxes.at(4).isNull());
        QVERIFY(!text->boxes.at(6).isNull());
    }

    void pageTextEdges()
    {
        TestEngine engine;
        EngineAnswers answers(engine);
        const int id = openFixture(engine, {TestPdf::Page{}});
        const PageTextPtr blank = engine.pageText(id, 0);
        // A blank page gives a text that is empty but not null. Null is kept for a page or
        // document that isn't there, as the two checks further down show.
        QVERIFY(blank);
        QVERIFY(blank->codes.isEmpty());
        QVERIFY(blank->boxes.isEmpty());
        QVERIFY(!engine.pageText(id, 1));
        QVERIFY(!engine.pageText(id + 1, 0));

        // Every request is answered, a page that does not load and a document
        // that is not open with an empty text.
        engine.requestText(id, 0, 400000, 3, 8);
        // Unlike pageText, which returns null for this page, the request is answered with an empty
        // text object, so whoever waits for the ticket always hears back.
        engine.requestText(id, 1, 400000, 3, 8);
        engine.requestText(id + 1, 0, 400000, 3, 8);
        QVERIFY(answers.settle());
        QCOMPARE(answers.texts.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(answers.texts.at(i).ticket, quint64(8));
            QVERIFY(answers.texts.at(i).text);
            QVERIFY(answers.texts.at(i).text->codes.isEmpty());
        }
        // The answers stand in the order of the requests and carry the page and document asked
        // for, even where neither exists.
        QCOMPARE(answers.texts.at(0).page, 0);
        QCOMPARE(answers.texts.at(1).page, 1);
        QCOMPARE(answers.texts.at(2).docId, id + 1);
    }

    void find_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<bool>("wholeWord");
        QTest::addColumn<QList<int>>("hits");
        // "cat Cat concatenate CAT"
        QTest::newRow("neither") << "cat" << false << false << QList<int>({0, 4, 11, 20});
        QTest::newRow("match case") << "cat" << true << false << QList<int>({0, 11});
        // The hit at 11 falls away because it has letters on both sides.
        QTest::newRow("whole word") << "cat" << false << true << QList<int>({0, 4, 20});
        QTest::newRow("both") << "cat" << true << true << QList<int>({0});
        QTest::newRow("upper case query, match case") << "CAT" << true << false << QList<int>({20});
        // An empty query finds nothing rather than matching at every position, but it is still
        // answered.
        QTest::newRow("empty query") << "" << false << false << QList<int>();
        QTest::newRow("not on the page") << "dog" << false << false << QList<int>();
    }

    void find()
    {
        QFETCH(QString, query);
        QFETCH(bool, matchCase);
        QFETCH(bool, wholeWord);
        QFETCH(QList<int>, hits);
        TestEngine engine;
        EngineAnswers answers(engine);
        const int id = openFixture(engine, {TestPdf::Page{{612, 792}, {"cat Cat concatenate CAT"}}});
        // The last two arguments, owner 5 and ticket 2, come back in the answer, so a caller can
        // tell its own answers from others.
        engine.requestFind(id, 0, query, matchCase, wholeWord, 900000, 5, 2);
        QVERIFY(answers.settle());
        QCOMPARE(answers.finds.size(), 1);
        const EngineAnswers::Find& answer = answers.finds.at(0);
        QCOMPARE(answer.docId, id);
        QCOMPARE(answer.owner, quintptr(5));
        QCOMPARE(answer.ticket, quint64(2));
        QCOMPARE(firstChars(answer.matches), hits);
        for (const FindMatch& match : answer.matches) {
            // Holds for the whole table because the queries that have hits are three letters long;
            // the rows without hits never enter the loop.
            QCOMPARE(match.charCount, 3);
            QCOMPARE(match.boxes.size(), 1);
            // On the first baseline (view y 72), 3 letters of about 6 points.
            QVERIFY(match.boxes.at(0).top() < 72 && match.boxes.at(0).bottom() > 70);
            // At 12 points "cat" is about 16 points wide and "CAT" about 24, so one range serves
            // both.
            QVERIFY(match.boxes.at(0).width() > 14 && match.boxes.at(0).width() < 26);
        }
    }

    void findKeepsTheFirstTenThousandHits()
    {
        TestEngine engine;
        EngineAnswers answers(engine);
        // Large enough to hold every line: the last of 120 baselines is at 72 + 119 * 14 = 1738,
        // above the page's end at 1800. The text holds 12000 letters, 2000 more than the limit.
        TestPdf::Page page{{1000, 1800}};
        for (int i = 0; i < 120; ++i) {
            page.lines.append(QString(100, QLatin1Char('a')));
        }
        const int id = openFixture(engine, {page});
        engine.requestFind(id, 0, QStringLiteral("a"), false, false, 900000, 5, 1);
        QVERIFY(answers.settle());
        QCOMPARE(answers.finds.size(), 1);
        const QList<FindMatch>& matches = answers.finds.at(0).matches;
        QCOMPARE(matches.size(), 10000);
        QCOMPARE(matches.first().firstChar, 0);
        // 100 letters and a line break of two characters per line.
        QCOMPARE(matches.last().firstChar, 99 * 102 + 99);
    }

    void findReadsTheKeptPageText()
    {
        TestEngine engine;
        EngineAnswers answers(engine);
        const int id = openFixture(engine, {TestPdf::Page{{612, 792}, {"Hello world", "Second line"}}});
        // A blank in the phrase reaches over the line break; the hit has a box on each line.
        engine.requestFind(id, 0, QStringLiteral("world second"), false, false, 900000, 5, 1);
        QVERIFY(answers.settle());
        // Taken after settling, so the first search's miss and the first probe's miss are already
        // counted and only later requests show in the difference.
        const PageTextCache::Stats built = engine.pageTextStats();
        engine.requestFind(id, 0, QStringLiteral("line"), true, true, 900000, 5, 2);
        QVERIFY(answers.settle());
        QCOMPARE(answers.finds.size(), 2);
        const QList<FindMatch>& across = answers.finds.at(0).matches;
        QCOMPARE(across.size(), 1);
        QCOMPARE(across.at(0).firstChar, 6);
        QCOMPARE(across.at(0).boxes.size(), 2);
        // The lines are 14 points apart, so a second box on the same line would fail here.
        QVERIFY(across.at(0).boxes.at(1).center().y() > across.at(0).boxes.at(0).center().y() + 5);
        QCOMPARE(answers.finds.at(1).matches.size(), 1);
        // The second search and the text request read the text the first search built.
        QCOMPARE(answers.finds.at(1).matches.at(0).firstChar,
                 int(codesText(*engine.pageText(id, 0)).indexOf(QStringLiteral("line"))));
        const PageTextCache::Stats after = engine.pageTextStats();
        // Settling probes a document that isn't open: its one miss is the only new one.
        QCOMPARE(after.misses, built.misses + 1);
        QCOMPARE(after.hits, built.hits + 2);
    }

    void findAndFontsAnswerEvenWithoutDocument()
    {
        TestEngine engine;
        EngineAnswers answers(engine);
        // This engine has opened nothing, so no document has the id 77; both requests must still
        // be answered, with empty results.
        engine.requestFind(77, 0, QStringLiteral("a"), false, false, 900000, 5, 1);
        engine.requestFonts(77, 500, 5);
        QVERIFY(answers.settle());
        QCOMPARE(answers.finds.size(), 1);
        QVERIFY(answers.finds.at(0).matches.isEmpty());
        QCOMPARE(answers.fonts.size(), 1);
        QCOMPARE(answers.fonts.at(0).pagesScanned, 0);
        QVERIFY(answers.fonts.at(0).fonts.isEmpty());
    }

    void fontScanNamesSubsetsWithTheirTag()
    {
        TestEngine engine;
        EngineAnswers answers(engine);
        QTemporaryDir dir;
        const int id = engine.openFixture(dir, ContentFixtures::simpleTrueTypePage("BAAAAA+LiberationSans", "Hi"));
        engine.requestFonts(id, 500, 12);
        QVERIFY(answers.settle());
        QCOMPARE(answers.fonts.size(), 1);
        QCOMPARE(answers.fonts.at(0).fonts.size(), 1);
        // The six letters and the plus sign of a subset's name are kept, not stripped to the plain
        // font name.
        QCOMPARE(answers.fonts.at(0).fonts.at(0).baseFont, QStringLiteral("BAAAAA+LiberationSans"));
        QVERIFY(answers.fonts.at(0).fonts.at(0).embedded);
    }

    void fontScan_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("scanned");
        QTest::addColumn<QStringList>("fonts");
        QTest::newRow("first two of three") << 2 << 2 << QStringList({"Helvetica"});
        // The count is a limit: 500 asked for, three pages there, three scanned. Courier is found
        // only now, because it is used on the third page alone.
        QTest::newRow("more than the document has") << 500 << 3 << QStringList({"Helvetica", "Courier"});
        QTest::newRow("none asked") << 0 << 0 << QStringList();
        // A negative count is treated like zero: nothing is scanned, but an answer comes.
        QTest::newRow("negative count") << -4 << 0 << QStringList();
    }

    void fontScan()
    {
        QFETCH(int, pages);
        QFETCH(int, scanned);
        QFETCH(QStringList, fonts);
        TestEngine engine;
        EngineAnswers answers(engine);
        TestPdf::Page courier;
        // Uses Courier before Helvetica, yet Helvetica is expected first and only once, although
        // all three pages use it.
        courier.content = "BT /F2 10 Tf 72 500 Td (mono) Tj ET BT /F1 10 Tf 72 400 Td (sans) Tj ET\n";
        const int id = openFixture(
            engine, {TestPdf::Page{{612, 792}, {"one"}}, TestPdf::Page{{612, 792}, {"two"}}, courier});
        engine.requestFonts(id, pages, 11);
        QVERIFY(answers.settle());
        QCOMPARE(answers.fonts.size(), 1);
        QCOMPARE(answers.fonts.at(0).docId, id);
        QCOMPARE(answers.fonts.at(0).owner, quintptr(11));
        QCOMPARE(answers.fonts.at(0).pagesScanned, scanned);
        QCOMPARE(fontNames(answers.fonts.at(0).fonts), fonts);
        // The fixture names standard fonts without carrying their font files, so none may be
        // reported as embedded.
        for (const FontInfo& font : answers.fonts.at(0).fonts) {
            QVERIFY(!font.embedded);
        }
    }
};

QUORVALE_TEST(PdfEngineTextTest)
#include "PdfEngineTextTest.moc"
