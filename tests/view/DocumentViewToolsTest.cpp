/*
 * Drives a DocumentView with synthetic mouse and key events, then checks the signals it emits and
 * the state it leaves behind. Tests with several cases come in pairs: the slot ending in _data
 * fills a table, and the slot of the same name without that ending runs once per row. A test that
 * needs a view builds a fresh one on an engine shared by the whole run, and attaches its spies
 * before sending events, because a spy records nothing emitted earlier. Positions are written in
 * page points and turned into viewport positions by viewTestPos; at the starting zoom of 0.75 one
 * point is one pixel. Tests that need text put it straight into pageTexts.
 */
#include "TestRegistry.h"

#include "DocumentView.h"
#include "InPageEditor.h"
#include "TestEngine.h"
#include "ViewTestTools.h"

#include <QKeyEvent>
#include <QLineF>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

using Tool = DocumentView::Tool;

// An editing area that answers as told and counts what it was offered.
class ToolsTestEditor : public InPageEditor
{
public:
    // With these defaults the editor is active, yields when asked and lets a press through to
    // whatever comes next, so a test changes just the answer it is about.
    bool active = true;
    bool refuse = false;
    bool takePress = false;
    // Both counters go up before the answer is given, so a refused yield and a press that is not
    // taken are counted too.
    int yields = 0;
    int presses = 0;

    bool isActive() const override { return active; }
    bool yieldPress() override
    {
        ++yields;
        return !refuse;
    }
    bool mousePress(QMouseEvent* /*event*/, QPoint /*pos*/) override
    {
        ++presses;
        return takePress;
    }
};

// The one signal a gesture emitted, as (name, tool, page, payload); "none"
// when it emitted none of them, "several" when more than one.
struct ToolsTestMarks
{
    // Recording starts when the spies are constructed, so this object has to exist before the
    // gesture is sent; whatever was emitted earlier is missing from the counts.
    QSignalSpy points;
    QSignalSpy rects;
    QSignalSpy lines;
    QSignalSpy paths;

    explicit ToolsTestMarks(DocumentView* view)
        : points(view, &DocumentView::pointMarked), rects(view, &DocumentView::rectMarked),
          lines(view, &DocumentView::lineMarked), paths(view, &DocumentView::pointsMarked)
    {
    }

    // Sums the four spies, so a gesture that emitted the same signal twice also counts as more
    // than one and is reported as "several".
    int total() const { return int(points.count() + rects.count() + lines.count() + paths.count()); }
    QString kind() const
    {
        if (total() == 0) {
            return QStringLiteral("none");
        }
        if (total() > 1) {
            return QStringLiteral("several");
        }
        // Exactly one signal is left at this point, so the first spy with a count is the one that
        // fired, and "points" can be the fallback without a test of its own.
        return points.count() ? QStringLiteral("point")
               : rects.count() ? QStringLiteral("rect")
               : lines.count() ? QStringLiteral("line")
                               : QStringLiteral("points");
    }
    // Returns the arguments of the first spy that holds a single emission. Callers check kind()
    // first: with one rect and one line this would return the rect and hide the line, and with no
    // emission the list is empty, so reading at(0) from it would fail.
    QList<QVariant> only() const
    {
        for (const QSignalSpy* spy : {&points, &rects, &lines, &paths}) {
            if (spy->count() == 1) {
                return spy->first();
            }
        }
        return {};
    }
};

} // namespace

// What every tool does with the pointer and the keys in the page: marks by
// click and drag, text drags, polygons, zoom and pan gestures, the loupe,
// double-clicks, the editing areas' turn before the tools, hover cursors.
class DocumentViewToolsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEngine> m_engine;

    // Three pages at one point a pixel; the engine knows nothing of them.
    std::unique_ptr<DocumentView> view(int pages = 3)
    {
        // The view is given a bare pointer to the engine. It is released at the end of the test
        // function that made it, before cleanupTestCase() resets the engine.
        return viewAtPointScale(m_engine.get(), viewTestPages(pages));
    }

    // Sends press and release to the view itself, whereas the cursor checks look at its viewport.
    // The key is passed as an int and cast back to Qt::Key.
    static void key(DocumentView& view, int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&view, Qt::Key(k), modifiers);
    }

