/*
 * Drives mouse and key input into a DocumentView whose field cache is filled by hand, then checks
 * the selection the overlay reports and the signals the view emits. One engine serves the whole
 * run, while init builds a fresh view for each test. Tests usually select widgets through
 * selectFields, attach a QSignalSpy and only then send input, so that the spy counts nothing but
 * what the input caused. Moves, resizes and deletions are judged by the arguments of those
 * signals.
 */
#include "TestRegistry.h"

#include "FormOverlay.h"
#include "PrepareOverlay.h"
#include "TestEngine.h"
#include "ViewTestTools.h"

#include <QSignalSpy>
#include <QTest>

using PrepareWidgets = QList<std::pair<int, int>>;

namespace {

FormField prepareField(int page, int widget, QRectF rect)
{
    FormField field;
    field.page = page;
    field.widget = widget;
    // The key follows from the index, so widget 5 gets #k5. The selection is tracked by key, so a
    // test that shifts a widget to another index has to give it its old key again.
    field.key = QStringLiteral("#k%1").arg(widget);
    field.type = FormOverlay::textField;
    field.rect = rect;
    return field;
}

// Reads the first argument of the first emission only, so the spy must hold at least one; callers
// compare its count with 1 beforehand. The rectangles keep the order in which the signal lists
// them.
QList<QRectF> prepareRects(const QSignalSpy& placed)
{
    QList<QRectF> rects;
    for (const DocumentView::FieldPlace& place : placed.at(0).at(0).value<QList<DocumentView::FieldPlace>>()) {
        rects.append(place.rect);
    }
    return rects;
}

} // namespace

// Prepare-form mode on two text widgets of page 0 (page 1 has none), in a
// view where a page point is a viewport pixel.
class PrepareOverlayTest : public QObject
{
    Q_OBJECT

    const QRectF m_first{100, 100, 100, 20};
    const QRectF m_second{100, 200, 100, 20};
    // Declared before the view, which is built on the raw engine pointer: members are destroyed in
    // reverse order, so the engine outlives the view.
    std::unique_ptr<TestEngine> m_engine;
    std::unique_ptr<DocumentView> m_view;

    DocumentView& view() { return *m_view; }
    QPoint at(QPointF point) { return viewTestPos(*m_view, 0, point); }

private slots:
    void initTestCase() { m_engine = std::make_unique<TestEngine>(); }
    void init()
    {
        m_view = viewAtPointScale(m_engine.get(), viewTestPages(2));
        // The mode is set before the cache is filled because a mode switch can drop the cache;
        // switchingTheModeCommitsAndForgets finds it empty after one.
        m_view->setPrepareMode(true);
        m_view->fieldCache.insert(0, {prepareField(0, 3, m_first), prepareField(0, 5, m_second)});
        m_view->fieldCache.insert(1, {});
    }
    void cleanup() { m_view.reset(); }

    void pressingOneOfSeveralSelectedMovesThemAll()
    {
        view().prepareOverlay().selectFields({{0, 3}, {0, 5}});
        QSignalSpy placed(&view(), &DocumentView::fieldsPlaced);
        // Presses at (150, 110) on widget 3 and releases at (180, 120). The press must leave a
        // selection that already holds the widget as it is, or widget 5 would stay behind.
        viewTestDrag(view(), at(m_first.center()), at(m_first.center() + QPointF(30, 10)), 3);
        QCOMPARE(view().prepareOverlay().selectedFields(), (QList<std::pair<int, int>>{{0, 3}, {0, 5}}));
        // Both widgets travel in a single signal, so a receiver can treat the move as one step.
        QCOMPARE(placed.count(), 1);
        QCOMPARE(prepareRects(placed),
                 (QList<QRectF>{m_first.translated(30, 10), m_second.translated(30, 10)}));
    }

    void aPressOnAnUnselectedWidgetSelectsOnlyIt()
    {
        view().prepareOverlay().selectFields({{0, 3}});
        // Attached after selectFields, so the one change counted below is the click's.
        QSignalSpy changed(&view(), &DocumentView::fieldSelectionChanged);
        viewTestClick(view(), at(m_second.center()));
        QCOMPARE(view().prepareOverlay().selectedFields(), (QList<std::pair<int, int>>{{0, 5}}));
        QCOMPARE(changed.count(), 1);
    }

    void aShortDragIsAClick_data()
    {
        QTest::addColumn<QPoint>("travel");
        QTest::addColumn<int>("placed");
        // Travel is the sum of both axes: (2, 1) makes 3 and places nothing, (2, 2) makes 4 and
        // places once. The straight-line lengths would be only about 2.2 and 2.8.
        QTest::newRow("3 pixels") << QPoint(2, 1) << 0;
        QTest::newRow("4 pixels") << QPoint(2, 2) << 1;
    }
    void aShortDragIsAClick()
    {
        QFETCH(QPoint, travel);
        QFETCH(int, placed);
        QSignalSpy spy(&view(), &DocumentView::fieldsPlaced);
        const QPoint from = at(m_first.center());
        viewTestDrag(view(), from, from + travel);
        QCOMPARE(spy.count(), placed);
    }

