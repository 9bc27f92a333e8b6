/*
 * Renders small generated PDFs through the engine and reads the pictures back pixel by pixel. Most
 * fixtures are coloured rectangles at known page points, so an expected pixel follows from
 * arithmetic. Screen pictures are asynchronous: a request carries an owner and a ticket, settle()
 * is awaited, and then the collected answers are read from EngineAnswers, which must exist before
 * the request goes out. Print pictures come straight back from renderForPrint, with a null image
 * for failure. Tests about folding hold the engine with an EngineGate so that the queue can be
 * counted before anything runs.
 */
#include "CpuClock.h"
#include "TestEngine.h"
#include "TestRegistry.h"

#include "EngineAnswers.h"
#include "EngineGate.h"
#include "PdfEngine.h"
#include "TestPdf.h"
#include "program/AppData.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <future>
#include <limits>

namespace {

// A black square of 100 points in the top left corner of a page of height h.
QByteArray cornerSquare(double h)
{
    // PDF measures y upwards from the bottom edge, so the square starts 100 points below the top:
    // for a height of 792 this gives "0 g 0 692 100 100 re f". number() keeps six significant
    // digits and would switch to exponent notation from a million on, which PDF does not accept,
    // so heights must stay below that.
    return QByteArray("0 g 0 ") + QByteArray::number(h - 100) + " 100 100 re f\n";
}

// Content for an annotation's appearance, drawn in the box's own coordinates from 0 0 and not in
// page coordinates. The colour is three PDF operands between 0 and 1: "1 1 0" with a 100 x 50 box
// gives "1 1 0 rg 0 0 100 50 re f".
QByteArray fill(const char* rgb, QSizeF size)
{
    return QByteArray(rgb) + " rg 0 0 " + QByteArray::number(size.width()) + " " +
           QByteArray::number(size.height()) + " re f\n";
}

// The page of the print tests: a black bar drawn by the page itself, a
// highlight, a stamp, a highlight that is already hidden and a form field,
// each filling its own rectangle with its own colour.
TestPdf::Page printPage()
{
    TestPdf::Page page;
    page.content = "0 g 50 700 100 50 re f\n";
    const QSizeF box(100, 50);
    // The rectangles are 50 points high and start 100 points apart, so a sample at the middle of
    // one cannot touch its neighbour. The third entry adds 2, the Hidden flag of PDF, to the 4
    // that the others carry; its blue must not show up in a picture.
    page.annots = {
        {QStringLiteral("Highlight"), QRectF(50, 600, 100, 50), 4, {}, fill("1 1 0", box)},
        {QStringLiteral("Stamp"), QRectF(50, 500, 100, 50), 4, {}, fill("1 0 0", box)},
        {QStringLiteral("Highlight"), QRectF(50, 400, 100, 50), 4 | 2, {}, fill("0 0 1", box)},
        {QStringLiteral("Widget"), QRectF(50, 300, 100, 50), 4, QStringLiteral("/FT /Tx /T (name)"),
         fill("0 1 0", box)},
    };
    return page;
}

// The colour at the middle of a 100 x 50 rectangle whose bottom left is at
// page point (50, y), on a print picture at scale 1 of a 792 point page.
QRgb printPixel(const QImage& image, int y)
{
    // Image rows count down while page points count up: y = 700 has its middle at 725 points,
    // which is row 67. Column 100 is the left edge at 50 plus half the width. The mask drops the
    // alpha byte so that the result compares with plain RGB values.
    return image.pixel(100, 792 - y - 25) & 0xFFFFFF;
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first to fill its table; a renamed test needs its data slot renamed with it.
class PdfEngineRenderTest : public QObject
{
    Q_OBJECT

private:
    // Shared by the tests of this class and removed with the test object. The engines are locals
    // of the test methods, so they are gone before the directory is.
    QTemporaryDir m_dir;

    int openFixture(TestEngine& engine, const QList<TestPdf::Page>& pages)
    {
        return engine.openFixture(m_dir, TestPdf::build(pages));
    }

private slots:
    // The expected size is the page size times the scale, rounded, with the sides swapped for an
    // odd number of quarter turns and then held to the caps. The answered rotation is the
    // requested one brought into 0 to 3.
    void pageRenderSizeAndRotation_data()
    {
        QTest::addColumn<QSizeF>("pageSize");
        QTest::addColumn<int>("pageRotate");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<int>("answeredRotation");
        QTest::addColumn<QSize>("pictureSize");
        QTest::addColumn<QPoint>("darkPixel"); // inside the top-left square after rotation; (-1,-1) none
        const QSizeF letter(612, 792);
        QTest::newRow("letter at 2") << letter << 0 << 2.0 << 0 << 0 << QSize(1224, 1584) << QPoint(20, 20);
        // A clockwise quarter turn makes 1224 x 1584 into 1584 x 1224 and moves the square to the
        // top right, so the sample 20 pixels in from the left is now at 1584 - 20 = 1564.
        QTest::newRow("letter turned once")
            << letter << 0 << 2.0 << 1 << 1 << QSize(1584, 1224) << QPoint(1564, 20);
        // Three turns put the square at the bottom left: row 1224 - 20 = 1204. A plain C++
        // remainder of -1 by 4 is -1, so negative rotations need their own handling to reach 3.
        QTest::newRow("rotation -1 is 3")
            << letter << 0 << 2.0 << -1 << 3 << QSize(1584, 1224) << QPoint(20, 1204);
        QTest::newRow("rotation 6 is 2")
            << letter << 0 << 2.0 << 6 << 2 << QSize(1224, 1584) << QPoint(1204, 1564);
        // The page's own rotation shapes the picture but is not reported: the answer still says 0,
        // the rotation that was requested on top of it.
        QTest::newRow("page's own rotation")
            << letter << 90 << 1.0 << 0 << 0 << QSize(792, 612) << QPoint(782, 10);
        // 10000 x 10000 is 100,000,000 pixels, over the cap of 2^26 = 67,108,864. Both sides
        // shrink by the same factor, 0.8192, which gives 8192 x 8192.
        QTest::newRow("area cap") << QSizeF(10000, 10000) << 0 << 1.0 << 0 << 0 << QSize(8192, 8192)
                                  << QPoint(-1, -1);
        // 14400 x 2 = 28800 is cut to 16384 while the short side keeps its 200 pixels, so this
        // picture no longer has the page's proportions. Its area is far below the area cap.
        QTest::newRow("side cap only on the long side")
            << QSizeF(14400, 100) << 0 << 2.0 << 0 << 0 << QSize(16384, 200) << QPoint(-1, -1);
        // A picture has at least one pixel a side, even when the scaled size is zero.
        QTest::newRow("scale 0") << letter << 0 << 0.0 << 0 << 0 << QSize(1, 1) << QPoint(-1, -1);
        // The sides come to 306.5 and about 396.6 pixels. Cutting off the fraction would give 306
        // x 396 instead of 307 x 397.
        QTest::newRow("rounding to the nearest pixel")
            << letter << 0 << 306.5 / 612 << 0 << 0 << QSize(307, 397) << QPoint(-1, -1);
    }

    void pageRenderSizeAndRotation()
    {
        QFETCH(QSizeF, pageSize);
        QFETCH(int, pageRotate);
        QFETCH(double, scale);
        QFETCH(int, rotation);
        QFETCH(int, answeredRotation);
        QFETCH(QSize, pictureSize);
        QFETCH(QPoint, darkPixel);
        TestEngine engine;
        EngineAnswers answers(engine);
        TestPdf::Page page{pageSize, {}, pageRotate, cornerSquare(pageSize.height())};
        const int id = openFixture(engine, {page});
        // The 7 and the 3 are the owner and the ticket, which have to come back unchanged because
        // they are how a requester recognises its answer.
        engine.requestRender(id, 0, scale, 5, 7, 3, rotation);
        QVERIFY(answers.settle());
        QCOMPARE(answers.renders.size(), 1);
        const EngineAnswers::Render& answer = answers.renders.at(0);
        QCOMPARE(answer.docId, id);
        // The scale comes back as requested, not as drawn: the area cap row answers 1.0 although
        // its picture is at 0.8192. A caller can match the answer to its request by this value but
        // must take the real size from the image.
        QCOMPARE(answer.scale, scale);
        QCOMPARE(answer.rotation, answeredRotation);
        QCOMPARE(answer.owner, quintptr(7));
        QCOMPARE(answer.ticket, quint64(3));
        QCOMPARE(answer.image.size(), pictureSize);
        QCOMPARE(answer.image.format(), QImage::Format_RGB32);
        // QImage::pixel needs a point inside the picture, so rows marked (-1,-1) stop at the size
        // and format checks.
        if (darkPixel.x() >= 0) {
            QCOMPARE(answer.image.pixel(darkPixel) & 0xFFFFFF, 0u);
            // The opposite corner is white paper.
            QCOMPARE(answer.image.pixel(pictureSize.width() - 1 - darkPixel.x(),
                                        pictureSize.height() - 1 - darkPixel.y()) &
                         0xFFFFFF,
                     0xFFFFFFu);
        }
    }

    void anEngineKeepsRenderingAfterAnotherStops()
    {
        TestEngine engine;
        EngineAnswers answers(engine);
        const int id = openFixture(engine, {TestPdf::Page{{612, 792}, {}, 0, cornerSquare(792)}});
        {
            // Declared before the second engine so that the engine is destroyed first and its file
            // is not removed while the document may still be open.
            QTemporaryDir otherDir;
            TestEngine other;
            QVERIFY(other.openFixture(otherDir, TestPdf::build({TestPdf::Page{}})) != 0);
            // A true result means that the engine's thread ended within the limit. The stop is
            // therefore complete before the first engine is asked to render, and nothing both
            // engines rely on may have gone with it.
            QVERIFY(other.stop(5000));
        }
        // At a scale of 0.25 the 100 point square is still 25 pixels wide, so pixel (0, 0) lies on
        // it.
        engine.requestRender(id, 0, 0.25, 0, 7, 1, 0);
        QVERIFY(answers.settle());
        QCOMPARE(answers.renders.size(), 1);
        QCOMPARE(answers.renders.at(0).image.pixel(0, 0) & 0xFFFFFF, 0u);
    }

    // Page numbers count from 0 and the document has one page, so both 1 and -1 miss it. A failed
    // request produces no answer at all, not an empty picture, so a requester cannot count on
    // hearing back for each ticket.
    void failedRendersAnswerNothing()
    {
        TestEngine engine;
        EngineAnswers answers(engine);
        const int id = openFixture(engine, {TestPdf::Page{}});
        engine.requestRender(id, 1, 1.0, 0, 7, 1, 0); // past the last page
        engine.requestRender(id, -1, 1.0, 0, 7, 1, 0);
        engine.requestRender(id + 1, 0, 1.0, 0, 7, 1, 0); // not open
        engine.requestRenderBgr888(id, 1, 1.0, 0, 7, 1, 0);
        engine.requestRenderBgr888(id + 1, 0, 1.0, 0, 7, 1, 0);
        QVERIFY(answers.settle());
        QVERIFY(answers.renders.isEmpty());
    }

    // Three bytes a pixel hold the very pixels of the four-byte picture,
    // whatever the page draws, at any size and turn; the two requests are
    // never folded into one.
    void threeBytePictureHasTheSamePixels_data()
    {
        QTest::addColumn<QSizeF>("pageSize");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("rotation");
        QTest::newRow("letter at 2") << QSizeF(612, 792) << 2.0 << 0;
        // This gives a picture 1153 pixels wide, so a row holds 3459 bytes of colour. QImage pads
        // rows to a multiple of four bytes, here 3460, and code that ignored the padding would
        // skew the picture row by row.
        QTest::newRow("A4 sides, turned once") << QSizeF(595.3, 841.9) << 1.37 << 1;
        QTest::newRow("upside down at 3.3") << QSizeF(612, 792) << 3.3 << 2;
        QTest::newRow("rows not a multiple of four bytes") << QSizeF(300.7, 200.3) << 1.0 << 3;
    }
    void threeBytePictureHasTheSamePixels()
    {
        QFETCH(QSizeF, pageSize);
        QFETCH(double, scale);
        QFETCH(int, rotation);
        TestEngine engine;
        EngineAnswers answers(engine);
        const int id = engine.openFixture(m_dir, TestPdf::paintedPage(pageSize));
        {
            // With the engine held, neither request can start before the count is taken. The block
            // has to end before settle(), since the jobs cannot run until the gate opens.
            EngineGate gate(engine);
            engine.requestRender(id, 0, scale, 5, 7, 1, rotation);
            // Apart from the ticket this repeats the request above, and two four-byte requests
            // like that would fold. Folding here would leave one of them without the pixel format
            // it asked for.
            engine.requestRenderBgr888(id, 0, scale, 5, 7, 2, rotation);
            QCOMPARE(engine.queuedJobCount(), 2);
        }
        QVERIFY(answers.settle());
        QCOMPARE(answers.renders.size(), 2);
        // Looks answers up by ticket so that the test does not depend on their order. A ticket
        // without an answer gives a default Render, whose empty picture fails the format checks
        // that follow.
        const auto answered = [&](quint64 ticket) {
            for (const EngineAnswers::Render& render : std::as_const(answers.renders)) {
                if (render.ticket == ticket) {
                    return render;
                }
            }
            return EngineAnswers::Render{};
        };
        const EngineAnswers::Render whole = answered(1);
        const EngineAnswers::Render compact = answered(2);
        QCOMPARE(whole.image.format(), QImage::Format_RGB32);
        QCOMPARE(compact.image.format(), QImage::Format_BGR888);
        QCOMPARE(compact.scale, scale);
        QCOMPARE(compact.rotation, rotation);
        QCOMPARE(compact.image.size(), whole.image.size());
        // Two blank pictures would also be equal, so the page must first prove to differ from a
        // picture filled with its own corner colour.
        QImage blank(whole.image.size(), whole.image.format());
        blank.fill(whole.image.pixel(0, 0));
        QVERIFY(whole.image != blank);
        // QImage counts pictures of different formats as unequal, so the three-byte one is
        // converted before comparing.
        QVERIFY(compact.image.convertToFormat(QImage::Format_RGB32) == whole.image);
    }

    void foldedRequestAnswersWithTheNewestTicket()
    {
        TestEngine engine;
        EngineAnswers answers(engine);
        const int id = openFixture(engine, {TestPdf::Page{}});
        {
            EngineGate gate(engine);
            engine.requestRender(id, 0, 1.0, 10, 7, 1, 0);
            // The rotation is brought into 0 to 3 before requests are compared; otherwise 4 and 0
            // would queue as two jobs. The one answer carries ticket 2, and ticket 1 gets none of
            // its own.
            engine.requestRender(id, 0, 1.0, 5, 7, 2, 4); // rotation 4 is 0: the same request
            QCOMPARE(engine.queuedJobCount(), 1);
        }
        QVERIFY(answers.settle());
        QCOMPARE(answers.renders.size(), 1);
        QCOMPARE(answers.renders.at(0).ticket, quint64(2));
    }

    // A region is given in pixels of the whole page picture at that scale and rotation, counted
    // from its top left corner.
    void regionRender_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<QRect>("region");
        QTest::addColumn<QSize>("pictureSize"); // empty: no answer
        QTest::addColumn<bool>("dark");         // the picture's top-left pixel is on the black square
        QTest::newRow("inside the square") << 2.0 << 0 << QRect(10, 10, 50, 40) << QSize(50, 40) << true;
        QTest::newRow("on white paper") << 2.0 << 0 << QRect(600, 600, 30, 30) << QSize(30, 30) << false;
        // After the turn the picture is 792 pixels wide and the square covers columns 692 to 791,
        // so a region starting at (700, 10) lies on it.
        QTest::newRow("turned: square top right")
            << 1.0 << 1 << QRect(700, 10, 20, 20) << QSize(20, 20) << true;
        // The page ends at column 612, so of the 40 columns asked for 12 are left. Screen regions
        // are cut at the page edge, whereas print regions keep their size and are filled with
        // white.
        QTest::newRow("straddles the right edge")
            << 1.0 << 0 << QRect(600, 0, 40, 20) << QSize(12, 20) << false;
        QTest::newRow("wholly outside") << 1.0 << 0 << QRect(700, 0, 10, 10) << QSize() << false;
        // At this scale the page is 61,200 pixels wide, so cutting at its edge does not shorten
        // the region. It is refused for its own width and not scaled down.
        QTest::newRow("too wide") << 100.0 << 0 << QRect(0, 0, 20000, 10) << QSize() << false;
        // The region is tiny, but the page would be 12,240,000 pixels wide; the page's size alone
        // is enough to refuse it.
        QTest::newRow("page over the side limit") << 20000.0 << 0 << QRect(0, 0, 10, 10) << QSize() << false;
        // With a scale of -1 the page would span 0 to -612 and 0 to -792, so this region would
        // seem to lie on it. The next row tries the positive side, so neither sign of the region
        // gets a negative scale through.
        QTest::newRow("negative scale, region off the page")
            << -1.0 << 0 << QRect(-300, -300, 50, 50) << QSize() << false;
        QTest::newRow("negative scale, region at the origin")
            << -1.0 << 0 << QRect(0, 0, 50, 50) << QSize() << false;
        // Comparisons with NaN are false, so a check such as scale <= 0 does not catch it.
        QTest::newRow("scale not a number")
            << std::numeric_limits<double>::quiet_NaN() << 0 << QRect(0, 0, 10, 10) << QSize() << false;
    }

    void regionRender()
    {
        QFETCH(double, scale);
        QFETCH(int, rotation);
        QFETCH(QRect, region);
        QFETCH(QSize, pictureSize);
        QFETCH(bool, dark);
        TestEngine engine;
        EngineAnswers answers(engine);
        const int id = openFixture(engine, {TestPdf::Page{{612, 792}, {}, 0, cornerSquare(792)}});
        engine.requestRegion(id, 0, scale, rotation, region, 9, 4);
        QVERIFY(answers.settle());
        if (pictureSize.isEmpty()) {
            QVERIFY(answers.regions.isEmpty());
            return;
        }
        QCOMPARE(answers.regions.size(), 1);
        const EngineAnswers::Region& answer = answers.regions.at(0);
        QCOMPARE(answer.owner, quintptr(9));
        QCOMPARE(answer.ticket, quint64(4));
        QCOMPARE(answer.image.size(), pictureSize);
        // Rows with dark set to false require just that the pixel is not black; they do not insist
        // on white.
        QCOMPARE((answer.image.pixel(0, 0) & 0xFFFFFF) == 0, dark);
    }

    void printPicture_data()
    {
        QTest::addColumn<bool>("comments");
        QTest::addColumn<bool>("stampsOnly");
        QTest::addColumn<bool>("forms");
        QTest::addColumn<bool>("formsOnly");
        // The order is that of the samples taken in printPicture, from 700 points down to 300. The
        // hidden highlight is white in each row: no choice of what to print brings it back.
        QTest::addColumn<QList<uint>>("colours"); // page bar, highlight, stamp, hidden highlight, field
        const uint white = 0xFFFFFF;
        const uint black = 0;
        const uint yellow = 0xFFFF00;
        const uint red = 0xFF0000;
        const uint green = 0x00FF00;
        QTest::newRow("document and markups")
            << true << false << true << false << QList<uint>({black, yellow, red, white, green});
        QTest::newRow("document") << false << false << true << false
                                  << QList<uint>({black, white, white, white, green});
        // Stamps only narrows the comments: the highlight goes and the stamp stays, while the page
        // and the form field are untouched.
        QTest::newRow("document and stamps")
            << true << true << true << false << QList<uint>({black, white, red, white, green});
        // Here the page's own content is left out as well, so the bar turns white and the field is
        // all that is drawn.
        QTest::newRow("form fields only")
            << false << false << true << true << QList<uint>({white, white, white, white, green});
        QTest::newRow("page alone") << false << false << false << false
                                    << QList<uint>({black, white, white, white, white});
    }

    void printPicture()
    {
        QFETCH(bool, comments);
        QFETCH(bool, stampsOnly);
        QFETCH(bool, forms);
        QFETCH(bool, formsOnly);
        QFETCH(QList<uint>, colours);
        TestEngine engine;
        const int id = openFixture(engine, {printPage()});
        const QImage image = engine.renderForPrint(id, 0, 1.0, comments, stampsOnly, forms, formsOnly);
        QCOMPARE(image.size(), QSize(612, 792));
        const QList<uint> seen = {printPixel(image, 700), printPixel(image, 600), printPixel(image, 500),
                                  printPixel(image, 400), printPixel(image, 300)};
        QCOMPARE(seen, colours);
    }

    // The order of the two pictures matters: the stamps-only one leaves the highlight out, and the
    // full one after it shows whether that choice outlived its own call.
    void printingStampsOnlyLeavesAnnotationFlagsAsTheyWere()
    {
        TestEngine engine;
        const int id = openFixture(engine, {printPage()});
        const QImage stamps = engine.renderForPrint(id, 0, 1.0, true, true, true, false);
        QCOMPARE(printPixel(stamps, 600), 0xFFFFFFu);
        // The highlight shows again; the highlight that was hidden before stays hidden.
        const QImage markups = engine.renderForPrint(id, 0, 1.0, true, false, true, false);
        QCOMPARE(printPixel(markups, 600), 0xFFFF00u);
        // Making every highlight visible afterwards would pass the check at 600 but turn this one
        // blue.
        QCOMPARE(printPixel(markups, 400), 0xFFFFFFu);
        QCOMPARE(printPixel(markups, 500), 0xFF0000u);
    }

    void printPictureSizesAndFailures()
    {
        TestEngine engine;
        const int id =
            openFixture(engine, {TestPdf::Page{{10000, 10000}}, TestPdf::Page{{612, 792}, {}, 90}});
        QCOMPARE(engine.renderForPrint(id, 0, 1.0, true, false, true, false).size(), QSize(8192, 8192));
        // Print pictures are never rotated beyond the page's own rotation.
        QCOMPARE(engine.renderForPrint(id, 1, 1.0, true, false, true, false).size(), QSize(792, 612));
        // The document has pages 0 and 1. Unlike a screen request, which stays silent, a print
        // call has to return something, and a null image is its sign of failure.
        QVERIFY(engine.renderForPrint(id, 2, 1.0, true, false, true, false).isNull());
        QVERIFY(engine.renderForPrint(id + 1, 0, 1.0, true, false, true, false).isNull());
    }

    // A part of the page pictured for printing (a poster tile) shows the very
    // pixels the whole page has there at that scale.
    void printRegions_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QRect>("region");
        QTest::addColumn<QSize>("size");
        QTest::newRow("inside the page") << 2.0 << QRect(60, 150, 400, 500) << QSize(400, 500);
        // The page is 1224 x 1584 pixels at this scale, so 124 x 84 pixels of the region lie on
        // it. The picture keeps the full 300 x 200, so that tiles of a poster stay equal in size.
        QTest::newRow("reaching past its edge") << 2.0 << QRect(1100, 1500, 300, 200) << QSize(300, 200);
        // A region over 2^26 pixels comes back scaled down evenly.
        QTest::newRow("past the size cap") << 20.0 << QRect(0, 0, 12000, 12000) << QSize(8192, 8192);
    }
    void printRegions()
    {
        QFETCH(double, scale);
        QFETCH(QRect, region);
        QFETCH(QSize, size);
        TestEngine engine;
        const int id = openFixture(engine, {printPage()});
        const QImage part = engine.renderForPrint(id, 0, scale, true, false, true, false, region);
        QCOMPARE(part.size(), size);
        // A scaled down region no longer shares the page's pixel grid, and the whole page at that
        // scale would be capped too, so there is nothing to compare pixel by pixel.
        if (size != region.size()) {
            return;
        }
        const QImage whole = engine.renderForPrint(id, 0, scale, true, false, true, false);
        // Off the page the picture is white.
        QImage expected(region.size(), QImage::Format_RGB32);
        expected.fill(Qt::white);
        QPainter painter(&expected);
        // Copies the region one to one from the whole picture. Where the region reaches past the
        // page there is no source, and the white fill remains.
        painter.drawImage(QPoint(0, 0), whole, region);
        painter.end();
        QCOMPARE(part, expected);
    }

