/*
 * Tests the page view by painting it off its viewport into an image and reading single pixels at
 * known page points. A test builds a view on the shared engine, writes the state to be painted
 * straight into it (a picture, page text, matches, a selection, a loupe area or a stroke), grabs a
 * frame and compares colours. Page points become image pixels through the view's own transform and
 * content origin, so probes follow its layout. Two table-driven tests skip painting and call the
 * static functions for line boxes and measurement labels directly. The engine must outlive the
 * views, which hold a bare pointer to it.
 */
#include "TestRegistry.h"

#include "DocumentView.h"
#include "PagePainter.h"
#include "PdfEngine.h"
#include "RenderScheduler.h"
#include "TestEngine.h"
#include "TestPdf.h"
#include "Theme.h"
#include "ViewTestTools.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Source-over of colour at alpha on white.
QRgb painterTestOnWhite(int r, int g, int b, int alpha)
{
    // Adding 127 before dividing by 255 rounds to the nearest whole number. For 214 at alpha 90:
    // (19260 + 42075 + 127) / 255 = 241; a channel of 255 stays 255 at any alpha.
    const auto mix = [alpha](int c) { return (c * alpha + 255 * (255 - alpha) + 127) / 255; };
    return qRgb(mix(r), mix(g), mix(b));
}

bool painterTestClose(QRgb a, QRgb b)
{
    // Three steps per channel absorb rounding differences in blending, yet still tell the
    // highlight colours used below apart.
    return std::abs(qRed(a) - qRed(b)) <= 3 && std::abs(qGreen(a) - qGreen(b)) <= 3 &&
           std::abs(qBlue(a) - qBlue(b)) <= 3;
}

// Whether a pixel within radius of at has (nearly) the colour.
bool painterTestHasColour(const QImage& image, QPoint at, int radius, QRgb colour)
{
    for (int y = at.y() - radius; y <= at.y() + radius; ++y) {
        for (int x = at.x() - radius; x <= at.x() + radius; ++x) {
            // The bounds are checked first, because the search square may reach past the image's
            // edge, where pixel() has no valid value to return.
            if (image.rect().contains(x, y) && painterTestClose(image.pixel(x, y), colour)) {
                return true;
            }
        }
    }
    return false;
}

