/*
 * Compares the PDF operators written for annotation appearances with exact expected text. The
 * functions under test get the mapping from view to page points as an argument; here it is that of
 * a page 792 points high, which turns y over and leaves x alone. Paths become drawing operators, a
 * view matrix becomes a "cm" line put round an existing stream, and a stream is searched for
 * operators that use a named resource.
 */
#include "TestRegistry.h"

#include "annotations/AnnotAppearance.h"

#include <QPainterPath>
#include <QTest>

#include <limits>

namespace {

// View points to page space on an unrotated US Letter page.
QPointF appearanceLetterPage(const QPointF& view)
{
    return {view.x(), 792 - view.y()};
}

// In page space the two points become 10, 792 - 20 = 772 and 30.25, 792 - 40 = 752. The rows share
// this line, so only colours, width and fill rule change the output.
QPainterPath appearanceLine(Qt::FillRule rule = Qt::OddEvenFill)
{
    QPainterPath path;
    path.setFillRule(rule);
    path.moveTo(10, 20);
    path.lineTo(30.25, 40);
    return path;
}

} // namespace

// Has to stand outside every namespace, because it specialises a Qt template; it makes the type
// known to the QVariants behind the test columns.
Q_DECLARE_METATYPE(AnnotSpec::Path)

class AnnotAppearanceTest : public QObject
{
    Q_OBJECT

private slots:
    void pathsAppearanceDrawsEachPath_data()
    {
        QTest::addColumn<QList<AnnotSpec::Path>>("paths");
        QTest::addColumn<QString>("text");
        const QColor red(255, 0, 0);
        // 51, 102 and 153 of 255 are 0.2, 0.4 and 0.6, the numbers expected before "rg".
        const QColor blue(51, 102, 153);
        // The braces hold path, fill, stroke and width. An empty colour is an invalid QColor and
        // leaves out its operator, here "rg".
        QTest::newRow("stroke only")
            << QList<AnnotSpec::Path>{{appearanceLine(), {}, red, 2}}
            << "q 1 J 1 j\n1.0000 0.0000 0.0000 RG 2 w\n10 772 m\n30.25 752 l\nS\nQ\n";
        // The star in "B*" and "f*" selects the odd-even rule; the winding rows expect the plain
        // "B" and "f".
        QTest::newRow("fill and stroke, odd-even")
            << QList<AnnotSpec::Path>{{appearanceLine(Qt::OddEvenFill), blue, red, 1.5}}
            << "q 1 J 1 j\n1.0000 0.0000 0.0000 RG 1.5 w\n0.2000 0.4000 0.6000 rg\n10 772 m\n30.25 752 l\nB*\nQ\n";
        QTest::newRow("fill and stroke, winding")
            << QList<AnnotSpec::Path>{{appearanceLine(Qt::WindingFill), blue, red, 1}}
            << "q 1 J 1 j\n1.0000 0.0000 0.0000 RG 1 w\n0.2000 0.4000 0.6000 rg\n10 772 m\n30.25 752 l\nB\nQ\n";
        QTest::newRow("fill only, odd-even")
            << QList<AnnotSpec::Path>{{appearanceLine(Qt::OddEvenFill), blue, {}, 1}}
            << "q 1 J 1 j\n0.2000 0.4000 0.6000 rg\n10 772 m\n30.25 752 l\nf*\nQ\n";
        QTest::newRow("fill only, winding")
            << QList<AnnotSpec::Path>{{appearanceLine(Qt::WindingFill), blue, {}, 1}}
            << "q 1 J 1 j\n0.2000 0.4000 0.6000 rg\n10 772 m\n30.25 752 l\nf\nQ\n";
        // "n" ends the path without painting it, so the path stays complete even with nothing to
        // draw.
        QTest::newRow("neither colour") << QList<AnnotSpec::Path>{{appearanceLine(), {}, {}, 1}}
                                        << "q 1 J 1 j\n10 772 m\n30.25 752 l\nn\nQ\n";
        QPainterPath curve;
        curve.moveTo(0, 0);
        curve.cubicTo(10, 0, 20, 10, 20, 20);
        QTest::newRow("curve takes its control points")
            << QList<AnnotSpec::Path>{{curve, {}, red, 1}}
            << "q 1 J 1 j\n1.0000 0.0000 0.0000 RG 1 w\n0 792 m\n10 792 20 782 20 772 c\nS\nQ\n";
        // Each path has its own q and Q, so the red and the width of the first don't reach the
        // second.
        QTest::newRow("paths in list order")
            << QList<AnnotSpec::Path>{{appearanceLine(), {}, red, 1}, {appearanceLine(), {}, {}, 1}}
            << "q 1 J 1 j\n1.0000 0.0000 0.0000 RG 1 w\n10 772 m\n30.25 752 l\nS\nQ\n"
               "q 1 J 1 j\n10 772 m\n30.25 752 l\nn\nQ\n";
        QTest::newRow("no paths") << QList<AnnotSpec::Path>{} << "";
    }
    void pathsAppearanceDrawsEachPath()
    {
        QFETCH(QList<AnnotSpec::Path>, paths);
        QTEST(AnnotAppearance::pathsAppearance(&appearanceLetterPage, paths), "text");
    }

