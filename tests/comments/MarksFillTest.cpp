/*
 * Checks three kinds of mark placed at a point: typed text, small symbols and signature pictures.
 * Each test builds one AnnotSpec through Marks and compares its contents, drawing and rectangle
 * with the values of the current row. Text and symbols carry their drawing as a single path, while
 * a signature carries an image and no path. The size of text is measured with a second layout call
 * instead of being written down, since outlines depend on the fonts of the machine.
 */
#include "Marks.h"
#include "MarksTestTools.h"
#include "TestRegistry.h"

#include <QTest>

class MarksFillTest : public QObject
{
    Q_OBJECT

private slots:
    void typedTextRectangleCoversItsLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("narrowerThanOneEm");
        // The em is the font size, 12. The letter's outlines are narrower, so 12 is used and the
        // rectangle comes out 12 + 3 = 15 wide.
        QTest::newRow("one narrow letter is one em wide") << "i" << true;
        QTest::newRow("empty text is one em wide") << "" << true;
        QTest::newRow("a name is as wide as its outlines") << "Jane Q. Public" << false;
        // The line break adds height, not a second path.
        QTest::newRow("two lines are one mark") << "Jane Q. Public\n12 Long Road, Springfield" << false;
    }
    void typedTextRectangleCoversItsLines()
    {
        QFETCH(QString, text);
        QFETCH(bool, narrowerThanOneEm);
        const QPointF topLeft(72, 100);
        const AnnotSpec spec = Marks::fillText(1, topLeft, text, 12, QStringLiteral("Jane"));
        QCOMPARE(spec.contents, text);
        QCOMPARE(spec.borderWidth, 0.0);
        QCOMPARE(spec.paths.size(), 1);
        const AnnotSpec::Path& outlines = spec.paths.first();
        QCOMPARE(outlines.fill, QColor(Qt::black));
        QVERIFY(!outlines.stroke.isValid());
        QCOMPARE(outlines.width, 0.0);

        QPainterPath expected;
        // The same text, point and size must go in as above, or the outlines would not match. The
        // call fills the path and returns the height of the laid-out lines.
        const double height = Marks::layoutText(&expected, text, topLeft, 0, 12, false);
        QVERIFY(expected == outlines.path);
        // Measured from the insertion point, not from the left edge of the outlines, so a gap
        // before the first letter counts.
        const double width = narrowerThanOneEm ? 12.0 : expected.boundingRect().right() - topLeft.x();
        // Catches a font in which a row flagged as wide is under one em, where the expected width
        // would be wrong.
        QVERIFY(width >= 12);
        // Grown by 1 to the left, 1 up, 2 to the right and 1 down.
        MARKS_NEAR(spec.rect, QRectF(71, 99, width + 3, height + 2));
        // Empty text has an empty path, whose bounding rectangle is null, and QRectF::contains is
        // false for that.
        if (!text.isEmpty()) {
            QVERIFY(spec.rect.contains(outlines.path.boundingRect()));
        }
    }

    void symbolsAreDrawnAtTheirSize_data()
    {
        QTest::addColumn<int>("symbol");
        QTest::addColumn<double>("size");
        QTest::addColumn<QString>("contents");
        QTest::addColumn<double>("lineWidth");
        QTest::addColumn<QRectF>("shape");
        QTest::addColumn<bool>("filled");
        // Centred on (100, 100); d is half the size.
        QTest::newRow("check mark of size 18")
            << 0 << 18.0 << "Check mark" << 2.0 << QRectF(92.35, 93.25, 15.75, 13.05) << false;
        // The line is a ninth of the size but at least 1: 18 gives 2, while 6 would give only
        // 0.67. The shape itself still scales: its left edge is 0.85 × d from the centre, 7.65 at
        // size 18 and 2.55 here.
        QTest::newRow("check mark of size 6 keeps a 1-point line")
            << 0 << 6.0 << "Check mark" << 1.0 << QRectF(97.45, 97.75, 5.25, 4.35) << false;
        QTest::newRow("cross") << 1 << 18.0 << "Cross mark" << 2.0 << QRectF(93.25, 93.25, 13.5, 13.5)
                               << false;
        // The radius is 0.35 × 9 = 3.15. The line width is recorded although nothing is stroked,
        // and it still widens the rectangle.
        QTest::newRow("dot is filled, not stroked")
            << 2 << 18.0 << "Dot" << 2.0 << QRectF(96.85, 96.85, 6.3, 6.3) << true;
        QTest::newRow("circle") << 3 << 18.0 << "Circle" << 2.0 << QRectF(91.9, 91.9, 16.2, 16.2) << false;
        // Reaches 3 × d = 15 to either side. The shape has no height, so its rectangle gets one
        // only from the growth around it.
        QTest::newRow("line of size 10 is 30 long")
            << 4 << 10.0 << "Line" << 10.0 / 9 << QRectF(85, 100, 30, 0) << false;
        QTest::newRow("unknown number is a check mark")
            << 7 << 18.0 << "Check mark" << 2.0 << QRectF(92.35, 93.25, 15.75, 13.05) << false;
    }
    void symbolsAreDrawnAtTheirSize()
    {
        QFETCH(double, lineWidth);
        QFETCH(QRectF, shape);
        QFETCH(bool, filled);
        QFETCH(int, symbol);
        QFETCH(double, size);
        const AnnotSpec spec = Marks::fillSymbol(0, {100, 100}, symbol, size, QStringLiteral("Jane"));
        // QTEST reads the expected value straight from the named column, so it needs no QFETCH.
        QTEST(spec.contents, "contents");
        MARKS_NEAR(spec.borderWidth, lineWidth);
        QCOMPARE(spec.paths.size(), 1);
        const AnnotSpec::Path& path = spec.paths.first();
        MARKS_NEAR(path.path.boundingRect(), shape);
        QCOMPARE(path.fill.isValid(), filled);
        QCOMPARE(path.stroke.isValid(), !filled);
        QCOMPARE(filled ? path.fill : path.stroke, QColor(Qt::black));
        MARKS_NEAR(path.width, lineWidth);
        // The cross of size 18 grows by 2 + 1 = 3 on each side, from 13.5 to 19.5 wide.
        const double grow = lineWidth + 1;
        MARKS_NEAR(spec.rect, shape.adjusted(-grow, -grow, grow, grow));
    }

    void signatureKeepsItsProportionsWithinTheWidth_data()
    {
        QTest::addColumn<QSize>("pixels");
        QTest::addColumn<double>("height");
        QTest::addColumn<bool>("initials");
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("600 x 200 at 40") << QSize(600, 200) << 40.0 << false << QSizeF(120, 40);
        // At 40 high this picture would be 600 wide. The width is cut to 260 and the height
        // shrinks by the same factor, to about 17.3.
        QTest::newRow("3000 x 200 at 40 is cut to 260 wide")
            << QSize(3000, 200) << 40.0 << false << QSizeF(260, 40 * 260.0 / 600);
        // A default QSize is invalid, so the picture stays null and has no proportions of its own.
        QTest::newRow("empty picture is 3 : 1") << QSize() << 40.0 << true << QSizeF(120, 40);
        // The limit holds for the assumed shape too: 300 × 100 becomes 260 × 86.7.
        QTest::newRow("tall empty picture is cut to 260 wide")
            << QSize() << 100.0 << false << QSizeF(260, 260.0 / 3);
    }
    void signatureKeepsItsProportionsWithinTheWidth()
    {
        QFETCH(QSize, pixels);
        QFETCH(double, height);
        QFETCH(bool, initials);
        QFETCH(QSizeF, size);
        QImage picture;
        if (pixels.isValid()) {
            picture = QImage(pixels, QImage::Format_ARGB32);
            // QImage leaves new pixels uninitialised, so they need a value before images are
            // compared.
            picture.fill(Qt::transparent);
        }
        const AnnotSpec spec =
            Marks::signatureImage(2, {300, 500}, picture, height, initials, QStringLiteral("Jane"));
        MARKS_NEAR(spec.rect.size(), size);
        // The given point is the middle of the mark, not a corner: a 120 × 40 signature starts at
        // (240, 480).
        MARKS_NEAR(spec.rect.center(), QPointF(300, 500));
        // Only the rectangle is limited in size; the image keeps its pixels.
        QCOMPARE(spec.image, picture);
        QCOMPARE(spec.contents, initials ? QStringLiteral("Initials") : QStringLiteral("Signature"));
        QVERIFY(!spec.color.isValid());
        QCOMPARE(spec.borderWidth, 2.0);
        QVERIFY(spec.paths.isEmpty());
    }
};

QUORVALE_TEST(MarksFillTest)
#include "MarksFillTest.moc"
