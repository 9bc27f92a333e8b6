/*
 * Feeds short content streams to a walk over page content and compares what comes out with what
 * should be left once marks, words, hidden layers or a visible area have been applied. A
 * RedactTest::Walk takes marks and resources; a test may change its options, then result() gives
 * the rewritten content, or run() says whether it changed and leaves it in output. The counts then
 * tell how many glyphs, shapes, forms and other parts went. Marks are in page space with y
 * upwards, so cm and Tm count when a row's numbers are worked out.
 */
#include "RedactionTestTools.h"
#include "TestRegistry.h"

#include "security/ContentRewriter.h"
#include "security/RedactorContent.h"

#include <QTest>

#include <cmath>

namespace {

using Rects = QList<QRectF>;

// /F3: Type 0, Identity-H, CID 72 600 wide and 73 500 wide. /F4: Identity-V.
const char* const contentCidFonts =
    "<< /Font << /F3 << /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H "
    "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /W [72 [600 500]] >>] >> "
    "/F4 << /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-V "
    "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X >>] >> >> >>";

} // namespace

// Qt Test calls a slot named x_data() first and then x() once for each row it added. QFETCH finds
// a column by its name and type, so the two functions of a pair must be changed together.
class ContentRewriterTest : public QObject
{
    Q_OBJECT

private slots:
    // The expected numbers come from glyph widths in thousandths of the font size: in /F1 an A or
    // B is 667 and a C 722. A removed glyph leaves its advance as a TJ number, negative because TJ
    // subtracts its numbers, so the glyphs behind it don't move.
    void glyphsUnderMarksLeaveTheirOperator_data()
    {
        QTest::addColumn<QString>("resources");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Rects>("marks");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<int>("glyphs");

        const QString standard = QString::fromLatin1(RedactTest::standardFonts);
        // At 12 points "Hello " is 2556 wide and ends at 130.67, just before the mark at 131, so
        // the space stays. "World" is 944 + 556 + 333 + 222 + 556 = 2611 wide, which is the number
        // left in its place. The comment, the line break and the double spaces must come through
        // as they were.
        QTest::newRow("a word of a Tj; comments and spacing kept")
            << standard << QByteArray("q % keep me\n  BT /F1 12 Tf 100 700 Td (Hello World) Tj ET\nQ")
            << Rects{QRectF(131, 695, 40, 20)}
            << QByteArray("q % keep me\n  BT /F1 12 Tf 100 700 Td [<48656C6C6F20> -2611 ] TJ ET\nQ") << 5;
        // A and B take 1334, so C runs from 116.0 to 124.7, under the mark from 117 to 124. Its
        // own 722 and the -250 that followed it become one number, -972.
        QTest::newRow("one glyph of a TJ merges with its adjustment")
            << standard << QByteArray("BT /F1 12 Tf 100 700 Td [(ABC) -250 (DEF)] TJ ET")
            << Rects{QRectF(117, 695, 7, 20)}
            << QByteArray("BT /F1 12 Tf 100 700 Td [<4142> -972 <444546>] TJ ET") << 1;
        // Both glyphs go, yet 2 × 667 = 1334 must remain, because text shown later in the same BT
        // block would otherwise start too far left.
        QTest::newRow("every glyph gone leaves the advance")
            << standard << QByteArray("BT /F1 10 Tf 100 700 Td (AB) Tj ET") << Rects{QRectF(90, 690, 40, 30)}
            << QByteArray("BT /F1 10 Tf 100 700 Td [ -1334 ] TJ ET") << 2;
        // The A leaves -667 and the array already holds 667; the two cancel, so no number is
        // written at all.
        QTest::newRow("no advance left: an empty array")
            << standard << QByteArray("BT /F1 10 Tf 100 700 Td [(A) 667] TJ ET")
            << Rects{QRectF(90, 690, 40, 30)} << QByteArray("BT /F1 10 Tf 100 700 Td [] TJ ET") << 1;
        // The ' operator moves to the next line and shows a string, which a TJ can't do, so T* is
        // written in front of it. The line lands at 700 - 14 = 686, inside the mark from 684 to
        // 694, while the x at 700 is above it. B starts at 106.67 and is covered for 0.83 of its
        // 6.67 points, too little to go.
        QTest::newRow("quote spells out its line move")
            << standard << QByteArray("BT /F1 10 Tf 14 TL 100 700 Td (x) Tj (AB) ' ET")
            << Rects{QRectF(99, 684, 8.5, 10)}
            << QByteArray("BT /F1 10 Tf 14 TL 100 700 Td (x) Tj T* [ -667 <42>] TJ ET") << 1;
        // The " operator also sets word and character spacing, and both stay in force afterwards,
        // so they are written as Tw and Tc. The character spacing of 1 is 100 thousandths at size
        // 10 and belongs to the removed advance: 667 + 100 = 767. B then starts at 107.67, beyond
        // the mark's edge at 107.5.
        QTest::newRow("double quote spells out its spacing")
            << standard << QByteArray("BT /F1 10 Tf 14 TL 100 700 Td 2 1 (AB) \" ET")
            << Rects{QRectF(99, 684, 8.5, 10)}
            << QByteArray("BT /F1 10 Tf 14 TL 100 700 Td 2 Tw 1 Tc T* [ -767 <42>] TJ ET") << 1;
        // A ends exactly where the mark begins and B reaches 1 of its 6.67 points into it, about
        // 15 %. Neither goes, and the Tj is kept as it was instead of being turned into a TJ.
        QTest::newRow("a glyph that only touches a mark stays")
            << standard << QByteArray("BT /F1 10 Tf 100 700 Td (AB) Tj ET")
            << Rects{QRectF(106.67, 690, 1, 30)} << QByteArray("BT /F1 10 Tf 100 700 Td (AB) Tj ET") << 0;
        // The mark covers 2.1 of the 6.67 points of A. Together with the row above and the rows
        // further down that go at 22 and 20 %, this pins how much of a glyph a mark has to cover.
        QTest::newRow("a glyph under a mark by 30 % goes")
            << standard << QByteArray("BT /F1 10 Tf 100 700 Td (AB) Tj ET")
            << Rects{QRectF(100, 690, 2.1, 30)} << QByteArray("BT /F1 10 Tf 100 700 Td [ -667 <42>] TJ ET")
            << 1;
        // At 600 thousandths B runs from 106 to 112, with the mark from 107 to 111 inside it. /F2
        // has to be measured without widths of its own.
        QTest::newRow("courier without widths is 600 wide")
            << standard << QByteArray("BT /F2 10 Tf 100 700 Td (ABC) Tj ET") << Rects{QRectF(107, 690, 4, 30)}
            << QByteArray("BT /F2 10 Tf 100 700 Td [<41> -600 <43>] TJ ET") << 1;
        // /F9 is in no resources, so its glyphs count as 500 wide and B runs from 105 to 110. A
        // viewer may pick another width for such a font, so this guess can miss glyphs that are
        // really under a mark.
        QTest::newRow("a missing font measures 500")
            << standard << QByteArray("BT /F9 10 Tf 100 700 Td (ABC) Tj ET") << Rects{QRectF(106, 690, 3, 30)}
            << QByteArray("BT /F9 10 Tf 100 700 Td [<41> -500 <43>] TJ ET") << 1;
        // At 50 % scaling A ends at 103.335 and B at 106.67, and the rise lifts the baseline from
        // 700 to 720, where the mark is. The number left is still the full 667, because a viewer
        // applies Tz to TJ numbers as well.
        QTest::newRow("horizontal scaling and rise")
            << standard << QByteArray("BT /F1 10 Tf 50 Tz 20 Ts 100 700 Td (AB) Tj ET")
            << Rects{QRectF(104, 718, 2, 10)}
            << QByteArray("BT /F1 10 Tf 50 Tz 20 Ts 100 700 Td [<41> -667 ] TJ ET") << 1;
        // Code 0048 is CID 72, 600 wide, so at size 20 it ends at 112; code 0049 is CID 73, 500
        // wide, and lies from 112 to 122. The codes have to be split in pairs of bytes, and the
        // kept one is written back with both.
        QTest::newRow("two-byte codes of an Identity-H font")
            << QString::fromLatin1(contentCidFonts) << QByteArray("BT /F3 20 Tf 100 700 Td <00480049> Tj ET")
            << Rects{QRectF(113, 695, 8, 20)} << QByteArray("BT /F3 20 Tf 100 700 Td [<0048> -500 ] TJ ET")
            << 1;
        // Without other metrics a vertical glyph advances 1000 downwards, so the second one lies
        // from 690 to 680. A TJ number is subtracted from the y position here, which makes the
        // number that stands for the advance positive.
        QTest::newRow("a vertical font moves down")
            << QString::fromLatin1(contentCidFonts) << QByteArray("BT /F4 10 Tf 100 700 Td <00410042> Tj ET")
            << Rects{QRectF(95, 680, 10, 10)} << QByteArray("BT /F4 10 Tf 100 700 Td [<0041> 1000 ] TJ ET")
            << 1;
        // The cm doubles everything: (50, 350) becomes (100, 700) and A is 13.34 wide on the page,
        // up to 113.34. The mark covers three quarters of it and ends before B. The number left is
        // in text space, so it stays -667 whatever the matrix.
        QTest::newRow("text moved by cm and Tm")
            << standard << QByteArray("q 2 0 0 2 0 0 cm BT /F1 10 Tf 1 0 0 1 50 350 Tm (AB) Tj ET Q")
            << Rects{QRectF(100, 695, 10, 20)}
            << QByteArray("q 2 0 0 2 0 0 cm BT /F1 10 Tf 1 0 0 1 50 350 Tm [ -667 <42>] TJ ET Q") << 1;
        // If Q didn't bring back the matrix, the text would be looked for 300 points further right
        // and the mark would miss it.
        QTest::newRow("text restored by Q is measured from there")
            << standard << QByteArray("q 1 0 0 1 300 0 cm Q BT /F1 10 Tf 100 700 Td (AB) Tj ET")
            << Rects{QRectF(99, 690, 8, 30)}
            << QByteArray("q 1 0 0 1 300 0 cm Q BT /F1 10 Tf 100 700 Td [ -667 <42>] TJ ET") << 1;
        // A string is first tested whole against the marks; a glyph far along
        // it, whichever way it runs, is still found.
        QTest::newRow("the last glyph of a long string")
            << standard << QByteArray("BT /F1 10 Tf 100 700 Td (AAAAAAAAAAAAAAAAAAAA) Tj ET")
            << Rects{QRectF(229, 690, 2, 30)}
            << QByteArray("BT /F1 10 Tf 100 700 Td [<41414141414141414141414141414141414141> -667 ] TJ ET")
            << 1;
        // Each A advances by 6.67 - 13.34 = -6.67, so the sixth starts at 66.65 and lies left of
        // the first one. Taking it out leaves a step backwards, hence the positive 667.
        QTest::newRow("glyphs run backwards by negative spacing")
            << standard << QByteArray("BT /F1 10 Tf -13.34 Tc 100 700 Td (AAAAAA) Tj ET")
            << Rects{QRectF(69, 690, 2, 30)}
            << QByteArray("BT /F1 10 Tf -13.34 Tc 100 700 Td [<4141414141> 667 ] TJ ET") << 1;
        // With -100 % scaling each glyph extends to the left of its origin, and the sixth lies
        // from 66.65 down to 59.98. The mark covers 1.5 of its 6.67 points, about 22 %. The sign
        // of the number stays negative, as the scaling mirrors it too.
        QTest::newRow("a string mirrored by its scaling")
            << standard << QByteArray("BT /F1 10 Tf -100 Tz 100 700 Td (AAAAAA) Tj ET")
            << Rects{QRectF(62.5, 690, 1.5, 30)}
            << QByteArray("BT /F1 10 Tf -100 Tz 100 700 Td [<4141414141> -667 ] TJ ET") << 1;
        // The matrix turns the text's direction into page y: the sixth A lies from 133.35 to
        // 140.02 in height, and the mark covers 136 to 137.5 of it.
        QTest::newRow("a string turned upwards by its matrix")
            << standard << QByteArray("BT /F1 10 Tf 0 1 -1 0 300 100 Tm (AAAAAA) Tj ET")
            << Rects{QRectF(290, 136, 15, 1.5)}
            << QByteArray("BT /F1 10 Tf 0 1 -1 0 300 100 Tm [<4141414141> -667 ] TJ ET") << 1;
        // Four cells of 10 points run down from 700, so the last lies from 670 to 660 and the mark
        // covers 2 of its 10 points.
        QTest::newRow("the last glyph of a vertical string")
            << QString::fromLatin1(contentCidFonts)
            << QByteArray("BT /F4 10 Tf 100 700 Td <0041004200430044> Tj ET") << Rects{QRectF(95, 664, 10, 2)}
            << QByteArray("BT /F4 10 Tf 100 700 Td [<004100420043> 1000 ] TJ ET") << 1;
        // At size 0 both glyphs shrink to the point (100, 700), which is just the mark's corner.
        // An area of nothing can't be covered by a share, so touching has to be enough; nor is
        // there an advance to keep, so the array is empty.
        QTest::newRow("text of no size on a mark's corner")
            << standard << QByteArray("BT /F1 0 Tf 100 700 Td (AB) Tj ET") << Rects{QRectF(90, 700, 10, 10)}
            << QByteArray("BT /F1 0 Tf 100 700 Td [] TJ ET") << 2;
        // The two moves add up to x = 100 and the last A lies from 133.35 to 140.02. Single
        // precision can't hold single points near 1000000000, so the positions have to be worked
        // out in double precision for the glyph to be found.
        QTest::newRow("far-off text brought back by cm")
            << standard
            << QByteArray("q 1 0 0 1 1000000000 0 cm BT /F1 10 Tf -999999900 700 Td (AAAAAA) Tj ET Q")
            << Rects{QRectF(136, 690, 1.5, 30)}
            << QByteArray("q 1 0 0 1 1000000000 0 cm BT /F1 10 Tf -999999900 700 Td [<4141414141> -667 ] TJ "
                          "ET Q")
            << 1;
    }
    void glyphsUnderMarksLeaveTheirOperator()
    {
        QFETCH(QString, resources);
        QFETCH(QByteArray, content);
        QFETCH(Rects, marks);
        QFETCH(QByteArray, expected);
        QFETCH(int, glyphs);
        // The marks and the resources belong to the walk, so every row gets a fresh one and the
        // counts start anew.
        RedactTest::Walk walk(marks, resources.toStdString());
        QCOMPARE(QByteArray::fromStdString(walk.result(content.toStdString())), expected);
        QCOMPARE(walk.counts.glyphs, glyphs);
    }

