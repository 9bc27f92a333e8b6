/*
 * Writes recognized words onto a page as invisible text and reads the result back through the
 * engine to check size, position, wording and what else on the page changed. The fixture holds one
 * visible and one older invisible text, so each call to addOcrText can be judged both by what it
 * adds and by what it removes. Word boxes are in view points with y running down, while the text
 * matrices read back are in page space with y running up, which is why heights appear as 792 minus
 * a view y. Two tests also save the file and let poppler tools read it, as a check that does not
 * depend on the engine.
 */
#include "TestEngine.h"
#include "TestRegistry.h"

#include "ContentFixtures.h"
#include "TestPdf.h"
#include "content/OcrLayer.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Lines = QList<QList<OcrWordBox>>;

// Builds one text object at page-space x, y; state holds extra operators that run before the font
// is set, such as "3 Tr" for invisible text. The text is put between the parentheses unescaped, so
// it must be Latin-1 without backslashes or unpaired parentheses.
QByteArray ocrText(double x, double y, const QString& text, const QByteArray& state = {})
{
    return "BT " + state + " /F1 12 Tf " + QByteArray::number(x) + " " + QByteArray::number(y) + " Td (" +
           text.toLatin1() + ") Tj ET\n";
}

// A page with visible text and an older invisible layer.
QByteArray ocrScannedPage(int rotate = 0)
{
    TestPdf::Page page;
    page.rotate = rotate;
    // The invisible text has to come last: the rendering mode set by "3 Tr" outlives ET, so text
    // shown after it in this content would be invisible too.
    page.content = ocrText(72, 700, "Visible") + ocrText(72, 600, "Old words", "3 Tr");
    // Both pages are alike, so a test can write to the second one, and page 2 still holds "Old
    // words" after page 1 has lost them.
    return TestPdf::build({page, page});
}

// Keeps the runs in rendering mode 3, in page order, so the tests can match them to the written
// words by index.
QList<TextRun> ocrInvisibleRuns(const QList<TextRun>& runs)
{
    QList<TextRun> out;
    for (const TextRun& run : runs) {
        if (run.renderMode == 3) {
            out.append(run);
        }
    }
    return out;
}

} // namespace

// Qt Test runs each private slot as a test; a slot with a partner named like it plus _data runs
// once per row that the partner adds.
class OcrLayerTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // One engine serves all the tests, so documents opened by earlier tests may still be open. The
    // tests go by the id they get back, and id + 100 stands for a document that is not open.
    TestEngine m_engine;

    int openPage(int rotate = 0) { return m_engine.openFixture(m_dir, ocrScannedPage(rotate)); }