QString painterTestName(QRgb c)
{
    return QStringLiteral("(%1, %2, %3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

} // namespace

// What a frame of the page view shows, layer by layer.
class PagePainterTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEngine> m_engine;
    // Holds the fixture written by the test that opens a real document; the directory is removed
    // along with the test object.
    QTemporaryDir m_dir;

    // One point per pixel, a viewport of exactly 700 x 900.
    std::unique_ptr<DocumentView> shownView(int pages = 2)
    {
        auto view = std::make_unique<DocumentView>(m_engine.get(), viewTestPages(pages));
        // Without scroll bars the viewport keeps the full size of the widget, however long the
        // pages are.
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->resize(700, 900);
        view->setZoom(0.75);
        view->show();
        return view;
    }

    static QPoint at(const DocumentView& view, int page, QPointF pagePoint)
    {
        // The transform gives content coordinates; adding the content origin turns them into
        // viewport pixels, which are also the pixels of a grabbed frame.
        return (view.pageTransform(page).map(pagePoint) + view.contentOrigin()).toPoint();
    }

    // grab() paints the viewport anew at each call, so a frame shows state set just before, with
    // no need to wait for a paint event.
    static QImage frame(DocumentView& view) { return view.viewport()->grab().toImage(); }

    static void givePicture(DocumentView& view, int page, QColor colour, double scale)
    {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(colour);
        // Emits the engine's own signal in place of a real rendering, using the view's present
        // document, rotation and ticket, and the view's address as the receiver. Only page, colour
        // and scale are up to the caller. Four by four pixels are enough, since the picture is one
        // flat colour and gets stretched.
        emit view.engine->rendered(view.doc.docId, page, scale, view.rotation, quintptr(&view),
                                   view.scheduler().renderTicket, image);
    }

private slots:
    void initTestCase() { m_engine = std::make_unique<TestEngine>(); }
    void cleanupTestCase() { m_engine.reset(); }

    void pagesAreWhiteSheetsWithAShadowUntilTheirPictureComes()
    {
        auto view = shownView();
        const QRectF sheet = view->pageRect(0).translated(view->contentOrigin());
        QImage shot = frame(*view);
        QCOMPARE(shot.pixel(at(*view, 0, {300, 400})), qRgb(255, 255, 255));
        QCOMPARE(shot.pixel(2, 2), Theme::canvasColor().rgb());
        // The shadow falls right and below the sheet, darker than the canvas.
        const QRgb shadow = shot.pixel(int(sheet.right()) + 1, int(sheet.center().y()));
        // Compared by grey level, not by an exact colour, so the shadow's strength may change as
        // long as it stays darker than the canvas.
        QVERIFY2(qGray(shadow) < qGray(Theme::canvasColor().rgb()), qPrintable(painterTestName(shadow)));
        QCOMPARE(shot.pixel(int(sheet.left()) - 1, int(sheet.center().y())), Theme::canvasColor().rgb());

        // A picture is drawn stretched over the whole sheet.
        givePicture(*view, 0, Qt::red, view->renderScale());
        shot = frame(*view);
        QCOMPARE(shot.pixel(at(*view, 0, {300, 400})), qRgb(255, 0, 0));
        // A point near the far corner: a 4 x 4 picture reaches it only if it is stretched to the
        // sheet's size.
        QCOMPARE(shot.pixel(at(*view, 0, {605, 785})), qRgb(255, 0, 0));
    }

    void aPictureAtAnotherScaleShowsStretchedUntilItsSuccessorComes()
    {
        auto view = shownView();
        givePicture(*view, 0, Qt::red, view->renderScale());
        view->setZoom(1.5);
        // The pass set off by the zoom has to be over before the ticket is read. Otherwise that
        // pass could raise the ticket later, and the check below would pass without the paint
        // having asked for anything.
        QTRY_VERIFY(!view->scheduler().renderPassPending);
        const quint64 ticket = view->scheduler().renderTicket;
        const QImage shot = frame(*view);
        QCOMPARE(shot.pixel(at(*view, 0, {300, 300})), qRgb(255, 0, 0));
        // Painting it noted the stale picture and asked again.
        QTRY_VERIFY(view->scheduler().renderTicket > ticket);
        // The cached picture still has the old scale, so the red seen above came from the stale
        // picture and not from a new one.
        QVERIFY(view->scheduler().cachedPage(0)->scale != view->renderScale());
    }

    void findMatchesAndTheSelection_data()
    {
        QTest::addColumn<bool>("highlightAll");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("current");
        QTest::addColumn<uint>("colour");
        // The expected colours are blends on a white sheet: yellow gives (255, 241, 165), orange
        // (255, 196, 125) and green (182, 224, 203).
        const uint yellow = painterTestOnWhite(255, 214, 0, 90);
        const uint orange = painterTestOnWhite(255, 140, 0, 130);
        const uint green = painterTestOnWhite(47, 168, 107, 90);
        QTest::newRow("a match in yellow") << true << false << false << yellow;
        QTest::newRow("the current match in orange") << true << false << true << orange;
        // Expects the plain selection green, as if no orange lay beneath. Green blended over the
        // orange would be about (182, 186, 118), well outside the tolerance.
        QTest::newRow("the current match shows through the selection") << true << true << true << green;
        // Even the current match stays unpainted here, so the sheet's white is expected.
        QTest::newRow("no match with highlight all off")
            << false << false << true << uint(qRgb(255, 255, 255));
        QTest::newRow("with highlight all off the hit shows through the selection")
            << false << true << true << green;
    }
    void findMatchesAndTheSelection()
    {
        QFETCH(bool, highlightAll);
        QFETCH(bool, selected);
        QFETCH(bool, current);
        QFETCH(uint, colour);
        auto view = shownView();
        // Four characters side by side, matched as a whole.
        auto text = std::make_shared<PageText>();
        // The boxes run from x = 100 to 160 without gaps, the same area as the match's single box,
        // so one probe at (130, 110) serves both the match and the selection.
        for (int i = 0; i < 4; ++i) {
            text->codes.append('a' + i);
            text->boxes.append(QRectF(100 + 15 * i, 100, 15, 20));
        }
        view->pageTexts.insert(0, text);
        FindMatch match;
        match.firstChar = 0;
        match.charCount = 4;
        match.boxes = {QRectF(100, 100, 60, 20)};
        // One list of matches per page: page 0 has the match, page 1 has none. An index of -1
        // below stands for no current match.
        view->findState.matches = {{match}, {}};
        view->findState.currentPage = current ? 0 : -1;
        view->findState.currentIndex = current ? 0 : -1;
        view->highlightAll = highlightAll;
        if (selected) {
            view->selAnchor = {0, 0};
            // The end index is exclusive: 0 to 4 takes in characters 0, 1, 2 and 3.
            view->selEnd = {0, 4};
        }
        const QRgb shown = frame(*view).pixel(at(*view, 0, {130, 110}));
        QVERIFY2(painterTestClose(shown, colour), qPrintable(painterTestName(shown)));
    }

    void theSelectionCoversTheLinesOfItsCharacters()
    {
        auto view = shownView();
        auto text = std::make_shared<PageText>();
        // Two lines; the selection runs from the second character of the first
        // to the first character of the second.
        for (int i = 0; i < 3; ++i) {
            text->codes.append('a');
            text->boxes.append(QRectF(100 + 20 * i, 100, 20, 20));
        }
        for (int i = 0; i < 3; ++i) {
            text->codes.append('b');
            text->boxes.append(QRectF(100 + 20 * i, 140, 20, 20));
        }
        view->pageTexts.insert(0, text);
        // The anchor lies after the end, as in a drag backwards. Characters 0 to 2 are the first
        // line and 3 to 5 the second, so the range 1 to 4 covers 1, 2 and 3. Characters 0 and 4,
        // probed at (110, 110) and (130, 150), must stay white.
        view->selAnchor = {0, 4};
        view->selEnd = {0, 1};
        const QImage shot = frame(*view);
        const QRgb green = painterTestOnWhite(47, 168, 107, 90);
        QVERIFY(painterTestClose(shot.pixel(at(*view, 0, {110, 110})), qRgb(255, 255, 255)));
        QVERIFY(painterTestClose(shot.pixel(at(*view, 0, {130, 110})), green));
        QVERIFY(painterTestClose(shot.pixel(at(*view, 0, {150, 110})), green));
        QVERIFY(painterTestClose(shot.pixel(at(*view, 0, {110, 150})), green));
        QVERIFY(painterTestClose(shot.pixel(at(*view, 0, {130, 150})), qRgb(255, 255, 255)));
    }

    void theSelectionStaysOnThePage()
    {
        // A line that starts 50 points left of the page and runs off its right edge.
        TestPdf::Page page;
        page.content = "BT /F1 12 Tf -50 700 Td (Beyond the edge: lorem ipsum dolor sit amet, consectetur "
                       "adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua) "
                       "Tj ET\n";
        const int docId = m_engine->openFixture(m_dir, TestPdf::build({page}));
        QVERIFY(docId != 0);
        DocInfo doc = m_engine->info(docId);
        doc.docId = docId;
        auto view = viewAtPointScale(m_engine.get(), doc, {900, 700});
        // The selection is made of the page's characters, so the text has to be there before
        // everything is selected.
        QVERIFY(view->pageTextData(0, true));
        view->selectAll();
        const QList<QRectF> lines = view->selectionLines().value(0);
        QCOMPARE(lines.size(), 1);
        const QRectF line = view->pageTransform(0).mapRect(lines.first()).translated(view->contentOrigin());
        const QRectF sheet = view->pageRect(0).translated(view->contentOrigin());
        // Makes sure the line really overhangs the sheet by more than 20 pixels on both sides;
        // otherwise the canvas probes below would lie outside the selection anyway and prove
        // nothing.
        QVERIFY(line.left() < sheet.left() - 20 && line.right() > sheet.right() + 20);

        const QImage shot = frame(*view);
        const int y = int(line.center().y());
        const QRgb green = painterTestOnWhite(47, 168, 107, 90);
        // Just inside the left edge the selection must still be painted. A 5 x 5 patch is
        // searched, so a single pixel of another colour doesn't decide the result.
        QVERIFY(painterTestHasColour(shot, QPoint(int(sheet.left()) + 3, y), 2, green));
        // Two probes sit near the ends of the overhanging line and two just outside the sheet; all
        // must show the bare canvas, exactly.
        for (const int x : {int(line.left()) + 1, int(sheet.left()) - 5, int(sheet.right()) + 6,
                            int(line.right()) - 1}) {
            QVERIFY2(shot.pixel(x, y) == Theme::canvasColor().rgb(),
                     qPrintable(QStringLiteral("x %1: %2").arg(x).arg(painterTestName(shot.pixel(x, y)))));
        }
        m_engine->close(docId);
    }

    void lineBoxesJoinCharactersOfOneLine_data()
    {
        QTest::addColumn<QList<QRectF>>("boxes");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QList<QRectF>>("lines");
        const QRectF a(0, 0, 10, 10);
        const QRectF b(10, 2, 10, 10);
        // The boxes share 8 of their 10 points of height, so they join into their union, 12 high.
        // In the next row they share 5, exactly half, which is not enough.
        QTest::newRow("overlapping more than half join")
            << QList<QRectF>{a, b} << 0 << 2 << QList<QRectF>{QRectF(0, 0, 20, 12)};
        QTest::newRow("overlapping half or less part")
            << QList<QRectF>{a, QRectF(10, 5, 10, 10)} << 0 << 2 << QList<QRectF>{a, QRectF(10, 5, 10, 10)};
        // The second box starts 3 points left of the first and opens a new line. A step of 2, in
        // the row after, still joins, giving 48 to 60, a width of 12.
        QTest::newRow("a step back left starts a new line")
            << QList<QRectF>{QRectF(50, 0, 10, 10), QRectF(47, 0, 10, 10)} << 0 << 2
            << QList<QRectF>{QRectF(50, 0, 10, 10), QRectF(47, 0, 10, 10)};
        QTest::newRow("two points back still joins")
            << QList<QRectF>{QRectF(50, 0, 10, 10), QRectF(48, 0, 10, 10)} << 0 << 2
            << QList<QRectF>{QRectF(48, 0, 12, 10)};
        // The empty box still counts as a character in the range, hence the end of 3, but neither
        // splits the line nor widens it.
        QTest::newRow("empty boxes are skipped")
            << QList<QRectF>{a, QRectF(), b} << 0 << 3 << QList<QRectF>{QRectF(0, 0, 20, 12)};
        // An end far past the last character is allowed and means up to the end; only the second
        // box is left.
        QTest::newRow("the range is cut to the characters")
            << QList<QRectF>{a, b} << 1 << INT_MAX << QList<QRectF>{b};
        QTest::newRow("nothing for an empty range") << QList<QRectF>{a, b} << 1 << 1 << QList<QRectF>{};
    }
    void lineBoxesJoinCharactersOfOneLine()
    {
        QFETCH(QList<QRectF>, boxes);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QList<QRectF>, lines);
        PageText text;
        text.boxes = boxes;
        text.codes = QList<uint>(boxes.size(), 'x');
        QCOMPARE(DocumentView::lineBoxes(text, from, to), lines);
    }

    void theLoupeAreaIsOutlined()
    {
        auto view = shownView();
        view->setLoupeArea(0, QRectF(100, 100, 200, 100));
        const QImage shot = frame(*view);
        // The outline may fall on either side of the edge, so a radius of 1 is searched. The
        // area's middle is checked to be white, because it is framed and not filled.
        QVERIFY(painterTestHasColour(shot, at(*view, 0, {100, 150}), 1, qRgb(47, 168, 107)));
        QCOMPARE(shot.pixel(at(*view, 0, {200, 150})), qRgb(255, 255, 255));
        // Page -1 takes the area away again.
        view->setLoupeArea(-1, QRectF());
        QVERIFY(!painterTestHasColour(frame(*view), at(*view, 0, {100, 150}), 1, qRgb(47, 168, 107)));
    }

    void theStrokeBeingDrawnIsPreviewed_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<QPolygonF>("points"); // start, current, then the stroke's points
        QTest::addColumn<QPointF>("probe");
        QTest::addColumn<uint>("colour");
        const uint mark = qRgb(217, 48, 37);
        const uint accent = qRgb(47, 168, 107);
        const uint measure = qRgb(43, 95, 168);
        const QPolygonF box{QPointF(100, 100), QPointF(200, 150)};
        QTest::newRow("rectangle") << int(DocumentView::rectangle) << box << QPointF(100, 125) << mark;
        // The oval touches its box at the middle of the left side, so the rectangle's probe point
        // serves here too.
        QTest::newRow("oval") << int(DocumentView::oval) << box << QPointF(100, 125) << mark;
        QTest::newRow("line") << int(DocumentView::line) << box << QPointF(150, 125) << mark;
        QTest::newRow("redaction box")
            << int(DocumentView::redact) << box << QPointF(100, 125) << uint(qRgb(220, 30, 30));
        QTest::newRow("field box in the accent colour")
            << int(DocumentView::fieldText) << box << QPointF(100, 100) << accent;
        QTest::newRow("link box in the accent colour")
            << int(DocumentView::linkEdit) << box << QPointF(100, 100) << accent;
        // The path goes right and then down, while start and current point lie on a diagonal. The
        // probe at (125, 100) is on the path but off that diagonal, so a straight line between the
        // two would fail.
        QTest::newRow("pencil path") << int(DocumentView::pencil)
                                     << QPolygonF{QPointF(100, 100), QPointF(150, 150), QPointF(100, 100),
                                                  QPointF(150, 100), QPointF(150, 150)}
                                     << QPointF(125, 100) << mark;
        QTest::newRow("eraser path in grey")
            << int(DocumentView::eraser)
            << QPolygonF{QPointF(100, 100), QPointF(150, 150), QPointF(100, 100), QPointF(150, 100)}
            << QPointF(125, 100) << uint(painterTestOnWhite(120, 120, 120, 160));
        // The stroke holds just one corner, (100, 100). The probe halfway to (200, 100) is
        // coloured only if the outline is continued to the current point.
        QTest::newRow("polygon runs on to the pointer")
            << int(DocumentView::polygon)
            << QPolygonF{QPointF(100, 100), QPointF(200, 100), QPointF(100, 100)} << QPointF(150, 100)
            << mark;
        QTest::newRow("distance measurement")
            << int(DocumentView::measureDistance) << QPolygonF{QPointF(100, 100), QPointF(200, 100)}
            << QPointF(130, 100) << measure;
        QTest::newRow("nothing for the select tool")
            << int(DocumentView::select) << box << QPointF(100, 125) << uint(qRgb(255, 255, 255));
    }
    void theStrokeBeingDrawnIsPreviewed()
    {
        QFETCH(int, tool);
        QFETCH(QPolygonF, points);
        QFETCH(QPointF, probe);
        QFETCH(uint, colour);
        auto view = shownView();
        view->setTool(DocumentView::Tool(tool));
        // The stroke's state is set by hand in place of mouse events. For rows with two points
        // mid(2) is empty, so those previews depend on start and current point alone.
        view->strokeActive = true;
        view->strokePage = 0;
        view->strokeStart = points.at(0);
        view->strokeCurrent = points.at(1);
        view->strokePoints = points.mid(2);
        const QImage shot = frame(*view);
        QVERIFY2(painterTestHasColour(shot, at(*view, 0, probe), 1, colour),
                 qPrintable(painterTestName(shot.pixel(at(*view, 0, probe)))));
    }

    void measurementLabels_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<QPolygonF>("points");
        QTest::addColumn<double>("realPerPoint");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("precision");
        QTest::addColumn<QString>("label");
        const QPolygonF triangle{QPointF(0, 0), QPointF(72, 0), QPointF(0, 72)};
        // The triangle covers 72 * 72 / 2 = 2592 square points. The scale applies twice for an
        // area: 2592 / (72 * 72) = 0.50.
        QTest::newRow("area of half a square inch")
            << int(DocumentView::measureArea) << triangle << 1.0 / 72 << "in" << 2 << "0.50 sq in";
        QTest::newRow("an inch of distance")
            << int(DocumentView::measureDistance) << QPolygonF{QPointF(0, 0), QPointF(0, 72)} << 1.0 / 72
            << "in" << 2 << "1.00 in";
        // Only the sides drawn count: 72 + 72 = 144 points, or 2 inches. Closing the shape would
        // add the diagonal and give about 3.41.
        QTest::newRow("a perimeter adds its sides")
            << int(DocumentView::measurePerimeter)
            << QPolygonF{QPointF(0, 0), QPointF(72, 0), QPointF(72, 72)} << 1.0 / 72 << "in" << 2
            << "2.00 in";
        QTest::newRow("centimetres to one decimal")
            << int(DocumentView::measureDistance) << QPolygonF{QPointF(0, 0), QPointF(72, 0)} << 2.54 / 72
            << "cm" << 1 << "2.5 cm";
        // Going round the other way flips the sign of a cross-product area, but the label must
        // show 2592 all the same. A precision of 0 leaves out the decimal point.
        QTest::newRow("an area drawn the other way round is positive")
            << int(DocumentView::measureArea) << QPolygonF{QPointF(0, 0), QPointF(0, 72), QPointF(72, 0)}
            << 1.0 << "pt" << 0 << "2592 sq pt";
    }
    void measurementLabels()
    {
        QFETCH(int, tool);
        QFETCH(QPolygonF, points);
        QFETCH(double, realPerPoint);
        QFETCH(QString, unit);
        QFETCH(int, precision);
        QFETCH(QString, label);
        QCOMPARE(PagePainter::measureLabel(DocumentView::Tool(tool), points, realPerPoint, unit, precision),
                 label);
    }
};

// The class declares Q_OBJECT in a .cpp file, so its moc output has to be included after it;
// without that the meta-object code would be missing when linking.
QUORVALE_TEST(PagePainterTest)
#include "PagePainterTest.moc"
