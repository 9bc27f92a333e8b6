/*
 * Drives a DocumentView with synthetic mouse and key events and reads the outcome from its
 * signals, its selection and its scroll bar. The view asks by signal for a link to be moved,
 * opened or deleted, so the checks count emissions with a QSignalSpy, which must exist before the
 * event is sent. Tests build their own view, while the engine is shared by the whole class,
 * created before the first test and released after the last. Links are put straight into
 * linkCache, and tests change them there.
 */
#include "TestRegistry.h"

#include "DocumentView.h"
#include "LinkEditor.h"
#include "TestEngine.h"
#include "ViewTestTools.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// annotIndex identifies the link in selections and signals, not its place in the cache: index 3 is
// at position 0 there. targetPage counts from 0.
LinkInfo linkTestLink(int index, QRectF rect, int action = 1, int target = 2)
{
    LinkInfo link;
    link.annotIndex = index;
    link.key = QStringLiteral("#k%1").arg(index);
    link.page = 0;
    link.rect = rect;
    link.action = action;
    link.targetPage = target;
    return link;
}

} // namespace

// Following links with the select tool, and selecting, moving, nudging and
// deleting them with the linkEdit tool; the jumps a link target makes.
class LinkEditorTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEngine> m_engine;

    // Three pages at one point a pixel; page 0 holds two links side by side.
    std::unique_ptr<DocumentView> view()
    {
        // The view gets a bare pointer to the engine, so it must be gone before cleanupTestCase()
        // resets it; the tests keep it in a local variable.
        auto v = viewAtPointScale(m_engine.get(), viewTestPages(3));
        v->linkCache.insert(0, {linkTestLink(3, QRectF(100, 100, 60, 20)), linkTestLink(5, QRectF(160, 100, 60, 20))});
        return v;
    }

