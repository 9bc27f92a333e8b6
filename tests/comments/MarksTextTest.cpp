/*
 * Checks the marks that carry or accompany text: sticky note, caret, text box, callout, text
 * markup and file attachment. Each test builds one mark and compares its rectangle, its paths in
 * drawing order, and its texts with values worked out from the input. Where text decides a size,
 * the expected height comes from the same Marks::layoutText call the tests use for the outlines,
 * so the numbers follow the installed font. Coordinates grow downwards, so a smaller y lies higher
 * on the page.
 */
#include "Marks.h"
#include "MarksTestTools.h"
#include "TestRegistry.h"

#include <QLineF>
#include <QTest>

#include <cmath>

namespace {

// The default fill is an invalid colour, which stands for no fill. The style's own colour is left
// at its default, and tests that need it read it from the style.
MarkStyle textStyle(double width = 2, double fontSize = 12, QColor fill = QColor())
{
    MarkStyle style;
    style.width = width;
    style.fontSize = fontSize;
    style.fill = fill;
    return style;
}

// Passing no path makes the layout return its height without drawing. The text is regular weight,
// as in the boxes below.
double textHeight(const QString& text, double width, double size)
{
    return Marks::layoutText(nullptr, text, QPointF(), width, size, false);
}

} // namespace

class MarksTextTest : public QObject
{
    Q_OBJECT

private slots:
    // The given point is the top left corner of the square, not its centre. The expected colour is
    // the default of MarkStyle, which the builder hands on unchanged, and no paths are made for
    // the note.
    void stickyNoteIsATwentyPointSquareAtThePoint()
    {
        const AnnotSpec note = Marks::stickyNote(0, {100, 50}, QStringLiteral("Look here"), MarkStyle());
        QCOMPARE(note.rect, QRectF(100, 50, 20, 20));
        QCOMPARE(note.flags, 28);
        QCOMPARE(note.contents, QStringLiteral("Look here"));
        QVERIFY(note.paths.isEmpty());
        QCOMPARE(note.color, QColor(217, 48, 37));
    }

    void caretIsSizedByTheLine_data()
    {
        QTest::addColumn<double>("lineHeight");
        QTest::addColumn<double>("s");
        QTest::newRow("short line keeps the floor") << 10.0 << 6.0;
        QTest::newRow("20-point line") << 20.0 << 9.0;
    }
    void caretIsSizedByTheLine()
    {
        QFETCH(double, lineHeight);
        QFETCH(double, s);
        const MarkStyle style;
        const AnnotSpec caret = Marks::caret(1, {100, 200}, lineHeight, QStringLiteral("inserted"), style);
        // Half the width of the caret. With s = 9 it is 7.2, so the feet lie at x = 92.8 and
        // 107.2, the tip at y = 195.05 and the notch at y = 200.9. The fifth point repeats the
        // first, because the outline must be closed.
        const double d = 0.8 * s;
        QCOMPARE(caret.paths.size(), 1);
        const AnnotSpec::Path& path = caret.paths.first();
        const QList<QPointF> expected = {{100 - d, 200 + 0.45 * s},
                                         {100, 200 - 0.55 * s},
                                         {100 + d, 200 + 0.45 * s},
                                         {100, 200 + 0.1 * s},
                                         {100 - d, 200 + 0.45 * s}};
        const QList<QPointF> points = marksElementPoints(path.path);
        QCOMPARE(points.size(), expected.size());
        for (qsizetype i = 0; i < points.size(); ++i) {
            MARKS_NEAR(points.at(i), expected.at(i));
        }
        QCOMPARE(path.fill, style.color);
        QVERIFY(!path.stroke.isValid());
        QCOMPARE(path.width, 0.5);
        // The shape is s high, 0.55 above the point and 0.45 below, and the rectangle adds 1 point
        // on each side. For s = 9 that is (91.8, 194.05) with a size of 16.4 x 11.
        MARKS_NEAR(caret.rect, QRectF(100 - d - 1, 200 - 0.55 * s - 1, 2 * d + 2, s + 2));
        QCOMPARE(caret.contents, QStringLiteral("inserted"));
    }