    void printRegionOfTooLargeAPageIsNull()
    {
        TestEngine engine;
        const int id = openFixture(engine, {printPage()});
        // The whole page at a large scale is shrunk to fit the caps, but a region is refused when
        // its page gets too large, here 12,240,000 pixels wide, even though the tile itself is
        // small.
        QVERIFY(engine.renderForPrint(id, 0, 20000.0, true, false, true, false, QRect(0, 0, 100, 100)).isNull());
    }

    void screenRenderDrawsFormFields()
    {
        TestEngine engine;
        EngineAnswers answers(engine);
        const int id = openFixture(engine, {printPage()});
        engine.requestRender(id, 0, 1.0, 0, 7, 1, 0);
        // The field spans 300 to 350 points, so its top row is 792 - 350 = 442 and the region
        // covers it exactly. Renders and regions arrive in separate lists, so sharing an owner and
        // a ticket does not mix them up.
        engine.requestRegion(id, 0, 1.0, 0, QRect(50, 442, 100, 50), 7, 1);
        QVERIFY(answers.settle());
        QCOMPARE(answers.renders.size(), 1);
        QCOMPARE(printPixel(answers.renders.at(0).image, 300), 0x00FF00u);
        QCOMPARE(answers.regions.size(), 1);
        QCOMPARE(answers.regions.at(0).image.pixel(50, 25) & 0xFFFFFF, 0x00FF00u);
    }

