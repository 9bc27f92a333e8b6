/*
 * Tests how page objects are picked and changed by mouse and keys, and how a crop rectangle is
 * drawn. Two tests call ObjectEditor::dragTransform() directly, with numbers alone; the others
 * work through a DocumentView whose objectCache is filled by hand. A press picks an item or a
 * handle, the moves build a live transform, and the release resets it and, past a small distance,
 * sends it out by signal. The selection is a page number, -1 for none, with pairs of kind and
 * number. An item's parts, not the pairs, go out with a request.
 */
#include "TestRegistry.h"

#include "DocumentView.h"
#include "ObjectEditor.h"
#include "TestEngine.h"
#include "ViewTestTools.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

using Item = DocumentView::ObjectItem;
using Pairs = QList<std::pair<int, int>>;

// The outline is the rectangle's four corners in order, so the item is upright; its parts are the
// numbers sent out in requests.
Item objectsTestItem(int kind, QList<int> parts, QRectF b)
{
    return Item{kind, std::move(parts), b, QPolygonF({b.topLeft(), b.topRight(), b.bottomRight(), b.bottomLeft()}),
                QSize(), false};
}

// A press or release of the right button, as the window system sends it.
void objectsTestRightPress(DocumentView& view, QPoint pos)
{
    QWidget* target = view.viewport();
    // The right button appears twice: as the one that caused the event and among those held, which
    // include it at a press. The global position is needed because the menu request hands it on.
    // sendEvent() delivers at once and leaves the event to its owner, so it can live on the stack.
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(pos), target->mapToGlobal(QPointF(pos)), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier, QPointingDevice::primaryPointingDevice());
    QCoreApplication::sendEvent(target, &event);
}

} // namespace

// Selecting, moving, resizing, turning and nudging page objects in the page,
// and drawing a crop rectangle.
class ObjectEditorTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEngine> m_engine;

    // Page 0 holds a picture, a drawing and a paragraph, one point a pixel;
    // the tool is editObjects.
    std::unique_ptr<DocumentView> view()
    {
        auto v = viewAtPointScale(m_engine.get(), viewTestPages(2));
        v->objectCache.insert(0, {objectsTestItem(1, {0}, QRectF(100, 100, 100, 50)),
                                  objectsTestItem(2, {1}, QRectF(300, 100, 50, 50)),
                                  objectsTestItem(4, {2, 3}, QRectF(100, 300, 200, 20))});
        v->setTool(DocumentView::editObjects);
        return v;
    }

