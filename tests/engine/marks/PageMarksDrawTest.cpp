/*
 * Checks the content stream operators and picture data that PageMarks produces, mostly by
 * comparing them byte for byte with expected text. Qt Test runs a test once for each row of its
 * matching _data slot, with QFETCH reading the columns by name, so the names and types in the two
 * slots must agree. Drawing tests hand a fresh or reset MarkCanvas to one draw function and
 * inspect its ops, fonts and missing lines; the helpers reduce the ops to positions and strings.
 * Expected positions that depend on text width come from PageMarks::textWidth, whose own values
 * are checked separately against fixed numbers.
 */
#include "PageMarkTestTools.h"
#include "TestRegistry.h"
#include "syntax/PdfNumber.h"
#include "syntax/Windows1252.h"

#include "marks/PageMarksDraw.h"

#include <QDate>
#include <QFontInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// The first pixel of a read picture's colour stream.
QColor drawFirstPixel(const PageMarks::Picture& picture)
{
    // qUncompress wants the data's length in front, as qCompress writes it.
    QByteArray sized(4, '\0');
    // Three bytes per pixel, written below with the most significant byte first. A 40 by 20
    // picture gives 2400, or 0x960, so the four bytes are 00 00 09 60.
    const quint32 length = quint32(picture.size.width()) * quint32(picture.size.height()) * 3;
    for (int i = 0; i < 4; ++i) {
        sized[i] = char((length >> (24 - 8 * i)) & 0xff);
    }
    const QByteArray rgb = qUncompress(sized + picture.rgb);
    // The casts to uchar matter where char is signed: a red of 200 would otherwise arrive as -56.
    // Data that can't be unpacked gives an invalid colour, whose channels read as 0.
    return rgb.size() < 3 ? QColor() : QColor(uchar(rgb.at(0)), uchar(rgb.at(1)), uchar(rgb.at(2)));
}

// US Letter in points. The tests measure y from the top of the page downwards, so headers have
// small y values and footers values near 792.
const QSizeF drawLetter(612, 792);

// The text lines of operators as "x y (string)".
QStringList drawTextLines(const QByteArray& ops)
{
    // Matches only text set with the matrix 1 0 0 -1, which turns glyphs upright again in a space
    // where y grows downwards. The string is captured as written in the stream, with its escapes
    // still in place.
    static const QRegularExpression line(
        QStringLiteral(R"(BT /\S+ \S+ Tf 1 0 0 -1 (\S+) (\S+) Tm \((.*)\) Tj ET)"));
    QStringList out;
    // Splitting at line ends works because each text operator group stands on a line of its own.
    // Latin-1 turns each byte into one character, so no byte of the string is lost.
    for (const QByteArray& text : ops.split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromLatin1(text));
        if (m.hasMatch()) {
            out.append(m.captured(1) + ' ' + m.captured(2) + ' ' + m.captured(3));
        }
    }
    return out;
}

// Where a line of Helvetica 10 starts for it to be centred, or to end at the
// right margin (72) of a Letter page.
QString drawCentred(const QString& text)
{
    // Half of what the text leaves free of the 612 points. It is rounded to four decimals through
    // the same number writer, so that it can be compared as text.
    return QString::fromLatin1(PdfNumber::text((612 - PageMarks::textWidth(text, "Helvetica", 10)) / 2, 4));
}

QString drawRightAligned(const QString& text)
{
    // 540 is the page width of 612 less the margin of 72; the text's width is taken off to get the
    // start of the line.
    return QString::fromLatin1(PdfNumber::text(540 - PageMarks::textWidth(text, "Helvetica", 10), 4));
}

// The first line of operators (the watermark's placing matrix).
QByteArray drawFirstLine(const QByteArray& ops)
{
    return ops.left(ops.indexOf('\n'));
}

} // namespace