    void textBoxGrowsDownwardsForItsText_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("width");
        QTest::addColumn<QRectF>("box");
        const QString four = QStringLiteral("one\ntwo\nthree\nfour");
        // The text wraps at 92, the box width of 100 less 4 points on both sides, and the 8 added
        // here are the same margin above and below. Four lines do not fit into a box 10 points
        // high, so the first row expects this height.
        const double grown = textHeight(four, 92, 12) + 8;
        QTest::newRow("low box grows keeping its top")
            << QRectF(50, 60, 100, 10) << four << 2.0 << QRectF(50, 60, 100, grown);
        QTest::newRow("tall box keeps its height")
            << QRectF(50, 60, 100, 200) << four << 2.0 << QRectF(50, 60, 100, 200);
        // The negative sides are turned round before anything is measured: 150 - 100 = 50 and 260
        // - 200 = 60 become the top left corner.
        QTest::newRow("box dragged backwards is the same box")
            << QRectF(150, 260, -100, -200) << four << 2.0 << QRectF(50, 60, 100, 200);
        // With width 0 the frame has no stroke colour, and the rectangle is not widened.
        QTest::newRow("without a border the rectangle is the box")
            << QRectF(50, 60, 100, 200) << four << 0.0 << QRectF(50, 60, 100, 200);
    }
    void textBoxGrowsDownwardsForItsText()
    {
        QFETCH(QRectF, rect);
        QFETCH(QString, text);
        QFETCH(double, width);
        QFETCH(QRectF, box);
        const MarkStyle style = textStyle(width, 12, QColor(255, 255, 200));
        const AnnotSpec spec = Marks::textBox(0, rect, text, style);
        QCOMPARE(spec.paths.size(), 2);
        const AnnotSpec::Path& frame = spec.paths.at(0);
        MARKS_NEAR(frame.path.boundingRect(), box);
        QCOMPARE(frame.fill, style.fill);
        QCOMPARE(frame.stroke.isValid(), width > 0);
        // The stored width never falls below 0.5, even for the row without a border. The
        // rectangle, in contrast, grows by the style's real width, so the two must not be derived
        // from each other.
        QCOMPARE(frame.width, std::max(width, 0.5));
        MARKS_NEAR(spec.rect, box.adjusted(-width, -width, width, width));

        // The text starts 4 points inside the box's corner, wrapped 8 points narrower.
        const AnnotSpec::Path& outlines = spec.paths.at(1);
        QCOMPARE(outlines.fill, QColor(Qt::black));
        QVERIFY(!outlines.stroke.isValid());
        QCOMPARE(outlines.width, 0.0);
        QPainterPath expected;
        Marks::layoutText(&expected, text, box.topLeft() + QPointF(4, 4), box.width() - 8, 12, false);
        // Compares the whole outlines, not just their bounds, so a different line break or a
        // shifted letter would fail too.
        QVERIFY(expected == outlines.path);
        QCOMPARE(spec.contents, text);
    }

    // The size is written without needless digits: 12 and not 12.0, while 10.5 keeps its fraction.
    void textBoxDefaultAppearanceNamesTheSizeShortly_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<QString>("appearance");
        QTest::newRow("whole size") << 12.0 << "/Helv 12 Tf 0 0 0 rg";
        QTest::newRow("half size") << 10.5 << "/Helv 10.5 Tf 0 0 0 rg";
    }
    void textBoxDefaultAppearanceNamesTheSizeShortly()
    {
        QFETCH(double, size);
        QTEST(Marks::textBox(0, {0, 0, 100, 50}, "x", textStyle(2, size)).defaultAppearance, "appearance");
        // The callout and the typed text must name the size in the same way as the text box. The
        // typed text takes it as an argument and not from a style.
        QTEST(Marks::callout(0, {0, 0}, {50, 50}, "x", textStyle(2, size), {}).defaultAppearance,
              "appearance");
        QTEST(Marks::fillText(0, {0, 0}, "x", size, {}).defaultAppearance, "appearance");
    }

    // The callout box is 170 points wide and extends from the dragged corner away from the target,
    // so the leader does not run under it. The rows go through the directions, the edges of the
    // page and an empty page size. The anchor is the middle of the edge that faces the target.
    void calloutBoxLiesBeyondItsCorner_data()
    {
        QTest::addColumn<QPointF>("target");
        QTest::addColumn<QPointF>("corner");
        QTest::addColumn<QSizeF>("page");
        QTest::addColumn<QPointF>("boxTopLeft");
        QTest::addColumn<QPointF>("anchor");
        // 162 is the box width of 170 less the 4-point margins, and the 8 are those margins above
        // and below the text.
        const double h = textHeight(QStringLiteral("Note"), 162, 12) + 8;
        QTest::newRow("dragged down and right: corner is the top left")
            << QPointF(100, 100) << QPointF(200, 300) << QSizeF(612, 792) << QPointF(200, 300)
            << QPointF(200, 300 + h / 2);
        // Both directions are reversed, so the box ends at the corner: its left is 300 - 170 = 130
        // and its top is 200 - h. The leader leaves from the right edge.
        QTest::newRow("dragged up and left: corner is the bottom right")
            << QPointF(400, 400) << QPointF(300, 200) << QSizeF(612, 792) << QPointF(130, 200 - h)
            << QPointF(300, 200 - h / 2);
        // The target's x of 250 lies within the box's span of 250 to 420, so a side edge would not
        // face it. The leader starts in the middle of the bottom edge, at 250 + 85 = 335.
        QTest::newRow("target below the box's span: leader from the bottom edge")
            << QPointF(250, 500) << QPointF(250, 300) << QSizeF(612, 792) << QPointF(250, 300 - h)
            << QPointF(335, 300);
        QTest::newRow("target above the box's span: leader from the top edge")
            << QPointF(250, 100) << QPointF(250, 300) << QSizeF(612, 792) << QPointF(250, 300)
            << QPointF(335, 300);
        // 550 + 170 = 720 is past the page width of 612, so the box moves left to 440 and keeps 2
        // points free. The anchor moves with it.
        QTest::newRow("box past the right edge is pushed back")
            << QPointF(100, 100) << QPointF(550, 300) << QSizeF(612, 792) << QPointF(612 - 170 - 2, 300)
            << QPointF(440, 300 + h / 2);
        QTest::newRow("box past the bottom edge is pushed back")
            << QPointF(100, 100) << QPointF(200, 790) << QSizeF(612, 792) << QPointF(200, 792 - h - 2)
            << QPointF(200, 792 - 2 - h / 2);
        // Pushing the box back would put it at 150 - 170 - 2 = -22, so the limit of 2 on the left
        // wins. The box then spans 2 to 172 and includes the target's x of 100. The anchor is
        // therefore on the top edge at 2 + 85 = 87, which shows that it is chosen after the box
        // has been moved.
        QTest::newRow("page narrower than the box sits at x = 2")
            << QPointF(100, 20) << QPointF(120, 40) << QSizeF(150, 792) << QPointF(2, 40) << QPointF(87, 40);
        // Without a page size there is nothing to keep the box inside, so it may lie at a negative
        // x: -50 - 170 = -220.
        QTest::newRow("empty page size keeps the box where it falls")
            << QPointF(100, 100) << QPointF(-50, 900) << QSizeF() << QPointF(-220, 900)
            << QPointF(-50, 900 + h / 2);
    }
    void calloutBoxLiesBeyondItsCorner()
    {
        QFETCH(QPointF, target);
        QFETCH(QPointF, corner);
        QFETCH(QSizeF, page);
        QFETCH(QPointF, boxTopLeft);
        QFETCH(QPointF, anchor);
        const MarkStyle style = textStyle();
        const AnnotSpec spec = Marks::callout(0, target, corner, QStringLiteral("Note"), style, page);
        // The four paths are box, leader, head and text, in that order; the indexes in this test
        // and the next rely on it.
        QCOMPARE(spec.paths.size(), 4);
        const QRectF box = spec.paths.at(0).path.boundingRect();
        MARKS_NEAR(box.topLeft(), boxTopLeft);
        MARKS_NEAR(box.width(), 170.0);
        // The leader is one straight line that starts at the box and ends at the target.
        const QList<QPointF> leader = marksElementPoints(spec.paths.at(1).path);
        QCOMPARE(leader.size(), 2);
        MARKS_NEAR(leader.at(0), anchor);
        MARKS_NEAR(leader.at(1), target);
        // The text sits 4 points inside the box.
        QPainterPath text;
        Marks::layoutText(&text, QStringLiteral("Note"), box.topLeft() + QPointF(4, 4), 162, 12, false);
        QVERIFY(marksNear(spec.paths.at(3).path.boundingRect(), text.boundingRect(), 1e-6));
        // Unlike the text box, the callout leaves its rectangle unset.
        QVERIFY(spec.rect.isNull());
    }

    void calloutDrawsBoxLeaderHeadAndText_data()
    {
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("boxFill");
        QTest::newRow("no style fill: white box") << QColor() << QColor(Qt::white);
        QTest::newRow("style fill") << QColor(255, 255, 180) << QColor(255, 255, 180);
    }
    void calloutDrawsBoxLeaderHeadAndText()
    {
        QFETCH(QColor, fill);
        // A width of 0.2 tells the style's width from the drawn one. Box and leader are raised to
        // 0.5, but the head must still use 0.2; with the raised value its length would be 0.5 ×
        // 2.5 + 9 = 10.25 instead of 9.5.
        const MarkStyle style = textStyle(0.2, 12, fill);
        const QPointF target(100, 100);
        const AnnotSpec spec =
            Marks::callout(0, target, {300, 100}, QStringLiteral("Why?"), style, {612, 792});
        QCOMPARE(spec.paths.size(), 4);
        QTEST(spec.paths.at(0).fill, "boxFill");
        QCOMPARE(spec.paths.at(0).stroke, style.color);
        QCOMPARE(spec.paths.at(0).width, 0.5);
        QVERIFY(!spec.paths.at(1).fill.isValid());
        QCOMPARE(spec.paths.at(1).stroke, style.color);
        QCOMPARE(spec.paths.at(1).width, 0.5);
        // The head's length comes from the style's own width: 0.2 × 2.5 + 9.
        const AnnotSpec::Path& head = spec.paths.at(2);
        QCOMPARE(head.fill, style.color);
        QVERIFY(!head.stroke.isValid());
        QCOMPARE(head.width, 0.0);
        // The first element is the tip on the target, and the next two are the far corners of the
        // head, at equal distances from it.
        const QList<QPointF> corners = marksElementPoints(head.path);
        MARKS_NEAR(corners.at(0), target);
        MARKS_NEAR(QLineF(corners.at(0), corners.at(1)).length(), 9.5);
        MARKS_NEAR(QLineF(corners.at(0), corners.at(2)).length(), 9.5);
        // The leader runs from the box's left edge towards negative x, so the head reaches back to the right.
        QVERIFY(corners.at(1).x() > target.x() && corners.at(2).x() > target.x());
        QCOMPARE(spec.paths.at(3).fill, QColor(Qt::black));
        QVERIFY(!spec.paths.at(3).stroke.isValid());
    }

    // The subtype and the subject are handed in by the caller and stored as given. The lines
    // become quads in the same order, and neither a rectangle nor paths are made from them.
    void textMarkupKeepsTheLinesInOrder()
    {
        const QList<QRectF> lines = {{72, 100, 300, 14}, {72, 114, 120, 14}};
        const AnnotSpec spec = Marks::textMarkup(10, 2, lines, MarkStyle(), QStringLiteral("Underline"),
                                                 QStringLiteral("check"));
        QCOMPARE(spec.subtype, 10);
        QCOMPARE(spec.subject, QStringLiteral("Underline"));
        QCOMPARE(spec.quads, lines);
        QCOMPARE(spec.contents, QStringLiteral("check"));
        QVERIFY(spec.rect.isNull());
        QVERIFY(spec.paths.isEmpty());
    }

    // The clip is placed by its top left corner in a rectangle of 14 x 20 points, and the file's
    // name serves as the contents too. The stroke keeps the alpha of the style's colour, and there
    // is no fill because the clip is an open line.
    void fileAttachmentIsAPaperClip()
    {
        MarkStyle style;
        style.color = QColor(0, 0, 255, 100);
        const AnnotSpec spec =
            Marks::fileAttachment(4, {100, 200}, QStringLiteral("data.csv"), QByteArray("a,b\n"), style);
        QCOMPARE(spec.rect, QRectF(100, 200, 14, 20));
        QCOMPARE(spec.fileName, QStringLiteral("data.csv"));
        QCOMPARE(spec.contents, QStringLiteral("data.csv"));
        QCOMPARE(spec.fileData, QByteArray("a,b\n"));
        QCOMPARE(spec.paths.size(), 1);
        const AnnotSpec::Path& clip = spec.paths.first();
        QVERIFY(!clip.fill.isValid());
        QCOMPARE(clip.stroke, style.color);
        QCOMPARE(clip.width, 1.6);
        // The outline alternates four straight pieces with three bends. The list has 14 points:
        // the start, one for each straight piece, and three for each curve, whose two control
        // points come before its end. The second bend, for instance, starts at (103, 204) and ends
        // at (108, 204).
        const QList<QPointF> expected = {{110, 205}, {110, 215},   {110, 219.5}, {103, 219.5}, {103, 215},
                                         {103, 204}, {103, 200.5}, {108, 200.5}, {108, 204},   {108, 214},
                                         {108, 216}, {105.5, 216}, {105.5, 214}, {105.5, 206}};
        QCOMPARE(marksElementPoints(clip.path), expected);
        // The point list alone cannot tell a curve from three lines, so the curves are counted as
        // well. Only the first element of a curve is counted, not the two that follow it.
        QCOMPARE(marksCurveCount(clip.path), 3);
    }
};

QUORVALE_TEST(MarksTextTest)
#include "MarksTextTest.moc"
