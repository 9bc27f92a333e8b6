/*
 * Checks how the text objects of a page are read as runs and gathered into lines and blocks, with
 * their alignment, pitch, direction and bounds. Most fixtures are content streams written with
 * exact coordinates, so the expected values follow from arithmetic on the page and the font's
 * widths. Objects are numbered from 0 in the order they are drawn, and runs and blocks refer to
 * them by that number. The helpers that need no page, such as the list item and label tests, the
 * subset name test and the style comparison, are called directly.
 */
#include "TestEngine.h"
#include "TestRegistry.h"

#include "ContentFixtures.h"
#include "TestPdf.h"
#include "content/TextModel.h"
#include "pdfium/PdfiumHandle.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace {

// One text object: "BT <state> /F<font> <size> Tf <x> <y> Td (<text>) Tj ET".
QByteArray modelText(double x, double y, const QString& text, int font = 1, double size = 12,
                     const QByteArray& state = {})
{
    // The text is not escaped. Balanced brackets, as in "(a) Milk", are legal in a PDF literal
    // string, but a lone one or a backslash would break it. Characters outside Latin-1 are lost in
    // the conversion. The state comes before the text is shown, so a "3 Tr" there already applies
    // to it.
    return "BT " + state + " /F" + QByteArray::number(font) + " " + QByteArray::number(size) + " Tf " +
           QByteArray::number(x) + " " + QByteArray::number(y) + " Td (" + text.toLatin1() + ") Tj ET\n";
}

// A Courier line of n characters: 7.2 points a character at 12 points.
QByteArray modelCourier(double x, double y, int chars)
{
    return modelText(x, y, QString(chars, QLatin1Char('x')), 2);
}

// Keeps the order of the blocks, so comparing the result checks their order on the page as well.
QStringList modelTexts(const QList<TextBlock>& blocks)
{
    QStringList texts;
    for (const TextBlock& block : blocks) {
        texts.append(block.text);
    }
    return texts;
}

// The pointer leads into the list passed in, so that list must outlive it. The first block
// containing the text wins; null means none does.
const TextBlock* modelBlockWith(const QList<TextBlock>& blocks, const QString& text)
{
    for (const TextBlock& block : blocks) {
        if (block.text.contains(text)) {
            return &block;
        }
    }
    return nullptr;
}

// The document with a crop box on its first page.
QByteArray modelWithCropBox(const QByteArray& pdf, const std::string& box)
{
    QPDF in;
    // QPDF reads from this memory without copying it, so the bytes must stay alive as long as the
    // QPDF object does.
    in.processMemoryFile("fixture", pdf.constData(), size_t(pdf.size()));
    QPDFPageDocumentHelper(in).getAllPages().at(0).getObjectHandle().replaceKey("/CropBox",
                                                                                QPDFObjectHandle::parse(box));
    QPDFWriter writer(in);
    // A fixed file identifier makes the output the same on each run.
    writer.setStaticID(true);
    writer.setOutputMemory();
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    // Copies the bytes, as the writer's buffer is released when this function returns.
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

} // namespace

class TextModelTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after the directory and so destroyed before it, while the fixture files still
    // exist.
    TestEngine m_engine;

    // Puts the content on a page of 612 by 792 points. The tests rely on this size: the middle is
    // at x 306, and a view y is 792 minus the PDF y.
    int open(const QByteArray& content)
    {
        return openPdf(TestPdf::build({TestPdf::Page{{612, 792}, {}, 0, content}}));
    }
    int openPdf(const QByteArray& pdf)
    {
        const int id = m_engine.openFixture(m_dir, pdf);
        // An id of 0 means the document did not open. The tests do not check for it, so the
        // warning explains the failures that follow.
        if (!id) {
            qWarning("fixture did not open");
        }
        return id;
    }