private slots:
    void initTestCase() { m_engine = std::make_unique<TestEngine>(); }
    void cleanupTestCase() { m_engine.reset(); }

    // The distance is the sum of both axes: (3, 2) counts as 5 and still follows, (4, 3) counts as
    // 7 and doesn't, although it is only 5 in a straight line. The last two rows move 4 pixels, so
    // what fails there is the place of the release: link 5 starts at x 160, and link 3 ends at y
    // 120.
    void aReleaseNearThePressedLinkFollowsIt_data()
    {
        QTest::addColumn<QPointF>("press"); // page points, one a pixel
        QTest::addColumn<QPointF>("release");
        QTest::addColumn<bool>("follows");
        const QPointF p(120, 110);
        QTest::newRow("5 px away") << p << QPointF(123, 108) << true;
        QTest::newRow("7 px away") << p << QPointF(124, 107) << false;
        QTest::newRow("over another link") << QPointF(157, 110) << QPointF(161, 110) << false;
        QTest::newRow("off every link") << QPointF(120, 118) << QPointF(120, 122) << false;
    }
    void aReleaseNearThePressedLinkFollowsIt()
    {
        QFETCH(QPointF, press);
        QFETCH(QPointF, release);
        QFETCH(bool, follows);
        for (const DocumentView::Tool tool : {DocumentView::select, DocumentView::hand}) {
            auto v = view();
            // With text under the link a drag could also select some of it; the check at the
            // loop's end shows that a press on a link doesn't start that, even if the link isn't
            // followed.
            v->pageTexts.insert(0, viewTestText(QStringLiteral("link text under the link"), QPointF(100, 104)));
            v->setTool(tool);
            QSignalSpy followed(v.get(), &DocumentView::linkActivated);
            viewTestMouse(*v, QEvent::MouseButtonPress, viewTestPos(*v, 0, press), Qt::LeftButton);
            viewTestMouse(*v, QEvent::MouseMove, viewTestPos(*v, 0, release), Qt::LeftButton);
            viewTestMouse(*v, QEvent::MouseButtonRelease, viewTestPos(*v, 0, release), Qt::NoButton);
            QCOMPARE(followed.count(), follows ? 1 : 0);
            if (follows) {
                QCOMPARE(followed.first().first().value<LinkInfo>().annotIndex, 3);
            }
            QVERIFY(!v->hasTextSelection());
        }
    }

    void theTooltipSaysWhereTheLinkLeads_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("tip");
        QTest::newRow("page") << 1 << "Go to page 5";
        QTest::newRow("address") << 2 << "https://example.org/a";
        QTest::newRow("file") << 3 << "Open other.pdf";
        QTest::newRow("other") << 0 << "A link Quorvale doesn't follow";
    }
    void theTooltipSaysWhereTheLinkLeads()
    {
        QFETCH(int, action);
        QFETCH(QString, tip);
        // The link has a page, an address and a file at once, so the action alone must pick the
        // text. Target 4 becomes page 5, as the tip counts from 1.
        LinkInfo link = linkTestLink(0, QRectF(0, 0, 10, 10), action, 4);
        link.uri = QStringLiteral("https://example.org/a");
        link.file = QStringLiteral("other.pdf");
        QCOMPARE(LinkEditor::tooltipFor(link), tip);

        auto v = view();
        v->linkCache[0][0] = link;
        v->linkCache[0][0].rect = QRectF(100, 100, 60, 20);
        viewTestMouse(*v, QEvent::MouseMove, viewTestPos(*v, 0, {110, 110}), Qt::NoButton);
        QCOMPARE(v->viewport()->toolTip(), tip);
        QCOMPARE(v->viewport()->cursor().shape(), Qt::PointingHandCursor);
    }

    void aPressOffEveryLinkClearsTheSelectionAndASmallBoxMakesNoLink()
    {
        auto v = view();
        v->setTool(DocumentView::linkEdit);
        viewTestClick(*v, viewTestPos(*v, 0, {110, 110}));
        QCOMPARE(v->selectedLink(), std::make_pair(0, 3));
        QSignalSpy boxes(v.get(), &DocumentView::rectMarked);
        viewTestDrag(*v, viewTestPos(*v, 0, {300, 300}), viewTestPos(*v, 0, {302, 302}));
        QCOMPARE(v->selectedLink(), std::make_pair(-1, -1));
        QCOMPARE(boxes.count(), 0);
        viewTestDrag(*v, viewTestPos(*v, 0, {300, 300}), viewTestPos(*v, 0, {350, 330}));
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.first().at(2).toRectF(), QRectF(300, 300, 50, 30));
    }

    // Link 3 at (100, 100, 60, 20) is the selected one. A press at (120, 110) is clear of its
    // handles and moves it; the drag to x 0 asks for a left side of -20 and is held at 0.
    void draggingALinkAsksToMoveOrResizeIt_data()
    {
        QTest::addColumn<QPointF>("from"); // page points
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<QRectF>("moved"); // null: nothing asked
        QTest::newRow("move") << QPointF(120, 110) << QPointF(140, 90) << QRectF(120, 80, 60, 20);
        QTest::newRow("under 3 px") << QPointF(120, 110) << QPointF(121, 111) << QRectF();
        QTest::newRow("clamped to the page") << QPointF(120, 110) << QPointF(0, 110) << QRectF(0, 100, 60, 20);
        // (160, 110) is the right centre handle of link 3 and also the left edge of link 5; the
        // selected link's handle wins. Pulled past the left side, the width stops at 6.
        QTest::newRow("right edge past the left") << QPointF(160, 110) << QPointF(20, 110)
                                                  << QRectF(100, 100, 6, 20);
    }
    void draggingALinkAsksToMoveOrResizeIt()
    {
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        QFETCH(QRectF, moved);
        auto v = view();
        v->setTool(DocumentView::linkEdit);
        v->selectLink(0, 3);
        QSignalSpy moves(v.get(), &DocumentView::linkMoveRequested);
        viewTestDrag(*v, viewTestPos(*v, 0, from), viewTestPos(*v, 0, to), 4);
        QCOMPARE(moves.count(), moved.isNull() ? 0 : 1);
        if (!moved.isNull()) {
            QCOMPARE(moves.first(), (QList<QVariant>{0, 3, moved}));
        }
        QCOMPARE(v->linkEditor().mode(), LinkEditor::none);
    }

    void keysNudgeDeleteAndOpenTheSelectedLink()
    {
        auto v = view();
        v->linkCache[0][0].rect = QRectF(0, 100, 60, 20);
        v->setTool(DocumentView::linkEdit);
        v->selectLink(0, 3);
        QSignalSpy moves(v.get(), &DocumentView::linkMoveRequested);
        QSignalSpy properties(v.get(), &DocumentView::linkPropertiesRequested);
        QSignalSpy deletions(v.get(), &DocumentView::linkDeleteRequested);
        // At the page's left edge a nudge left moves nothing.
        QTest::keyClick(v.get(), Qt::Key_Left);
        QCOMPARE(moves.count(), 0);
        QTest::keyClick(v.get(), Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(moves.count(), 1);
        QCOMPARE(moves.first(), (QList<QVariant>{0, 3, QRectF(10, 100, 60, 20)}));
        // The page turned a quarter clockwise: the screen's down is the page's +x.
        v->rotateView(1);
        // The link is set anew, so that the result can be told from the nudge before: x 50 plus
        // one point is 51, against ten points with Shift.
        v->linkCache[0][0].rect = QRectF(50, 100, 60, 20);
        QTest::keyClick(v.get(), Qt::Key_Down);
        QCOMPARE(moves.last().at(2).toRectF(), QRectF(51, 100, 60, 20));
        QTest::keyClick(v.get(), Qt::Key_Return);
        QCOMPARE(properties.count(), 1);
        // Delete comes last because it also drops the selection, which the other keys need.
        QTest::keyClick(v.get(), Qt::Key_Delete);
        QCOMPARE(deletions.first(), (QList<QVariant>{0, 3}));
        QCOMPARE(v->selectedLink(), std::make_pair(-1, -1));
    }

    void aDoubleClickOpensTheLinksProperties()
    {
        auto v = view();
        v->setTool(DocumentView::linkEdit);
        QSignalSpy properties(v.get(), &DocumentView::linkPropertiesRequested);
        viewTestDoubleClick(*v, viewTestPos(*v, 0, {170, 110}));
        QCOMPARE(properties.first(), (QList<QVariant>{0, 5}));
        QCOMPARE(v->selectedLink(), std::make_pair(0, 5));
    }

    void viewTopIsThePagePointAtTheViewportsTopEdge()
    {
        auto v = view();
        v->setZoom(1.0);
        v->goToPage(1);
        QCOMPARE(v->viewTop(), 0.0);
        // The viewport's top edge 100 pixels below page 1's top edge.
        QScrollBar* bar = v->verticalScrollBar();
        // contentOrigin() is negative once scrolled down, so its opposite is the content's y at
        // the viewport's top. Moving the bar by the difference needs no knowledge of the gap
        // goToPage() leaves above the page. At zoom 1.0 a point is 4/3 of a pixel: 100 pixels are
        // 75 points.
        const double edge = -v->contentOrigin().y();
        bar->setValue(bar->value() + int(v->pageRect(1).top() + 100 - edge));
        QCOMPARE(v->currentPage, 1);
        QCOMPARE(v->viewTop(), 75.0);
    }

    void jumpToViewPutsTheTargetHeightNearTheTop()
    {
        auto v = view();
        v->setZoom(1.0);
        v->jumpToView(1, 300);
        QCOMPARE(v->currentPage, 1);
        QCOMPARE(v->backPages, QList<int>{0});
        // 300 points are 400 pixels below where the jump put the page's top edge, less 8.
        const int pageTop = v->verticalScrollBar()->value() - 400 + 8;
        v->goToPage(1);
        QCOMPARE(v->verticalScrollBar()->value(), pageTop);
    }

    void jumpToViewStaysInTheScrollRangeForAFarOffHeight()
    {
        auto v = view();
        v->setZoom(1.0);
        // 3.0e38 points are far beyond an int of pixels, so the value has to be limited before it
        // becomes a scroll position; the view ends at the bottom, on the last page.
        v->jumpToView(1, 3.0e38);
        QCOMPARE(v->currentPage, 2);
        QCOMPARE(v->verticalScrollBar()->value(), v->verticalScrollBar()->maximum());
    }

    void aNewDocumentStateDropsTheLinksAndTheSelection()
    {
        auto v = view();
        v->selectLink(0, 3);
        v->pagesChanged({1});
        QVERIFY(v->linkCache.contains(0));
        // The page's links are read again: none is left, nor the selection.
        v->pagesChanged({0});
        QVERIFY(v->linkCache.value(0).isEmpty());
        QCOMPARE(v->selectedLink(), std::make_pair(-1, -1));
        v->linkCache.insert(0, {linkTestLink(3, QRectF(100, 100, 60, 20))});
        v->selectLink(0, 3);
        QCOMPARE(v->selectedLink(), std::make_pair(0, 3));
        // Even the same three pages count as a new state here and drop the selection.
        v->setDocInfo(viewTestPages(3));
        QCOMPARE(v->selectedLink(), std::make_pair(-1, -1));
    }
};

QUORVALE_TEST(LinkEditorTest)
#include "LinkEditorTest.moc"
