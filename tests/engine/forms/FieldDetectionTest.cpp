/*
 * Checks how form fields are proposed from what a page shows, in single steps and on whole pages.
 * Some tests feed pictures, words or rectangles straight to one step: picture size, dark segments,
 * share of dark pixels, names from nearby words, reading order. The others write page content,
 * open it in a TestEngine and compare what detectFields returns. Content is mostly placed in
 * pixels at 2 a point, while proposals come in points from the top left, so expected values are
 * half the drawn ones, less any inset.
 */
#include "TestEngine.h"
#include "TestRegistry.h"

#include "TestPdf.h"
#include "forms/FieldDetection.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Word = FieldDetection::Word;

// Letter pages are pictured at 2 pixels a point: content drawn in pixels of
// that picture (origin top left) lands on whole pixels.
constexpr double detectionLetterHeight = 792;

// Halves pixels into points and turns y over, since PDF counts from the bottom and re wants the
// lower left corner: (200, 400, 100, 2) becomes "100 591 50 1 re f", as 792 - 402 / 2 = 591.
QByteArray detectionPixels(int x, int y, int w, int h, double pageHeight = detectionLetterHeight)
{
    return QStringLiteral("%1 %2 %3 %4 re f\n")
        .arg(x / 2.0)
        .arg(pageHeight - (y + h) / 2.0)
        .arg(w / 2.0)
        .arg(h / 2.0)
        .toLatin1();
}

// A box of two rules 2 rows thick joined by edges 2 columns wide: the upper
// rule on rows top and top + 1, the lower one ending on row top + height.
QByteArray detectionBox(int left, int top, int width, int height)
{
    // The edges are height + 1 rows tall to reach the lower rule's last row. A box at (200, 100)
    // of 20 by 20 has rules on rows 100 to 101 and 119 to 120, and edges on columns 200 to 201 and
    // 218 to 219.
    return detectionPixels(left, top, width, 2) + detectionPixels(left, top + height - 1, width, 2) +
           detectionPixels(left, top, 2, height + 1) + detectionPixels(left + width - 2, top, 2, height + 1);
}

// Text in Helvetica 10 with its baseline at (x, y) in view points; white
// text makes a word without dark pixels.
QByteArray detectionText(double x, double baseline, const QString& text, bool white = false)
{
    // The text goes into a PDF string as it stands, so unbalanced parentheses or backslashes in it
    // would break the content. It is filled in last, so a % in it is not taken for a place marker.
    return QStringLiteral("BT %1 g /F1 10 Tf %2 %3 Td (%4) Tj ET\n")
        .arg(white ? 1 : 0)
        .arg(x)
        .arg(detectionLetterHeight - baseline)
        .arg(text)
        .toLatin1();
}

// The default top and bottom put the word on the line of the field in the naming test, so most
// rows there give only left and right.
Word detectionWord(const QString& text, double left, double right, double top = 100, double bottom = 110)
{
    return Word{text, QRectF(QPointF(left, top), QPointF(right, bottom))};
}

// Empty when every edge of rect lies within tolerance of expected's; else
// both rectangles, for the failure message.
QString detectionOff(const QRectF& rect, const QRectF& expected, double tolerance)
{
    // Compares the four edges rather than place and size, so that a shift and a wrong width cannot
    // add up unseen at the right or bottom.
    const bool near = qAbs(rect.left() - expected.left()) <= tolerance &&
                      qAbs(rect.right() - expected.right()) <= tolerance &&
                      qAbs(rect.top() - expected.top()) <= tolerance &&
                      qAbs(rect.bottom() - expected.bottom()) <= tolerance;
    const auto text = [](const QRectF& r) {
        return QStringLiteral("(%1, %2)-(%3, %4)").arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom());
    };
    return near ? QString() : text(rect) + QStringLiteral(" instead of ") + text(expected);
}

FieldDef detectionProposal(const QRectF& rect)
{
    FieldDef proposal;
    proposal.rect = rect;
    return proposal;
}

} // namespace

class FieldDetectionTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // Builds a one-page document and returns the proposals for it from an engine of its own, so no
    // open document carries over from one call to the next. size is the page before rotate turns
    // it.
    QList<FieldDef> detect(const QByteArray& content, QSizeF size = {612, 792}, int rotate = 0)
    {
        TestPdf::Page page;
        page.size = size;
        page.content = content;
        page.rotate = rotate;
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::build({page}));
        return engine.detectFields(id, 0);
    }