    void resizingStopsFourPointsShort_data()
    {
        QTest::addColumn<int>("handle");
        QTest::addColumn<QPointF>("drag");
        QTest::addColumn<QRectF>("expected");
        // The left edge would land at 100 + 300 = 400, past the right edge at 200. It stops at
        // 196, which leaves a width of 4 and the right edge where it was.
        QTest::newRow("left edge past the right") << 7 << QPointF(300, 0) << QRectF(196, 100, 4, 20);
        // The bottom edge would land at 120 - 50 = 70, above the top at 100, and stops at 104.
        QTest::newRow("bottom edge above the top") << 5 << QPointF(0, -50) << QRectF(100, 100, 100, 4);
        QTest::newRow("corner grows both ways") << 4 << QPointF(10, 5) << QRectF(100, 100, 110, 25);
        // A press on a handle places once even without travel, with the rectangle unchanged; the
        // four-pixel threshold holds for moving a widget, not for its handles.
        QTest::newRow("released without moving") << 0 << QPointF(0, 0) << QRectF(100, 100, 100, 20);
    }
    void resizingStopsFourPointsShort()
    {
        QFETCH(int, handle);
        QFETCH(QPointF, drag);
        QFETCH(QRectF, expected);
        view().prepareOverlay().selectFields({{0, 3}});
        // Clockwise from the top left, so that the position in the array is the handle number: 0
        // is the top left corner, 4 the bottom right one, 7 the middle of the left edge.
        const QPointF points[] = {m_first.topLeft(),    QPointF(m_first.center().x(), m_first.top()),
                                  m_first.topRight(),   QPointF(m_first.right(), m_first.center().y()),
                                  m_first.bottomRight(), QPointF(m_first.center().x(), m_first.bottom()),
                                  m_first.bottomLeft(), QPointF(m_first.left(), m_first.center().y())};
        const QPoint from = at(points[handle]);
        // Checked before the drag, so that a wrong handle number shows here and not as a puzzling
        // rectangle below.
        QCOMPARE(view().prepareOverlay().fieldHandleAt(from), handle);
        QSignalSpy placed(&view(), &DocumentView::fieldsPlaced);
        viewTestDrag(view(), from, from + drag.toPoint());
        QCOMPARE(placed.count(), 1);
        QCOMPARE(prepareRects(placed), QList<QRectF>{expected});
    }

    void rubberBandsSelectWhatTheyTouch_data()
    {
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<PrepareWidgets>("expected");
        // Starts on bare page, between the first widget's end at y 120 and the second's start at y
        // 200. From 150 to 153 is four pixels with both ends counted.
        QTest::newRow("4 x 4 pixels is a click") << QPointF(150, 150) << QPointF(153, 153)
                                                 << PrepareWidgets{};
        // The band ends at y 210 and the second widget reaches from 200 to 220, so a partial
        // overlap is enough.
        QTest::newRow("over both") << QPointF(50, 50) << QPointF(300, 210) << PrepareWidgets{{0, 3}, {0, 5}};
        QTest::newRow("touching the second") << QPointF(150, 215) << QPointF(300, 300)
                                             << PrepareWidgets{{0, 5}};
    }
    void rubberBandsSelectWhatTheyTouch()
    {
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        QFETCH(PrepareWidgets, expected);
        QSignalSpy changed(&view(), &DocumentView::fieldSelectionChanged);
        viewTestDrag(view(), at(from), at(to));
        QCOMPARE(view().prepareOverlay().selectedFields(), expected);
        // Nothing is selected at the start, so a band that selects nothing changes nothing and
        // must stay silent.
        QCOMPARE(changed.count(), expected.isEmpty() ? 0 : 1);
    }