private slots:
    void pageTextInfoCountsTextAndFindsTheScan_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QList<double>>("facts"); // visible, invisible, pictures, dpi, bits
        TestPdf::Page text;
        // "Hello world" gives 11 characters and "padded" 6, together 17: the space inside a text
        // counts, those around it don't. "Scanned words" gives the 13 invisible ones.
        text.content = ocrText(72, 700, "Hello world") + ocrText(72, 680, "  padded  ") +
                       ocrText(72, 660, "Scanned words", "3 Tr");
        QTest::newRow("visible and invisible characters, trimmed")
            << TestPdf::build({text}) << QList<double>{17, 13, 0, 0, 0};
        TestPdf::Page scan;
        scan.content = ocrText(72, 700, "Scanned words", "3 Tr");
        // 2550 pixels across 612 points (8.5 inches) make 300 dpi, and 3300 pixels down 792 points
        // (11 inches) make the same.
        QTest::newRow("a 2550 x 3300 scan on a letter page")
            << ContentFixtures::withPicture(TestPdf::build({scan}), 0, {2550, 3300}, {0, 0, 612, 792})
            << QList<double>{0, 13, 1, 300, 24};
        // The small picture has 100 dpi. The large one has 600 pixels on 300 points, 144 dpi,
        // across and 1000 on 400 points, 180 dpi, down; 144 is expected. Both pictures are still
        // counted.
        QTest::newRow("the largest picture on the page decides")
            << ContentFixtures::withPicture(ContentFixtures::withPicture(TestPdf::build({TestPdf::Page{}}), 0,
                                                                         {100, 100}, {0, 0, 72, 72}),
                                            0, {600, 1000}, {100, 100, 300, 400})
            << QList<double>{0, 0, 2, 144, 24};
        QTest::newRow("a page without anything")
            << TestPdf::build({TestPdf::Page{}}) << QList<double>{0, 0, 0, 0, 0};
    }
    void pageTextInfoCountsTextAndFindsTheScan()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QList<double>, facts);
        const PdfEngine::PageTextInfo info = m_engine.pageTextInfo(m_engine.openFixture(m_dir, pdf), 0);
        QCOMPARE(info.visibleChars, int(facts.at(0)));
        QCOMPARE(info.invisibleChars, int(facts.at(1)));
        QCOMPARE(info.pictures, int(facts.at(2)));
        // The resolution is a quotient of floating-point numbers, so it gets a tolerance; the
        // other facts are whole numbers kept as doubles only to share one column.
        QVERIFY2(qAbs(info.scanDpi - facts.at(3)) < 0.01, qPrintable(QString::number(info.scanDpi)));
        QCOMPARE(info.bitsPerPixel, int(facts.at(4)));
    }

    void pageTextInfoOfNothing()
    {
        const int id = openPage();
        // The fixture has two pages, so index 7 does not exist. The counts can't be negative, so a
        // sum of 0 means that both are 0.
        QCOMPARE(m_engine.pageTextInfo(id, 7).pictures + m_engine.pageTextInfo(id, 7).visibleChars, 0);
        QCOMPARE(m_engine.pageTextInfo(id + 100, 0).invisibleChars, 0);
    }

    void wordsOfALineShareSizeAndBaseline()
    {
        const int id = openPage();
        // The boxes differ on purpose: "Hello" spans view y 100 to 112, "world" 103 to 111. On its
        // own "world" would give 8 / 0.72, about 11.1 points, but both words must come out with
        // the size and baseline that "Hello" sets.
        const Lines lines = {{{"Hello", QRectF(100, 100, 40, 12)}, {"world", QRectF(150, 103, 45, 8)}}};
        QString font;
        const PdfEngine::EditResult result = m_engine.addOcrText(id, 0, lines, true, &font);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.added, 2);
        QCOMPARE(result.changedPages, QList<int>{0});
        // Adding a layer hands out no undo token, so a caller can't undo it through this result.
        QCOMPARE(result.undoToken, 0);
        QCOMPARE(result.info.docId, id);
        // The caller gets the family name with its space, while the document keeps the embedded
        // font under the name without one.
        QCOMPARE(font, QStringLiteral("Liberation Sans"));
        QVERIFY(m_engine.onRecord<bool>(id, [](OpenDocument& doc) {
            return doc.embeddedFonts.contains(QStringLiteral("LiberationSans"));
        }));

        // The old layer is removed here (the true above), so the two new words are the only
        // invisible runs left. The count is checked before at() is used, as an index out of range
        // would abort the run.
        const QList<TextRun> words = ocrInvisibleRuns(m_engine.textRuns(id, 0));
        QCOMPARE(words.size(), 2);
        // "Hello" reaches 0.72 of the size up and nothing down: size 12 / 0.72,
        // standing on its box bottom (view y 112), page y 792 - 112.
        const double size = 12 / 0.72;
        for (const TextRun& word : words) {
            QVERIFY(word.fontName.contains(QLatin1String("LiberationSans")));
            QVERIFY(word.embedded);
            QVERIFY(qAbs(word.fontSize - size) < 0.001);
            QVERIFY(qAbs(word.matrix.dy() - (792 - 112)) < 0.1);
        }
        // Trimmed, so a space written along with the word to part it from the next one does not
        // matter.
        QCOMPARE(words.at(0).text.trimmed(), QStringLiteral("Hello"));
        QVERIFY(qAbs(words.at(0).matrix.dx() - 100) < 0.1);
        QVERIFY(qAbs(words.at(1).matrix.dx() - 150) < 0.1);
        // Read as a block, the two separate runs must join into one text with a space between
        // them.
        QCOMPARE(m_engine.textBlocks(id, 0).last().text, QStringLiteral("Hello world"));
    }

    // A line's size comes from the shapes of its letters: a heading in
    // capitals, a line with descenders, one of small letters only and one of
    // another script, all set at 14 points with their baseline at view y 200,
    // each with the box its letters' ink would have, are written at 14 points
    // on that baseline.
    void aLineIsSizedByItsLettersShapes_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QList<double>>("ups");   // per word, parts of the size above the baseline
        QTest::addColumn<QList<double>>("downs"); // and below it
        // Q reaches below the baseline, so its box is 0.92 x 14 = 12.88 points high and ends at
        // view y 202.8, while the box of "REPORT" ends at 200. The tail must not push the baseline
        // down or the size up.
        QTest::newRow("a heading in capitals") << QStringList{"QUARTERLY", "REPORT"} << QList<double>{0.72, 0.72}
                                               << QList<double>{0.2, 0};
        QTest::newRow("capitals only") << QStringList{"INVOICE"} << QList<double>{0.72} << QList<double>{0};
        QTest::newRow("body text with descenders")
            << QStringList{"Typing", "was", "quick."} << QList<double>{0.72, 0.52, 0.72}
            << QList<double>{0.2, 0, 0.2};
        // These boxes are 0.52 x 14 = 7.28 points high. Taken for the height of capitals they
        // would give 7.28 / 0.72, about 10.1 points, instead of 14.
        QTest::newRow("small letters only") << QStringList{"was", "seen"} << QList<double>{0.52, 0.52}
                                            << QList<double>{0, 0};
        // The Cyrillic capital reaches up 0.72 and the second letter goes down 0.2, so letters
        // outside Latin need their shapes known as well.
        QTest::newRow("another script") << QStringList{QStringLiteral("Привет")} << QList<double>{0.72}
                                        << QList<double>{0.2};
    }
    void aLineIsSizedByItsLettersShapes()
    {
        QFETCH(QStringList, words);
        QFETCH(QList<double>, ups);
        QFETCH(QList<double>, downs);
        const double size = 14;
        const double baseline = 200;
        QList<OcrWordBox> line;
        for (qsizetype i = 0; i < words.size(); ++i) {
            // The top lies ups x size above the baseline and the height adds the part below it:
            // for 0.72 and 0.2 the box runs from 189.92 to 202.8. The left edges are 80 points
            // apart and the widths 60, so the boxes don't overlap.
            line.append({words.at(i), QRectF(100 + 80 * i, baseline - ups.at(i) * size, 60,
                                             (ups.at(i) + downs.at(i)) * size)});
        }
        const int id = openPage();
        QVERIFY(m_engine.addOcrText(id, 0, {line}, true, nullptr).ok);
        const QList<TextRun> written = ocrInvisibleRuns(m_engine.textRuns(id, 0));
        QCOMPARE(written.size(), words.size());
        for (const TextRun& word : written) {
            QVERIFY2(qAbs(word.fontSize - size) < 0.01, qPrintable(QString::number(word.fontSize)));
            QVERIFY2(qAbs(word.matrix.dy() - (792 - baseline)) < 0.1, qPrintable(QString::number(word.matrix.dy())));
        }
    }

    void aWordIsStretchedToItsBox()
    {
        // Four Ms are 4 x 0.833 of the size wide: 40 points at the size that a
        // box of this height gives.
        const double size = 40 / (4 * 0.833);
        const int id = openPage();
        const Lines lines = {{{"MMMM", QRectF(100, 100, 50, size * 0.72)}}};
        QVERIFY(m_engine.addOcrText(id, 0, lines, true, nullptr).ok);
        const QList<TextRun> words = ocrInvisibleRuns(m_engine.textRuns(id, 0));
        QCOMPARE(words.size(), 1);
        // The word is 40 points wide at its size and the box is 50, so it is stretched by 50 / 40
        // = 1.25 across. The height already fits, so the vertical scale below stays exactly 1.
        QVERIFY2(qAbs(words.first().matrix.m11() - 1.25) < 0.005,
                 qPrintable(QString::number(words.first().matrix.m11())));
        QCOMPARE(words.first().matrix.m22(), 1.0);
    }

    void whatIsNotWritten_data()
    {
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<int>("words");
        QTest::newRow("a line half a point high") << Lines{{{"tiny", QRectF(100, 100, 20, 0.5)}}} << 0;
        // Only "kept" has both letters and a width. The words beside it are dropped without
        // failing the call or the rest of the line.
        QTest::newRow("blank words and words without width") << Lines{{{"  ", QRectF(100, 100, 20, 10)},
                                                                       {"flat", QRectF(130, 100, 0, 10)},
                                                                       {"kept", QRectF(140, 100, 20, 10)}}}
                                                             << 1;
        QTest::newRow("no lines") << Lines{} << 0;
    }
    void whatIsNotWritten()
    {
        QFETCH(Lines, lines);
        const int id = openPage();
        const PdfEngine::EditResult result = m_engine.addOcrText(id, 0, lines, true, nullptr);
        QVERIFY(result.ok);
        QTEST(result.added, "words");
        // The old layer was to be removed, so a count of 0 in the rows that write nothing also
        // means that "Old words" went although no word took its place.
        QTEST(int(ocrInvisibleRuns(m_engine.textRuns(id, 0)).size()), "words");
    }

    void oldInvisibleTextGoesOnlyWhenAsked_data()
    {
        QTest::addColumn<bool>("remove");
        QTest::addColumn<QStringList>("invisible");
        QTest::newRow("removed") << true << QStringList{"New"};
        // The old run comes first in the expected list because the new layer follows the page's
        // earlier text.
        QTest::newRow("kept") << false << QStringList{"Old words", "New"};
    }
    void oldInvisibleTextGoesOnlyWhenAsked()
    {
        QFETCH(bool, remove);
        const int id = openPage();
        QVERIFY(m_engine.addOcrText(id, 0, {{{"New", QRectF(100, 300, 30, 12)}}}, remove, nullptr).ok);
        QStringList texts;
        for (const TextRun& run : ocrInvisibleRuns(m_engine.textRuns(id, 0))) {
            texts.append(run.text);
        }
        QTEST(texts, "invisible");
        // The 7 letters of "Visible" must survive in both rows; only invisible text may be taken
        // out.
        QCOMPARE(m_engine.pageTextInfo(id, 0).visibleChars, 7);
    }

    void lettersNoInstalledFontHasLeaveThePageAsItWas()
    {
        const int id = openPage();
        QString font = QStringLiteral("unchanged");
        // 22 letters, two more than the message quotes, so the shortening to 20 is tested too. The
        // test needs a font lookup that finds no font holding them all.
        const QString letters = QStringLiteral("\u6F22\u5B57\u3042\u3044\u3046\u3048\u304A\u304B\u304D\u304F"
                                               "\u3051\u3053\u3055\u3057\u3059\u305B\u305D\u305F\u3061\u3064"
                                               "\u3066\u3068");
        const PdfEngine::EditResult result =
            m_engine.addOcrText(id, 0, {{{letters, QRectF(100, 300, 200, 12)}}}, true, &font);
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("No installed font that may be embedded has every letter "
                                                "Tesseract recognized (%1).")
                                     .arg(letters.left(20)));
        QCOMPARE(font, QStringLiteral("unchanged"));
        // The 9 characters of "Old words" are still there although removal was asked for: a call
        // that fails must not have taken the old layer away.
        QCOMPARE(m_engine.pageTextInfo(id, 0).invisibleChars, 9);
    }

    void wordsFollowTheDisplayedLinesOfATurnedPage()
    {
        const int id = openPage(90);
        // The box is given as the reader sees the turned page, and the bounds read back are in the
        // same view, so the two compare directly.
        const QRectF box(100, 100, 60, 20);
        QVERIFY(m_engine.addOcrText(id, 0, {{{"Turned", box}}}, true, nullptr).ok);
        const QList<TextRun> words = ocrInvisibleRuns(m_engine.textRuns(id, 0));
        QCOMPARE(words.size(), 1);
        const QRectF bounds = words.first().bounds;
        QVERIFY2(qAbs(bounds.left() - box.left()) < 2 && qAbs(bounds.right() - box.right()) < 2,
                 qPrintable(QStringLiteral("%1 %2").arg(bounds.left()).arg(bounds.right())));
        QVERIFY(bounds.top() > box.top() - 4 && bounds.bottom() < box.bottom() + 4);
        // A word written along the unturned page would stand upright in this view, about 60 points
        // high, and fail here.
        QVERIFY(bounds.height() < 30);
    }

    void theSecondPageReusesTheEmbeddedFont()
    {
        const int id = openPage();
        const Lines lines = {{{"Same", QRectF(100, 300, 40, 12)}}};
        const qsizetype before = m_engine.bytes(id).size();
        QVERIFY(m_engine.addOcrText(id, 0, lines, true, nullptr).ok);
        const qsizetype withFont = m_engine.bytes(id).size();
        QVERIFY(m_engine.addOcrText(id, 1, lines, true, nullptr).ok);
        const qsizetype again = m_engine.bytes(id).size();
        // The first layer has to bring the font along, which takes more than 50000 bytes. The
        // second must refer to that copy, so it may add only its own text and a few objects, under
        // 5000 bytes.
        QVERIFY2(withFont - before > 50000, "the whole font went in once");
        QVERIFY2(again - withFont < 5000, qPrintable(QString::number(again - withFont)));
    }

    void savedLayerIsSearchableAndLooksTheSame()
    {
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (pdftotext.isEmpty()) {
            QSKIP("pdftotext is not installed (scripts/setup.sh installs poppler-utils)");
        }
        const int id = openPage();
        // Taken before the layer is written, since the test compares this picture pixel by pixel
        // with one taken after saving: invisible text must leave no mark.
        const QImage before = m_engine.renderForPrint(id, 0, 1.0, true, false, true, false);
        QVERIFY(
            m_engine
                .addOcrText(id, 0,
                            {{{"Recognised", QRectF(100, 300, 80, 12)}, {"words", QRectF(190, 300, 40, 12)}}},
                            true, nullptr)
                .ok);
        const QString saved = m_dir.filePath(QStringLiteral("layer.pdf"));
        const PdfEngine::EditResult save = m_engine.save(id, saved, false);
        QVERIFY2(save.ok, qPrintable(save.message));
        QCOMPARE(m_engine.renderForPrint(id, 0, 1.0, true, false, true, false), before);

        QProcess process;
        // Reads page 1 only and writes to standard output. Page 2 was not touched and still holds
        // "Old words", which would break the last check.
        process.start(pdftotext, {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                  QStringLiteral("1"), saved, QStringLiteral("-")});
        QVERIFY(process.waitForFinished(30000));
        const QString text = QString::fromUtf8(process.readAllStandardOutput());
        // The words are separate runs 10 points apart, and another program must still read them as
        // one phrase.
        QVERIFY2(text.contains(QLatin1String("Recognised words")), qPrintable(text));
        QVERIFY(text.contains(QLatin1String("Visible")));
        QVERIFY(!text.contains(QLatin1String("Old words")));
    }

    void layerKeepsTheNamesThePageAlreadyUses_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("saved in place") << true;
        QTest::newRow("saved as") << false;
    }

    // A scan whose content sets a font in a text block that shows nothing:
    // the layer adds its font, and the page keeps the one its content names.
    void layerKeepsTheNamesThePageAlreadyUses()
    {
        QFETCH(bool, inPlace);
        const QString pdffonts = QStandardPaths::findExecutable(QStringLiteral("pdffonts"));
        if (pdffonts.isEmpty()) {
            QSKIP("pdffonts is not installed (scripts/setup.sh installs poppler-utils)");
        }
        TestPdf::Page page;
        page.content = "BT /F1 12 Tf 14.4 TL ET\n";
        const QByteArray scan =
            ContentFixtures::withPicture(TestPdf::build({page}), 0, {200, 200}, {0, 0, 612, 792});
        // The flag becomes part of the name (scan-1.pdf or scan-0.pdf), so each row starts from
        // its own file and not from one the other row has saved over.
        const QString path = TestPdf::write(m_dir.filePath(QStringLiteral("scan-%1.pdf").arg(inPlace)), scan);
        const int id = m_engine.open(path, {}).docId;
        QVERIFY(m_engine.addOcrText(id, 0, {{{"Hello", QRectF(100, 300, 40, 12)}}}, true, nullptr).ok);
        const QString saved = inPlace ? path : m_dir.filePath(QStringLiteral("scan-copy.pdf"));
        const PdfEngine::EditResult save = m_engine.save(id, saved, inPlace);
        QVERIFY2(save.ok, qPrintable(save.message));

        QProcess process;
        process.start(pdffonts, {saved});
        QVERIFY(process.waitForFinished(30000));
        // Both channels are joined because poppler reports problems in a file on standard error,
        // while the font table goes to standard output.
        const QString report = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        QVERIFY2(!report.contains(QLatin1String("Unknown font tag")), qPrintable(report));
        // The font that the page's content names must still be listed beside the new one, even
        // though no text is shown in it.
        QVERIFY2(report.contains(QLatin1String("Helvetica")), qPrintable(report));
    }

    void aPageThatDoesNotLoadOrADocumentThatIsNotOpen()
    {
        const int id = openPage();
        const PdfEngine::EditResult offPage = m_engine.addOcrText(id, 9, {}, true, nullptr);
        QVERIFY(!offPage.ok);
        // A page that can't be loaded fails without a message but still returns the info of the
        // open document; for an unknown document the id in the info is 0.
        QVERIFY(offPage.message.isEmpty());
        QCOMPARE(offPage.info.docId, id);
        const PdfEngine::EditResult notOpen = m_engine.addOcrText(id + 100, 0, {}, true, nullptr);
        QVERIFY(!notOpen.ok);
        QCOMPARE(notOpen.info.docId, 0);
    }
};

QUORVALE_TEST(OcrLayerTest)
#include "OcrLayerTest.moc"
