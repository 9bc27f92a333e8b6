#include "Marks.h"
#include "MarksTestTools.h"
#include "TestRegistry.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QTest>

Q_DECLARE_METATYPE(AnnotSpec)

namespace {

// The values are unlike one another and the colour is half transparent, so a builder that drops
// the alpha or takes the fill for the colour shows up in the comparison. The author has to stay
// "Ann", since the builder table checks for that name in every row.
MarkStyle marksAnnStyle()
{
    MarkStyle style;
    style.color = QColor(10, 20, 30, 128);
    style.fill = QColor(200, 210, 220);
    style.width = 3;
    style.author = QStringLiteral("Ann");
    return style;
}

// The number of lines a layout of that height holds, from its metrics.
double marksLineCount(double height, double size)
{
    const QFontMetricsF metrics(Marks::textFont(false));
    const double scale = size / 100;
    return (height / scale - metrics.ascent() - metrics.descent()) / metrics.lineSpacing() + 1;
}

// The width in points of text laid out on one line.
double marksAdvance(const QString& text, double size)
{
    return QFontMetricsF(Marks::textFont(false)).horizontalAdvance(text) * size / 100;
}

} // namespace

class MarksTest : public QObject
{
    Q_OBJECT

private slots:
    void textFontIsTheStandInAtShapingSize_data()
    {
        QTest::addColumn<bool>("bold");
        QTest::addColumn<int>("weight");
        QTest::newRow("regular") << false << 400;
        QTest::newRow("bold") << true << 700;
    }
    // QFont reports the family that was asked for, QFontInfo the one that was found. Both are
    // checked: the request names Segoe UI, and the tests must run where it resolves to DejaVu
    // Sans, or the expected wrapping would rest on other glyph widths.
    void textFontIsTheStandInAtShapingSize()
    {
        QFETCH(bool, bold);
        const QFont font = Marks::textFont(bold);
        QCOMPARE(font.family(), QStringLiteral("Segoe UI"));
        // The two helpers above divide by 100 because of this size; they have to change together
        // with it.
        QCOMPARE(font.pixelSize(), 100);
        QTEST(int(font.weight()), "weight");
        QCOMPARE(font.style(), QFont::StyleNormal);
        QCOMPARE(QFontInfo(font).family(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(QFontInfo(font).bold(), bold);
    }

    void layoutLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("lines");
        const QString paragraph = QStringLiteral("one two three four five six seven eight nine ten eleven");
        QTest::newRow("empty text is one empty line") << QString() << 100.0 << 1;
        // Each carriage return and line feed pair counts as one break. Two pairs make three lines;
        // counting the characters singly would make five.
        QTest::newRow("two Windows line breaks leave an empty line between")
            << QStringLiteral("a\r\n\r\nb") << 100.0 << 3;
        // A break opens a new line even when nothing follows it, so the height already has room
        // for the next line.
        QTest::newRow("a trailing line break is a last empty line") << QStringLiteral("a\n") << 0.0 << 2;
        QTest::newRow("width 0 never wraps") << paragraph << 0.0 << 1;
        QTest::newRow("negative width never wraps") << paragraph << -5.0 << 1;
        // The width is taken from the font for three of the words instead of being a fixed number,
        // so it fits that much text at size 12.
        QTest::newRow("a positive width wraps by words")
            << paragraph << marksAdvance("one two three", 12) << 5;
        // The long word is not split. It leaves "a" behind on the first line, takes the second
        // alone although it passes 20 points, and pushes "b" to the third.
        QTest::newRow("a word wider than the width stands whole on its own line")
            << QStringLiteral("a incomprehensibilities b") << 20.0 << 3;
    }
    void layoutLines()
    {
        QFETCH(QString, text);
        QFETCH(double, width);
        QPainterPath path;
        const double height = Marks::layoutText(&path, text, QPointF(0, 0), width, 12, false);
        // Rounding alone would hide an error of up to half a line, so the next check demands that
        // the unrounded count is a whole number within the usual tolerance.
        QTEST(qRound(marksLineCount(height, 12)), "lines");
        QVERIFY(marksNear(marksLineCount(height, 12), qRound(marksLineCount(height, 12))));
        // With the winding rule, outlines that overlap stay solid; the odd-even rule, the default
        // of QPainterPath, would cut holes where they cross.
        QCOMPARE(path.fillRule(), Qt::WindingFill);
        if (text.isEmpty()) {
            QVERIFY(path.isEmpty());
        }
    }

    // Pins the edge of the wrapping rule: a line may be exactly as wide as the limit, and a
    // hundredth of a point less moves the second word down.
    void layoutWrapsWhenTheNextWordWouldPassTheWidth_data()
    {
        QTest::addColumn<double>("slack");
        QTest::addColumn<int>("lines");
        QTest::newRow("exactly as wide as the line") << 0.0 << 1;
        QTest::newRow("a little narrower") << -0.01 << 2;
    }
    void layoutWrapsWhenTheNextWordWouldPassTheWidth()
    {
        QFETCH(double, slack);
        const QString text = QStringLiteral("word word");
        const double width = marksAdvance(text, 10) + slack;
        // A null path asks for the height alone, and nothing is drawn.
        const double height = Marks::layoutText(nullptr, text, QPointF(), width, 10, false);
        QTEST(qRound(marksLineCount(height, 10)), "lines");
    }

    // Two blanks in a row enclose an empty word. Were it dropped when the text is put back
    // together, "a  b" would come out as wide as "a b". The outlines must differ by exactly one
    // blank's advance.
    void layoutKeepsTheEmptyWordOfTwoBlanks()
    {
        QPainterPath one;
        QPainterPath two;
        Marks::layoutText(&one, QStringLiteral("a b"), QPointF(), 0, 12, false);
        // The second text gets a positive width so that it goes through the wrapping case; 200
        // points are far more than it needs, and it must stay on one line.
        const double height = Marks::layoutText(&two, QStringLiteral("a  b"), QPointF(), 200, 12, false);
        QCOMPARE(qRound(marksLineCount(height, 12)), 1);
        MARKS_NEAR(two.boundingRect().width() - one.boundingRect().width(),
                   marksAdvance(QStringLiteral(" "), 12));
    }

    void layoutScalesWithSizeAndMovesToOrigin()
    {
        QPainterPath small;
        QPainterPath large;
        const QString text = QStringLiteral("Quorvale\nnotes");
        const double smallHeight = Marks::layoutText(&small, text, QPointF(0, 0), 0, 10, false);
        const double largeHeight = Marks::layoutText(&large, text, QPointF(50, 70), 0, 20, false);
        MARKS_NEAR(largeHeight, 2 * smallHeight);
        const QRectF s = small.boundingRect();
        // Doubling the size doubles the offsets inside the text as well as its extent, and only
        // then is the origin added. An outline starting at x = 1 in the small text starts at 50 +
        // 2 = 52 in the large one.
        const QRectF expected(50 + 2 * s.x(), 70 + 2 * s.y(), 2 * s.width(), 2 * s.height());
        // The tolerance is wider than the default of 1e-6, because the two outlines are scaled
        // separately before they are compared.
        QVERIFY(marksNear(large.boundingRect(), expected, 1e-3));
        // Outlines lie below the origin and within the reported height.
        QVERIFY(s.top() >= 0);
        QVERIFY(s.bottom() <= smallHeight);
    }

    void layoutBoldIsWider()
    {
        QPainterPath regular;
        QPainterPath bold;
        Marks::layoutText(&regular, QStringLiteral("APPROVED"), QPointF(), 0, 18, false);
        Marks::layoutText(&bold, QStringLiteral("APPROVED"), QPointF(), 0, 18, true);
        QVERIFY(bold.boundingRect().width() > regular.boundingRect().width());
    }

    // The scale column is the size of the target divided by that of the source, per axis: 50 / 100
    // = 0.5 and 100 / 50 = 2 in the first row. A source side of 0, or as small as 0.01, would give
    // an infinite or huge factor, so that axis keeps the scale 1 and is only moved.
    void transformMapsGeometry_data()
    {
        QTest::addColumn<QRectF>("from");
        QTest::addColumn<QRectF>("to");
        QTest::addColumn<QPointF>("scale");
        QTest::newRow("moved and scaled")
            << QRectF(10, 20, 100, 50) << QRectF(200, 300, 50, 100) << QPointF(0.5, 2);
        QTest::newRow("equal sizes only move")
            << QRectF(10, 20, 100, 50) << QRectF(0, 0, 100, 50) << QPointF(1, 1);
        QTest::newRow("from without width keeps the horizontal scale")
            << QRectF(10, 20, 0, 50) << QRectF(30, 40, 80, 25) << QPointF(1, 0.5);
        QTest::newRow("from 0.01 high keeps the vertical scale")
            << QRectF(10, 20, 100, 0.01) << QRectF(10, 20, 200, 30) << QPointF(2, 1);
    }
    void transformMapsGeometry()
    {
        QFETCH(QRectF, from);
        QFETCH(QRectF, to);
        QFETCH(QPointF, scale);
        // Computes the expected place of a point without help from the code under test: the
        // distance from the source's corner, scaled, then added to the target's corner. In the
        // first row (30, 60) lies 20 and 40 from the corner and lands at 200 + 10 = 210 and 300 +
        // 80 = 380.
        const auto map = [&](const QPointF& p) {
            return to.topLeft() +
                   QPointF(scale.x() * (p.x() - from.left()), scale.y() * (p.y() - from.top()));
        };
        // The mark carries one sample of each kind of geometry, because each is mapped separately
        // and a forgotten one would stay behind when the mark is moved.
        AnnotSpec spec;
        spec.rect = QRectF(10, 20, 40, 30);
        spec.quads = {QRectF(12, 22, 10, 5)};
        spec.inkStrokes = {QPolygonF({{10, 20}, {30, 60}})};
        spec.points = {{15, 25}};
        QPainterPath path(QPointF(10, 20));
        path.lineTo(40, 40);
        // The winding rule is not the default, so a path rebuilt during the mapping without its
        // rule would be noticed.
        path.setFillRule(Qt::WindingFill);
        spec.paths = {{path, QColor(Qt::red), QColor(Qt::blue), 3}};
        spec.borderWidth = 3;
        spec.color = QColor(1, 2, 3, 40);
        spec.contents = QStringLiteral("kept");

        const AnnotSpec moved = Marks::transformed(spec, from, to);
        MARKS_NEAR(moved.rect.topLeft(), map({10, 20}));
        MARKS_NEAR(moved.rect.bottomRight(), map({50, 50}));
        MARKS_NEAR(moved.quads.at(0).topLeft(), map({12, 22}));
        MARKS_NEAR(moved.quads.at(0).bottomRight(), map({22, 27}));
        MARKS_NEAR(moved.inkStrokes.at(0).at(1), map({30, 60}));
        MARKS_NEAR(moved.points.at(0), map({15, 25}));
        // Element 0 is the starting point given to the constructor, so element 1 is the end of the
        // line.
        MARKS_NEAR(moved.paths.at(0).path.elementAt(1), map({40, 40}));
        QCOMPARE(moved.paths.at(0).path.fillRule(), Qt::WindingFill);
        // Widths, colours and texts are not scaled or touched.
        QCOMPARE(moved.paths.at(0).width, 3.0);
        QCOMPARE(moved.borderWidth, 3.0);
        QCOMPARE(moved.color, spec.color);
        QCOMPARE(moved.contents, spec.contents);
        // This mark has paths, which were mapped themselves, so the matrix for appearance text
        // stays untouched.
        QVERIFY(moved.appearanceMatrix.isIdentity());
    }

    // A mark can be drawn from ready-made appearance text, whose coordinates are not rewritten.
    // Moving it goes into its matrix instead, but only while the mark has no paths.
    void transformPlacesAppearanceTextOnlyWithoutPaths()
    {
        AnnotSpec spec;
        spec.appearance = QStringLiteral("0 0 10 10 re f");
        spec.appearanceMatrix = QTransform::fromTranslate(5, 5);
        // The order of the two steps shows in the result. The origin first goes to (5, 5), then
        // the move doubles x and adds 100, giving (110, 5). Moving first and translating
        // afterwards would give (105, 5).
        const AnnotSpec moved = Marks::transformed(spec, QRectF(0, 0, 10, 10), QRectF(100, 0, 20, 10));
        // The old placement first, then the move.
        QCOMPARE(moved.appearanceMatrix.map(QPointF(0, 0)), QPointF(110, 5));
        QVERIFY(moved.rect.isNull());

        // Once there is a path, the same move leaves the matrix as it was.
        spec.paths = {{QPainterPath(QPointF(1, 1)), QColor(), QColor(Qt::black), 1}};
        QCOMPARE(Marks::transformed(spec, QRectF(0, 0, 10, 10), QRectF(100, 0, 20, 10)).appearanceMatrix,
                 spec.appearanceMatrix);
    }

    // The builders are called while the rows are made, so the test itself sees finished marks
    // only. The calls use page 3 and the author Ann throughout, which lets the test check both as
    // constants. Subject and own type matter together with the subtype: line, pencil and polygon
    // share subtype 15, and only those two texts tell them apart.
    void everyBuilderStartsFromTheDefaultSpec_data()
    {
        QTest::addColumn<AnnotSpec>("spec");
        QTest::addColumn<int>("subtype");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("ownType");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<double>("borderWidth");

        const MarkStyle s = marksAnnStyle();
        const QColor styleColour = s.color;
        const QPolygonF outline({{10, 10}, {60, 10}, {30, 50}});
        const StampEntry approved = Marks::standardStamps().at(0);
        const StampEntry dynamic = Marks::dynamicStamps().at(1);
        // The file does not exist, so this row also shows that an unreadable picture leaves the
        // subject and the other defaults as they are.
        const StampEntry picture{QStringLiteral("custom:/nowhere/sign.png"), QStringLiteral("sign"), QColor(),
                                 0, QStringLiteral("/nowhere/sign.png")};
        const QDateTime when(QDate(2024, 3, 5), QTime(14, 30));
        const QString ann = QStringLiteral("Ann");
        const QString none;

        // The sticky note is the one row with flags 28, which is 4 + 8 + 16; the others carry 4
        // alone.
        QTest::newRow("sticky note") << Marks::stickyNote(3, {100, 50}, "Note", s) << 1 << "Sticky Note"
                                     << none << 28 << styleColour << 3.0;
        // A caret has the same subtype as a sticky note, 1, so its own type is what sets it apart.
        QTest::newRow("caret") << Marks::caret(3, {100, 50}, 12, "word", s) << 1 << "Inserted Text" << "Caret"
                               << 4 << styleColour << 3.0;
        QTest::newRow("text box") << Marks::textBox(3, {10, 10, 100, 40}, "Box", s) << 3 << "Text Box" << none
                                  << 4 << styleColour << 3.0;
        QTest::newRow("callout") << Marks::callout(3, {10, 10}, {100, 100}, "Call", s, {612, 792}) << 3
                                 << "Callout" << none << 4 << styleColour << 3.0;
        QTest::newRow("highlight") << Marks::textMarkup(9, 3, {{10, 10, 50, 12}}, s, "Highlight", "") << 9
                                   << "Highlight" << none << 4 << styleColour << 3.0;
        QTest::newRow("strikethrough") << Marks::textMarkup(12, 3, {{10, 10, 50, 12}}, s, "Strikethrough", "")
                                       << 12 << "Strikethrough" << none << 4 << styleColour << 3.0;
        QTest::newRow("file attachment") << Marks::fileAttachment(3, {10, 10}, "a.txt", "abc", s) << 17
                                         << "File Attachment" << none << 4 << styleColour << 3.0;
        QTest::newRow("line") << Marks::line(3, {10, 10}, {50, 50}, false, s) << 15 << "Line" << "Line" << 4
                              << styleColour << 3.0;
        // An arrow shares both subtype and own type with a line and differs in its subject here.
        QTest::newRow("arrow") << Marks::line(3, {10, 10}, {50, 50}, true, s) << 15 << "Arrow" << "Line" << 4
                               << styleColour << 3.0;
        QTest::newRow("rectangle") << Marks::rectangle(3, {10, 10, 50, 50}, s) << 5 << "Rectangle" << none
                                   << 4 << styleColour << 3.0;
        QTest::newRow("oval") << Marks::oval(3, {10, 10, 50, 50}, s) << 6 << "Oval" << none << 4
                              << styleColour << 3.0;
        QTest::newRow("pencil") << Marks::pencil(3, outline, s) << 15 << "Pencil" << none << 4 << styleColour
                                << 3.0;
        QTest::newRow("polygon") << Marks::polygon(3, outline, false, s) << 15 << "Polygon" << "Polygon" << 4
                                 << styleColour << 3.0;
        QTest::newRow("cloud") << Marks::polygon(3, outline, true, s) << 15 << "Cloud" << "Polygon" << 4
                               << styleColour << 3.0;
        // Style and entry disagree on the colour on purpose: the entry's must win, while the
        // border width and the author still come from the style.
        QTest::newRow("standard stamp in the entry's colour")
            << Marks::stamp(3, {200, 200}, approved, s, when) << 13 << "Stamp" << none << 4 << approved.color
            << 3.0;
        QTest::newRow("dynamic stamp in the entry's colour")
            << Marks::stamp(3, {200, 200}, dynamic, s, when) << 13 << "Dynamic Stamp" << none << 4
            << dynamic.color << 3.0;
        QTest::newRow("picture stamp without colour") << Marks::stamp(3, {200, 200}, picture, s, when) << 13
                                                      << "Custom Stamp" << none << 4 << QColor() << 3.0;
        // The fill-in builders take an author instead of a style, so colour and border width are
        // their own: black with 0 for text, black with 2 for a symbol, and no colour for a
        // signature picture.
        QTest::newRow("typed text") << Marks::fillText(3, {10, 10}, "Jane", 12, ann) << 3 << "Fill & Sign"
                                    << none << 4 << QColor(Qt::black) << 0.0;
        QTest::newRow("check mark") << Marks::fillSymbol(3, {10, 10}, 0, 18, ann) << 13 << "Fill & Sign"
                                    << none << 4 << QColor(Qt::black) << 2.0;
        // A null image is enough, since only the defaults are looked at.
        QTest::newRow("signature picture") << Marks::signatureImage(3, {100, 100}, QImage(), 40, false, ann)
                                           << 13 << "Fill & Sign" << none << 4 << QColor() << 2.0;
    }
    // QTEST compares a value with the column of that name in the current row, so these names must
    // match the ones declared in the data function.
    void everyBuilderStartsFromTheDefaultSpec()
    {
        QFETCH(AnnotSpec, spec);
        QTEST(spec.subtype, "subtype");
        QCOMPARE(spec.page, 3);
        QTEST(spec.subject, "subject");
        QTEST(spec.ownType, "ownType");
        QTEST(spec.flags, "flags");
        QTEST(spec.color, "color");
        QTEST(spec.borderWidth, "borderWidth");
        QCOMPARE(spec.author, QStringLiteral("Ann"));
        // What the engine and the callers fill in.
        QVERIFY(spec.name.isEmpty());
        QVERIFY(spec.modified.isEmpty());
        QVERIFY(spec.creationDate.isEmpty());
        QVERIFY(spec.inReplyTo.isEmpty());
        QVERIFY(spec.replyType.isEmpty());
        QVERIFY(spec.state.isEmpty());
        QVERIFY(spec.stateModel.isEmpty());
        // The line and arrow rows pass here as well: their end points are not stored in this list
        // by the builder.
        QVERIFY(spec.points.isEmpty());
        QVERIFY(spec.iconName.isEmpty());
        QVERIFY(spec.appearance.isEmpty());
        QVERIFY(spec.appearanceMatrix.isIdentity());
    }
};

QUORVALE_TEST(MarksTest)
#include "MarksTest.moc"