    void arrowsMoveTheSelection_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QPointF>("offset");
        QTest::newRow("Shift+Down") << int(Qt::Key_Down) << int(Qt::ShiftModifier) << QPointF(0, 10);
        QTest::newRow("Up") << int(Qt::Key_Up) << int(Qt::NoModifier) << QPointF(0, -1);
        QTest::newRow("Left") << int(Qt::Key_Left) << int(Qt::NoModifier) << QPointF(-1, 0);
    }
    void arrowsMoveTheSelection()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QPointF, offset);
        // Selected in reverse index order: the places come in the order of the selection, which is
        // why m_second leads the expected list.
        view().prepareOverlay().selectFields({{0, 5}, {0, 3}});
        QSignalSpy placed(&view(), &DocumentView::fieldsPlaced);
        QTest::keyClick(&view(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(placed.count(), 1);
        QCOMPARE(prepareRects(placed), (QList<QRectF>{m_second.translated(offset), m_first.translated(offset)}));
    }

    void theSelectionFollowsItsWidgetsAndForgetsThoseThatWent()
    {
        // A place without a widget selects nothing.
        view().prepareOverlay().selectFields({{0, 9}});
        QVERIFY(view().prepareOverlay().selectedFields().isEmpty());

        view().prepareOverlay().selectFields({{0, 3}, {0, 5}});
        // Another edit took the first widget and an annotation before the
        // second, which now stands at 4.
        FormField second = prepareField(0, 4, m_second);
        second.key = QStringLiteral("#k5");
        view().fieldCache.insert(0, {prepareField(0, 3, m_first), second});
        // Index 3 is still occupied, but by a widget with a foreign key. Matching by index would
        // wrongly keep it; matching by key drops #k3 and finds #k5 at index 4.
        view().fieldCache[0][0].key = QStringLiteral("#k7");
        QCOMPARE(view().prepareOverlay().selectedFields(), (PrepareWidgets{{0, 4}}));
        QSignalSpy placed(&view(), &DocumentView::fieldsPlaced);
        QSignalSpy deleted(&view(), &DocumentView::fieldsDeleteRequested);
        QTest::keyClick(&view(), Qt::Key_Right);
        QCOMPARE(placed.count(), 1);
        const auto places = placed.at(0).at(0).value<QList<DocumentView::FieldPlace>>();
        QCOMPARE(places.size(), 1);
        // The signal carries the widget's present index, not the 5 it was selected under.
        QCOMPARE(places.first().index, 4);
        QCOMPARE(places.first().rect, m_second.translated(1, 0));
        // Delete only sends a request and leaves the selection alone; it empties further down,
        // when the page is reported as changed.
        QTest::keyClick(&view(), Qt::Key_Delete);
        QCOMPARE(deleted.at(0).at(0).value<PrepareWidgets>(), (PrepareWidgets{{0, 4}}));

        // The page changed and its widgets are read again: none is left, and
        // the selection empties with its signal.
        QSignalSpy changed(&view(), &DocumentView::fieldSelectionChanged);
        view().pagesChanged({0});
        QVERIFY(view().prepareOverlay().selectedFields().isEmpty());
        QCOMPARE(changed.count(), 1);
        QTest::keyClick(&view(), Qt::Key_Delete);
        QCOMPARE(deleted.count(), 1);
    }

    void selectAllTakesTheCurrentPage()
    {
        view().prepareOverlay().selectFields({{0, 3}});
        QSignalSpy changed(&view(), &DocumentView::fieldSelectionChanged);
        QTest::keyClick(&view(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(view().prepareOverlay().selectedFields(), (QList<std::pair<int, int>>{{0, 3}, {0, 5}}));
        // A page without widgets empties the selection, and says so.
        view().goToPage(1);
        QCOMPARE(view().currentPage, 1);
        QTest::keyClick(&view(), Qt::Key_A, Qt::ControlModifier);
        QVERIFY(view().prepareOverlay().selectedFields().isEmpty());
        // One signal for growing from widget 3 to both, one for emptying; going to the other page
        // adds none.
        QCOMPARE(changed.count(), 2);
    }

    void deleteAndEnterNeedASelection()
    {
        QSignalSpy deleted(&view(), &DocumentView::fieldsDeleteRequested);
        QSignalSpy properties(&view(), &DocumentView::fieldPropertiesRequested);
        QTest::keyClick(&view(), Qt::Key_Delete);
        QTest::keyClick(&view(), Qt::Key_Return);
        QCOMPARE(deleted.count() + properties.count(), 0);
        view().prepareOverlay().selectFields({{0, 5}, {0, 3}});
        QTest::keyClick(&view(), Qt::Key_Delete);
        QTest::keyClick(&view(), Qt::Key_Return);
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(properties.count(), 1);
        // Properties are asked for one widget, the first in selection order, so 5 comes before 3.
        // That Return still finds it shows that Delete kept the selection.
        QCOMPARE(properties.at(0), (QVariantList{0, 5}));
    }

    void switchingTheModeCommitsAndForgets()
    {
        view().prepareOverlay().selectFields({{0, 3}});
        QSignalSpy changed(&view(), &DocumentView::fieldSelectionChanged);
        view().setPrepareMode(false);
        QVERIFY(view().prepareOverlay().selectedFields().isEmpty());
        QVERIFY(view().fieldCache.isEmpty());
        // Leaving the mode empties the selection silently, unlike Ctrl+A on a page without
        // widgets.
        QCOMPARE(changed.count(), 0);
        // The form flag prepare mode set stays.
        QVERIFY(view().hasForm());
    }
};

QUORVALE_TEST(PrepareOverlayTest)
#include "PrepareOverlayTest.moc"
