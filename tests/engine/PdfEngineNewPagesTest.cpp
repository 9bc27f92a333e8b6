/*
 * Inserts pages through a PdfEngine and checks them from outside: the returned EditResult gives
 * the count and page sizes, a rendering gives pixels, and the text lines read back give wording
 * and position. Each test builds its own TestEngine, so document ids and edits don't carry over
 * between tests, while the temporary directory is shared. Page indexes count from zero, and a test
 * reads back the index it inserted at. Tests with a _data slot run once per row and fetch the
 * columns by name, so a column's name and type must agree in both places.
 */
#include "TestEngine.h"
#include "TestRegistry.h"

#include "PageFixtures.h"
#include "PdfEngine.h"
#include "TestPdf.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

// Pages the engine makes: blank, from a picture, from text, and documents
// made from nothing that grow page by page.
class PdfEngineNewPagesTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString file(const QByteArray& bytes) { return PageFixtures::write(m_dir, bytes); }
    int open(PdfEngine& engine, const QByteArray& bytes) { return PageFixtures::open(engine, m_dir, bytes); }

private slots:
    void blankPagesKeepToTheSizeLimits_data()
    {
        QTest::addColumn<QSizeF>("asked");
        QTest::addColumn<QSizeF>("made");
        QTest::newRow("letter") << QSizeF(612, 792) << QSizeF(612, 792);
        QTest::newRow("too narrow and too tall") << QSizeF(10, 20000) << QSizeF(72, 14400);
        // NaN compares false with every bound, so a plain clamp would let it through. Here it has
        // to end at the lower limit, just like the negative height.
        QTest::newRow("not a number") << QSizeF(qQNaN(), -1) << QSizeF(72, 72);
    }

    void blankPagesKeepToTheSizeLimits()
    {
        QFETCH(QSizeF, asked);
        QFETCH(QSizeF, made);
        TestEngine engine;
        const int id = open(engine, TestPdf::build(PageFixtures::numberedPages(2)));
        const PdfEngine::EditResult result = engine.insertBlankPage(id, 1, asked);
        QVERIFY(result.ok);
        QCOMPARE(result.added, 1);
        QCOMPARE(result.info.pageSizes.size(), 3);
        QCOMPARE(result.info.pageSizes.at(1), made);
        // Width 110 marks the fixture's second page: it moved from index 1 to 2, so the insertion
        // pushed it back and did not replace it.
        QCOMPARE(result.info.pageSizes.at(2).width(), 110.0);
    }

    void picturesMakePagesOfTheirSize_data()
    {
        QTest::addColumn<QSize>("pixels");
        QTest::addColumn<QSizeF>("points");
        // A pixel is 72 / 96 = 0.75 points, so 4000 x 2000 pixels become 3000 x 1500 points.
        QTest::newRow("at 96 pixels to the inch") << QSize(4000, 2000) << QSizeF(3000, 1500);
        // At 0.75 points a pixel this is 30000 x 75 points. Bringing the width to 14400 scales by
        // 0.48, and the height follows to 36, so the proportions hold.
        QTest::newRow("shrunk to the largest page") << QSize(40000, 100) << QSizeF(14400, 36);
        QTest::newRow("raised to the smallest page") << QSize(10, 10) << QSizeF(36, 36);
    }

    void picturesMakePagesOfTheirSize()
    {
        QFETCH(QSize, pixels);
        QFETCH(QSizeF, points);
        TestEngine engine;
        const int id = open(engine, TestPdf::build(PageFixtures::numberedPages(1)));
        const PdfEngine::EditResult result = engine.insertImagePage(id, 0, PageFixtures::filledPicture(pixels, Qt::blue));
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.added, 1);
        QCOMPARE(result.info.pageSizes.at(0), points);
        // The picture covers the whole page.
        const QImage page = engine.renderForPrint(id, 0, 36.0 / std::min(points.width(), points.height()),
                                                  false, false, false, false);
        // The centre alone would also pass with a border left around the picture; the corner pixel
        // rules that out.
        QCOMPARE(page.pixelColor(page.width() / 2, page.height() / 2), QColor(Qt::blue));
        QCOMPARE(page.pixelColor(0, 0), QColor(Qt::blue));
    }

    void transparentPartsOfAPictureComeOutWhite()
    {
        TestEngine engine;
        const int id = open(engine, TestPdf::build(PageFixtures::numberedPages(1)));
        QImage picture = PageFixtures::filledPicture({40, 40}, Qt::transparent);
        {
            // The block destroys the painter, which ends painting on the picture before the engine
            // receives it.
            QPainter painter(&picture);
            painter.fillRect(QRect(20, 0, 20, 40), QColor(0, 0, 0, 128));
        }
        QVERIFY(engine.insertImagePage(id, 1, picture).ok);
        const QImage page = engine.renderForPrint(id, 1, 4.0 / 3.0, false, false, false, false);
        // The picture's halves meet in the middle of the page; x = 10 and x = 30 lie on either
        // side, away from the blended edge.
        QCOMPARE(page.pixelColor(10, 20), QColor(Qt::white));
        const QColor half = page.pixelColor(30, 20);
        // Black at alpha 128 over white leaves 255 - 128 = 127. The tolerance of 2 allows for
        // rounding, and equal red and blue rule out a tint between them.
        QVERIFY2(std::abs(half.red() - 127) <= 2 && half.red() == half.blue(), qPrintable(half.name()));
    }

    void nullPictureIsRefused()
    {
        TestEngine engine;
        const int id = open(engine, TestPdf::build(PageFixtures::numberedPages(1)));
        const PdfEngine::EditResult result = engine.insertImagePage(id, 0, QImage());
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("There is no picture to insert."));
        // A refusal must leave the document as it was, with its single page.
        QCOMPARE(engine.info(id).pageSizes.size(), 1);
    }

    void textPagesBreakAndCutTheirLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QList<int>>("baselineSteps"); // between consecutive shown lines, in points

        QStringList sixty;
        QStringList shown;
        for (int i = 1; i <= 60; ++i) {
            sixty.append(QStringLiteral("line %1").arg(i));
            if (i <= 45) {
                shown.append(sixty.constLast());
            }
        }
        // The notice takes a line itself: 792 points less two margins of 72 leave 648, room for 46
        // lines of 14 points, which agrees with 45 lines of text plus this one.
        shown.append(QStringLiteral("[\u2026 more text did not fit on this page]"));
        QTest::newRow("60 lines on a letter page keep 45 and say so")
            << sixty.join(QLatin1String("\r\n")) << QSizeF(612, 792) << shown << QList<int>();

        // 40 + 1 + 44 makes 85 characters, exactly a full line, so the " c" added below must wrap.
        // The 468 points between the margins give each character about 5.5.
        const QString word85 =
            QString(40, QLatin1Char('a')) + QLatin1Char(' ') + QString(44, QLatin1Char('b'));
        QTest::newRow("85 characters fit one letter line")
            << word85 + QStringLiteral(" c") << QSizeF(612, 792) << QStringList{word85, "c"}
            << QList<int>{14};
        // The empty paragraph yields no line of text to read back, and shows only as a double
        // step, 2 x 14 = 28.
        QTest::newRow("an empty paragraph takes its line")
            << "a\r\n\r\nb" << QSizeF(612, 792) << QStringList{"a", "b"} << QList<int>{28};
        // The width is raised to 144, which two margins of 72 use up entirely, so the minimum of
        // 10 characters decides: "aaaa bbbb" has 9, and adding "cccc" would make 14.
        QTest::newRow("a narrow page still takes 10 characters")
            << "aaaa bbbb cccc" << QSizeF(100, 300) << QStringList{"aaaa bbbb", "cccc"} << QList<int>{14};
        const QString long200 = QString(200, QLatin1Char('x'));
        // A word longer than the 85 characters of a line is neither split nor cut, and its
        // neighbours move to lines of their own.
        QTest::newRow("a long word stands alone") << "a " + long200 + " b" << QSizeF(612, 792)
                                                  << QStringList{"a", long200, "b"} << QList<int>{14, 14};
        QTest::newRow("leading spaces go") << "  a" << QSizeF(612, 792) << QStringList{"a"} << QList<int>();
    }

    void textPagesBreakAndCutTheirLines()
    {
        QFETCH(QString, text);
        QFETCH(QSizeF, size);
        QFETCH(QStringList, lines);
        QFETCH(QList<int>, baselineSteps);
        TestEngine engine;
        const int id = open(engine, TestPdf::build(PageFixtures::numberedPages(1)));
        const PdfEngine::EditResult result = engine.insertTextPage(id, 1, text, size);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.added, 1);
        // Text pages have a minimum of 144 points a side, so the 100 x 300 row comes out as 144 x
        // 300.
        const QSizeF made(std::max(size.width(), 144.0), std::max(size.height(), 144.0));
        QCOMPARE(result.info.pageSizes.at(1), made);

        const QList<PageFixtures::TextLine> found = PageFixtures::textLines(engine, id, 1);
        QStringList texts;
        for (const PageFixtures::TextLine& line : found) {
            texts.append(line.text);
            QCOMPARE(line.left, 72.0);
        }
        QCOMPARE(texts, lines);
        // The first line sits one margin and one font size below the top.
        QVERIFY(!found.isEmpty());
        QVERIFY(std::abs(found.first().middle - (72 + 5.5)) <= 2);
        // Rows with an empty step list check no spacing. Elsewhere the list is one shorter than
        // the lines, which were compared above, so i + 1 stays in range.
        for (int i = 0; i < baselineSteps.size(); ++i) {
            QCOMPARE(found.at(i + 1).middle - found.at(i).middle, baselineSteps.at(i));
        }
    }

    void createdDocumentsTakeTheNextIdAndGrowPageByPage()
    {
        TestEngine engine;
        const int opened = open(engine, TestPdf::build(PageFixtures::numberedPages(1)));
        const int created = engine.createDocument();
        QCOMPARE(created, opened + 1);
        QVERIFY(engine.info(created).pageSizes.isEmpty());
        // Index 5 lies past the end of an empty document; the insertion still succeeds and the
        // page becomes the first, as the text page then goes in at index 1.
        QVERIFY(engine.insertBlankPage(created, 5, {300, 400}).ok);
        QVERIFY(engine.insertTextPage(created, 1, QStringLiteral("hello"), {300, 400}).ok);
        const DocInfo info = engine.info(created);
        QCOMPARE(info.pageSizes.size(), 2);
        QVERIFY(info.pageLabels.isEmpty());
        // value(0) gives a default line when none was found, so a missing text fails the
        // comparison instead of reading out of range.
        QCOMPARE(PageFixtures::textLines(engine, created, 1).value(0).text, QStringLiteral("hello"));
        // Created and opened documents draw on one sequence of ids, so the next opened file
        // follows the created one.
        QCOMPARE(engine.open(file(TestPdf::pages(1)), {}).docId, created + 1);
    }
};

QUORVALE_TEST(PdfEngineNewPagesTest)
#include "PdfEngineNewPagesTest.moc"