// Numbers, colours and text of marks; the six boxes; watermark and
// background operators; pictures.
class PageMarksDrawTest : public QObject
{
    Q_OBJECT

private:
    // Shared by the picture tests and removed with its contents when the test object is destroyed.
    // Files written by one row are still there for the next.
    QTemporaryDir m_dir;

private slots:
    void numbers_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("whole") << 10.0 << QByteArray("10");
        QTest::newRow("half") << 0.5 << QByteArray("0.5");
        QTest::newRow("negative") << -12.25 << QByteArray("-12.25");
        // Four decimals are kept at most. Zeros at the end are dropped along with a bare point,
        // which is why 2.00004 becomes "2" and not "2.0000".
        QTest::newRow("a third") << 1.0 / 3.0 << QByteArray("0.3333");
        QTest::newRow("rounds to whole") << 2.00004 << QByteArray("2");
        QTest::newRow("tiny") << 0.00004 << QByteArray("0");
        // Rounds to zero and must lose its sign too, so that "-0" is never expected.
        QTest::newRow("tiny negative") << -0.00004 << QByteArray("0");
        // Just above half of the last decimal place, so it rounds up, where 0.00004 above rounds
        // down to nothing.
        QTest::newRow("smallest written") << 0.00006 << QByteArray("0.0001");
        // PDF numbers have no exponent form, so a large value has to be written out in digits.
        QTest::newRow("large") << 1e6 << QByteArray("1000000");
        // PDF has no way to write NaN or infinity; either one would break the operator it stands
        // in, so both are written as 0.
        QTest::newRow("not a number") << std::nan("") << QByteArray("0");
        QTest::newRow("infinite") << HUGE_VAL << QByteArray("0");
    }

    void numbers()
    {
        QFETCH(double, value);
        QFETCH(QByteArray, text);
        QCOMPARE(PdfNumber::text(value, 4), text);
    }

    void colours_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<bool>("fill");
        QTest::addColumn<QByteArray>("op");
        QTest::newRow("black") << QColor(0, 0, 0) << true << QByteArray("0 0 0 rg\n");
        // Channels are divided by 255 and written with up to four decimals: 250 / 255 = 0.98039
        // gives 0.9804, and 230 / 255 = 0.90196 gives 0.902.
        QTest::newRow("default fill") << QColor(255, 250, 230) << true << QByteArray("1 0.9804 0.902 rg\n");
        // Capital RG sets the stroke colour and small rg the fill colour; the flag chooses between
        // them.
        QTest::newRow("stroke") << QColor(255, 0, 0) << false << QByteArray("1 0 0 RG\n");
        QTest::newRow("grey") << QColor(128, 128, 128) << true << QByteArray("0.502 0.502 0.502 rg\n");
        QTest::newRow("invalid draws black") << QColor() << true << QByteArray("0 0 0 rg\n");
        // rg has no alpha operand. Transparency is set through a graphics state instead, as the
        // watermark and background tests show.
        QTest::newRow("alpha is ignored") << QColor(0, 0, 255, 10) << true << QByteArray("0 0 1 rg\n");
    }

    void colours()
    {
        QFETCH(QColor, colour);
        QFETCH(bool, fill);
        QFETCH(QByteArray, op);
        QCOMPARE(PageMarks::colorOperator(colour, fill), op);
    }

    void winAnsi_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("bytes");
        // Parentheses pass through unchanged here; escaping them is left to the step that writes
        // the PDF string, tested further down.
        QTest::newRow("ASCII") << "Page (1)" << true << QByteArray("Page (1)");
        QTest::newRow("Latin-1") << "caf\u00e9 \u00a0\u00ff" << true << QByteArray("caf\xe9 \xa0\xff");
        QTest::newRow("typographic apostrophe") << "it\u2019s" << true << QByteArray("it\x92s");
        // The literal is split because a hex escape takes in all hex digits that follow: "\x805"
        // would be read as one escape instead of the byte 0x80 and a "5".
        QTest::newRow("euro") << "\u20ac5" << true
                              << QByteArray("\x80"
                                            "5");
        QTest::newRow("Y with diaeresis") << "\u0178" << true << QByteArray("\x9f");
        QTest::newRow("C1 control") << "\u0080" << false << QByteArray();
        // Encoding stops at the first refused character but keeps the bytes before it, so a caller
        // that gets false must not take the output for the whole text.
        QTest::newRow("C1 control after text") << "a\u009fb" << false << QByteArray("a");
        QTest::newRow("Greek") << "ab\u03b1c" << false << QByteArray("ab");
        // Outside the basic plane, so the QString holds it as two surrogates; the first of them is
        // already refused.
        QTest::newRow("emoji") << "x\U0001F600" << false << QByteArray("x");
    }

    void winAnsi()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QByteArray, bytes);
        // Filled beforehand to show that encode replaces the old contents, even when it fails on
        // the very first character and the result is empty.
        QByteArray out("left over");
        QCOMPARE(Windows1252::encode(text, out, Windows1252::Undefined::Refused), ok);
        QCOMPARE(out, bytes);
    }

    // Windows-1252 uses 27 of the 32 positions from 0x80 to 0x9f for characters above U+00FF and
    // leaves five undefined. Trying the characters one by one would reveal both a missing entry
    // and an extra one.
    void winAnsiHasTwentySevenCharactersAbove255()
    {
        int found = 0;
        QByteArray out;
        QSet<char> bytes;
        // Ends before the surrogates, which are not characters on their own.
        for (char16_t u = 0x100; u < 0xD800; ++u) {
            if (Windows1252::encode(QString(QChar(u)), out, Windows1252::Undefined::Refused)) {
                ++found;
                QVERIFY(uchar(out.at(0)) >= 0x80 && uchar(out.at(0)) <= 0x9f);
                bytes.insert(out.at(0));
            }
        }
        QCOMPARE(found, 27);
        // As many different bytes as accepted characters, so no two characters share a byte.
        QCOMPARE(bytes.size(), 27);
    }

    void textIsWrittenInTheStandardFont_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("font");
        QTest::addColumn<QByteArray>("ops");
        // Parentheses delimit a PDF string and the backslash escapes, so each gets a backslash in
        // front. The C++ literals double every backslash: the line itself is a(b)c\d.
        QTest::newRow("escapes")
            << "a(b)c\\d" << "Helvetica"
            << QByteArray("BT /QVF_Helvetica 10 Tf 1 0 0 -1 72.5 100 Tm (a\\(b\\)c\\\\d) Tj ET\n");
        // The resource name leaves out the hyphen of Times-Bold. Bytes above 0x7f go into the
        // string raw, not as octal escapes.
        QTest::newRow("high bytes as they are")
            << "\u00e9\u2019" << "Times-Bold"
            << QByteArray("BT /QVF_TimesBold 10 Tf 1 0 0 -1 72.5 100 Tm (\xe9\x92) Tj ET\n");
        // The requested name contains characters that would end a PDF string and start another
        // operator. An unknown font is replaced as a whole, so nothing of its name reaches the
        // stream.
        QTest::newRow("a font no reader has is Helvetica")
            << "x" << "Foo) Tj (Bar"
            << QByteArray("BT /QVF_Helvetica 10 Tf 1 0 0 -1 72.5 100 Tm (x) Tj ET\n");
        QTest::newRow("empty line draws nothing") << "" << "Helvetica" << QByteArray();
    }

    void textIsWrittenInTheStandardFont()
    {
        QFETCH(QString, line);
        QFETCH(QString, font);
        QFETCH(QByteArray, ops);
        PageMarks::MarkCanvas canvas;
        PageMarks::drawText(canvas, line, font, 10, 72.5, 100);
        QCOMPARE(canvas.ops, ops);
        // A font is recorded only when text is set in it; the empty line must not leave an unused
        // font behind.
        QCOMPARE(canvas.fonts.size(), ops.isEmpty() ? 0 : 1);
        QVERIFY(canvas.missing.isEmpty());
    }

    void lineOutsideTheCodePageIsDrawnAsShapes()
    {
        PageMarks::MarkCanvas canvas;
        const QString line = QStringLiteral("\u03a9mega");
        PageMarks::drawText(canvas, line, "Helvetica", 20, 100, 200);
        QVERIFY(canvas.fonts.isEmpty());
        // The whole line is reported and drawn as outlines, not just the omega that has no code.
        QCOMPARE(canvas.missing, QStringList{line});
        QVERIFY(!canvas.ops.contains("BT"));
        QVERIFY(canvas.ops.endsWith("f\n"));
        // Every point lies on the line: from x onwards, about one size around
        // the baseline, upright in mark space (capitals above the baseline).
        const double width = PageMarks::textWidth(line, "Helvetica", 20);
        int points = 0;
        double highest = 200;
        for (const QByteArray& op : canvas.ops.split('\n')) {
            const QList<QByteArray> parts = op.split(' ');
            // Reads coordinate pairs and leaves out the last part, the operator. "x y l" gives one
            // point, a "c" line with six numbers gives three, and a lone "f" gives none.
            for (int i = 0; i + 1 < parts.size() - 1; i += 2) {
                const double x = parts.at(i).toDouble();
                const double y = parts.at(i + 1).toDouble();
                QVERIFY2(x >= 99 && x <= 100 + width + 1, op.constData());
                // For size 20 on baseline 200, this allows a full size above and 6 points below
                // for the descender of the "g".
                QVERIFY2(y >= 180 && y <= 206, op.constData());
                // y grows downwards, so the highest point is the smallest value. Starting from the
                // baseline means that points below it leave the value alone.
                highest = std::min(highest, y);
                ++points;
            }
        }
        // Without this, an empty path would pass, since the checks in the loop would never run.
        QVERIFY(points > 10);
        // The capital has to rise more than half the size above the baseline; outlines drawn
        // upside down would hang below it.
        QVERIFY(highest < 190);
    }

    // The Liberation families have the same advance widths as the common Helvetica, Times and
    // Courier lookalikes, so text can be measured without the standard fonts themselves.
    void measuringFontsAreTheMetricTwins_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("bold");
        QTest::newRow("Helvetica") << "Helvetica" << "Liberation Sans" << false;
        QTest::newRow("Helvetica-Bold") << "Helvetica-Bold" << "Liberation Sans" << true;
        // The oblique has the advance widths of the upright Helvetica, so slanting the measuring
        // font would change nothing.
        QTest::newRow("oblique is upright") << "Helvetica-Oblique" << "Liberation Sans" << false;
        QTest::newRow("Times-Roman") << "Times-Roman" << "Liberation Serif" << false;
        QTest::newRow("Times-Bold") << "Times-Bold" << "Liberation Serif" << true;
        QTest::newRow("Courier-Bold") << "Courier-Bold" << "Liberation Mono" << true;
        QTest::newRow("Symbol") << "Symbol" << "Liberation Sans" << false;
        // Names are matched by exact case. In small letters neither the Times family nor the bold
        // weight is recognised, and the Helvetica fallback is used.
        QTest::newRow("case counts") << "times-bold" << "Liberation Sans" << false;
    }

    void measuringFontsAreTheMetricTwins()
    {
        QFETCH(QString, base);
        QFETCH(QString, family);
        QFETCH(bool, bold);
        const QFont font = PageMarks::measuringFont(base);
        // The family the font database really gives: a missing font fails here.
        const QFontInfo info(font);
        QCOMPARE(info.family(), family);
        QCOMPARE(info.bold(), bold);
        QVERIFY(!info.italic());
        // At 1000 pixels per em, measured widths come out in thousandths of the font size, the
        // unit of PDF font metrics.
        QCOMPARE(font.pixelSize(), 1000);
        // Without merging, Qt doesn't borrow a missing glyph from another family, whose width
        // would falsify the measurement. The mask lets other strategy flags be set as well.
        QCOMPARE(font.styleStrategy() & QFont::NoFontMerging, QFont::NoFontMerging);
    }

    void widthsFollowTheStandardFontMetrics_data()
    {
        QTest::addColumn<QString>("font");
        QTest::addColumn<double>("width"); // of "Hello" at 10 points
        // The letters' widths in thousandths are 722 + 556 + 222 + 222 + 556 = 2278, times 10 /
        // 1000. Courier is 600 for each letter, so five letters make 30.
        QTest::newRow("Helvetica") << "Helvetica" << 22.78;
        QTest::newRow("Times-Roman") << "Times-Roman" << 22.22;
        QTest::newRow("Courier") << "Courier" << 30.0;
    }

    void widthsFollowTheStandardFontMetrics()
    {
        QFETCH(QString, font);
        QFETCH(double, width);
        QVERIFY2(std::abs(PageMarks::textWidth("Hello", font, 10) - width) < 0.05,
                 qPrintable(QString::number(PageMarks::textWidth("Hello", font, 10))));
    }

    void pathsBecomePathOperators()
    {
        QPainterPath path;
        path.moveTo(0, 0);
        path.lineTo(10, 0.5);
        // QPainterPath stores a curve as three elements, one for each point; they have to come out
        // together as the six operands of a single "c".
        path.cubicTo(1, 2, 3, 4, 5, 6);
        QCOMPARE(PageMarks::pathOperators(path), QByteArray("0 0 m\n10 0.5 l\n1 2 3 4 5 6 c\n"));
    }

    void placeholders_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("dateFormat");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("filled"); // page index 3 of 5, first number 10

        // The index counts from 0 and is added to the first number: 10 + 3 = 13.
        QTest::newRow("page by its place in the document") << "<<page>>" << "" << "" << "13";
        // The total is the number on the last page, not the count of pages: 10 + 5 - 1 = 14. That
        // way "13 of 14" stays consistent when numbering doesn't start at 1.
        QTest::newRow("pages") << "<<page>> of <<pages>>" << "" << "" << "13 of 14";
        QTest::newRow("every occurrence") << "<<page>><<page>>" << "" << "" << "1313";
        QTest::newRow("other capitals stay") << "<<Page>>" << "" << "" << "<<Page>>";
        QTest::newRow("file") << "<<file>>" << "" << "a.pdf" << "a.pdf";
        // The file name goes in after the page number, so text in a name that looks like a
        // placeholder isn't filled.
        QTest::newRow("a file name keeps a placeholder") << "<<file>>" << "" << "a<<page>>.pdf"
                                                         << "a<<page>>.pdf";
        QTest::newRow("a date may write the file placeholder")
            << "<<date>>" << "'<<file>>' yyyy" << "b.pdf"
            << "b.pdf " + QDate::currentDate().toString(QStringLiteral("yyyy"));
    }

    void placeholders()
    {
        QFETCH(QString, text);
        QFETCH(QString, dateFormat);
        QFETCH(QString, file);
        QFETCH(QString, filled);
        PageMarks::Options options;
        options.firstNumber = 10;
        options.dateFormat = dateFormat;
        QCOMPARE(PageMarks::fillPlaceholders(text, 3, 5, options, file), filled);
    }

    // Boxes 0 to 2 are the header's left, centre and right, and 3 to 5 the footer's. Line spacing
    // is 12 points, 1.2 times the size of 10.
    void boxesAreLaidOut_data()
    {
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines"); // "x y text"

        QTest::newRow("header left") << 0 << "A" << QStringList{"72 43.5 A"};
        QTest::newRow("header lines run down")
            << 0 << "A\nB\nC" << QStringList{"72 43.5 A", "72 55.5 B", "72 67.5 C"};
        // Nothing is drawn for the empty line, but it still takes its 12 points: C lies at 43.5 +
        // 2 * 12 = 67.5.
        QTest::newRow("an empty line keeps its place")
            << 0 << "A\n\nC" << QStringList{"72 43.5 A", "72 67.5 C"};
        QTest::newRow("header centre") << 1 << "Title" << QStringList{drawCentred("Title") + " 43.5 Title"};
        QTest::newRow("header right ends at the margin")
            << 2 << "Right" << QStringList{drawRightAligned("Right") + " 43.5 Right"};
        // The last footer line keeps the fixed baseline 753.8 and earlier ones move up: A goes to
        // 753.8 - 12 = 741.8.
        QTest::newRow("footer lines stack upwards")
            << 4 << "A\nB" << QStringList{drawCentred("A") + " 741.8 A", drawCentred("B") + " 753.8 B"};
        QTest::newRow("footer left") << 3 << "L" << QStringList{"72 753.8 L"};
        QTest::newRow("footer of blanks draws nothing") << 5 << "  \n " << QStringList{};
    }

    void boxesAreLaidOut()
    {
        QFETCH(int, box);
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        PageMarks::Options options;
        std::array<QString, 6> texts;
        // The other five texts stay empty and draw nothing, so the lines found belong to this box
        // alone.
        texts.at(size_t(box)) = text;
        PageMarks::MarkCanvas canvas;
        PageMarks::drawBoxes(canvas, texts, options, drawLetter);
        QCOMPARE(drawTextLines(canvas.ops), lines);
    }

    void headerWithoutTextHasOnlyItsColour()
    {
        PageMarks::Options options;
        options.headers = {QStringLiteral(" "), QString(), QStringLiteral("\n")};
        options.color = QColor(255, 0, 0);
        PageMarks::MarkCanvas canvas;
        PageMarks::drawHeader(canvas, options, 0, 1, QString(), drawLetter);
        // The colour is written before it matters whether there is any text, so the operators
        // aren't empty even though nothing is visible.
        QCOMPARE(canvas.ops, QByteArray("1 0 0 rg\n"));
    }

    void headerFillsPlaceholdersPerPage()
    {
        PageMarks::Options options;
        options.footers[1] = QStringLiteral("Page <<page>> of <<pages>>");
        PageMarks::MarkCanvas canvas;
        PageMarks::drawHeader(canvas, options, 1, 3, QString(), drawLetter);
        // Page index 1 of 3 becomes "2 of 3", so the default numbering starts at 1. The centring
        // has to use the filled text, as the placeholders have a different width.
        QCOMPARE(drawTextLines(canvas.ops), QStringList{drawCentred("Page 2 of 3") + " 753.8 Page 2 of 3"});
    }

    void batesGoesIntoItsBox_data()
    {
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("line");
        const QString number = QStringLiteral("000042");
        QTest::newRow("footer right by default") << 5 << drawRightAligned(number) + " 753.8 " + number;
        // Box numbers outside 0 to 5 are moved to the nearest end instead of indexing past the six
        // boxes.
        QTest::newRow("above 5 is footer right") << 9 << drawRightAligned(number) + " 753.8 " + number;
        QTest::newRow("below 0 is header left") << -1 << "72 43.5 " + number;
        QTest::newRow("header centre") << 1 << drawCentred(number) + " 43.5 " + number;
    }

    void batesGoesIntoItsBox()
    {
        QFETCH(int, box);
        QFETCH(QString, line);
        PageMarks::Options options;
        options.batesBox = box;
        // Header texts in the same options must not be drawn with the Bates number; comparing the
        // full list of lines below would show a second one.
        options.headers[0] = QStringLiteral("ignored");
        PageMarks::MarkCanvas canvas;
        PageMarks::drawBates(canvas, options, 42, drawLetter);
        QVERIFY(canvas.ops.startsWith("0 0 0 rg\n"));
        QCOMPARE(drawTextLines(canvas.ops), QStringList{line});
    }

    void graphicsStateNames_data()
    {
        QTest::addColumn<double>("opacity");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("0.35") << 0.35 << QByteArray("QVGS35");
        // The name holds the opacity in whole percent, with halves rounded away from zero: 12.5
        // becomes 13, and -12.5 becomes -13.
        QTest::newRow("half up") << 0.125 << QByteArray("QVGS13");
        QTest::newRow("half of one percent") << 0.005 << QByteArray("QVGS1");
        QTest::newRow("negative half away from zero") << -0.125 << QByteArray("QVGS-13");
        QTest::newRow("none") << 0.0 << QByteArray("QVGS0");
    }

    void graphicsStateNames()
    {
        QFETCH(double, opacity);
        QFETCH(QByteArray, name);
        QCOMPARE(PageMarks::graphicsStateName(opacity), name);
    }

    void watermarkIsTurnedFittedAndPlaced_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("rotation");
        QTest::addColumn<int>("hAlign");
        QTest::addColumn<int>("vAlign");
        QTest::addColumn<QSizeF>("page");
        QTest::addColumn<QByteArray>("matrix");

        // The unscaled width of the text, from which the corner rows work out the centre point
        // that ends the matrix.
        const double c = PageMarks::textWidth("DRAFT", "Helvetica", 72);
        auto n = [](double v) { return PdfNumber::text(v, 4); };
        // The first four numbers are cos, -sin, sin and cos of the angle. With y growing
        // downwards, the negative second number makes the text run upwards; the last two are the
        // page's centre.
        QTest::newRow("45 degrees, centred") << "DRAFT" << 45.0 << 1 << 1 << drawLetter
                                             << QByteArray("0.7071 -0.7071 0.7071 0.7071 306 396 cm");
        QTest::newRow("upright") << "DRAFT" << 0.0 << 1 << 1 << drawLetter
                                 << QByteArray("1 0 0 1 306 396 cm");
        QTest::newRow("90 degrees runs upwards")
            << "DRAFT" << 90.0 << 1 << 1 << drawLetter << QByteArray("0 -1 1 0 306 396 cm");
        // The block touches the corner, so its centre is half a width and half a line in. A line
        // is 1.2 * 72 = 86.4 high, which gives 43.2; at the bottom it is 792 - 43.2 = 748.8.
        QTest::newRow("top left corner")
            << "DRAFT" << 0.0 << 0 << 0 << drawLetter << "1 0 0 1 " + n(c / 2) + " 43.2 cm";
        QTest::newRow("bottom right corner")
            << "DRAFT" << 0.0 << 2 << 2 << drawLetter << "1 0 0 1 " + n(612 - c / 2) + " 748.8 cm";
        // Only 0 and 2 select an edge; 7 and -1 both fall back to the centre.
        QTest::newRow("other alignments centre")
            << "DRAFT" << 0.0 << 7 << -1 << drawLetter << QByteArray("1 0 0 1 306 396 cm");
        // Too wide for a small page at 45 degrees: shrunk until the turned box
        // takes 95 % of the side.
        const double wide = PageMarks::textWidth("DRAFTDRAFT", "Helvetica", 72);
        // Turned by 45 degrees, a box takes (width + height) * sqrt(0.5) in each direction. 190 is
        // 95 % of the 200 point side, and the resulting factor multiplies all four turning terms.
        const double k = 190 / ((86.4 + wide) * std::sqrt(0.5));
        QTest::newRow("shrunk to fit")
            << "DRAFTDRAFT" << 45.0 << 1 << 1 << QSizeF(200, 200)
            << n(k * std::sqrt(0.5)) + ' ' + n(-k * std::sqrt(0.5)) + ' ' + n(k * std::sqrt(0.5)) + ' ' +
                   n(k * std::sqrt(0.5)) + " 100 100 cm";
    }

    void watermarkIsTurnedFittedAndPlaced()
    {
        QFETCH(QString, text);
        QFETCH(double, rotation);
        QFETCH(int, hAlign);
        QFETCH(int, vAlign);
        QFETCH(QSizeF, page);
        QFETCH(QByteArray, matrix);
        PageMarks::Options options;
        options.kind = PageMarks::Watermark;
        options.text = text;
        options.size = 72;
        options.rotation = rotation;
        options.hAlign = hAlign;
        options.vAlign = vAlign;
        options.opacity = 1;
        PageMarks::MarkCanvas canvas;
        // An empty picture size selects the text watermark.
        PageMarks::drawWatermark(canvas, options, QSize(), page);
        QCOMPARE(drawFirstLine(canvas.ops), matrix);
    }

    void textWatermarkOperators()
    {
        PageMarks::Options options;
        options.kind = PageMarks::Watermark;
        options.text = QStringLiteral("DRAFT");
        options.size = 72;
        options.opacity = 0.35;
        PageMarks::MarkCanvas canvas;
        PageMarks::drawWatermark(canvas, options, QSize(), drawLetter);
        // The origin now lies at the centre point, so the line starts half its width to the left.
        // Its baseline is 18 points below, a quarter of the size of 72.
        const QByteArray x = PdfNumber::text(-PageMarks::textWidth("DRAFT", "Helvetica", 72) / 2, 4);
        QCOMPARE(canvas.ops, "0.7071 -0.7071 0.7071 0.7071 306 396 cm\n/QVGS35 gs\n0 0 0 rg\n"
                             "BT /QVF_Helvetica 72 Tf 1 0 0 -1 " +
                                 x + " 18 Tm (DRAFT) Tj ET\n");

        // Two lines are centred as a block on the centre point.
        options.text = QStringLiteral("A\nBB");
        options.opacity = 0.999;
        // Operators are appended to the canvas, so it has to be reset before each new drawing.
        canvas = {};
        PageMarks::drawWatermark(canvas, options, QSize(), drawLetter);
        // 0.999 comes to 100 in whole percent, and full opacity needs no graphics state.
        QVERIFY(!canvas.ops.contains(" gs"));
        const QStringList lines = drawTextLines(canvas.ops);
        QCOMPARE(lines.size(), 2);
        // Two lines of 86.4 have their middles at -43.2 and 43.2. Adding the quarter size of 18
        // gives the baselines -25.2 and 61.2.
        QVERIFY(lines.at(0).endsWith(" -25.2 A"));
        QVERIFY(lines.at(1).endsWith(" 61.2 BB"));

        // Without text the frame and the colour are still written.
        options.text.clear();
        options.opacity = 1;
        canvas = {};
        PageMarks::drawWatermark(canvas, options, QSize(), drawLetter);
        QCOMPARE(canvas.ops, QByteArray("0.7071 -0.7071 0.7071 0.7071 306 396 cm\n0 0 0 rg\n"));
        QVERIFY(canvas.fonts.isEmpty());
    }

    void pictureWatermarkOperators()
    {
        PageMarks::Options options;
        options.kind = PageMarks::Watermark;
        options.rotation = 0;
        options.opacity = 1;
        PageMarks::MarkCanvas canvas;
        PageMarks::drawWatermark(canvas, options, QSize(300, 200), drawLetter);
        // The picture is half the page width, 306, and 306 * 200 / 300 = 204 high. The negative
        // height is there because a PDF image has its bottom at 0 and y upwards; -153 and 102 put
        // its lower left corner so that its middle is on the origin.
        QCOMPARE(canvas.ops, QByteArray("1 0 0 1 306 396 cm\n306 0 0 -204 -153 102 cm /QVImg Do\n"));

        // Scale is used within 1 to 400 percent of the page width; the fit
        // then keeps it on the page.
        options.scale = 1000;
        canvas = {};
        PageMarks::drawWatermark(canvas, options, QSize(100, 100), drawLetter);
        // 1000 is limited to 400 percent, 4 * 612 = 2448. The fit then scales by 0.95 * 612 / 2448
        // = 0.2375; the width decides, as it is the shorter side of the page.
        QCOMPARE(canvas.ops,
                 QByteArray("0.2375 0 0 0.2375 306 396 cm\n2448 0 0 -2448 -1224 1224 cm /QVImg Do\n"));
    }

    void backgroundOperators_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<int>("align"); // both directions
        QTest::addColumn<QByteArray>("ops");

        // Without a picture the colour covers the whole page, and scale and alignment have no
        // effect.
        QTest::newRow("default fill")
            << QSize() << 50.0 << 1.0 << 1 << QByteArray("1 0.9804 0.902 rg\n0 0 612 792 re f\n");
        QTest::newRow("transparent fill")
            << QSize() << 50.0 << 0.5 << 1 << QByteArray("/QVGS50 gs\n1 0.9804 0.902 rg\n0 0 612 792 re f\n");
        // At 100 percent the picture is 612 wide and 306 high. Centred, its top is at (792 - 306)
        // / 2 = 243 and its bottom at 549, the value written because the image is placed by its
        // lower edge.
        QTest::newRow("landscape picture fills the width")
            << QSize(400, 200) << 100.0 << 1.0 << 1 << QByteArray("612 0 0 -306 0 549 cm /QVImgBg Do\n");
        // The limit is 100 percent here, not the 400 of a watermark.
        QTest::newRow("scale above 100 counts as 100")
            << QSize(400, 200) << 250.0 << 1.0 << 1 << QByteArray("612 0 0 -306 0 549 cm /QVImgBg Do\n");
        QTest::newRow("top left at half the size")
            << QSize(400, 200) << 50.0 << 1.0 << 0 << QByteArray("306 0 0 -153 0 153 cm /QVImgBg Do\n");
        // Half the size is 306 by 153: the left edge is at 612 - 306 = 306 and the lower edge at
        // the page's 792.
        QTest::newRow("bottom right")
            << QSize(400, 200) << 50.0 << 1.0 << 2 << QByteArray("306 0 0 -153 306 792 cm /QVImgBg Do\n");
        QTest::newRow("a small picture is enlarged")
            << QSize(10, 10) << 100.0 << 1.0 << 1 << QByteArray("612 0 0 -612 0 702 cm /QVImgBg Do\n");
    }

    void backgroundOperators()
    {
        QFETCH(QSize, picture);
        QFETCH(double, scale);
        QFETCH(double, opacity);
        QFETCH(int, align);
        QFETCH(QByteArray, ops);
        PageMarks::Options options;
        options.kind = PageMarks::Background;
        options.scale = scale;
        options.opacity = opacity;
        options.hAlign = align;
        options.vAlign = align;
        PageMarks::MarkCanvas canvas;
        PageMarks::drawBackground(canvas, options, picture, drawLetter);
        QCOMPARE(canvas.ops, ops);
    }

    void picturesAreReadOnceAndCompressed_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("transparent");
        QTest::addColumn<QSize>("embedded");
        QTest::addColumn<bool>("alpha");
        QTest::newRow("PNG with a transparent area")
            << "png" << QSize(40, 20) << true << QSize(40, 20) << true;
        QTest::newRow("opaque PNG") << "png" << QSize(40, 20) << false << QSize(40, 20) << false;
        QTest::newRow("JPEG") << "jpg" << QSize(40, 20) << false << QSize(40, 20) << false;
        QTest::newRow("too wide is cut to 3000")
            << "png" << QSize(6000, 400) << false << QSize(3000, 200) << false;
        // The longer side is limited to 3000 and the other follows in proportion: 30 * 3000 / 3300
        // = 27.27, so 27.
        QTest::newRow("too high is cut to 3000")
            << "bmp" << QSize(30, 3300) << false << QSize(27, 3000) << false;
        QTest::newRow("too wide JPEG is decoded at 3000")
            << "jpg" << QSize(6400, 64) << false << QSize(3000, 30) << false;
    }

    void picturesAreReadOnceAndCompressed()
    {
        QFETCH(QString, suffix);
        QFETCH(QSize, size);
        QFETCH(bool, transparent);
        QFETCH(QSize, embedded);
        QFETCH(bool, alpha);
        // The format has an alpha channel in every row, yet only the row with transparent pixels
        // expects an alpha stream.
        QImage image(size, QImage::Format_ARGB32);
        image.fill(QColor(200, 30, 30));
        if (transparent) {
            image.fill(Qt::transparent);
            // Half of the top row is opaque blue, so the first pixel has a definite colour to
            // check while the rest stays transparent.
            for (int x = 0; x < size.width() / 2; ++x) {
                image.setPixelColor(x, 0, QColor(0, 0, 255));
            }
        }
        // Rows with the same suffix overwrite one file, so each PNG row also relies on readPicture
        // noticing the new contents.
        const QString path =
            PageMarkTest::writePicture(m_dir.filePath(QStringLiteral("picture.") + suffix), image);
        PageMarks::Picture picture;
        QString error;
        QVERIFY(PageMarks::readPicture(path, &picture, &error));
        QCOMPARE(picture.size, embedded);
        QCOMPARE(!picture.alpha.isEmpty(), alpha);
        // One zlib stream at the highest level, with nothing in front of it.
        QCOMPARE(picture.rgb.left(2), QByteArray("\x78\xda"));
        // The first pixel, red, green and blue, as drawn (a JPEG's within a little).
        const QColor first = drawFirstPixel(picture);
        const QColor drawn = transparent ? QColor(0, 0, 255) : QColor(200, 30, 30);
        // The margin of 8 per channel is for JPEG's losses. If the stream couldn't be unpacked,
        // the channels are all 0 and fail for either colour.
        QVERIFY2(std::abs(first.red() - drawn.red()) <= 8 && std::abs(first.green() - drawn.green()) <= 8 &&
                     std::abs(first.blue() - drawn.blue()) <= 8,
                 qPrintable(first.name()));
    }

    void aPictureChangedOnDiskIsReadAgain()
    {
        const QString path = m_dir.filePath(QStringLiteral("changing.png"));
        QImage image(30, 20, QImage::Format_ARGB32);
        // Path and dimensions stay the same and only the pixels differ, so neither is enough to
        // recognise a change. The third round returns to the first colour, which must not bring
        // back the second one's data.
        for (const QColor& colour : {QColor(200, 30, 30), QColor(20, 160, 40), QColor(200, 30, 30)}) {
            image.fill(colour);
            PageMarkTest::writePicture(path, image);
            PageMarks::Picture picture;
            QString error;
            QVERIFY(PageMarks::readPicture(path, &picture, &error));
            // An exact comparison is possible because PNG is lossless.
            QCOMPARE(drawFirstPixel(picture), colour);
        }
    }

    void unreadablePicturesFail()
    {
        PageMarks::Picture picture;
        QString error;
        QVERIFY(!PageMarks::readPicture(m_dir.filePath(QStringLiteral("missing.png")), &picture, &error));
        // The message names only the file, not its folder.
        QCOMPARE(error, QStringLiteral("Couldn't find missing.png."));
        QFile junk(m_dir.filePath(QStringLiteral("junk.png")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a picture");
        // Closing writes out the buffered bytes, so that the reader finds the junk and not an
        // empty file.
        junk.close();
        QVERIFY(!PageMarks::readPicture(junk.fileName(), &picture, &error));
        // A file that exists but can't be decoded gets a different message from a missing one,
        // despite its png suffix.
        QCOMPARE(error, QStringLiteral("The picture couldn't be read."));
    }
};

// The moc file has to be included at the end because the Q_OBJECT class is defined in this source
// file and not in a header.
QUORVALE_TEST(PageMarksDrawTest)
#include "PageMarksDrawTest.moc"