private slots:
    void initTestCase() { m_engine = std::make_unique<TestEngine>(); }
    void cleanupTestCase() { m_engine.reset(); }

    void pointerPositionsRoundHalvesAwayFromZero()
    {
        // The two signs are tested together because rounding halves upwards would also give 3 for
        // 2.5, but would turn -2.5 into -2 instead of -3.
        QCOMPARE(DocumentView::roundedPos(QPointF(2.5, -2.5)), QPoint(3, -3));
        QCOMPARE(DocumentView::roundedPos(QPointF(2.49, -0.4)), QPoint(2, 0));
    }

    void clicksAndDragsMarkByTool_data()
    {
        // Tools travel through the table as plain ints and are cast back to Tool when a row runs.
        // The payload is a QVariant because its type depends on the kind column: a rectangle, a
        // line or a polygon.
        QTest::addColumn<int>("tool");
        QTest::addColumn<QPointF>("from"); // page points
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariant>("payload");
        const QPointF p(100, 100);
        // Adds a row whose pointer moves one point each way between press and release. That still
        // counts as a click, so the expected box has its top left corner at the press and the
        // tool's own default size, not 1 x 1.
        const auto click = [&](const char* name, Tool tool, QSizeF size) {
            QTest::newRow(name) << int(tool) << p << p + QPointF(1, 1) << "rect" << QVariant(QRectF(p, size));
        };
        // This row and the next pin the limit between click and drag. A movement of 2 in both
        // directions is still a click, while 3 in one direction is enough for a drag, even though
        // the other side is just 1 high.
        QTest::newRow("a 2 x 2 text box drag is a click: 180 x 40 at the press")
            << int(DocumentView::textBox) << p << p + QPointF(2, 2) << "rect" << QVariant(QRectF(p, QSizeF(180, 40)));
        QTest::newRow("a 3 x 1 text box drag keeps its box")
            << int(DocumentView::textBox) << p << p + QPointF(3, 1) << "rect" << QVariant(QRectF(p, QSizeF(3, 1)));
        // Pressing at (200, 200) and releasing at (150, 120) has to give the top left corner (150,
        // 120) with size 50 x 80, not a rectangle with negative width and height.
        QTest::newRow("a rectangle drawn up and left is normalised")
            << int(DocumentView::rectangle) << QPointF(200, 200) << QPointF(150, 120) << "rect"
            << QVariant(QRectF(150, 120, 50, 80));
        click("a signature box click", DocumentView::signBox, {200, 50});
        click("a text field click", DocumentView::fieldText, {150, 20});
        click("a check box click", DocumentView::fieldCheck, {14, 14});
        click("a radio button click", DocumentView::fieldRadio, {14, 14});
        click("a dropdown click", DocumentView::fieldDropdown, {120, 20});
        click("a list box click", DocumentView::fieldList, {120, 60});
        click("a button click", DocumentView::fieldButton, {80, 22});
        click("a signature field click", DocumentView::fieldSignature, {180, 40});
        click("a date field click", DocumentView::fieldDate, {100, 20});
        click("an image field click", DocumentView::fieldImage, {120, 90});
        click("a barcode field click", DocumentView::fieldBarcode, {100, 100});
        QTest::newRow("a drawn field keeps its box")
            << int(DocumentView::fieldList) << p << QPointF(160, 130) << "rect" << QVariant(QRectF(100, 100, 60, 30));
        // These tools have no default size to fall back on, so the same 2 x 2 movement that places
        // a text box has to emit nothing here.
        for (const Tool tool : {DocumentView::rectangle, DocumentView::oval, DocumentView::linkEdit,
                                DocumentView::redact, DocumentView::line, DocumentView::arrow, DocumentView::editText,
                                DocumentView::editObjects, DocumentView::editCrop}) {
            QTest::addRow("a click with tool %d marks nothing", int(tool))
                << int(tool) << p << p + QPointF(2, 2) << "none" << QVariant();
        }
        // No page text is loaded in this test, so the press cannot land on a character and redact
        // draws a box. Its other behaviour, marking lines of text, is covered by
        // textToolsMarkTheDraggedLines.
        QTest::newRow("a redaction box off text")
            << int(DocumentView::redact) << p << QPointF(150, 140) << "rect" << QVariant(QRectF(100, 100, 50, 40));
        // From the press at (100, 100) the line ends at x 100 + 60 = 160 and y 100 - 50 = 50,
        // since y grows downwards on the page.
        QTest::newRow("a callout click reaches 60 right and 50 up")
            << int(DocumentView::callout) << p << p << "line" << QVariant(QLineF(p, QPointF(160, 50)));
        QTest::newRow("a callout drag ends where the pointer does")
            << int(DocumentView::callout) << p << QPointF(180, 150) << "line"
            << QVariant(QLineF(p, QPointF(180, 150)));
        QTest::newRow("an arrow drag") << int(DocumentView::arrow) << p << QPointF(100, 160) << "line"
                                       << QVariant(QLineF(p, QPointF(100, 160)));
        QTest::newRow("a distance drag") << int(DocumentView::measureDistance) << p << QPointF(172, 100) << "line"
                                         << QVariant(QLineF(p, QPointF(172, 100)));
        QTest::newRow("a pencil click marks nothing") << int(DocumentView::pencil) << p << p << "none" << QVariant();
        // The drag is sent in four steps, so 40 points of travel give a vertex every 10 points,
        // with the press as the first. The release at (140, 100) adds no second copy of the last
        // one.
        QTest::newRow("a pencil stroke sends its path")
            << int(DocumentView::pencil) << p << QPointF(140, 100) << "points"
            << QVariant::fromValue(QPolygonF{p, QPointF(110, 100), QPointF(120, 100), QPointF(130, 100),
                                             QPointF(140, 100)});
        // Unlike the pencil, the eraser has a use for a single click: it sends a path of one
        // point, the press, and the movement of one point is left out.
        QTest::newRow("an eraser click sends its point")
            << int(DocumentView::eraser) << p << p + QPointF(1, 0) << "points" << QVariant::fromValue(QPolygonF{p});
        // The four steps reach x 610, 620, 630 and 640, and the page is 612 wide. The last three
        // are all held at 612, and the repeats collapse into one vertex.
        QTest::newRow("a stroke leaving the page is held at its edge")
            << int(DocumentView::eraser) << QPointF(600, 100) << QPointF(640, 100) << "points"
            << QVariant::fromValue(QPolygonF{QPointF(600, 100), QPointF(610, 100), QPointF(612, 100)});
    }
    void clicksAndDragsMarkByTool()
    {
        QFETCH(int, tool);
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        QFETCH(QString, kind);
        QFETCH(QVariant, payload);
        auto v = view();
        v->setTool(Tool(tool));
        ToolsTestMarks marks(v.get());
        // Both ends are mapped on page 0. The step count of 4 matters to the pencil and eraser
        // rows, whose expected paths hold one vertex for each step.
        viewTestDrag(*v, viewTestPos(*v, 0, from), viewTestPos(*v, 0, to), 4);
        QCOMPARE(marks.kind(), kind);
        // Checked before the early return, so a gesture that marks nothing also has to clear its
        // stroke; otherwise the next press would find the old points still there.
        QVERIFY(!v->strokeActive);
        QVERIFY(v->strokePoints.isEmpty());
        if (kind == QLatin1String("none")) {
            return;
        }
        const QList<QVariant> args = marks.only();
        // The signals share their first two arguments, the tool and the page index. What follows
        // differs: a rectangle or a path is one argument, a line is two separate points.
        QCOMPARE(args.at(0).toInt(), tool);
        QCOMPARE(args.at(1).toInt(), 0);
        if (kind == QLatin1String("rect")) {
            QCOMPARE(args.at(2).toRectF(), payload.toRectF());
        } else if (kind == QLatin1String("line")) {
            QCOMPARE(QLineF(args.at(2).toPointF(), args.at(3).toPointF()), payload.toLineF());
        } else {
            QCOMPARE(args.at(2).value<QPolygonF>(), payload.value<QPolygonF>());
        }
    }

    // A distance is measured by a drag or by two clicks: after the first the
    // line follows the pointer, the second ends it; Escape drops it.
    void aDistanceIsMeasuredClickClick_data()
    {
        QTest::addColumn<QPointF>("second"); // page points; the first click is at (100, 100)
        QTest::addColumn<bool>("escape");
        QTest::addColumn<QString>("kind");
        QTest::newRow("two clicks") << QPointF(172, 130) << false << "line";
        // A line of no length is not emitted, yet the second click still ends the stroke, so the
        // user is not left with a line hanging on the pointer.
        QTest::newRow("the same point twice") << QPointF(100, 100) << false << "none";
        QTest::newRow("escape after the first") << QPointF(172, 130) << true << "none";
    }
    void aDistanceIsMeasuredClickClick()
    {
        QFETCH(QPointF, second);
        QFETCH(bool, escape);
        auto v = view();
        v->setTool(DocumentView::measureDistance);
        ToolsTestMarks marks(v.get());
        const QPointF first(100, 100);
        viewTestClick(*v, viewTestPos(*v, 0, first));
        // A press and release on one spot keeps the stroke open here, whereas the drag rows of
        // clicksAndDragsMarkByTool end theirs at the release.
        QVERIFY(v->strokeActive);
        // The move is sent with no button held, which is what tells this way of measuring from a
        // drag. It updates the end of the line but must not emit anything yet.
        viewTestMouse(*v, QEvent::MouseMove, viewTestPos(*v, 0, second), Qt::NoButton);
        QCOMPARE(v->strokeCurrent, second);
        QCOMPARE(marks.total(), 0);
        if (escape) {
            key(*v, Qt::Key_Escape);
        } else {
            viewTestClick(*v, viewTestPos(*v, 0, second));
        }
        QTEST(marks.kind(), "kind");
        QVERIFY(!v->strokeActive);
        // Neither finishing nor Escape switches the tool, so another distance can be measured
        // straight away.
        QCOMPARE(v->tool, DocumentView::measureDistance);
        if (marks.kind() == QLatin1String("line")) {
            const QList<QVariant> args = marks.only();
            QCOMPARE(QLineF(args.at(2).toPointF(), args.at(3).toPointF()), QLineF(first, second));
        }
    }

    void pencilPointsLieAtLeastFractionsOfAPointApart()
    {
        auto v = view();
        v->setZoom(1.5); // two pixels a point: one pixel is half a point
        v->setTool(DocumentView::pencil);
        QSignalSpy paths(v.get(), &DocumentView::pointsMarked);
        const QPoint start = viewTestPos(*v, 0, QPointF(100, 100));
        viewTestMouse(*v, QEvent::MouseButtonPress, start, Qt::LeftButton);
        // The moves land at 100.5, 101, 101.5 and 102. The first is half a point from the press
        // and is dropped; 101 is a whole point away and is kept; 101.5 is again half a point from
        // the last kept vertex; 102 is kept.
        for (int x = 1; x <= 4; ++x) {
            viewTestMouse(*v, QEvent::MouseMove, start + QPoint(x, 0), Qt::LeftButton);
        }
        // Released where the last move ended, so the path must not get (102, 100) twice.
        viewTestMouse(*v, QEvent::MouseButtonRelease, start + QPoint(4, 0), Qt::NoButton);
        QCOMPARE(paths.count(), 1);
        QCOMPARE(paths.first().at(2).value<QPolygonF>(),
                 (QPolygonF{QPointF(100, 100), QPointF(101, 100), QPointF(102, 100)}));
    }

    void pointToolsMarkTheClickedPoint_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<bool>("marked");
        for (const Tool tool : {DocumentView::note, DocumentView::stamp, DocumentView::attachFile,
                                DocumentView::fillCheck, DocumentView::fillDate, DocumentView::fillText}) {
            QTest::addRow("tool %d on the page", int(tool)) << int(tool) << QPointF(120, 140) << true;
        }
        // At y 798 the pointer is below the bottom of page 0 and above the next page. The text box
        // and polygon rows make sure that such a press does not open a stroke either, not just
        // that no signal comes out.
        QTest::newRow("a note between the pages") << int(DocumentView::note) << QPointF(120, 798) << false;
        QTest::newRow("a text box between the pages") << int(DocumentView::textBox) << QPointF(120, 798) << false;
        QTest::newRow("a polygon between the pages") << int(DocumentView::polygon) << QPointF(120, 798) << false;
    }
    void pointToolsMarkTheClickedPoint()
    {
        QFETCH(int, tool);
        QFETCH(QPointF, at);
        QFETCH(bool, marked);
        auto v = view();
        v->setTool(Tool(tool));
        ToolsTestMarks marks(v.get());
        viewTestClick(*v, viewTestPos(*v, 0, at));
        QVERIFY(!v->strokeActive);
        if (!marked) {
            QCOMPARE(marks.total(), 0);
            return;
        }
        QCOMPARE(marks.kind(), QStringLiteral("point"));
        const QList<QVariant> args = marks.only();
        QCOMPARE(args.at(0).toInt(), tool);
        QCOMPARE(args.at(1).toInt(), 0);
        QCOMPARE(args.at(2).toPointF(), at);
        // The fourth argument is a line height. These tools leave it at 0; insertTextMarksTheCaret
        // covers the tool that fills it in.
        QCOMPARE(args.at(3).toDouble(), 0.0);
    }

    void insertTextMarksTheCaret_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<bool>("tallB"); // "b" 20 points high from 70
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<double>("lineHeight");
        // "ab" from (72, 72): boxes 6 x 12, so their bottom is 84.
        QTest::newRow("left half of a character: its bottom left, its height")
            << QPointF(79, 78) << false << QPointF(78, 84) << 12.0;
        // The box now starts at y 70 and is 20 high, so both results change with it: the bottom
        // becomes 90 and the height 20. A fixed line height of 12 would pass the other rows and
        // fail here.
        QTest::newRow("the height is the box's own") << QPointF(79, 80) << true << QPointF(78, 90) << 20.0;
        QTest::newRow("right of the last character: its bottom right")
            << QPointF(90, 78) << false << QPointF(84, 84) << 12.0;
        // Far from any character there is no box to take a height from, so the clicked point is
        // kept as it is and the height falls back to 12.
        QTest::newRow("off text: the pointer with the default height")
            << QPointF(300, 400) << false << QPointF(300, 400) << 12.0;
    }
    void insertTextMarksTheCaret()
    {
        QFETCH(QPointF, at);
        QFETCH(bool, tallB);
        QFETCH(QPointF, point);
        QFETCH(double, lineHeight);
        auto v = view();
        // Works on a copy of the helper's text, so that a box can be changed before the text is
        // handed to the view.
        auto text = std::make_shared<PageText>(*viewTestText(QStringLiteral("ab")));
        if (tallB) {
            text->boxes[1] = QRectF(78, 70, 6, 20);
        }
        v->pageTexts.insert(0, text);
        v->setTool(DocumentView::insertText);
        QSignalSpy points(v.get(), &DocumentView::pointMarked);
        viewTestClick(*v, viewTestPos(*v, 0, at));
        QCOMPARE(points.count(), 1);
        QCOMPARE(points.first().at(0).toInt(), int(DocumentView::insertText));
        QCOMPARE(points.first().at(2).toPointF(), point);
        QCOMPARE(points.first().at(3).toDouble(), lineHeight);
    }

    void polygonsFinishOnEnterOrDoubleClick_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<QPolygonF>("clicks");
        QTest::addColumn<QString>("finish");
        // An empty polygon in this column means that the finishing key must end the stroke without
        // emitting.
        QTest::addColumn<QPolygonF>("emitted"); // empty: nothing
        const QPolygonF three{QPointF(100, 100), QPointF(200, 100), QPointF(200, 200)};
        const QPolygonF two{QPointF(100, 100), QPointF(200, 100)};
        QTest::newRow("three vertices and Enter") << int(DocumentView::polygon) << three << "enter" << three;
        QTest::newRow("Return finishes a cloud") << int(DocumentView::cloud) << three << "return" << three;
        // The vertex at (101, 100) is one point from the one before it and is dropped; the earlier
        // of the two stays. This keeps a shaky repeated click from adding a tiny edge.
        QTest::newRow("vertices a point apart collapse")
            << int(DocumentView::polygon)
            << QPolygonF{QPointF(100, 100), QPointF(101, 100), QPointF(200, 100), QPointF(200, 200)} << "enter"
            << three;
        // The minimum depends on the tool: an open perimeter is complete with two vertices, while
        // the next row shows that a polygon needs more than two.
        QTest::newRow("two vertices finish a perimeter") << int(DocumentView::measurePerimeter) << two << "enter"
                                                         << two;
        QTest::newRow("two vertices do not finish a polygon") << int(DocumentView::polygon) << two << "enter"
                                                              << QPolygonF();
        QTest::newRow("a double-click adds its vertex and finishes")
            << int(DocumentView::measureArea) << three << "dblclick" << three;
        // Four vertices are clicked and the last, (300, 300), is taken back, so Enter has to send
        // the first three.
        QTest::newRow("Backspace drops the last vertex")
            << int(DocumentView::polygon) << QPolygonF(three + QPolygonF{QPointF(300, 300)}) << "backspace"
            << three;
        QTest::newRow("Escape cancels the stroke") << int(DocumentView::polygon) << three << "escape"
                                                   << QPolygonF();
    }
    void polygonsFinishOnEnterOrDoubleClick()
    {
        QFETCH(int, tool);
        QFETCH(QPolygonF, clicks);
        QFETCH(QString, finish);
        QFETCH(QPolygonF, emitted);
        auto v = view();
        // The expected vertices are the clicked points exactly, and two of the rows use measuring
        // tools, so snapping is switched off before any click.
        v->setMeasureSnap(false);
        v->setTool(Tool(tool));
        QSignalSpy paths(v.get(), &DocumentView::pointsMarked);
        // For the double-click row the last vertex is held back from the loop. With three
        // vertices, two are clicked and the double-click has to supply the third, once, although
        // it is made of more than one mouse event.
        const qsizetype clicked = finish == QLatin1String("dblclick") ? clicks.size() - 1 : clicks.size();
        for (qsizetype i = 0; i < clicked; ++i) {
            viewTestClick(*v, viewTestPos(*v, 0, clicks.at(i)));
        }
        QVERIFY(v->strokeActive);
        QCOMPARE(paths.count(), 0);
        if (finish == QLatin1String("dblclick")) {
            viewTestDoubleClick(*v, viewTestPos(*v, 0, clicks.last()));
        } else if (finish == QLatin1String("backspace")) {
            key(*v, Qt::Key_Backspace);
            // Looks at the stroke before Enter, so a failure tells whether Backspace or the
            // finishing step went wrong.
            QCOMPARE(v->strokePoints.size(), clicks.size() - 1);
            key(*v, Qt::Key_Enter);
        } else if (finish == QLatin1String("escape")) {
            key(*v, Qt::Key_Escape);
            // Enter after Escape shows that nothing is left to finish: a stroke that was merely
            // hidden would be emitted now.
            key(*v, Qt::Key_Enter);
        } else {
            key(*v, finish == QLatin1String("enter") ? Qt::Key_Enter : Qt::Key_Return);
        }
        // Holds for the rows that emit nothing as well. Enter on a polygon with two vertices
        // therefore drops the stroke instead of waiting for a third click.
        QVERIFY(!v->strokeActive);
        if (emitted.isEmpty()) {
            QCOMPARE(paths.count(), 0);
            return;
        }
        QCOMPARE(paths.count(), 1);
        QCOMPARE(paths.first().at(0).toInt(), tool);
        QCOMPARE(paths.first().at(2).value<QPolygonF>(), emitted);
    }

    void backspaceOnTheOnlyVertexEndsThePolygon()
    {
        auto v = view();
        v->setTool(DocumentView::polygon);
        viewTestClick(*v, viewTestPos(*v, 0, QPointF(100, 100)));
        // Removing the sole vertex has to end the stroke as well. An active stroke without points
        // would have no start for its next edge.
        key(*v, Qt::Key_Backspace);
        QVERIFY(!v->strokeActive);
        QVERIFY(v->strokePoints.isEmpty());
    }

    void escapeStopsAutoScrollBeforeItCancelsAPolygon()
    {
        auto v = view();
        v->setTool(DocumentView::polygon);
        viewTestClick(*v, viewTestPos(*v, 0, QPointF(100, 100)));
        viewTestClick(*v, viewTestPos(*v, 0, QPointF(200, 100)));
        v->setAutoScroll(true);
        // Escape undoes one thing at a time. The first press stops the scrolling and leaves the
        // two vertices alone, and it takes a second press to drop the polygon.
        key(*v, Qt::Key_Escape);
        QVERIFY(!v->isAutoScrolling());
        QVERIFY(v->strokeActive);
        key(*v, Qt::Key_Escape);
        QVERIFY(!v->strokeActive);
    }

    void textToolsMarkTheDraggedLines_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<bool>("hasText");
        QTest::addColumn<bool>("marked");
        QTest::newRow("highlight") << int(DocumentView::highlight) << true << true;
        QTest::newRow("strike through") << int(DocumentView::strikeout) << true << true;
        QTest::newRow("redaction starting on text") << int(DocumentView::redact) << true << true;
        // Without text the drag has no lines to mark, but it still has to clear the earlier
        // selection, which is checked before the early return.
        QTest::newRow("highlight on a page without text") << int(DocumentView::highlight) << false << false;
    }
    void textToolsMarkTheDraggedLines()
    {
        QFETCH(int, tool);
        QFETCH(bool, hasText);
        QFETCH(bool, marked);
        auto v = view();
        if (hasText) {
            v->pageTexts.insert(0, viewTestText(QStringLiteral("Hello world")));
        }
        // A selection made before is replaced by the drag.
        v->selAnchor = {1, 0};
        v->selEnd = {1, 3};
        v->setTool(Tool(tool));
        QSignalSpy texts(v.get(), &DocumentView::textMarked);
        QSignalSpy selection(v.get(), &DocumentView::selectionChanged);
        QSignalSpy rects(v.get(), &DocumentView::rectMarked);
        // From the left half of "H" to the right half of "o".
        viewTestDrag(*v, viewTestPos(*v, 0, QPointF(73, 78)), viewTestPos(*v, 0, QPointF(101, 78)), 3);
        // The drag uses the selection as its working state, so it must be gone afterwards, or the
        // marked words would also stay selected.
        QVERIFY(!v->hasTextSelection());
        QVERIFY(!v->selecting);
        QCOMPARE(rects.count(), 0);
        // The number of notifications during the drag is left open. What counts is that the last
        // one reports that no selection remains.
        QVERIFY(selection.count() >= 1);
        QCOMPARE(selection.last().at(0).toBool(), false);
        if (!marked) {
            QCOMPARE(texts.count(), 0);
            return;
        }
        QCOMPARE(texts.count(), 1);
        QCOMPARE(texts.first().at(0).toInt(), tool);
        const auto lines = texts.first().at(1).value<QMap<int, QList<QRectF>>>();
        QCOMPARE(lines.keys(), QList<int>{0});
        // Characters are 6 wide from x 72, so "H" covers 72 to 78 and "o" 96 to 102. A drag from
        // 73 to 101 takes in all five letters: one rectangle on page 0, 5 x 6 = 30 wide and 12
        // high.
        QCOMPARE(lines.value(0), QList<QRectF>{QRectF(72, 72, 30, 12)});
    }

    void selectDragsTextAndTellsWhereItEnded()
    {
        // No tool is set here, so the drag runs with the tool a new view starts with.
        auto v = view();
        v->pageTexts.insert(0, viewTestText(QStringLiteral("Hello world")));
        QSignalSpy selection(v.get(), &DocumentView::selectionChanged);
        QSignalSpy selectedAt(v.get(), &DocumentView::textSelectedAt);
        const QPoint end = viewTestPos(*v, 0, QPointF(101, 78));
        viewTestDrag(*v, viewTestPos(*v, 0, QPointF(73, 78)), end, 3);
        QCOMPARE(v->selectedText(), QStringLiteral("Hello"));
        // The drag has several moves but announces the selection once. The place where it ended is
        // reported in viewport pixels, equal to the release position, not in page points.
        QCOMPARE(selection.count(), 1);
        QCOMPARE(selection.first().at(0).toBool(), true);
        QCOMPARE(selectedAt.count(), 1);
        QCOMPARE(selectedAt.first().at(0).toPoint(), end);

        // Shift moves the end only.
        viewTestClick(*v, viewTestPos(*v, 0, QPointF(137, 78)), Qt::ShiftModifier);
        QCOMPARE(v->selectedText(), QStringLiteral("Hello world"));
    }

    void selectOffTextPansAndClearsTheSelection()
    {
        auto v = view();
        v->pageTexts.insert(0, viewTestText(QStringLiteral("Hello world")));
        // Set directly as page and character index, so that no selectionChanged from making the
        // selection gets mixed up with the one being tested.
        v->selAnchor = {0, 0};
        v->selEnd = {0, 5};
        QScrollBar* bar = v->verticalScrollBar();
        bar->setValue(100);
        QSignalSpy selection(v.get(), &DocumentView::selectionChanged);
        // Mapped after the bar was moved, because where a page point appears in the viewport
        // depends on the scroll position.
        const QPoint from = viewTestPos(*v, 0, QPointF(300, 500));
        viewTestMouse(*v, QEvent::MouseButtonPress, from, Qt::LeftButton);
        QVERIFY(v->panning);
        QCOMPARE(v->viewport()->cursor().shape(), Qt::ClosedHandCursor);
        viewTestMouse(*v, QEvent::MouseMove, from - QPoint(0, 60), Qt::LeftButton);
        viewTestMouse(*v, QEvent::MouseButtonRelease, from - QPoint(0, 60), Qt::NoButton);
        // Dragging 60 pixels up pulls the page along, so the bar goes from 100 to 160.
        QCOMPARE(bar->value(), 160);
        QVERIFY(!v->panning);
        QVERIFY(!v->hasTextSelection());
        QCOMPARE(selection.count(), 1);
        QCOMPARE(selection.first().at(0).toBool(), false);
    }

    void aTextDragScrollsByItsOvershoot()
    {
        auto v = view();
        v->pageTexts.insert(0, viewTestText(QStringLiteral("Hello world")));
        const QPoint press = viewTestPos(*v, 0, QPointF(73, 78));
        viewTestMouse(*v, QEvent::MouseButtonPress, press, Qt::LeftButton);
        QVERIFY(v->selecting);
        QScrollBar* bar = v->verticalScrollBar();
        // Scrolled well away from the top so that there is room to move back; at 0 the bar could
        // not follow the pointer upwards.
        bar->setValue(200);
        viewTestMouse(*v, QEvent::MouseMove, QPoint(press.x(), -30), Qt::LeftButton);
        // The pointer is 30 pixels above the viewport, and the bar moves by just that much: 200 -
        // 30 = 170.
        QCOMPARE(bar->value(), 170);
        // The last row of pixels is still inside; one below it is one too far.
        viewTestMouse(*v, QEvent::MouseMove, QPoint(press.x(), v->viewport()->height() - 1), Qt::LeftButton);
        QCOMPARE(bar->value(), 170);
        viewTestMouse(*v, QEvent::MouseMove, QPoint(press.x(), v->viewport()->height() + 9), Qt::LeftButton);
        // The last inside row is height - 1, so a pointer at height + 9 is 10 pixels too far and
        // the bar goes from 170 to 180.
        QCOMPARE(bar->value(), 180);
        viewTestMouse(*v, QEvent::MouseButtonRelease, QPoint(press.x(), v->viewport()->height() + 9), Qt::NoButton);
        // The press is still the start of the selection although the page has scrolled under the
        // pointer since.
        QVERIFY(v->hasTextSelection());
    }

    void aMarqueeClickZoomsAStepAboutThePress_data()
    {
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<double>("factor");
        // Zoomed out, the page is narrower than the viewport and is centred instead.
        QTest::newRow("in") << Qt::KeyboardModifiers() << 1.25;
        QTest::newRow("out with Ctrl") << Qt::KeyboardModifiers(Qt::ControlModifier) << 0.8;
    }
    void aMarqueeClickZoomsAStepAboutThePress()
    {
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(double, factor);
        auto v = view();
        v->setTool(DocumentView::marquee);
        const QPointF point(300, 400);
        const QPoint press = viewTestPos(*v, 0, point);
        // A movement of 4 pixels each way still counts as a click for this tool. The next test
        // crosses that limit with 40 pixels of height.
        viewTestDrag(*v, press, press + QPoint(4, 4), 1, modifiers);
        QCOMPARE(v->fit, DocumentView::none);
        // The view starts at 0.75, so the step in leads to 0.9375 and the step out to 0.6.
        QCOMPARE(v->zoom, 0.75 * factor);
        if (factor < 1) {
            return;
        }
        const QPointF after = v->pageTransform(0).map(point) + v->contentOrigin();
        // The pressed page point has to stay under the pointer. Scroll bars hold whole pixels, so
        // it can be off by a fraction in both directions, hence the small tolerance.
        QVERIFY2(QLineF(after, press).length() <= 1.5, qPrintable(QStringLiteral("%1,%2").arg(after.x()).arg(after.y())));
    }

    void aMarqueeDragFitsItsRectangleInTheMiddle()
    {
        auto v = view();
        v->setTool(DocumentView::marquee);
        const QPoint press = viewTestPos(*v, 0, QPointF(300, 400));
        const QPoint end = press + QPoint(5, 40);
        // Converted to a page point before the drag, because the zoom that follows changes what
        // this viewport position shows.
        const QPointF centre = v->viewportToPage(0, QRect(press, end).center());
        viewTestDrag(*v, press, end, 2);
        const QSize size = v->viewport()->size();
        // QRect built from two corner points includes both, so 5 x 40 pixels of travel make a
        // rectangle of 6 x 41. The smaller ratio wins so that the whole rectangle fits: a viewport
        // of 600 x 410 would give min(100, 10) = 10 and a zoom of 7.5.
        QCOMPARE(v->zoom, 0.75 * std::min(size.width() / 6.0, size.height() / 41.0));
        const QPointF shown = v->pageTransform(0).map(centre) + v->contentOrigin();
        QVERIFY2(QLineF(shown, QPointF(size.width() / 2.0, size.height() / 2.0)).length() <= 3,
                 qPrintable(QStringLiteral("%1,%2").arg(shown.x()).arg(shown.y())));
    }

    void dynamicZoomFollowsTheVerticalTravel()
    {
        auto v = view();
        v->setTool(DocumentView::dynamic);
        const QPoint press = viewTestPos(*v, 0, QPointF(300, 400));
        viewTestMouse(*v, QEvent::MouseButtonPress, press, Qt::LeftButton);
        viewTestMouse(*v, QEvent::MouseMove, press - QPoint(0, 10), Qt::LeftButton);
        // One pixel of travel is one percent, compounded, and moving up enlarges: ten pixels give
        // a zoom of about 0.828.
        QCOMPARE(v->zoom, 0.75 * std::pow(1.01, 10));
        viewTestMouse(*v, QEvent::MouseMove, press + QPoint(0, 20), Qt::LeftButton);
        // The travel is measured from the press and applied to the zoom at the press. Applying
        // those 20 pixels to the zoom already reached would give a power of -10 instead of -20.
        QCOMPARE(v->zoom, 0.75 * std::pow(1.01, -20));
        QCOMPARE(v->fit, DocumentView::none);
        viewTestMouse(*v, QEvent::MouseButtonRelease, press + QPoint(0, 20), Qt::NoButton);
        const double zoom = v->zoom;
        // Once the button is up, moving the pointer must leave the zoom alone.
        viewTestMouse(*v, QEvent::MouseMove, press, Qt::NoButton);
        QCOMPARE(v->zoom, zoom);
    }

    void theLoupeShowsThePressedPointAndDragsByItsGrip()
    {
        auto v = view();
        v->setTool(DocumentView::loupe);
        QSignalSpy loupe(v.get(), &DocumentView::loupeAt);
        viewTestClick(*v, viewTestPos(*v, 0, QPointF(100, 100)));
        QCOMPARE(loupe.count(), 1);
        QCOMPARE(loupe.first().at(0).toInt(), 0);
        QCOMPARE(loupe.first().at(1).toPointF(), QPointF(100, 100));

        // A press inside the area grabs it: the drag keeps the grip's offset.
        v->setLoupeArea(0, QRectF(80, 80, 60, 60));
        const QPoint grip = viewTestPos(*v, 0, QPointF(100, 100));
        viewTestMouse(*v, QEvent::MouseButtonPress, grip, Qt::LeftButton);
        QCOMPARE(loupe.count(), 1);
        viewTestMouse(*v, QEvent::MouseMove, viewTestPos(*v, 0, QPointF(120, 110)), Qt::LeftButton);
        viewTestMouse(*v, QEvent::MouseButtonRelease, viewTestPos(*v, 0, QPointF(120, 110)), Qt::NoButton);
        QCOMPARE(loupe.count(), 2);
        // The pointer at (120, 110) plus the kept offset of (10, 10) gives the new centre (130,
        // 120). The release at the same place sends nothing further.
        QCOMPARE(loupe.last().at(1).toPointF(), QPointF(130, 120));
        // Guards against a grip that outlives the release: a move without a button must not drag
        // the loupe.
        viewTestMouse(*v, QEvent::MouseMove, viewTestPos(*v, 0, QPointF(200, 200)), Qt::NoButton);
        QCOMPARE(loupe.count(), 2);
    }

    void doubleClickSelectsTheWord_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("x"); // page x on the line; characters are 6 points wide from 72
        QTest::addColumn<QString>("selected");
        // The offsets count characters: 6.5 is the middle of character 6, the "o" of "two". The
        // underscore is part of the word, so both halves are selected together.
        QTest::newRow("inside a word") << "one two_three it's" << 72 + 6 * 6.5 << "two_three";
        // The blank is character 3. Its left half is nearer to the end of "one" and its right half
        // to the start of "two_three", so a quarter of a character either side of the middle picks
        // a different word.
        QTest::newRow("left half of the blank after a word") << "one two_three it's" << 72 + 6 * 3.25 << "one";
        QTest::newRow("right half of the blank after a word")
            << "one two_three it's" << 72 + 6 * 3.75 << "two_three";
        QTest::newRow("an apostrophe joins the word") << "one two_three it's" << 72 + 6 * 15.5 << "it's";
        // Character 2 is the second blank. The character before it is a blank as well, so no word
        // touches the pointer and that one character is selected alone.
        QTest::newRow("a blank after a blank alone") << "a  b" << 72 + 6 * 2.25 << " ";
        QTest::newRow("punctuation after a blank alone") << "a ,b" << 72 + 6 * 2.25 << ",";
    }
    void doubleClickSelectsTheWord()
    {
        QFETCH(QString, text);
        QFETCH(double, x);
        QFETCH(QString, selected);
        auto v = view();
        v->pageTexts.insert(0, viewTestText(text));
        QSignalSpy selection(v.get(), &DocumentView::selectionChanged);
        viewTestDoubleClick(*v, viewTestPos(*v, 0, QPointF(x, 78)));
        QCOMPARE(v->selectedText(), selected);
        QVERIFY(!v->selecting);
        QVERIFY(selection.count() >= 1);
        QCOMPARE(selection.last().at(0).toBool(), true);
    }

    void otherToolsIgnoreDoubleClicks()
    {
        auto v = view();
        v->pageTexts.insert(0, viewTestText(QStringLiteral("one two")));
        v->setTool(DocumentView::hand);
        // The same spot would select "one" with the select tool, so the missing selection is due
        // to the hand tool.
        viewTestDoubleClick(*v, viewTestPos(*v, 0, QPointF(75, 78)));
        QVERIFY(!v->hasTextSelection());
    }

    void aRefusingFieldEditorEndsThePress()
    {
        auto v = view();
        ToolsTestEditor fields;
        ToolsTestEditor links;
        // The refusal is asked for while a tool other than select or hand is set: the form field
        // editor has a say in the press even when it is not offered the press itself.
        fields.refuse = true;
        v->setEditor(DocumentView::EditorPlace::formFields, &fields);
        v->setEditor(DocumentView::EditorPlace::links, &links);
        v->setTool(DocumentView::rectangle);
        QSignalSpy rects(v.get(), &DocumentView::rectMarked);
        const QPoint from = viewTestPos(*v, 0, QPointF(100, 100));
        const QPoint to = viewTestPos(*v, 0, QPointF(150, 150));
        viewTestDrag(*v, from, to);
        QCOMPARE(fields.yields, 1);
        // A refusal stops the whole press. Neither the links editor, which comes later, nor the
        // rectangle tool may see it.
        QCOMPARE(links.presses, 0);
        QCOMPARE(rects.count(), 0);

        fields.refuse = false;
        viewTestDrag(*v, from, to);
        // The same drag now passes both editors: the first yields, the second is offered the press
        // and does not take it, so the tool draws its rectangle.
        QCOMPARE(links.presses, 1);
        QCOMPARE(rects.count(), 1);
        // Form fields see the press only with the select and hand tools.
        QCOMPARE(fields.presses, 0);

        links.takePress = true;
        viewTestDrag(*v, from, to);
        // The links editor took this press, so the count stays at the one rectangle from the drag
        // before.
        QCOMPARE(rects.count(), 1);
        // The editors are local objects declared after the view, so they are destroyed before it.
        // Taking them out first keeps the view from holding pointers to dead objects.
        v->setEditor(DocumentView::EditorPlace::formFields, nullptr);
        v->setEditor(DocumentView::EditorPlace::links, nullptr);
    }

    void prepareFormModeKeepsFieldClicksFromTheSelectTool()
    {
        auto v = view();
        ToolsTestEditor prepare;
        ToolsTestEditor fields;
        v->setEditor(DocumentView::EditorPlace::prepareForm, &prepare);
        v->setEditor(DocumentView::EditorPlace::formFields, &fields);
        const QPoint at = viewTestPos(*v, 0, QPointF(100, 100));
        viewTestClick(*v, at);
        // The first editor does not take the press, since takePress is false, and the form fields
        // still get nothing. Being active is what shuts them out, not accepting the click.
        QCOMPARE(prepare.presses, 1);
        QCOMPARE(fields.presses, 0);
        prepare.active = false;
        viewTestClick(*v, at);
        QCOMPARE(fields.presses, 1);
        v->setEditor(DocumentView::EditorPlace::prepareForm, nullptr);
        v->setEditor(DocumentView::EditorPlace::formFields, nullptr);
    }

    void hoverCursorsFollowTheTool_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<int>("shape");
        const QPointF off(300, 400);
        QTest::newRow("select over text") << int(DocumentView::select) << QPointF(75, 78) << int(Qt::IBeamCursor);
        // Off text the select tool would pan on a press, so it shows the same open hand as the
        // hand tool.
        QTest::newRow("select off text") << int(DocumentView::select) << off << int(Qt::OpenHandCursor);
        // Placed over text on purpose: the hand tool must not turn into the text cursor there, as
        // select does.
        QTest::newRow("hand") << int(DocumentView::hand) << QPointF(75, 78) << int(Qt::OpenHandCursor);
        QTest::newRow("marquee") << int(DocumentView::marquee) << off << int(Qt::CrossCursor);
        QTest::newRow("loupe") << int(DocumentView::loupe) << off << int(Qt::CrossCursor);
        QTest::newRow("dynamic zoom") << int(DocumentView::dynamic) << off << int(Qt::SizeVerCursor);
        // Unlike select, the text marking tools keep the text cursor even where there is no text.
        QTest::newRow("underline") << int(DocumentView::underline) << off << int(Qt::IBeamCursor);
        QTest::newRow("insert text") << int(DocumentView::insertText) << off << int(Qt::IBeamCursor);
        QTest::newRow("note") << int(DocumentView::note) << off << int(Qt::CrossCursor);
        QTest::newRow("edit text off a block") << int(DocumentView::editText) << off << int(Qt::ArrowCursor);
    }
    void hoverCursorsFollowTheTool()
    {
        QFETCH(int, tool);
        QFETCH(QPointF, at);
        QFETCH(int, shape);
        auto v = view();
        v->pageTexts.insert(0, viewTestText(QStringLiteral("Hello")));
        v->setTool(Tool(tool));
        // A move without a button is what makes it hover. A pressed button would start the tool's
        // gesture, which can set a cursor of its own.
        viewTestMouse(*v, QEvent::MouseMove, viewTestPos(*v, 0, at), Qt::NoButton);
        QCOMPARE(int(v->viewport()->cursor().shape()), shape);
    }

    void changingTheToolSetsItsCursorAtOnce()
    {
        auto v = view();
        v->setTool(DocumentView::marquee);
        // No mouse event is sent in this test, so the cursor can come from setTool() alone;
        // without that it would stay wrong until the pointer next moved.
        QCOMPARE(v->viewport()->cursor().shape(), Qt::CrossCursor);
        v->setTool(DocumentView::dynamic);
        QCOMPARE(v->viewport()->cursor().shape(), Qt::SizeVerCursor);
    }

    void deleteAndEscapeActOnTheSelectedAnnotation()
    {
        auto v = view();
        QSignalSpy deletions(v.get(), &DocumentView::annotDeleteRequested);
        // With no annotation selected, Delete must not send a request with an empty name.
        key(*v, Qt::Key_Delete);
        QCOMPARE(deletions.count(), 0);
        // The page lists no such annotation: the deletion is still asked for by name.
        v->selectAnnot(1, QStringLiteral("quorvale-gone"));
        key(*v, Qt::Key_Backspace);
        key(*v, Qt::Key_Delete);
        // Backspace and Delete both ask, and the second request shows that asking does not clear
        // the selection: the view leaves that to whoever carries out the deletion.
        QCOMPARE(deletions.count(), 2);
        QCOMPARE(deletions.last(), (QList<QVariant>{1, QStringLiteral("quorvale-gone")}));
        key(*v, Qt::Key_Escape);
        QCOMPARE(v->selectedAnnot(), QString());
    }
};

// The class with Q_OBJECT is defined in a source file and not in a header, so the moc output has
// to be included after it for its slots to be found and run.
QUORVALE_TEST(DocumentViewToolsTest)
#include "DocumentViewToolsTest.moc"