    // A small shape under a mark leaves whole, a stroke is cut short of the mark, and a larger
    // fill or shading is drawn through a clip with a hole. The state operators around a drawing
    // must survive each of these, since later drawings depend on them.
    void drawingsUnderMarksLeaveOrAreCutOrClipped_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Rects>("marks");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<int>("shapes");

        const Rects around{QRectF(90, 90, 50, 50)};
        // The path and its f go together: a path left without a painting operator would be taken
        // up by the next one.
        QTest::newRow("a small shape inside a mark")
            << QByteArray("q 0 0 1 rg 100 100 20 20 re f Q") << around << QByteArray("q 0 0 1 rg Q") << 1;
        // The operators between the path and its f set the state for whatever follows, so they
        // stay although the drawing goes.
        QTest::newRow("colour inside the path stays, the fill goes")
            << QByteArray("q 100 100 20 20 re 0 0 1 rg 2 w f Q") << around << QByteArray("q 0 0 1 rg 2 w Q")
            << 1;
        // Each subpath is judged by itself, and the f stays for the one at (300, 300). Only one of
        // the two squares was under the mark.
        QTest::newRow("one of two subpaths") << QByteArray("100 100 20 20 re 300 300 20 20 re f") << around
                                             << QByteArray(" 300 300 20 20 re f") << 1;
        QTest::newRow("lines and curves") << QByteArray("100 100 m 110 110 l 105 120 110 120 115 100 c h S")
                                          << around << QByteArray("") << 1;
        // The clip is a box one unit larger than the path with the mark as a second box inside it,
        // and W* (even-odd) lets the space between them through. The hole is the mark from 90 to
        // 140 grown by 0.0011 on each side. The q and Q around it end the clip after this one
        // fill.
        QTest::newRow("the page behind a small mark is clipped around it")
            << QByteArray("0 0 612 792 re f") << around
            << QByteArray("q -1 793 m 613 793 l 613 -1 l -1 -1 l h 89.9989 140.0011 m 140.0011 140.0011 l "
                          "140.0011 89.9989 l 89.9989 89.9989 l h W* n 0 0 612 792 re f Q")
            << 1;
        // The mark covers 60 of the shape's 100 points in width and all of its height. A shape
        // covered this far goes whole instead of being clipped.
        QTest::newRow("half of a shape under a mark")
            << QByteArray("0 0 100 100 re f") << Rects{QRectF(0, 0, 60, 100.5)} << QByteArray("") << 1;
        // Removing or shortening the path would change what is visible of the drawings after it,
        // so a path that only clips stays even when it lies under a mark.
        QTest::newRow("a clipping path is never shortened")
            << QByteArray("q 100 100 20 20 re W n Q") << around << QByteArray("q 100 100 20 20 re W n Q")
            << 0;
        // Painting and clipping share one path here. The f becomes n: nothing is drawn any more,
        // but the clip still takes effect.
        QTest::newRow("a clip before painting keeps the path for the clip alone")
            << QByteArray("100 100 20 20 re W* f") << around << QByteArray("100 100 20 20 re W* n") << 1;
        // A path ended with n paints nothing, so there is nothing to remove and nothing to count.
        QTest::newRow("a path ended with n stays")
            << QByteArray("100 100 20 20 re n") << around << QByteArray("100 100 20 20 re n") << 0;
        // The cm puts the square at (400, 400), away from the mark, though its own numbers would
        // lie inside it.
        QTest::newRow("a path moved away by cm stays")
            << QByteArray("q 1 0 0 1 300 300 cm 100 100 20 20 re f Q") << around
            << QByteArray("q 1 0 0 1 300 300 cm 100 100 20 20 re f Q") << 0;
        // BT and ET don't belong between a path and its painting operator. The sequence is written
        // back unchanged and counts as no removed shape.
        QTest::newRow("a path interrupted by another operator is written as it was")
            << QByteArray("100 100 20 20 re BT ET f") << around << QByteArray("100 100 20 20 re BT ET f")
            << 0;