private slots:
    void picturesAreTwoPixelsAPointWithinLimits_data()
    {
        QTest::addColumn<QSizeF>("points");
        QTest::addColumn<QSize>("pixels");
        QTest::newRow("Letter") << QSizeF(612, 792) << QSize(1224, 1584);
        QTest::newRow("a fraction is cut") << QSizeF(612.7, 100.2) << QSize(1225, 200);
        // 5000 points would need 10000 pixels, so the width is cut to 8000 while the height keeps
        // 200 x 2 = 400. The scale is then 1.6 across but 2 down, and going back to points needs
        // one for each direction.
        QTest::newRow("a long strip") << QSizeF(5000, 200) << QSize(8000, 400);
        // A zero or negative size still gives one pixel each way, so the picture is never empty.
        QTest::newRow("no size") << QSizeF(0, -5) << QSize(1, 1);
    }

    void picturesAreTwoPixelsAPointWithinLimits()
    {
        QFETCH(QSizeF, points);
        QFETCH(QSize, pixels);
        QCOMPARE(FieldDetection::pictureSize(points.width(), points.height()), pixels);
    }

    // A segment is listed as first, end, top, bottom. end is one past the last column, while
    // bottom is the last row itself: 14 pixels from column 10 in row 5 give {10, 24, 5, 5}.
    void segmentsAreRunsOfFourteenPixelsJoinedRowByRow_data()
    {
        QTest::addColumn<QList<QRect>>("runs"); // each one row high: x, y, width
        QTest::addColumn<QList<QList<int>>>("segments");
        QTest::newRow("13 pixels") << QList<QRect>{{10, 5, 13, 1}} << QList<QList<int>>{};
        QTest::newRow("14 pixels") << QList<QRect>{{10, 5, 14, 1}} << QList<QList<int>>{{10, 24, 5, 5}};
        // Joining keeps the first row's ends: the second run covers 12 to 42, yet the segment
        // stays at 10 to 40 and only its bottom moves down.
        QTest::newRow("ends within 2 pixels join")
            << QList<QRect>{{10, 5, 30, 1}, {12, 6, 30, 1}} << QList<QList<int>>{{10, 40, 5, 6}};
        QTest::newRow("ends 3 pixels off start anew") << QList<QRect>{{10, 5, 30, 1}, {13, 6, 30, 1}}
                                                      << QList<QList<int>>{{10, 40, 5, 5}, {13, 43, 6, 6}};
        QTest::newRow("a gap of a row starts anew") << QList<QRect>{{10, 5, 30, 1}, {10, 7, 30, 1}}
                                                    << QList<QList<int>>{{10, 40, 5, 5}, {10, 40, 7, 7}};
        QTest::newRow("two in a row") << QList<QRect>{{0, 3, 20, 2}, {40, 3, 20, 2}}
                                      << QList<QList<int>>{{0, 20, 3, 4}, {40, 60, 3, 4}};
    }

    void segmentsAreRunsOfFourteenPixelsJoinedRowByRow()
    {
        QFETCH(QList<QRect>, runs);
        QFETCH(QList<QList<int>>, segments);
        QImage picture(80, 12, QImage::Format_RGB32);
        picture.fill(Qt::white);
        for (const QRect& run : runs) {
            // The painter is a temporary that ends with this statement, so nothing is painting on
            // the picture when segments() reads it.
            QPainter(&picture).fillRect(run, Qt::black);
        }
        QList<QList<int>> found;
        for (const FieldDetection::Segment& s : FieldDetection::segments(picture)) {
            found.append({s.first, s.end, s.top, s.bottom});
        }
        QCOMPARE(found, segments);
    }

    void darknessIsSampledEverySecondPixel()
    {
        QImage picture(40, 40, QImage::Format_RGB32);
        picture.fill(QColor(199, 199, 199)); // just dark
        QCOMPARE(FieldDetection::darkShare(picture, 0, 40, 0, 40), 1.0);
        picture.fill(QColor(200, 200, 200)); // just light
        QCOMPARE(FieldDetection::darkShare(picture, 0, 40, 0, 40), 0.0);
        QPainter(&picture).fillRect(QRect(0, 0, 40, 20), Qt::black);
        QCOMPARE(FieldDetection::darkShare(picture, 0, 40, 0, 40), 0.5);
        // The range is given as left, right, top, bottom and cut to the picture. Columns 0 to 39
        // and rows 30 to 39 remain, all in the light lower half; with columns and rows exchanged
        // the share would be 0.5.
        QCOMPARE(FieldDetection::darkShare(picture, -10, 100, 30, 200), 0.0);
        // No sample at all fails every emptiness test.
        QCOMPARE(FieldDetection::darkShare(picture, 20, 20, 0, 40), 1.0);
        // These rows lie below the 40 of the picture, so cutting leaves nothing to sample, as with
        // the empty column range above.
        QCOMPARE(FieldDetection::darkShare(picture, 0, 40, 50, 60), 1.0);
    }

    // Kind 2 is expected for the small boxes and 6 for those 100 pixels wide, even the square one.
    // A box of kind 2 keeps its own rectangle without an inset.
    void boxesBecomeCheckBoxesOrTextFields_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<bool>("multiline");
        QTest::newRow("20 pixels square")
            << detectionBox(200, 100, 20, 20) << 2 << QRectF(100, 50, 10, 10) << false;
        QTest::newRow("a little taller than wide")
            << detectionBox(200, 100, 20, 25) << 2 << QRectF(100, 50, 10, 12.5) << false;
        // The edges are 1 point wide, so the field starts at 101 and is 50 - 2 = 48 wide.
        // Downwards it stays a pixel clear of the rules, which leave 51 to 59.5 free: 51.5 to 59,
        // so 7.5 tall.
        QTest::newRow("100 pixels wide, inset a point")
            << detectionBox(200, 100, 100, 20) << 6 << QRectF(101, 51.5, 48, 7.5) << false;
        QTest::newRow("tall enough for lines")
            << detectionBox(200, 100, 100, 100) << 6 << QRectF(101, 51.5, 48, 47.5) << true;
    }

    void boxesBecomeCheckBoxesOrTextFields()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, kind);
        QFETCH(QRectF, rect);
        QFETCH(bool, multiline);
        const QList<FieldDef> found = detect(content);
        // Comes first because constFirst() needs a list that is not empty; a failed QCOMPARE
        // leaves the test here.
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.constFirst().kind, kind);
        QCOMPARE(found.constFirst().rect, rect);
        QCOMPARE(found.constFirst().multiline, multiline);
        QCOMPARE(found.constFirst().page, 0);
        // A proposal belongs to no widget yet, and with no words on the page it has no name
        // either.
        QCOMPARE(found.constFirst().widget, -1);
        QVERIFY(found.constFirst().name.isEmpty());
    }

    void filledOrMarkedShapesGiveNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("a box with a mark inside")
            << detectionBox(200, 100, 20, 20) + detectionPixels(206, 106, 8, 8);
        // The word is white, so the picture shows an empty box; only the page's words can rule it
        // out.
        QTest::newRow("a box with a word inside")
            << detectionBox(200, 100, 40, 40) + detectionText(102, 68, "ab", true);
        // At 20 pixels these rules are also too short to count as lone rules, so neither way of
        // finding a field applies.
        QTest::newRow("rules without edges")
            << detectionPixels(200, 100, 20, 2) + detectionPixels(200, 119, 20, 2);
        // This row and the next lie just past the limits; the lone rule test has their
        // counterparts, 60 pixels long and 5 rows thick, which do give a field.
        QTest::newRow("a rule of 59 pixels") << detectionPixels(200, 400, 59, 2);
        QTest::newRow("a rule 6 rows thick") << detectionPixels(200, 400, 100, 6);
        QTest::newRow("a rule with print above")
            << detectionPixels(200, 400, 100, 2) + detectionPixels(210, 380, 10, 10);
        // A field on this rule would span 182 to 199.5 points. The white word, with its baseline
        // at 196, stands in that space without a dark pixel.
        QTest::newRow("a rule under a word")
            << detectionPixels(200, 400, 100, 2) + detectionText(110, 196, "x", true);
    }

    void filledOrMarkedShapesGiveNothing()
    {
        QFETCH(QByteArray, content);
        QCOMPARE(detect(content).size(), 0);
    }

    void aLoneRuleGivesAFieldStandingOnIt_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("thickness");
        QTest::newRow("60 pixels") << 60 << 2;
        QTest::newRow("5 rows thick") << 60 << 5;
    }

    void aLoneRuleGivesAFieldStandingOnIt()
    {
        QFETCH(int, length);
        QFETCH(int, thickness);
        // The rule's top row, 400, lies 200 points down, so the field ends at 199.5 and starts at
        // 199.5 - 17.5 = 182. More thickness grows downwards and leaves the rectangle as it is.
        const QList<FieldDef> found = detect(detectionPixels(200, 400, length, thickness));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.constFirst().kind, 6);
        // 17.5 points tall, ending a pixel above the rule.
        QCOMPARE(found.constFirst().rect, QRectF(100, 182, length / 2.0, 17.5));
        QVERIFY(!found.constFirst().multiline);
    }

    void printedLabelsNameTheFields_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("name");
        // This rule runs from 100 to 200 points and its field from 182 to 199.5 down. The labels
        // start left of 100 with their baseline at 198, which puts them on the field's line.
        const QByteArray rule = detectionPixels(200, 400, 200, 2);
        QTest::newRow("Name and a colon") << rule + detectionText(40, 198, "Name:") << "Name";
        QTest::newRow("a required mark")
            << rule + detectionText(20, 198, "Date of birth *") << "Date of birth";
        // The box ends at 110 points and the text starts 4 further right. The name stops after
        // three of the five words.
        QTest::newRow("a check box and the words right of it")
            << detectionBox(200, 100, 20, 20) + detectionText(114, 58, "I agree to the terms")
            << "I agree to";
    }

    void printedLabelsNameTheFields()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, name);
        const QList<FieldDef> found = detect(content);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.constFirst().name, name);
    }

    void theNamingRuleTakesNearbyWordsOnly_data()
    {
        QTest::addColumn<QList<Word>>("words");
        QTest::addColumn<bool>("checkBox");
        QTest::addColumn<QString>("name");
        // The field lies at 300..400 x 100..110.
        QTest::newRow("a word ending 230 points left")
            << QList<Word>{detectionWord("far", 40, 70)} << false << "";
        // The words are picked from the field leftwards but joined in reading order. "one" would
        // be the fifth and is dropped, although its gap is only 3 points.
        QTest::newRow("four words at most, nearest first")
            << QList<Word>{detectionWord("one", 200, 220), detectionWord("two", 223, 240),
                           detectionWord("three", 243, 260), detectionWord("four", 263, 280),
                           detectionWord("five", 283, 299)}
            << false << "two three four five";
        // The gap is 275 - 260 = 15 points, so "Old" is left out; the colon of "Label:" is trimmed
        // as well.
        QTest::newRow("a gap of more than 14 points stops")
            << QList<Word>{detectionWord("Old", 200, 260), detectionWord("Label:", 275, 298)} << false
            << "Label";
        // "Above" covers 80 to 90 and the field 100 to 110, so they share no height, however near
        // the word is sideways.
        QTest::newRow("words on another line do not count")
            << QList<Word>{detectionWord("Above", 250, 298, 80, 90), detectionWord("Here", 260, 298)} << false
            << "Here";
        QTest::newRow("a word inside the field does not count")
            << QList<Word>{detectionWord("inside", 310, 340)} << false << "";
        // For a check box the words to the right count, measured from its right edge at 400: "Yes"
        // starts 2 points away.
        QTest::newRow("a check box: words starting right of it")
            << QList<Word>{detectionWord("Yes", 402, 420), detectionWord("please", 423, 450)} << true
            << "Yes please";
        QTest::newRow("a check box: the nearest word 90 points away")
            << QList<Word>{detectionWord("far", 490, 510)} << true << "";
        // The gap here is 433 - 420 = 13 points. It would still pass on the left of a text field,
        // where up to 14 are allowed.
        QTest::newRow("a check box: a gap of more than 12 points stops")
            << QList<Word>{detectionWord("Yes", 402, 420), detectionWord("later", 433, 450)} << true << "Yes";
        // Joined, the words read "Total _.:*"; the marks go together with the space before them.
        QTest::newRow("marks and white space are trimmed")
            << QList<Word>{detectionWord("Total", 250, 280), detectionWord("_.:*", 282, 298)} << false
            << "Total";
    }

    void theNamingRuleTakesNearbyWordsOnly()
    {
        QFETCH(QList<Word>, words);
        QFETCH(bool, checkBox);
        QFETCH(QString, name);
        QCOMPARE(PdfEngine::labelNear(words, QRectF(300, 100, 100, 10), checkBox), name);
    }

    void proposalsComeInReadingOrder()
    {
        // Centres within 6 points read as one line, left to right.
        QList<FieldDef> proposals = {
            detectionProposal({300, 104, 50, 10}), detectionProposal({100, 300, 50, 10}),
            detectionProposal({50, 100, 50, 10}), detectionProposal({200, 108, 50, 10})};
        // A line is measured from its first centre, not from the one before. The centres lie at
        // 105, 109, 113 and 305: 109 joins 105, but 113 is 8 points from 105 and starts a new
        // line. Chained from one to the next, 200 would come before 300.
        FieldDetection::sortReadingOrder(proposals);
        QList<double> lefts;
        for (const FieldDef& proposal : proposals) {
            lefts.append(proposal.rect.left());
        }
        QCOMPARE(lefts, QList<double>({50, 300, 200, 100}));
    }

    void proposalsLieOnTheirBoxesOnPagesOverTheLimit()
    {
        // 5000 points wide: pictured at 1.6 pixels a point across. A box 100
        // points wide near the right end, its rules 1 point thick.
        const double height = 200;
        // Takes points rather than pixels, because the scale of 2 behind detectionPixels does not
        // hold across this page.
        const auto rect = [height](double x, double top, double w, double h) {
            return QStringLiteral("%1 %2 %3 %4 re f\n").arg(x).arg(height - top - h).arg(w).arg(h).toLatin1();
        };
        // Edges of 1.25 points are 2 pixels at 1.6 a point, and rules of 1 point are 2 rows at 2 a
        // point, so the box is drawn as thick as those of detectionBox.
        const QByteArray box = rect(4850, 50, 100, 1) + rect(4850, 59.5, 100, 1) +
                               rect(4850, 50, 1.25, 10.5) + rect(4948.75, 50, 1.25, 10.5);
        const QList<FieldDef> found = detect(box, {5000, height});
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.constFirst().kind, 6);
        // The side inset is 2 pixels, here 2 / 1.6 = 1.25 points: 4850 + 1.25 = 4851.25, and 100 -
        // 2.5 = 97.5 wide. A scale of 2 across would put the field far off to the left.
        const QString off = detectionOff(found.constFirst().rect, QRectF(4851.25, 51.5, 97.5, 7.5), 0.1);
        QVERIFY2(off.isEmpty(), qPrintable(off));
    }

    // Proposals are given as the page is shown, 792 by 612 after the turn. The distance from the
    // bottom becomes x, 792 - 60 = 732, and the distance from the left becomes y, 100.
    void aTurnedPageGetsProposalsWhereItsBoxesShow()
    {
        // Turned a quarter clockwise, the page's left edge is shown on top.
        const QList<FieldDef> found = detect(detectionBox(200, 100, 20, 20), {612, 792}, 90);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.constFirst().kind, 2);
        // Within the pixel the box's drawn edges stand out by.
        const QString off = detectionOff(found.constFirst().rect, QRectF(732, 100, 10, 10), 0.5);
        QVERIFY2(off.isEmpty(), qPrintable(off));
    }

    void missingDocumentsAndPagesGiveNothing()
    {
        TestEngine engine;
        TestPdf::Page page;
        page.content = detectionBox(200, 100, 20, 20);
        const int id = engine.openFixture(m_dir, TestPdf::build({page}));
        // Shows first that the page does give a proposal, so the empty lists below come from the
        // missing page and the unknown id.
        QCOMPARE(engine.detectFields(id, 0).size(), 1);
        QVERIFY(engine.detectFields(id, 1).isEmpty());
        QVERIFY(engine.detectFields(id + 1, 0).isEmpty());
    }
};

QUORVALE_TEST(FieldDetectionTest)
#include "FieldDetectionTest.moc"