    // A field tree that names the same child twice at each of 30 levels would
    // keep PDFium's form loading busy for some 2^30 visits. The document opens
    // at once without the form-fill environment, its field is drawn from the
    // widget's appearance (on screen, in regions and on print pictures), and
    // the forms log says so once, also when the document is loaded again.
    void fieldTreePastTheCapOpensWithoutTheFormLayer()
    {
        TestEngine engine;
        EngineAnswers answers(engine);
        CpuClock clock;
        // Started before the fixture is built, so the limit covers generating, writing and opening
        // it.
        clock.start();
        const QString path = m_dir.filePath(QStringLiteral("doubled.pdf"));
        TestPdf::write(path, TestPdf::doubledFieldTree(30));
        const int id = engine.open(path, {}).docId;
        QVERIFY(id != 0);
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!engine.onRecord<bool>(id, [](OpenDocument& doc) { return doc.form != nullptr; }));

        // The widget's black box at (100, 600), 200 x 100 points.
        engine.requestRender(id, 0, 1.0, 0, 7, 1, 0);
        // Pixel (50, 25) of this region is page pixel (200, 125). The box covers columns 100 to
        // 299 and rows 92 to 191, so that sample is inside it, as is (200, 140), while (400, 140)
        // is to its right.
        engine.requestRegion(id, 0, 1.0, 0, QRect(150, 100, 100, 50), 7, 1);
        QVERIFY(answers.settle());
        QCOMPARE(answers.renders.size(), 1);
        QCOMPARE(answers.renders.at(0).image.pixel(200, 140) & 0xFFFFFF, 0x000000u);
        QCOMPARE(answers.renders.at(0).image.pixel(400, 140) & 0xFFFFFF, 0xFFFFFFu);
        QCOMPARE(answers.regions.size(), 1);
        QCOMPARE(answers.regions.at(0).image.pixel(50, 25) & 0xFFFFFF, 0x000000u);
        const QImage print = engine.renderForPrint(id, 0, 1.0, true, false, true, false);
        QCOMPARE(print.pixel(200, 140) & 0xFFFFFF, 0x000000u);