    void placementIsTheMatrixInPageSpace_data()
    {
        QTest::addColumn<QTransform>("matrix");
        QTest::addColumn<QString>("line");
        QTest::newRow("identity") << QTransform() << "q 1.0000 0.0000 0.0000 1.0000 0.0000 0.0000 cm\n";
        // 100 down in the view is -100 in page space, where y grows upwards.
        QTest::newRow("moved right and down")
            << QTransform::fromTranslate(50, 100) << "q 1.0000 0.0000 0.0000 1.0000 50.0000 -100.0000 cm\n";
        // The view turn takes (x, y) to (-y, x). With y = 792 - Y, a page point (X, Y) goes to (Y
        // - 792, 792 - X), which gives the six numbers below.
        QTest::newRow("quarter turn") << QTransform().rotate(90)
                                      << "q 0.0000 -1.0000 1.0000 0.0000 -792.0000 792.0000 cm\n";
        // Doubling the view y gives 792 - 2 * (792 - Y) = 2Y - 792, hence the offset of -792.
        QTest::newRow("twice as large")
            << QTransform::fromScale(2, 2) << "q 2.0000 0.0000 0.0000 2.0000 0.0000 -792.0000 cm\n";
        // The largest single-precision value. Numbers beyond it are held at this limit with their
        // sign, instead of being written with 300 digits.
        const QString largest = QStringLiteral("340282346638528859811704183484516925440.0000");
        QTest::newRow("scaled past PDF's range")
            << QTransform::fromScale(1e300, 1e300)
            << QStringLiteral("q %1 0.0000 0.0000 %1 0.0000 -%1 cm\n").arg(largest);
        // One NaN in the stream would make it unreadable as PDF, so zeros are expected in its
        // place.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("no number") << QTransform(nan, 0, 0, nan, nan, nan)
                                   << "q 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 cm\n";
    }
    void placementIsTheMatrixInPageSpace()
    {
        QFETCH(QTransform, matrix);
        QFETCH(QString, line);
        const QTransform placement = AnnotAppearance::appearancePlacement(&appearanceLetterPage, matrix);
        // The stream is given without a final line break; one must be added, or its last operator
        // would run into the closing "Q".
        QCOMPARE(AnnotAppearance::placedAppearance(QStringLiteral("0 0 m 5 5 l S"), placement),
                 line + QStringLiteral("0 0 m 5 5 l S\nQ\n"));
    }

    // A resource counts when its name stands directly before an operator that takes one, with
    // blanks between.
    void namedResourcesAreFound_data()
    {
        QTest::addColumn<QString>("stream");
        QTest::addColumn<bool>("named");
        QTest::newRow("graphics state") << "/GS0 gs 0 0 m 5 5 l S" << true;
        QTest::newRow("picture") << "q 10 0 0 10 0 0 cm /Im1 Do Q" << true;
        QTest::newRow("colour space") << "/CS0 cs 0.5 scn" << true;
        QTest::newRow("pattern colour") << "/P0  SCN" << true;
        QTest::newRow("shading") << "/Sh1 sh" << true;
        QTest::newRow("plain path operators") << "1 0 0 RG 2 w 0 0 m 10 10 l S" << false;
        // The size stands between the name and "Tf", so this text stream isn't counted.
        QTest::newRow("font with a size between") << "BT /F1 12 Tf (a) Tj ET" << false;
        // The operator has to be a whole word: "gs" at the start of "gsx" is no match.
        QTest::newRow("operator inside a longer word") << "/GS0 gsx" << false;
    }
    void namedResourcesAreFound()
    {
        QFETCH(QString, stream);
        QTEST(AnnotAppearance::appearanceUsesNamedResource(stream), "named");
    }
};

QUORVALE_TEST(AnnotAppearanceTest)
#include "AnnotAppearanceTest.moc"