        // 100 wide over the middle of a line from (100, 600) to (400, 600).
        const Rects middle{QRectF(200, 590, 100, 20)};
        // The line is 1 wide by default, so the pieces end at 200 - 0.5 and 300 + 0.5. The same
        // distance is kept from the mark whatever cap would be drawn at the new ends.
        QTest::newRow("a stroke stops half its width short of the mark")
            << QByteArray("100 600 m 400 600 l S") << middle
            << QByteArray(" 100 600 m 199.5 600 l 300.5 600 m 400 600 l S") << 1;
        // Width 4 gives half a width of 2, so the ends move to 198 and 302.
        QTest::newRow("a wider line stops further off")
            << QByteArray("4 w 100 600 m 400 600 l S") << middle
            << QByteArray("4 w 100 600 m 198 600 l 302 600 m 400 600 l S") << 1;
        // A projecting cap is a half square whose corners lie 0.5 × √2 = 0.7071 from the line's
        // end, further than half the width. That makes 199.2929 and 300.7071.
        QTest::newRow("projecting caps stop further still")
            << QByteArray("2 J 100 600 m 400 600 l S") << middle
            << QByteArray("2 J 100 600 m 199.2929 600 l 300.7071 600 m 400 600 l S") << 1;
        // The width is doubled by the cm as well, so on the page the ends are 1 off, at 199 and
        // 301. Written in the line's own units they are 99.5 and 150.5.
        QTest::newRow("a line drawn through cm is cut in its own space")
            << QByteArray("q 2 0 0 2 0 0 cm 50 300 m 200 300 l S Q") << middle
            << QByteArray("q 2 0 0 2 0 0 cm 50 300 m 99.5 300 l 150.5 300 m 200 300 l S Q") << 1;
        // The second piece begins 300.5 - 100 = 200.5 along the line, which becomes its dash
        // phase; with phase 0 the dashes would shift. The q and Q keep the changed phase from
        // later strokes.
        QTest::newRow("a dashed line keeps its dashes where they were")
            << QByteArray("[6 4] 0 d 100 600 m 400 600 l S") << middle
            << QByteArray("[6 4] 0 d 100 600 m 199.5 600 l S q [6 4] 200.5 d 300.5 600 m 400 600 l S Q") << 1;
        // The right side, at x = 250, lies under the mark and goes. The first and the last piece
        // meet at (50, 550), where the path began, and are written as one piece so that this
        // corner is still joined.
        QTest::newRow("a closed rectangle keeps the corner it began at")
            << QByteArray("50 550 200 100 re S") << Rects{QRectF(200, 540, 100, 120)}
            << QByteArray(" 199.5 650 m 50 650 l 50 550 l 199.5 550 l S") << 1;
        // The mark begins 6 from the corner at (200, 100): beyond half the width, 5, but nearer
        // than the miter's tip, 7.07 from the corner. An extra m at the corner breaks the join, so
        // both lines end there with plain caps.
        QTest::newRow("a miter that would reach into a mark ends the line there")
            << QByteArray("10 w 100 100 m 200 100 l 200 200 l S") << Rects{QRectF(206, 90, 10, 20)}
            << QByteArray("10 w 100 100 m 200 100 l 200 100 m 200 200 l S") << 1;
        // The stroke reaches up to 600.5 and the mark begins at 601.
        QTest::newRow("a line passing beside a mark stays")
            << QByteArray("100 600 m 400 600 l S") << Rects{QRectF(200, 601, 100, 20)}
            << QByteArray("100 600 m 400 600 l S") << 0;
        // The outer box is the triangle's bounds grown by 1, the hole the mark grown by 0.0011.
        // The colour set before stays outside the q, so it still holds after the fill.
        QTest::newRow("a fill is clipped around the mark")
            << QByteArray("1 0 0 rg 100 550 m 400 550 l 400 650 l h f") << middle
            << QByteArray("1 0 0 rg q 99 651 m 401 651 l 401 549 l 99 549 l h 199.9989 610.0011 m 300.0011 "
                          "610.0011 l 300.0011 589.9989 l 199.9989 589.9989 l h W* n 100 550 m 400 550 l 400 "
                          "650 l h f Q")
            << 1;
        // The slanted side is at a height of about 567 where x is 350, so the mark at 620 lies
        // inside the bounding box but outside the triangle. A test of the box alone would clip
        // this fill for nothing.
        QTest::newRow("a fill that misses the mark inside its box stays")
            << QByteArray("100 550 m 400 550 l 100 650 l h f") << Rects{QRectF(350, 620, 20, 20)}
            << QByteArray("100 550 m 400 550 l 100 650 l h f") << 0;
        // B is split into an f under a clip and an S of the cut outline. The mark is taller than
        // the path, so the outer box is drawn 1 around both of them (588.9989 to 611.0011); if the
        // hole stuck out of it, even-odd would let through the part outside. It counts as one
        // shape.
        QTest::newRow("fill and stroke: the fill clipped, the stroke cut")
            << QByteArray("100 595 300 10 re B") << middle
            << QByteArray(
                   "q 99 611.0011 m 401 611.0011 l 401 588.9989 l 99 588.9989 l h 199.9989 610.0011 m "
                   "300.0011 610.0011 l 300.0011 589.9989 l 199.9989 589.9989 l h W* n 100 595 300 10 re f "
                   "Q 300.5 595 m 400 595 l 400 605 l 300.5 605 l 199.5 605 m 100 605 l 100 595 l 199.5 "
                   "595 l S")
            << 1;
        // The fill is far larger than the existing clip. The new clip narrows that one inside its
        // own q and Q, so the clip from before is whole again afterwards.
        QTest::newRow("what a clipping path lets through is clipped around the mark")
            << QByteArray("q 150 550 200 100 re W n 0 0 612 792 re f Q") << middle
            << QByteArray(
                   "q 150 550 200 100 re W n q -1 793 m 613 793 l 613 -1 l -1 -1 l h 199.9989 610.0011 m "
                   "300.0011 610.0011 l 300.0011 589.9989 l 199.9989 589.9989 l h W* n 0 0 612 792 re f Q "
                   "Q")
            << 1;
        // The clip that the W sets must be the full rectangle, without the hole, for the drawings
        // after it. So the fill is done first inside q and Q, and then the path is repeated with W
        // n.
        QTest::newRow("a path that clips and fills is filled around the mark, then clips")
            << QByteArray("q 100 550 300 100 re W f Q") << middle
            << QByteArray(
                   "q q 99 651 m 401 651 l 401 549 l 99 549 l h 199.9989 610.0011 m 300.0011 610.0011 l "
                   "300.0011 589.9989 l 199.9989 589.9989 l h W* n 100 550 300 100 re f Q 100 550 300 100 "
                   "re W n Q")
            << 1;
        // A shading has no path of its own and fills the current clip, so the clip's bounds, 150
        // to 350 and 550 to 650, grown by 1, give the outer box.
        QTest::newRow("a shading across a mark is clipped")
            << QByteArray("q 150 550 200 100 re W n /Sh1 sh Q") << middle
            << QByteArray(
                   "q 150 550 200 100 re W n q 149 651 m 351 651 l 351 549 l 149 549 l h 199.9989 "
                   "610.0011 m 300.0011 610.0011 l 300.0011 589.9989 l 199.9989 589.9989 l h W* n /Sh1 "
                   "sh Q Q")
            << 1;
        // The clip lies inside the mark, so all that sh could paint is under it. Only the sh goes;
        // the clipping path stays.
        QTest::newRow("a shading wholly under a mark goes")
            << QByteArray("q 210 595 20 10 re W n /Sh1 sh Q") << middle
            << QByteArray("q 210 595 20 10 re W n Q") << 1;
        QTest::newRow("a shading away from the marks stays")
            << QByteArray("q 10 10 20 10 re W n /Sh1 sh Q") << middle
            << QByteArray("q 10 10 20 10 re W n /Sh1 sh Q") << 0;
    }
    void drawingsUnderMarksLeaveOrAreCutOrClipped()
    {
        QFETCH(QByteArray, content);
        QFETCH(Rects, marks);
        QFETCH(QByteArray, expected);
        QFETCH(int, shapes);
        RedactTest::Walk walk(marks);
        QCOMPARE(QByteArray::fromStdString(walk.result(content.toStdString())), expected);
        QCOMPARE(walk.counts.shapes, shapes);
    }

    void curvesAreCutWhereTheyCrossAMark()
    {
        // A quarter circle of radius 200 about (100, 400), through the mark.
        RedactTest::Walk walk({QRectF(200, 500, 60, 200)});
        // The circle enters the mark through its left side near (200, 573) and leaves through its
        // right side near (260, 520), which leaves one piece before it and one behind it.
        QVERIFY(walk.run("300 400 m 300 510.457 210.457 600 100 600 c S"));
        QCOMPARE(walk.counts.shapes, 1);
        const QList<QByteArray> tokens = QByteArray::fromStdString(walk.output).simplified().split(' ');
        QCOMPARE(tokens.count("m"), 2);
        QVERIFY(tokens.count("l") > 0); // flattened near the mark
        QVERIFY(tokens.count("c") > 0); // a curve still away from it
        // Every point the path reaches lies on the circle, within the
        // flatness, and none inside the mark grown by half the line width.
        for (int i = 2; i < tokens.size(); ++i) {
            // In front of each of these operators stand the x and y of the point it ends at. The
            // first four numbers of a c are control points, which may lie off the circle, so they
            // aren't looked at.
            if (tokens.at(i) != "m" && tokens.at(i) != "l" && tokens.at(i) != "c") {
                continue;
            }
            const QPointF p(tokens.at(i - 2).toDouble(), tokens.at(i - 1).toDouble());
            QVERIFY(std::abs(std::hypot(p.x() - 100, p.y() - 400) - 200) < 0.1);
            // The mark grown by 0.5 would start at 199.5; the rectangle is 0.001 smaller on each
            // side so that an end point exactly on the limit passes after rounding.
            QVERIFY2(!QRectF(199.501, 499.501, 60.998, 200.998).contains(p),
                     qPrintable(QStringLiteral("%1 %2").arg(p.x()).arg(p.y())));
        }
    }

    void inlinePicturesGoWhole_data()
    {
        QTest::addColumn<Rects>("marks");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<int>("removed");
        // The matrix makes the picture cover 100 to 110 in both directions. Its data are the two
        // bytes 01 and 02, and both contain no character that could be taken for the EI that ends
        // them.
        const QByteArray picture("q 10 0 0 10 100 100 cm BI /W 2 /H 1 /CS /G /BPC 8 ID \x01\x02 EI Q");
        // The mark covers only the corner from 100 to 103, but an inline picture isn't repainted
        // in part.
        QTest::newRow("under a mark, with the space before it")
            << Rects{QRectF(95, 95, 8, 8)} << QByteArray("q 10 0 0 10 100 100 cm Q") << 1;
        QTest::newRow("a mark 0.02 away") << Rects{QRectF(110.02, 95, 8, 8)} << picture << 0;
    }
    void inlinePicturesGoWhole()
    {
        QFETCH(Rects, marks);
        QFETCH(QByteArray, expected);
        QFETCH(int, removed);
        RedactTest::Walk walk(marks);
        const QByteArray picture("q 10 0 0 10 100 100 cm BI /W 2 /H 1 /CS /G /BPC 8 ID \x01\x02 EI Q");
        QCOMPARE(QByteArray::fromStdString(walk.result(picture.toStdString())), expected);
        QCOMPARE(walk.counts.inlineImages, removed);
    }

    void alternateTextsHoldingAWordAreDropped()
    {
        RedactTest::Walk walk;
        // The walk has no marks, so only the word can have an effect. It is found in the text "A
        // SECRET name" although the case differs.
        walk.options.words = {QStringLiteral("secret")};
        const std::string kept = "/P << /ActualText (public) >> BDC EMC ";
        // The whole set of alternate texts goes once one of them holds the word: /E (x) is dropped
        // along with /ActualText, while /Lang and the shown text stay. The first sequence has only
        // a harmless text and is kept.
        QCOMPARE(
            walk.result(kept + "/Span << /Lang (en) /ActualText (A SECRET name) /E (x) >> BDC (x) Tj EMC"),
            kept + "/Span << /Lang (en) >> BDC (x) Tj EMC");
        QCOMPARE(walk.counts.altTexts, 1);
    }

    void hiddenLayersAreDroppedWithWhatTheyHold()
    {
        RedactTest::Walk walk({}, "<< /Properties << /L0 << /Type /OCG /Name (hidden) >> >> >>");
        walk.options.useMarks = false;
        QPDFObjectHandle properties = walk.resources.getKey("/Properties");
        // A hidden layer is recognised by its object number, so the group has to be an indirect
        // object; the one parsed from the resources is direct and has none.
        QPDFObjectHandle layer = walk.qpdf.makeIndirectObject(properties.getKey("/L0"));
        properties.replaceKey("/L0", layer);
        walk.options.hiddenGroups = {layer.getObjGen()};
        // The inner BMC and EMC have to be counted, or the first EMC would end the hidden part and
        // the rectangle would be kept. The last EMC closes nothing that was opened and stays.
        QCOMPARE(walk.result("(a) Tj /OC /L0 BDC /Span BMC (b) Tj EMC 0 0 5 5 re f EMC (c) Tj EMC"),
                 std::string("(a) Tj (c) Tj EMC"));
        QCOMPARE(walk.counts.hiddenParts, 1);
    }

    void sanitizingTargetsRemoveInvisibleAndOutsideContent()
    {
        RedactTest::Walk walk;
        walk.options.useMarks = false;
        // With useMarks off, what goes is decided by the text rendering mode and the visible area
        // alone: A is shown in mode 3, invisible, and the square at (300, 300) lies outside the
        // 200 by 200 area. B and the square at (10, 10) stay.
        walk.options.dropInvisibleText = true;
        walk.options.visibleArea = QRectF(0, 0, 200, 200);
        const std::string content =
            "BT /F1 10 Tf 3 Tr 10 10 Td (A) Tj 0 Tr (B) Tj ET 300 300 5 5 re 10 10 5 5 re f";
        QCOMPARE(walk.result(content),
                 std::string("BT /F1 10 Tf 3 Tr 10 10 Td [ -667 ] TJ 0 Tr (B) Tj ET 10 10 5 5 re f"));
        QCOMPARE(walk.counts.glyphs, 1);
        QCOMPARE(walk.counts.shapes, 1);
    }

    void unreadableContentIsLeftOutWithANote_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("changed");
        QTest::newRow("the parser gives up part-way") << QByteArray("(a) Tj [[ (b) Tj") << true;
        QTest::newRow("nothing at all") << QByteArray("") << false;
    }
    void unreadableContentIsLeftOutWithANote()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, changed);
        RedactTest::Walk walk({QRectF(0, 0, 1, 1)});
        // A value no rewrite would give. In the row that counts as changed it has to be replaced
        // by nothing, so the (a) Tj read before the parser gave up isn't kept either.
        walk.output = "not touched";
        QCOMPARE(walk.run(content.toStdString()), changed);
        QCOMPARE(walk.counts.notes.size(), changed ? 1 : 0);
        if (changed) {
            QVERIFY(walk.output.empty());
            QCOMPARE(walk.counts.notes.at(0), QStringLiteral("A drawing couldn't be read; it was left out."));
        }
    }

    void whatTrailsTheLastInstructionGoes_data()
    {
        // An empty kept means that run() has to report no change, as for white space at the end.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("kept");
        const QByteArray visible = "BT /F1 12 Tf 72 700 Td (Visible words) Tj ET";
        // The BT, Tf and Td before the open string are complete instructions and stay; what is cut
        // off starts behind the last operator.
        QTest::newRow("a string left open")
            << visible + " BT /F1 12 Tf 72 550 Td (Unclosed secret" << visible + " BT /F1 12 Tf 72 550 Td";
        QTest::newRow("operands without their operator") << visible + "\n1 0 0 (Left over)" << visible;
        QTest::newRow("white space only") << visible + " \r\n\t" << QByteArray();
    }

    // On a page with marks, what follows the last whole instruction is no
    // drawing, but the stream would keep its text: it goes, white space aside.
    void whatTrailsTheLastInstructionGoes()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, kept);
        // The mark is far from the text, so anything that goes does so for where it stands in the
        // stream, not because it is covered.
        RedactTest::Walk walk({QRectF(500, 10, 20, 20)});
        QCOMPARE(walk.run(content.toStdString()), !kept.isEmpty());
        if (!kept.isEmpty()) {
            QCOMPARE(QByteArray::fromStdString(walk.output), kept);
        }
    }

    void formsUnderMarksAreCopied()
    {
        // The mark covers A from 100 to 106.67 and only 0.33 of B. The form has no /Resources, so
        // its /F1 is found in those of the content that draws it.
        RedactTest::Walk walk({QRectF(99, 695, 8, 20)});
        QPDFObjectHandle form = walk.qpdf.newStream("BT /F1 10 Tf 100 700 Td (AB) Tj ET");
        form.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] >>"));
        QPDFObjectHandle away = walk.qpdf.newStream("0 0 5 5 re f");
        away.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 5 5] >>"));
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Fm1", form);
        xobjects.replaceKey("/Fm2", away);
        walk.resources.replaceKey("/XObject", xobjects);

        // The form may be drawn elsewhere too, so the changed content goes into a new stream under
        // a new name. /Fm2 isn't under the mark and keeps its name.
        QCOMPARE(walk.result("/Fm1 Do /Fm2 Do"), std::string("/QvRdx1 Do /Fm2 Do"));
        QCOMPARE(walk.counts.groups, 1);
        QPDFObjectHandle names = walk.resources.getKey("/XObject");
        QCOMPARE(names.getKeys(), (std::set<std::string>{"/Fm2", "/QvRdx1"}));
        QPDFObjectHandle copy = names.getKey("/QvRdx1");
        QVERIFY(copy.getObjGen() != form.getObjGen());
        QCOMPARE(Redactor::streamData(copy, qpdf_dl_generalized),
                 std::string("BT /F1 10 Tf 100 700 Td [ -667 <42>] TJ ET"));
        QCOMPARE(copy.getDict().getKey("/BBox").unparse(), std::string("[ 0 0 612 792 ]"));
        QVERIFY(copy.getDict().getKey("/Resources").isDictionary());
        // The form itself is never changed, nor the dictionary the walk was given.
        QCOMPARE(Redactor::streamData(form, qpdf_dl_generalized),
                 std::string("BT /F1 10 Tf 100 700 Td (AB) Tj ET"));
        // The walk has to put its own dictionary in place of this one, as other pages may share
        // it.
        QVERIFY(xobjects.hasKey("/Fm1"));
    }

    void aFormThatDrawsItselfIsWalkedOnce()
    {
        RedactTest::Walk walk({QRectF(99, 695, 8, 20)});
        QPDFObjectHandle form = walk.qpdf.newStream("BT /F1 10 Tf 100 700 Td (AB) Tj ET /Me Do");
        form.replaceDict(QPDFObjectHandle::parse(
            &walk.qpdf, std::string("<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources ") +
                            RedactTest::standardFonts + " >>"));
        QPDFObjectHandle own = QPDFObjectHandle::newDictionary();
        own.replaceKey("/Me", form);
        form.getDict().getKey("/Resources").replaceKey("/XObject", own);
        // The page gets a dictionary separate from the form's, so replacing /Me on the page can't
        // replace it in the form's resources too.
        walk.resources.replaceKey("/XObject", own.shallowCopy());

        // The inner /Me Do is met while the form is already being walked, so it is left as it is;
        // otherwise the walk would never end. One group is counted, for the outer drawing.
        QCOMPARE(walk.result("/Me Do"), std::string("/QvRdx1 Do"));
        QPDFObjectHandle copy = walk.resources.getKey("/XObject").getKey("/QvRdx1");
        QCOMPARE(Redactor::streamData(copy, qpdf_dl_generalized),
                 std::string("BT /F1 10 Tf 100 700 Td [ -667 <42>] TJ ET /Me Do"));
        QCOMPARE(walk.counts.groups, 1);
    }

    void formsNestedTooDeepAreLeftAlone_data()
    {
        QTest::addColumn<int>("levels");
        QTest::addColumn<int>("groups");
        // The text is in the innermost form. A copy of it needs a new name in the form around it,
        // which makes that one a copy as well, and so on outwards: thirteen levels give thirteen
        // groups.
        QTest::newRow("thirteen levels are walked") << 13 << 13;
        // The text is never reached, so no form changes and none is copied, not even the thirteen
        // that were walked.
        QTest::newRow("the fourteenth is not") << 14 << 0;
    }
    void formsNestedTooDeepAreLeftAlone()
    {
        QFETCH(int, levels);
        QFETCH(int, groups);
        RedactTest::Walk walk({QRectF(99, 695, 8, 20)});
        // Each level draws the next one as /In; the innermost shows the text.
        QPDFObjectHandle inner;
        // Built from the inside out, because a form's resources need the form it draws to exist
        // already.
        for (int level = levels; level >= 1; --level) {
            QPDFObjectHandle form =
                walk.qpdf.newStream(level == levels ? "BT /F1 10 Tf 100 700 Td (AB) Tj ET" : "/In Do");
            form.replaceDict(QPDFObjectHandle::parse(
                &walk.qpdf, std::string("<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources ") +
                                RedactTest::standardFonts + " >>"));
            if (inner.isInitialized()) {
                QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
                xobjects.replaceKey("/In", inner);
                form.getDict().getKey("/Resources").replaceKey("/XObject", xobjects);
            }
            inner = form;
        }
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/In", inner);
        walk.resources.replaceKey("/XObject", xobjects);
        walk.run("/In Do");
        QCOMPARE(walk.counts.groups, groups);
        QCOMPARE(walk.counts.glyphs, groups > 0 ? 1 : 0);
    }

    void pathHitTest_data()
    {
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<QRectF>("mark");
        QTest::addColumn<bool>("hits");
        QTest::newRow("inside") << QRectF(10, 10, 5, 5) << QRectF(0, 0, 50, 50) << true;
        // The box has no height and lies exactly on the mark's upper edge. It counts as a hit,
        // since a stroke drawn there has a width.
        QTest::newRow("a line along a mark's side") << QRectF(10, 50, 20, 0) << QRectF(0, 0, 50, 50) << true;
        QTest::newRow("apart") << QRectF(60, 60, 5, 5) << QRectF(0, 0, 50, 50) << false;
        // The mark covers 50 × 50 of 400 × 400, under 2 %. Such a path isn't taken out whole; the
        // fills above show that it is clipped instead.
        QTest::newRow("much larger, mostly outside")
            << QRectF(0, 0, 400, 400) << QRectF(0, 0, 50, 50) << false;
        // The mark lies across the box but has no area, so it can't cover anything.
        QTest::newRow("a mark of no width") << QRectF(10, 10, 5, 5) << QRectF(12, 0, 0, 50) << false;
    }
    void pathHitTest()
    {
        QFETCH(QRectF, box);
        QFETCH(QRectF, mark);
        QFETCH(bool, hits);
        Redactor::RewriteOptions options;
        options.marks = {mark};
        options.useMarks = true;
        // Asks the box test directly, without a walk.
        QCOMPARE(Redactor::pathHitsMarks(box, options), hits);
    }
};

// Q_OBJECT in a .cpp file needs the moc output included behind the class, or the test's slots
// would not link.
QUORVALE_TEST(ContentRewriterTest)
#include "ContentRewriterTest.moc"