        // Saves over the path the document was opened from. Afterwards the form layer must still
        // be absent and the log must not have gained a second line.
        QVERIFY(engine.save(id, path, false).ok);
        QVERIFY(!engine.onRecord<bool>(id, [](OpenDocument& doc) { return doc.form != nullptr; }));
        QFile log(AppData::subfolder(QStringLiteral("logs")) + QStringLiteral("/forms.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The path is part of the searched text, so lines about other documents in the same log do
        // not count.
        QCOMPARE(log.readAll().count(("form layer skipped for " + path + ":").toUtf8()), 1);
    }

    // Forms that are large in unique fields, or whose tree names a child
    // twice a few times, keep their form-fill environment.
    void ordinaryFormsKeepTheirFormLayer_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        // 3,000 separate fields show that sheer number is no reason to drop the form layer.
        // Doubling over 10 levels means about 2^10 = 1,024 visits, against some 2^30 in the test
        // above, so a repeated child alone must not drop it either.
        QTest::newRow("one field") << TestPdf::manyFields(1);
        QTest::newRow("3,000 fields") << TestPdf::manyFields(3000);
        QTest::newRow("a child named twice at 10 levels") << TestPdf::doubledFieldTree(10);
    }

    void ordinaryFormsKeepTheirFormLayer()
    {
        QFETCH(QByteArray, pdf);
        TestEngine engine;
        const int id = engine.openFixture(m_dir, pdf);
        QVERIFY(id != 0);
        QVERIFY(engine.onRecord<bool>(id, [](OpenDocument& doc) { return doc.form != nullptr; }));
    }
};

// The class is declared in a source file, so the moc output has to be included here, after the
// full declaration, for its signals and slots code to compile.
QUORVALE_TEST(PdfEngineRenderTest)
#include "PdfEngineRenderTest.moc"