private slots:
    void initTestCase() { m_engine = std::make_unique<TestEngine>(); }
    void cleanupTestCase() { m_engine.reset(); }

    // The distance adds both axes: (152, 121) is 2 + 1 = 3 pixels away and sends nothing. The
    // press itself selects the picture, so even the plain click ends with it selected.
    void draggingASelectedItemMovesItOnlyPastFourPixels_data()
    {
        QTest::addColumn<QPointF>("to"); // page points; the press is at (150, 120)
        QTest::addColumn<bool>("sent");
        QTest::newRow("click") << QPointF(150, 120) << false;
        QTest::newRow("3 px") << QPointF(152, 121) << false;
        QTest::newRow("20 px") << QPointF(170, 120) << true;
    }
    void draggingASelectedItemMovesItOnlyPastFourPixels()
    {
        QFETCH(QPointF, to);
        QFETCH(bool, sent);
        auto v = view();
        QSignalSpy transforms(v.get(), &DocumentView::objectsTransformRequested);
        viewTestDrag(*v, viewTestPos(*v, 0, {150, 120}), viewTestPos(*v, 0, to), 4);
        QCOMPARE(v->objectSelectionPage, 0);
        QCOMPARE(v->objectSelection, (Pairs{{1, 0}}));
        QCOMPARE(transforms.count(), sent ? 1 : 0);
        if (sent) {
            QCOMPARE(transforms.first().at(1).value<QList<int>>(), QList<int>{0});
            QCOMPARE(transforms.first().at(2).value<QTransform>(), QTransform::fromTranslate(20, 0));
        }
        QCOMPARE(v->objectEditor().mode(), ObjectEditor::none);
        // The live transform belongs to the drag alone and is the identity again after it, sent or
        // not.
        QVERIFY(v->objectEditor().liveTransform().isIdentity());
    }

    // The press at (100, 50) lies at 0 degrees from the centre (50, 50), so the pointer's angle is
    // the turn. Shift rounds it to the nearest multiple of 15: 22 is 7 from 15 and 8 from 30, 23
    // the other way round.
    void turningSnapsToFifteenDegreesWithShift_data()
    {
        QTest::addColumn<double>("pointer"); // degrees about the centre
        QTest::addColumn<bool>("shift");
        QTest::addColumn<double>("turn");
        QTest::newRow("22 with Shift") << 22.0 << true << 15.0;
        QTest::newRow("23 with Shift") << 23.0 << true << 30.0;
        QTest::newRow("22 free") << 22.0 << false << 22.0;
    }
    void turningSnapsToFifteenDegreesWithShift()
    {
        QFETCH(double, pointer);
        QFETCH(bool, shift);
        QFETCH(double, turn);
        const QRectF b(0, 0, 100, 100);
        const double a = pointer * std::numbers::pi / 180;
        const QPointF p = b.center() + 50 * QPointF(std::cos(a), std::sin(a));
        const QTransform xf = ObjectEditor::dragTransform(ObjectEditor::rotating, 9, b, {100, 50}, p, shift);
        QCOMPARE(std::atan2(xf.m12(), xf.m11()) * 180 / std::numbers::pi, turn);
        QCOMPARE(xf.map(b.center()), b.center());
    }

    void resizingKeepsTwoPointsAndShiftKeepsTheShape_data()
    {
        QTest::addColumn<int>("handle");
        QTest::addColumn<QPointF>("pointer"); // from a press on the handle
        QTest::addColumn<bool>("shift");
        QTest::addColumn<QRectF>("reached");
        const QRectF b(0, 0, 100, 100);
        // The left side stays at 0 and the width stops at 2, instead of going negative, which
        // would mirror the item.
        QTest::newRow("right edge past the left") << 3 << QPointF(-50, 50) << false << QRectF(0, 0, 2, 100);
        QTest::newRow("top left corner") << 0 << QPointF(20, -10) << false << QRectF(20, -10, 80, 110);
        // The scales are 1.5 across and 1.1 down; Shift uses the larger for both, away from the
        // fixed top left.
        QTest::newRow("corner with Shift") << 4 << QPointF(150, 110) << true << QRectF(0, 0, 150, 150);
        // The bottom handle gives no direction for the width, so Shift spreads it evenly about the
        // middle: 120 wide round x 50 runs from -10 to 110.
        QTest::newRow("edge with Shift") << 5 << QPointF(50, 120) << true << QRectF(-10, 0, 120, 120);
    }
    void resizingKeepsTwoPointsAndShiftKeepsTheShape()
    {
        QFETCH(int, handle);
        QFETCH(QPointF, pointer);
        QFETCH(bool, shift);
        QFETCH(QRectF, reached);
        const QRectF b(0, 0, 100, 100);
        const QPointF press = std::array<QPointF, 8>{b.topLeft(), {50, 0}, b.topRight(), {100, 50}, b.bottomRight(),
                                                     {50, 100}, b.bottomLeft(), {0, 50}}.at(size_t(handle));
        const QTransform xf =
            ObjectEditor::dragTransform(ObjectEditor::resizing, handle, b, press, pointer, shift);
        QCOMPARE(xf.mapRect(b), reached);
    }

    // Pictures and paragraphs are taken when the box touches them, a drawing only when it lies
    // wholly inside. The box to (355, 305) covers the drawing up to (350, 150) but only 5 points
    // of the paragraph's height, and takes both. The box to (320, 130) cuts the drawing at x 320
    // and leaves it out.
    void aBoxSelectsWhatItTouchesAndOnlyWholeDrawings_data()
    {
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<Pairs>("selected");
        // Ends one point short of the picture's corner at (100, 100), which the next row's box
        // just reaches.
        QTest::newRow("4 x 4 px box") << QPointF(96, 96) << QPointF(99, 99) << Pairs{};
        QTest::newRow("4 px of travel") << QPointF(96, 96) << QPointF(100, 100) << Pairs{{1, 0}};
        QTest::newRow("half a drawing") << QPointF(96, 96) << QPointF(320, 130) << Pairs{{1, 0}};
        QTest::newRow("whole drawing") << QPointF(96, 96) << QPointF(355, 305) << Pairs{{1, 0}, {2, 1}, {4, 2}};
    }
    void aBoxSelectsWhatItTouchesAndOnlyWholeDrawings()
    {
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        QFETCH(Pairs, selected);
        auto v = view();
        QSignalSpy changes(v.get(), &DocumentView::objectSelectionChanged);
        viewTestDrag(*v, viewTestPos(*v, 0, from), viewTestPos(*v, 0, to), 3);
        QCOMPARE(v->objectSelection, selected);
        QCOMPARE(v->objectSelectionPage, selected.isEmpty() ? -1 : 0);
        QCOMPARE(changes.count(), selected.isEmpty() ? 0 : 1);
    }

    void ctrlClicksToggleAndCtrlASkipsDrawings()
    {
        auto v = view();
        viewTestClick(*v, viewTestPos(*v, 0, {150, 120}), Qt::ControlModifier);
        viewTestClick(*v, viewTestPos(*v, 0, {320, 120}), Qt::ControlModifier);
        QCOMPARE(v->objectSelection, (Pairs{{1, 0}, {2, 1}}));
        viewTestClick(*v, viewTestPos(*v, 0, {150, 120}), Qt::ControlModifier);
        QCOMPARE(v->objectSelection, (Pairs{{2, 1}}));
        // Ctrl+A sets the selection anew instead of adding to it: the drawing that was selected is
        // dropped.
        QTest::keyClick(v.get(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(v->objectSelection, (Pairs{{1, 0}, {4, 2}}));
        QCOMPARE(v->selectedObjectParts(), (QList<int>{0, 2, 3}));
        QCOMPARE(v->objectSelectionBounds(), QRectF(100, 100, 200, 220));
    }

    void aRightPressSelectsTheItemThenAsksForTheMenu()
    {
        auto v = view();
        v->setObjectSelection(0, {{1, 0}});
        QSignalSpy menus(v.get(), &DocumentView::objectMenuRequested);
        const QPoint at = viewTestPos(*v, 0, {200, 310});
        objectsTestRightPress(*v, at);
        QCOMPARE(v->objectSelection, (Pairs{{4, 2}}));
        QCOMPARE(menus.count(), 1);
        QCOMPARE(menus.first().first().toPoint(), v->viewport()->mapToGlobal(at));
        // Off every item the right button changes nothing.
        objectsTestRightPress(*v, viewTestPos(*v, 0, {500, 500}));
        QCOMPARE(v->objectSelection, (Pairs{{4, 2}}));
        QCOMPARE(menus.count(), 1);
    }

    // Between the items of a selection, inside the box around them, the
    // right button asks for the selection's menu as on an item.
    void aRightPressInsideTheSelectionsBoxAsksForTheMenu_data()
    {
        // The box round the picture and the drawing runs from (100, 100) to (350, 150), and the
        // gap between them from x 200 to 300, so (250, 125) is inside the box but on no item.
        QTest::addColumn<Pairs>("selection");
        QTest::addColumn<QPointF>("at"); // page points, off every item
        QTest::addColumn<int>("menus");
        const Pairs both{{1, 0}, {2, 1}};
        QTest::newRow("in the gap of two items") << both << QPointF(250, 125) << 1;
        QTest::newRow("below the box") << both << QPointF(250, 200) << 0;
        QTest::newRow("without a selection") << Pairs{} << QPointF(250, 125) << 0;
    }
    void aRightPressInsideTheSelectionsBoxAsksForTheMenu()
    {
        QFETCH(Pairs, selection);
        QFETCH(QPointF, at);
        auto v = view();
        v->setObjectSelection(0, selection);
        QSignalSpy menus(v.get(), &DocumentView::objectMenuRequested);
        objectsTestRightPress(*v, viewTestPos(*v, 0, at));
        // QTEST compares with the row's column by name. The spy already has the name menus, so
        // QFETCH couldn't declare a second variable of that name here.
        QTEST(int(menus.count()), "menus");
        QCOMPARE(v->objectSelection, selection);
    }

    void keysNudgeAlongThePageDeleteAndClear()
    {
        auto v = view();
        v->setObjectSelection(0, {{1, 0}});
        v->rotateView(1);
        QSignalSpy transforms(v.get(), &DocumentView::objectsTransformRequested);
        QSignalSpy deletions(v.get(), &DocumentView::objectsDeleteRequested);
        // Unlike a link, an object is nudged along the page's own axes: with the view turned a
        // quarter, Right still means +x. The transform holds this step alone, not the sum of the
        // steps before.
        QTest::keyClick(v.get(), Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(transforms.first().at(2).value<QTransform>(), QTransform::fromTranslate(10, 0));
        QTest::keyClick(v.get(), Qt::Key_Up);
        QCOMPARE(transforms.last().at(2).value<QTransform>(), QTransform::fromTranslate(0, -1));
        QTest::keyClick(v.get(), Qt::Key_Delete);
        QCOMPARE(deletions.first(), (QList<QVariant>{0, QVariant::fromValue(QList<int>{0})}));
        // Deleting only asks, and the page of the selection stays set; Escape is what clears it.
        QCOMPARE(v->objectSelectionPage, 0);
        QTest::keyClick(v.get(), Qt::Key_Escape);
        QCOMPARE(v->objectSelectionPage, -1);
    }

    void theTurningHandleShowsTheLiveTurn()
    {
        auto v = view();
        v->setObjectSelection(0, {{1, 0}});
        const QPoint handle = v->objectHandlePos(ObjectEditor::rotationHandle);
        QCOMPARE(handle, viewTestPos(*v, 0, {150, 100}) - QPoint(0, 22));
        // From straight above the centre (150, 125) to 45 degrees right of it.
        viewTestMouse(*v, QEvent::MouseButtonPress, handle, Qt::LeftButton);
        // (190, 88) is 40 right of and 37 above the centre, about 47 degrees from straight up;
        // Shift makes it 45, whose sine and cosine are both 0.71. The comparison stops before the
        // translation part of the matrix.
        viewTestMouse(*v, QEvent::MouseMove, viewTestPos(*v, 0, {190, 88}), Qt::LeftButton, Qt::ShiftModifier);
        QVERIFY2(v->objectDragState().startsWith(QStringLiteral("drag=4 handle=9 xf=0.71,0.71,-0.71,0.71,")),
                 qPrintable(v->objectDragState()));
        viewTestMouse(*v, QEvent::MouseButtonRelease, viewTestPos(*v, 0, {190, 88}), Qt::NoButton, Qt::ShiftModifier);
        QCOMPARE(v->objectDragState(), QStringLiteral("drag=0 handle=9 xf=1.00,0.00,0.00,1.00,0.0,0.0"));
    }

    void aToolChangeOrNewDocumentStateClearsTheSelection()
    {
        auto v = view();
        v->setObjectSelection(0, {{1, 0}});
        v->setTool(DocumentView::select);
        QCOMPARE(v->objectSelectionPage, -1);
        v->setTool(DocumentView::editObjects);
        v->setObjectSelection(0, {{1, 0}});
        // The page's objects are read again: the selected one is not among
        // them any more.
        v->pagesChanged({0});
        QVERIFY(v->objectCache.value(0).isEmpty());
        QCOMPARE(v->objectSelectionPage, -1);
        v->setObjectSelection(0, {{1, 0}});
        v->setDocInfo(viewTestPages(2));
        QCOMPARE(v->objectSelectionPage, -1);
    }

    // Four points are needed on both axes, so 3 x 100 fails on its width. A box drawn from bottom
    // right to top left is turned round to a positive size, and one past the page is cut at its
    // edges: 612 - 500 = 112 by 792 - 700 = 92.
    void aCropOfAtLeastFourPointsEachWayIsAskedFor_data()
    {
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<QRectF>("crop"); // null: none
        QTest::newRow("3 x 100") << QPointF(100, 100) << QPointF(103, 200) << QRectF();
        QTest::newRow("drawn backwards") << QPointF(150, 160) << QPointF(100, 100) << QRectF(100, 100, 50, 60);
        QTest::newRow("past the page") << QPointF(500, 700) << QPointF(650, 850) << QRectF(500, 700, 112, 92);
    }
    void aCropOfAtLeastFourPointsEachWayIsAskedFor()
    {
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        QFETCH(QRectF, crop);
        auto v = view();
        v->setTool(DocumentView::editCrop);
        QSignalSpy crops(v.get(), &DocumentView::cropRequested);
        viewTestDrag(*v, viewTestPos(*v, 0, from), viewTestPos(*v, 0, to), 2);
        QCOMPARE(crops.count(), crop.isNull() ? 0 : 1);
        if (!crop.isNull()) {
            QCOMPARE(crops.first(), (QList<QVariant>{0, crop}));
        }
    }
};

QUORVALE_TEST(ObjectEditorTest)
#include "ObjectEditorTest.moc"