private slots:
    void twoColumnsAndACentredHeading()
    {
        // "Heading" is 44.688 points wide in Helvetica at 12 points, so starting at 306 - 22.344 =
        // 283.656 centres it on the page.
        QByteArray content = modelText(283.656, 740, "Heading");
        const char* left[] = {"Left one", "Left two", "Left three"};
        const char* right[] = {"Right one", "Right two", "Right three"};
        // The columns are drawn in turns, left then right, on shared baselines 700, 686 and 672.
        // The left lines become objects 1, 3 and 5 and the right ones 2, 4 and 6, so grouping by
        // drawing order or by baseline alone would mix them.
        for (int i = 0; i < 3; ++i) {
            content += modelText(72, 700 - 14 * i, left[i]);
            content += modelText(330, 700 - 14 * i, right[i]);
        }
        const int id = open(content);
        const QList<TextBlock> blocks = m_engine.textBlocks(id, 0);
        QCOMPARE(blocks.size(), 3);
        QCOMPARE(blocks.first().text, QStringLiteral("Heading"));
        // Alignment is 0 for left, 1 for centred and 2 for right.
        QCOMPARE(blocks.first().alignment, 1);
        QCOMPARE(blocks.first().objects, QList<int>{0});
        const TextBlock* leftBlock = modelBlockWith(blocks, "Left");
        const TextBlock* rightBlock = modelBlockWith(blocks, "Right");
        QVERIFY(leftBlock && rightBlock);
        QCOMPARE(leftBlock->text, QStringLiteral("Left one Left two Left three"));
        QCOMPARE(leftBlock->objects, (QList<int>{1, 3, 5}));
        QCOMPARE(rightBlock->objects, (QList<int>{2, 4, 6}));
        QCOMPARE(leftBlock->lines, 3);
        QCOMPARE(leftBlock->lineSpacing, 14.0);
        QCOMPARE(leftBlock->alignment, 0);
        QCOMPARE(leftBlock->fontName, QStringLiteral("Helvetica"));
        QCOMPARE(leftBlock->fontSize, 12.0);
        QCOMPARE(leftBlock->page, 0);
        // View points: the first baseline at 792 - 700 = 92, the last at 120.
        QVERIFY(leftBlock->bounds.left() >= 71 && leftBlock->bounds.left() <= 73);
        // The box reaches above the first baseline by less than the font size and below the last
        // one by less than 5 points, the room for descenders.
        QVERIFY(leftBlock->bounds.top() > 80 && leftBlock->bounds.top() < 92);
        QVERIFY(leftBlock->bounds.bottom() > 120 && leftBlock->bounds.bottom() < 125);
        // The right column starts at 330; a block that reached it would have swallowed the gap
        // between the columns.
        QVERIFY(leftBlock->bounds.right() < 330);
    }

    // The counterpart of the centred heading: a single line has no other line to compare with, so
    // its place on the page decides. The baselines are 40 points apart, which keeps heading and
    // body in separate blocks.
    void theSameHeadingAtTheMarginIsLeftAligned()
    {
        const int id = open(modelText(72, 740, "Heading") + modelText(72, 700, "Body text"));
        const QList<TextBlock> blocks = m_engine.textBlocks(id, 0);
        QCOMPARE(modelTexts(blocks), (QStringList{"Heading", "Body text"}));
        QCOMPARE(blocks.first().alignment, 0);
    }

    void aWideGapAfterTheLinePitchStartsABlock_data()
    {
        QTest::addColumn<double>("third");
        QTest::addColumn<QStringList>("texts");
        // The first two lines set a pitch of 14. From 686 to 666 is 20 points, 1.43 times the
        // pitch, and splits; to 668 is 18 points, 1.29 times, and joins. The limit has to lie
        // between the two.
        QTest::newRow("20 points after a 14-point pitch") << 666.0 << QStringList{"One Two", "Three"};
        QTest::newRow("18 points after a 14-point pitch") << 668.0 << QStringList{"One Two Three"};
    }
    void aWideGapAfterTheLinePitchStartsABlock()
    {
        QFETCH(double, third);
        const int id =
            open(modelText(72, 700, "One") + modelText(72, 686, "Two") + modelText(72, third, "Three"));
        QTEST(modelTexts(m_engine.textBlocks(id, 0)), "texts");
    }

    // Lines 14 points apart, as one paragraph would be: a line that opens a
    // list item starts a block of its own.
    void listItemsStayApart_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("numbers") << QStringList{"1. Milk and bread", "2. Eggs and cheese"}
                                 << QStringList{"1. Milk and bread", "2. Eggs and cheese"};
        QTest::newRow("letters in brackets") << QStringList{"(a) Milk and bread", "(b) Eggs and cheese"}
                                             << QStringList{"(a) Milk and bread", "(b) Eggs and cheese"};
        QTest::newRow("dashes") << QStringList{"- Milk and bread", "- Eggs and cheese"}
                                << QStringList{"- Milk and bread", "- Eggs and cheese"};
        // "of the same" opens with no marker, so it continues the item above, while "2." starts
        // the next block.
        QTest::newRow("an item's second line stays with it")
            << QStringList{"1. Milk and bread and more", "of the same", "2. Eggs"}
            << QStringList{"1. Milk and bread and more of the same", "2. Eggs"};
        // "14" has no full stop or closing bracket after it, so the wrapped line stays in its
        // paragraph.
        QTest::newRow("a line opening with a number alone is no item")
            << QStringList{"Pages 10 to 12 and", "14 to 16 follow"} << QStringList{"Pages 10 to 12 and 14 to 16 follow"};
    }
    void listItemsStayApart()
    {
        QFETCH(QStringList, lines);
        QByteArray content;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            content += modelText(72, 700 - 14 * double(i), lines.at(i));
        }
        QTEST(modelTexts(m_engine.textBlocks(open(content), 0)), "texts");
    }

    // The line tests read text as these expressions do (the page-text child
    // compiles none): every UTF-16 unit, and every character of every plane,
    // in each place of a set of lines, gives the expression's answer.
    void lineTestsReadAsTheirExpressions()
    {
        // A bullet or dash, or a number of one to three digits, a single letter or up to six Roman
        // digits closed by a full stop or bracket; white space must follow either. Without the
        // Unicode properties option \d and \s match ASCII only, so the hand-written test must not
        // accept other digits or spaces. The hyphen stands last in its set, which makes it a
        // literal.
        const QRegularExpression item(QStringLiteral(
            "^(?:[\\x{2022}\\x{2023}\\x{2043}\\x{2219}\\x{00B7}\\x{25AA}\\x{25AB}\\x{25A0}\\x{25A1}"
            "\\x{25CF}\\x{25CB}\\x{25E6}\\x{25C6}\\x{25C7}\\x{25BA}\\x{25B6}\\x{27A2}\\x{2013}\\x{2014}*-]"
            "|\\(?(?:\\d{1,3}|[A-Za-z]|[ivxlcdm]{1,6}|[IVXLCDM]{1,6})[.)])\\s"));
        // One to three words before a colon, the first with a letter of any script in it, and then
        // white space or the end. "Date of birth: 1 May" is a label; "one two three four: x" has a
        // word too many, and in "a:b c" the colon is followed by a letter.
        const QRegularExpression label(
            QStringLiteral("^[^:\\s]*\\p{L}[^:\\s]*(?:\\s+[^:\\s]+){0,2}:(?:\\s|$)"));
        // %1 is the character tried.
        const QStringList shapes = {
            "%1 item", "%1. item", "(%1) item", "1%1 item", "1.%1item", "12%1. item", "iv%1. x", "(%1", "%1",
            "%1: x", "a%1: x", "%1b: x", "Date of%1birth: x", "a b c%1: x", "a b%1c d: x", "a:%1", "a %1: x",
            "x%1%1: y", "%1:", "Name:%1x"};
        // True when either function disagrees with its expression, so each line tried checks both
        // at once.
        const auto differs = [&](const QString& line) {
            return startsListItem(line) != item.match(line).hasMatch() ||
                   beginsWithLabel(line) != label.match(line).hasMatch();
        };
        // Lines at the limits: three digits pass and four do not, six Roman digits pass and seven
        // do not, "(ab)" is neither one letter nor Roman, "((1)" has a bracket too many, and "1."
        // lacks the space after it.
        for (const char* line : {"1234. x", "123. x", "iviviv) x", "ivivivi) x", "(ab) x", "A) x", "((1) x",
                                 "Phone: 555", "Date of birth: 1 May", "one two three four: x", ": x", "a :x",
                                 "a:b c", "\u2022\tx", "\u2014x", "", "-", "1.", "1. "}) {
            QVERIFY2(!differs(QString::fromUtf8(line)), line);
        }
        for (const QString& shape : shapes) {
            // The counter is wider than the character: a 16-bit one would wrap from 0xFFFF to 0
            // and the loop would never end. The range includes lone surrogates, so malformed text
            // is tried too. With 20 shapes this makes 1,310,720 lines.
            for (char32_t u = 0; u <= 0xFFFF; ++u) {
                const QString line = shape.arg(QChar(char16_t(u)));
                if (differs(line)) {
                    QFAIL(qPrintable(QStringLiteral("U+%1 in \"%2\"").arg(uint(u), 4, 16, QLatin1Char('0')).arg(shape)));
                }
            }
        }
        // Here the character is a surrogate pair. In the first shape it is part of a word, so the
        // label must still be found. In the second it can never number an item, not even a digit
        // such as U+1D7CF, because \d takes ASCII only.
        for (const QString& shape : {QStringLiteral("a%1 b: x"), QStringLiteral("%1. x")}) {
            for (char32_t u = 0x10000; u <= 0x10FFFF; ++u) {
                const QString line = shape.arg(QString::fromUcs4(&u, 1));
                if (differs(line)) {
                    QFAIL(qPrintable(QStringLiteral("U+%1 in \"%2\"").arg(uint(u), 5, 16, QLatin1Char('0')).arg(shape)));
                }
            }
        }
    }

    void alignmentOfParagraphs_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("alignment");
        // Courier: 7.2 points a character at 12 points.
        QTest::newRow("right: the ends line up")
            << modelCourier(500 - 7.2 * 30, 700, 30) + modelCourier(500 - 7.2 * 20, 686, 20) +
                   modelCourier(500 - 7.2 * 5, 672, 5)
            << 2;
        // Half a character is 3.6 points, so the lines start at 198, 234 and 270 and all have
        // their centre at 306.
        QTest::newRow("centred: neither lines up, centres do")
            << modelCourier(306 - 3.6 * 30, 700, 30) + modelCourier(306 - 3.6 * 20, 686, 20) +
                   modelCourier(306 - 3.6 * 10, 672, 10)
            << 1;
        // Starts at 100, 150 and 90, ends at 316, 294 and 162, centres at 208, 222 and 126:
        // nothing lines up, and left is the fallback.
        QTest::newRow("ragged on both sides stays left")
            << modelCourier(100, 700, 30) + modelCourier(150, 686, 20) + modelCourier(90, 672, 10) << 0;
        // All start at 72 and end at 288, 216 and 93.6.
        QTest::newRow("left: starts line up, the short last line does not count")
            << modelCourier(72, 700, 30) + modelCourier(72, 686, 20) + modelCourier(72, 672, 3) << 0;
    }
    void alignmentOfParagraphs()
    {
        QFETCH(QByteArray, content);
        const QList<TextBlock> blocks = m_engine.textBlocks(open(content), 0);
        // Alignment belongs to a block, so the three lines must have joined before it means
        // anything.
        QCOMPARE(blocks.size(), 1);
        QCOMPARE(blocks.first().lines, 3);
        QTEST(blocks.first().alignment, "alignment");
    }

    void rightToLeftLines()
    {
        // Codes A, B, C read as Hebrew alef, bet, gimel; D and E as Arabic
        // presentation forms (beh initial, lam-alef final). Both lines are
        // drawn in visual order and read back in reading order.
        const QMap<int, QString> codes = {{'A', QStringLiteral("\u05D0")},
                                          {'B', QStringLiteral("\u05D1")},
                                          {'C', QStringLiteral("\u05D2")},
                                          {'D', QStringLiteral("\uFE91")},
                                          {'E', QStringLiteral("\uFEFC")}};
        // The last argument picks font /F3, through which the codes are read as the letters above.
        // The lines are 100 points apart and so give three blocks, from top to bottom.
        const QByteArray content =
            modelText(72, 700, "Left text") + modelText(400, 600, "ABC", 3) + modelText(400, 500, "ED", 3);
        const int id = openPdf(ContentFixtures::withMappedFont(
            TestPdf::build({TestPdf::Page{{612, 792}, {}, 0, content}}), codes));
        const QList<TextBlock> blocks = m_engine.textBlocks(id, 0);
        QCOMPARE(blocks.size(), 3);
        const TextBlock& hebrew = blocks.at(1);
        QVERIFY(hebrew.rtl);
        // A single line that reads from right to left counts as right-aligned, although it starts
        // at x 400 with free space on both sides.
        QCOMPARE(hebrew.alignment, 2);
        // Drawn from left to right as alef, bet, gimel, and read from the right as gimel, bet,
        // alef.
        QCOMPARE(hebrew.text, QStringLiteral("\u05D2\u05D1\u05D0"));
        const TextBlock& arabic = blocks.at(2);
        QVERIFY(arabic.rtl);
        // Drawn as the lam-alef ligature and then beh. Read from the right, beh comes first, and
        // the presentation forms turn into the plain letters, so two drawn characters give three.
        QCOMPARE(arabic.text, QStringLiteral("\u0628\u0644\u0627"));
        QVERIFY(!blocks.at(0).rtl);
    }

    void unusableAndBlankObjects()
    {
        // Object 1 has no horizontal scale, object 2 no vertical one; object 4
        // holds spaces only.
        const QByteArray content = modelText(72, 700, "Hello") +
                                   "BT /F1 12 Tf 0 0 0 1 72 500 Tm (flat) Tj ET\n"
                                   "BT /F1 12 Tf 1 0 0 0 72 400 Tm (thin) Tj ET\n" +
                                   modelText(72, 686, "World") + modelText(110, 686, "    ");
        const int id = open(content);
        const QList<TextRun> runs = m_engine.textRuns(id, 0);
        QList<int> indexes;
        for (const TextRun& run : runs) {
            indexes.append(run.objectIndex);
        }
        // The skipped objects leave gaps: the index is the object's place on the page, not its
        // place in the list of runs.
        QCOMPARE(indexes, (QList<int>{0, 3, 4}));
        const QList<TextBlock> blocks = m_engine.textBlocks(id, 0);
        QCOMPARE(blocks.size(), 1);
        QCOMPARE(blocks.first().text, QStringLiteral("Hello World"));
        // The blank object belongs to the block, though it adds nothing to the text.
        QCOMPARE(blocks.first().objects, (QList<int>{0, 3, 4}));
        // "World" ends near x 103.3 and the spaces start at 110, so a limit of 108 tells the two
        // cases apart.
        QVERIFY2(blocks.first().bounds.right() < 108, "the blank run does not widen the block");
    }

    void textTurnedByItsMatrixGroupsAlike()
    {
        const QByteArray upright = modelText(72, 700, "Turned one") + modelText(72, 686, "Turned two");
        // The matrix turns the text a quarter turn anticlockwise, so it runs up the page and the
        // next line lies to the right. Moving from x 100 to 114 is therefore the same 14-point
        // pitch as moving from y 700 to 686.
        const QByteArray turned = "BT /F1 12 Tf 0 1 -1 0 100 100 Tm (Turned one) Tj ET\n"
                                  "BT /F1 12 Tf 0 1 -1 0 114 100 Tm (Turned two) Tj ET\n";
        const QList<TextBlock> a = m_engine.textBlocks(open(upright), 0);
        const QList<TextBlock> b = m_engine.textBlocks(open(turned), 0);
        QCOMPARE(a.size(), 1);
        QCOMPARE(b.size(), 1);
        QCOMPARE(b.first().text, a.first().text);
        QCOMPARE(b.first().lines, 2);
        // The pitch is measured across the direction of the text; measured down the page it would
        // be 0, as both lines start at y 100.
        QCOMPARE(b.first().lineSpacing, 14.0);
        QCOMPARE(b.first().alignment, a.first().alignment);
    }

    void invisibleLinesJoinAcrossWiderGaps_data()
    {
        QTest::addColumn<QList<double>>("baselines");
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QList<int>>("lines");
        // At 12 points the 24 points between these baselines are 2 sizes, too wide for visible
        // text but not for the invisible text of the next row.
        QTest::newRow("visible, 2 sizes apart")
            << QList<double>{700, 676} << QByteArray("0 Tr") << QList<int>{1, 1};
        QTest::newRow("invisible, 2 sizes apart")
            << QList<double>{700, 676} << QByteArray("3 Tr") << QList<int>{2};
        // 30 points are 2.5 sizes, too far even for invisible text.
        QTest::newRow("invisible, 2.5 sizes apart")
            << QList<double>{700, 670} << QByteArray("3 Tr") << QList<int>{1, 1};
        // The first four lines give a pitch of 14 and join. The last gap is 28 points: at 2 sizes
        // it would pass as in the row above, but it exceeds 1.35 x 14 = 18.9, so the pitch
        // overrules the size.
        QTest::newRow("invisible, beyond 1.35 of the page's pitch")
            << QList<double>{700, 686, 672, 658, 630} << QByteArray("3 Tr") << QList<int>{4, 1};
    }
    void invisibleLinesJoinAcrossWiderGaps()
    {
        QFETCH(QList<double>, baselines);
        QFETCH(QByteArray, mode);
        QByteArray content;
        for (double y : baselines) {
            // Every line has the same words, so the starts, widths and style agree and only the
            // gap and the mode can part them.
            content += modelText(72, y, "Scanned words", 1, 12, mode);
        }
        QList<int> lines;
        for (const TextBlock& block : m_engine.textBlocks(open(content), 0)) {
            lines.append(block.lines);
        }
        QTEST(lines, "lines");
    }

    void runsCarryTheirObjectsFacts()
    {
        // The matrix scales by 2 across and 3 upwards, so a run that took the nominal size, or the
        // wrong one of the two factors, shows up below.
        const QByteArray content = "BT 0.2 0.4 0.6 rg /F2 10 Tf 2 0 0 3 72 500 Tm (Big) Tj ET\n"
                                   "BT 3 Tr /F1 12 Tf 72 300 Td (Hidden) Tj ET\n";
        const QList<TextRun> runs = m_engine.textRuns(open(content), 0);
        QCOMPARE(runs.size(), 2);
        const TextRun& big = runs.at(0);
        QCOMPARE(big.objectIndex, 0);
        QCOMPARE(big.text, QStringLiteral("Big"));
        QCOMPARE(big.fontName, QStringLiteral("Courier"));
        QVERIFY(!big.embedded);
        QVERIFY(!big.subsetFont);
        // The size as seen on the page: 10 points times the vertical scale of 3.
        QCOMPARE(big.fontSize, 30.0);
        QCOMPARE(big.matrix, QTransform(2, 0, 0, 3, 72, 500));
        // The PDF colour parts 0.2, 0.4 and 0.6 times 255.
        QCOMPARE(big.fillColor, QColor(51, 102, 153));
        QCOMPARE(big.renderMode, 0);
        // Three Courier characters 2 x 10 x 0.6 wide from x 72, the baseline
        // at view y 292.
        QVERIFY(big.bounds.left() >= 71 && big.bounds.right() <= 110 && big.bounds.right() > 95);
        QVERIFY(big.bounds.top() < 292 && big.bounds.bottom() > 292);
        QCOMPARE(runs.at(1).renderMode, 3);
    }

    void subsetFontNames()
    {
        TestPdf::Document document;
        // The font dictionary names a tagged font but has no font file, so the tag alone must mark
        // the run as a subset.
        document.objects = {
            "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Helvetica /Encoding /WinAnsiEncoding >>"};
        TestPdf::Page page;
        page.resources = QStringLiteral("<< /Font << /F4 @0 >> >>");
        page.content = modelText(72, 700, "Subset", 4);
        document.pages = {page};
        const QList<TextRun> runs = m_engine.textRuns(openPdf(TestPdf::build(document)), 0);
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().fontName, QStringLiteral("ABCDEF+Helvetica"));
        QVERIFY(runs.first().subsetFont);
    }

    void embeddedSimpleFontsKeepTheirTag_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("subset");
        // PDFium drops the tag of such fonts; the document's own name has it.
        QTest::newRow("a tagged subset") << QByteArray("ABCDEF+LiberationSans") << true;
        QTest::newRow("a whole font") << QByteArray("LiberationSans") << false;
    }

    void embeddedSimpleFontsKeepTheirTag()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, subset);
        const int id = openPdf(ContentFixtures::simpleTrueTypePage(name, "Hello"));
        const QList<TextRun> runs = m_engine.textRuns(id, 0);
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().fontName, QString::fromLatin1(name));
        // Embedded holds in both rows, so it cannot be what tells a subset from a whole font; only
        // the tag in the name differs.
        QVERIFY(runs.first().embedded);
        QCOMPARE(runs.first().subsetFont, subset);
        // The block has to carry the same name as its run, tag included.
        QCOMPARE(m_engine.textBlocks(id, 0).first().fontName, QString::fromLatin1(name));
    }

    void isSubsetFontNameNeedsAPlusAtSix_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("subset");
        QTest::newRow("six letters, plus, name") << "ABCDEF+Arial" << true;
        // The six characters in front are not looked at: lower case, digits and signs pass as well
        // as capitals.
        QTest::newRow("any six characters") << "ab12-_+X" << true;
        // Something must follow the plus, so seven characters are one too few.
        QTest::newRow("seven characters only") << "ABCDEF+" << false;
        QTest::newRow("plus elsewhere") << "ABCDE+Arial" << false;
        QTest::newRow("no plus") << "Helvetica" << false;
    }
    void isSubsetFontNameNeedsAPlusAtSix()
    {
        QFETCH(QString, name);
        QTEST(isSubsetFontName(name), "subset");
    }

    void sameTextStyleComparesFontColourModeDirectionAndSize_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("same");
        QTest::newRow("identical") << "" << true;
        QTest::newRow("other font") << "font" << false;
        QTest::newRow("other colour") << "colour" << false;
        QTest::newRow("other mode") << "mode" << false;
        // The other run keeps its default direction; a vertical part of 0.02 is already too much
        // of a turn.
        QTest::newRow("direction off by 0.02") << "direction" << false;
        QTest::newRow("size off by 0.15") << "size" << false;
        // Together with the row above this puts the tolerance between 0.05 and 0.15 points.
        QTest::newRow("size off by 0.05") << "small size" << true;
        QTest::newRow("invisible text ignores size") << "invisible size" << true;
    }
    void sameTextStyleComparesFontColourModeDirectionAndSize()
    {
        QFETCH(QString, change);
        RunGeometry a;
        a.fontName = QStringLiteral("Helvetica");
        a.fillColor = Qt::black;
        a.size = 12;
        // Starts as a copy, so each row differs from the first run in the one property it names.
        RunGeometry b = a;
        // A change name that matches no branch leaves both runs equal, which is what the first row
        // relies on. A mistyped name would go the same way.
        if (change == QLatin1String("font")) {
            b.fontName = QStringLiteral("Courier");
        } else if (change == QLatin1String("colour")) {
            b.fillColor = Qt::red;
        } else if (change == QLatin1String("mode")) {
            b.renderMode = 3;
        } else if (change == QLatin1String("direction")) {
            b.dirY = 0.02;
        } else if (change == QLatin1String("size")) {
            b.size = 12.15;
        } else if (change == QLatin1String("small size")) {
            b.size = 12.05;
        } else if (change == QLatin1String("invisible size")) {
            // Both runs are made invisible; with only one of them changed the mode would already
            // tell them apart. Sizes 12 and 20 must then count as the same style.
            a.renderMode = b.renderMode = 3;
            b.size = 20;
        }
        QTEST(sameTextStyle(a, b), "same");
    }

    void pageBoxCentreUsesTheCropBox()
    {
        const QByteArray plain = TestPdf::pages(1, {400, 600});
        const int cropped = openPdf(modelWithCropBox(plain, "[0 0 100 50]"));
        const int uncropped = openPdf(plain);
        // The page is loaded, measured and let go inside the one call on the engine, and only the
        // point comes out.
        const auto centre = [this](int id) {
            return m_engine.onEngine<QPointF>([this, id] {
                PdfiumPage page(FPDF_LoadPage(m_engine.documentHandle(id), 0));
                return pageBoxCentre(page.get());
            });
        };
        // The crop box of 100 by 50 has its centre at (50, 25). Without one the full page of 400
        // by 600 counts, which gives (200, 300).
        QCOMPARE(centre(cropped), QPointF(50, 25));
        QCOMPARE(centre(uncropped), QPointF(200, 300));
    }

    // An empty page, a page index past the end and an id that is not open all give an empty list,
    // so callers need no check of their own before reading.
    void nothingToReadGivesNothing()
    {
        const int id = openPdf(TestPdf::build({TestPdf::Page{}}));
        QVERIFY(m_engine.textRuns(id, 0).isEmpty());
        QVERIFY(m_engine.textBlocks(id, 0).isEmpty());
        QVERIFY(m_engine.textBlocks(id, 5).isEmpty());
        QVERIFY(m_engine.textRuns(id + 100, 0).isEmpty());
    }
};

QUORVALE_TEST(TextModelTest)
#include "TextModelTest.moc"
