/*
 * Lays out one PDF page of annotations at known places, drives a DocumentView over it with made-up
 * mouse and key events, and checks what the view asks for, selects or paints. The engine and the
 * opened document are shared by the whole run, while the tests make their own views, so a
 * selection, tool or rotation doesn't carry over. A move or resize is judged by the arguments of
 * annotTransformRequested: page, name, old rectangle and new one. The expected numbers in the data
 * tables follow from the rectangles in annotDragDocument(), so the two must change together.
 */
#include "TestRegistry.h"

#include "DocumentView.h"
#include "InPageEditor.h"
#include "RenderScheduler.h"
#include "TestEngine.h"
#include "TestPdf.h"
#include "ViewTestTools.h"

#include <QImage>
#include <QKeyEvent>
#include <QLineF>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// An annotation at a rectangle in view points (y down) of a 612 x 792 page.
TestPdf::Annot annotDragAt(const QString& subtype, const QRectF& view, const QString& extra, int flags = 4,
                           const QByteArray& appearance = {})
{
    // PDF measures y upwards from the page's bottom, so the view's bottom edge becomes the
    // rectangle's y. A view rectangle at 100,100 of 100 x 100 gives y = 792 - 200 = 592 and spans
    // 592 to 692 in the page's own space.
    const QRectF pageSpace(view.left(), 792 - view.bottom(), view.width(), view.height());
    return TestPdf::Annot{subtype, pageSpace, flags, extra, appearance};
}

// One page (view points): a blue square "sq" at 100,100 100 x 100; a stamp
// "st" at 300,100 100 x 50; a highlight "hl" at 100,300 100 x 20; a square
// "ed" against the right edge at 552,400 60 x 60; a note "nt" at 100,500;
// a callout "co" at 300,500; Fill & Sign texts "fs" (100,600 150 x 22) and
// "fs2" (300,600 100 x 10); a hidden square "hid" at 450,100.
QByteArray annotDragDocument()
{
    // The tests find the annotations by their /NM names, which therefore have to stay unique on
    // the page. "hl" also carries its quad in the page's own upward coordinates: 792 - 300 = 492
    // and 792 - 320 = 472, so its QuadPoints must be recomputed if its rectangle moves. Only "sq"
    // brings its own appearance, a plain blue fill, which the painting test looks for by colour.
    TestPdf::Page page;
    page.annots = {
        annotDragAt("Square", {100, 100, 100, 100}, "/NM (sq)", 4, "0 0 1 rg 0 0 100 100 re f"),
        annotDragAt("Stamp", {300, 100, 100, 50}, "/NM (st)"),
        annotDragAt("Highlight", {100, 300, 100, 20}, "/NM (hl) /QuadPoints [100 492 200 492 100 472 200 472]"),
        annotDragAt("Square", {552, 400, 60, 60}, "/NM (ed)"),
        annotDragAt("Text", {100, 500, 20, 20}, "/NM (nt)"),
        annotDragAt("FreeText", {300, 500, 100, 40}, "/NM (co) /Subj (Callout) /DA (/Helv 12 Tf 0 g)"),
        annotDragAt("FreeText", {100, 600, 150, 22}, "/NM (fs) /Subj (Fill & Sign) /Contents (Ann) /DA (/Helv 12 Tf 0 g)"),
        annotDragAt("FreeText", {300, 600, 100, 10}, "/NM (fs2) /Subj (Fill & Sign) /DA (/Helv 12 Tf 0 g)"),
        annotDragAt("Square", {450, 100, 50, 50}, "/NM (hid)", 2),
    };
    return TestPdf::build({page});
}

// A form-field area that records the Fill & Sign texts it is asked to edit.
class AnnotDragFillEditor : public InPageEditor
{
public:
    // One call of editFillText(), with the strings held by value so that they can be checked after
    // the click that caused the call is over.
    struct Request
    {
        int page;
        QPointF topLeft;
        double fontSize;
        QString text;
        QString name;
    };
    // In the order of the calls, and empty as long as the view hasn't asked for a text to be
    // edited.
    QList<Request> requests;

    // Only records and opens no editor, so a test can tell a reopened text from a newly placed one
    // by whether a request came in.
    void editFillText(int page, QPointF topLeft, double fontSize, const QString& text,
                      const QString& annotName) override
    {
        requests.append({page, topLeft, fontSize, text, annotName});
    }
};

} // namespace

// Comments under the pointer with the select tool: picking, dragging and
// resizing them by their handles, nudging them with the arrows, their cursors
// and preview, and the Fill & Sign texts the fill tool reopens.
class DocumentViewAnnotDragTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after m_dir and so destroyed before it: the engine is gone by the time the
    // temporary directory is removed.
    std::unique_ptr<TestEngine> m_engine;
    // Filled once by initTestCase() and then the basis of each view that view() makes.
    DocInfo m_doc;

    // A new view that the caller owns, at a scale of one pixel a point, which is why pixel travel
    // in the tables can be added straight to rectangles in points.
    std::unique_ptr<DocumentView> view() { return viewAtPointScale(m_engine.get(), m_doc); }

    // Selects the named annotation by clicking on its middle.
    static void pick(DocumentView& v, const QString& name)
    {
        // cachedAnnot() only looks at what the view already holds, so annotsOn(0) has to come
        // first to have the page's list read.
        const std::optional<AnnotInfo> annot = [&] {
            v.annotsOn(0);
            return v.cachedAnnot(0, name);
        }();
        // A failed check returns from pick() alone: the calling test is marked as failed but runs
        // on from there.
        QVERIFY(annot);
        viewTestClick(v, viewTestPos(v, 0, annot->rect.center()));
        QCOMPARE(v.selectedAnnot(), name);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_engine = std::make_unique<TestEngine>();
        // The document is written and opened once for all tests; an id of 0 means that it couldn't
        // be opened, and the run stops here.
        const int docId = m_engine->openFixture(m_dir, annotDragDocument());
        QVERIFY(docId != 0);
        m_doc = m_engine->info(docId);
        m_doc.docId = docId;
    }
    // Ends the engine explicitly while the temporary directory still exists.
    void cleanupTestCase() { m_engine.reset(); }

    // The subtype number alone doesn't settle the answer. Subtype 3 resizes as "Text Box" but not
    // as "Callout", and 15 resizes with no subject but not as "Replace Text". No row resizes
    // without also moving.
    void whatMovesAndWhatResizes_data()
    {
        QTest::addColumn<int>("subtype");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<bool>("moves");
        QTest::addColumn<bool>("resizes");
        QTest::newRow("square") << 5 << "" << true << true;
        QTest::newRow("circle") << 6 << "" << true << true;
        QTest::newRow("line") << 4 << "" << true << true;
        QTest::newRow("polygon") << 7 << "" << true << true;
        QTest::newRow("polyline") << 8 << "" << true << true;
        QTest::newRow("stamp") << 13 << "" << true << true;
        QTest::newRow("ink") << 15 << "" << true << true;
        QTest::newRow("text box") << 3 << "Text Box" << true << true;
        QTest::newRow("callout") << 3 << "Callout" << true << false;
        QTest::newRow("inserted text caret") << 14 << "Inserted Text" << true << false;
        QTest::newRow("replace text placeholder") << 15 << "Replace Text" << true << false;
        QTest::newRow("note") << 1 << "" << true << false;
        QTest::newRow("attached file") << 17 << "" << true << false;
        QTest::newRow("link") << 2 << "" << false << false;
        QTest::newRow("highlight") << 9 << "" << false << false;
        QTest::newRow("underline") << 10 << "" << false << false;
        QTest::newRow("squiggly") << 11 << "" << false << false;
        QTest::newRow("strike-out") << 12 << "" << false << false;
        QTest::newRow("widget") << 20 << "" << false << false;
    }
    void whatMovesAndWhatResizes()
    {
        QFETCH(int, subtype);
        QFETCH(QString, subject);
        // No document is needed: the annotation is a bare AnnotInfo with just its subtype and
        // subject set, so the answers can rest on nothing else that differs between the rows.
        DocumentView v(m_engine.get(), viewTestPages(1));
        AnnotInfo annot;
        annot.subtype = subtype;
        annot.subject = subject;
        QTEST(v.canMoveAnnot(annot), "moves");
        QTEST(v.canResizeAnnot(annot), "resizes");
    }

    void draggingAnAnnotationMovesIt_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QPoint>("travel"); // pixels, one pixel a point
        QTest::addColumn<QRectF>("to");     // null: nothing asked for
        // This row and the next lie on either side of the threshold: 1 + 1 = 2 pixels of travel
        // remain a click, 2 + 1 = 3 begin a move.
        QTest::newRow("a press without travel only selects") << "sq" << QPoint(1, 1) << QRectF();
        QTest::newRow("three pixels of travel move") << "sq" << QPoint(2, 1) << QRectF(102, 101, 100, 100);
        QTest::newRow("a square follows the pointer") << "sq" << QPoint(30, 20) << QRectF(130, 120, 100, 100);
        QTest::newRow("a note follows the pointer") << "nt" << QPoint(-30, 40) << QRectF(70, 540, 20, 20);
        // Each axis is limited by itself: 100 - 150 would be -50 and stops at 0, while y still
        // follows the pointer to 110, and the size is kept.
        QTest::newRow("the page's left edge stops it") << "sq" << QPoint(-150, 10) << QRectF(0, 110, 100, 100);
        // A highlight can't be moved, yet the press still selects it, so the click signal is
        // expected in this row too.
        QTest::newRow("a highlight stays where it is") << "hl" << QPoint(30, 20) << QRectF();
    }
    void draggingAnAnnotationMovesIt()
    {
        QFETCH(QString, name);
        QFETCH(QPoint, travel);
        QFETCH(QRectF, to);
        auto v = view();
        v->annotsOn(0);
        // Taken before the drag, because the request has to name the rectangle the annotation
        // started from. The annotsOn() call above is what fills the cache read here.
        const QRectF from = v->cachedAnnot(0, name)->rect;
        QSignalSpy clicked(v.get(), &DocumentView::annotClicked);
        QSignalSpy moved(v.get(), &DocumentView::annotTransformRequested);
        const QPoint press = viewTestPos(*v, 0, from.center());
        viewTestDrag(*v, press, press + travel, 4);
        // The press picks the annotation and reports it once, whether or not a drag follows.
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.first(), (QList<QVariant>{0, name}));
        QCOMPARE(v->selectedAnnot(), name);
        // The release has to end the drag even when nothing was moved; a mode left over would make
        // later pointer moves drag on.
        QCOMPARE(v->annotDrag().mode, DocumentView::AnnotDrag::none);
        QVERIFY(!v->hasTextSelection());
        // A null rectangle in the table stands for no request at all, not for a move to an empty
        // place.
        if (to.isNull()) {
            QCOMPARE(moved.count(), 0);
            return;
        }
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.first(), (QList<QVariant>{0, name, from, to}));
    }

    // Handles go by index: 1 is the top side, 3 the right side and 4 the bottom right corner.
    // Sides change one dimension, corners both.
    void handlesResizeTheSelectedAnnotation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("handle");
        QTest::addColumn<QPoint>("travel");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<QRectF>("to");
        // The width grows from 100 to 150, a factor of 1.5, and the height follows from 50 to 75
        // though the pointer didn't move down.
        QTest::newRow("a stamp's corner keeps its proportions")
            << "st" << 4 << QPoint(50, 0) << false << QRectF(300, 100, 150, 75);
        QTest::newRow("a square's corner follows the pointer")
            << "sq" << 4 << QPoint(50, 20) << false << QRectF(100, 100, 150, 120);
        // The pointer asks for factors of 1.5 across and 1.2 down. The larger one wins and is used
        // for both, giving 150 x 150 rather than 120 x 120.
        QTest::newRow("a square's corner with Shift keeps its proportions")
            << "sq" << 4 << QPoint(50, 20) << true << QRectF(100, 100, 150, 150);
        QTest::newRow("a stamp's edge never keeps proportions")
            << "st" << 3 << QPoint(50, 0) << false << QRectF(300, 100, 150, 50);
        // The right side would land at 200 - 200 = 0, left of the fixed side at 100. It stops at
        // 106 instead, so the rectangle never turns inside out.
        QTest::newRow("the right side pushed past the left stops 6 right of it")
            << "sq" << 3 << QPoint(-200, 0) << false << QRectF(100, 100, 6, 100);
        // The top would go to 100 + 150 = 250, below the bottom at 200. It stops at 194 and the
        // bottom stays where it was.
        QTest::newRow("the top pushed past the bottom stops 6 above it")
            << "sq" << 1 << QPoint(0, 150) << false << QRectF(100, 194, 100, 6);
        // The right side is already at 552 + 60 = 612, the page's width, so the drag leaves the
        // rectangle as it was and the test expects no request.
        QTest::newRow("a corner dragged off the page stops at its edge")
            << "ed" << 2 << QPoint(40, 0) << false << QRectF(552, 400, 60, 60);
    }
    void handlesResizeTheSelectedAnnotation()
    {
        QFETCH(QString, name);
        QFETCH(int, handle);
        QFETCH(QPoint, travel);
        QFETCH(bool, shift);
        QFETCH(QRectF, to);
        auto v = view();
        // Handles exist only on a selected annotation, so it is picked before selectedHandlePos()
        // is asked for a place to press.
        pick(*v, name);
        const QRectF from = v->cachedAnnot(0, name)->rect;
        QSignalSpy moved(v.get(), &DocumentView::annotTransformRequested);
        const QPoint at = v->selectedHandlePos(handle);
        const Qt::KeyboardModifiers modifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;
        viewTestMouse(*v, QEvent::MouseButtonPress, at, Qt::LeftButton, modifiers);
        // The press alone must already settle that this is a resize and by which handle, before
        // the pointer has travelled.
        QCOMPARE(v->annotDrag().mode, DocumentView::AnnotDrag::resizing);
        QCOMPARE(v->annotDrag().handle, handle);
        viewTestMouse(*v, QEvent::MouseMove, at + travel, Qt::LeftButton, modifiers);
        viewTestMouse(*v, QEvent::MouseButtonRelease, at + travel, Qt::NoButton, modifiers);
        // A drag that ends on the starting rectangle asks for nothing, which keeps a change
        // without effect from being requested.
        if (to == from) {
            QCOMPARE(moved.count(), 0);
            return;
        }
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.first(), (QList<QVariant>{0, name, from, to}));
    }

    // The reach is measured on each axis, not as a circle: 6 right and 6 below is about 8.5 pixels
    // away in a straight line and still hits.
    void aHandleIsHitUpToSixPixelsAway_data()
    {
        QTest::addColumn<QPoint>("off");
        QTest::addColumn<bool>("hit");
        QTest::newRow("6 right and 6 below") << QPoint(6, 6) << true;
        QTest::newRow("6 left and 6 above") << QPoint(-6, -6) << true;
        QTest::newRow("7 right and 7 below") << QPoint(7, 7) << false;
    }
    void aHandleIsHitUpToSixPixelsAway()
    {
        QFETCH(QPoint, off);
        QFETCH(bool, hit);
        auto v = view();
        pick(*v, "sq");
        // Handle 4 sits on the square's corner, so the offset of -6,-6 lies inside the square too.
        // The handle has to win over the body there, or the press would start a move.
        viewTestMouse(*v, QEvent::MouseButtonPress, v->selectedHandlePos(4) + off, Qt::LeftButton);
        QCOMPARE(v->annotDrag().mode == DocumentView::AnnotDrag::resizing, hit);
        // A miss outside the annotation deselects it.
        QCOMPARE(v->selectedAnnot().isEmpty(), !hit);
    }

    void handlePositionsNeedASelection()
    {
        auto v = view();
        // The point -1,-1 is the answer for no handle: with nothing selected, with an index past
        // the last handle (8 below), and for an annotation that isn't shown.
        QCOMPARE(v->selectedHandlePos(0), QPoint(-1, -1));
        pick(*v, "sq");
        QCOMPARE(v->selectedHandlePos(4), viewTestPos(*v, 0, QPointF(200, 200)));
        QCOMPARE(v->selectedHandlePos(8), QPoint(-1, -1));
        // A name the page does not show is no selection here.
        v->selectAnnot(0, QStringLiteral("hid"));
        QCOMPARE(v->selectedHandlePos(0), QPoint(-1, -1));
    }

    void arrowsNudgeTheSelectedAnnotation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<QPointF>("offset"); // null: nothing asked for
        // Offsets are in page points with y downwards, so Up is negative.
        QTest::newRow("Right moves a point right") << "sq" << int(Qt::Key_Right) << false << 0 << QPointF(1, 0);
        QTest::newRow("Shift+Up moves ten points up") << "sq" << int(Qt::Key_Up) << true << 0 << QPointF(0, -10);
        // "ed" ends at 612, the page's right edge, so there is no room for even one point.
        QTest::newRow("at the page's right edge nothing moves")
            << "ed" << int(Qt::Key_Right) << false << 0 << QPointF();
        QTest::newRow("Shift+Left moves ten points left")
            << "sq" << int(Qt::Key_Left) << true << 0 << QPointF(-10, 0);
        // Arrows go by the screen, not by the page. With the view turned a quarter, the page's top
        // lies to the right, so Right becomes an offset of 0,-1 on the page.
        QTest::newRow("a quarter turn: Right moves up the page")
            << "sq" << int(Qt::Key_Right) << false << 1 << QPointF(0, -1);
    }
    void arrowsNudgeTheSelectedAnnotation()
    {
        QFETCH(QString, name);
        QFETCH(int, key);
        QFETCH(bool, shift);
        QFETCH(int, rotation);
        QFETCH(QPointF, offset);
        auto v = view();
        v->rotateView(rotation);
        v->selectAnnot(0, name);
        const QRectF from = v->selectedAnnotInfo()->rect;
        // Noted before the key press, since an arrow key that the view didn't take for the nudge
        // could scroll it instead.
        const int scroll = v->horizontalScrollBar()->value();
        QSignalSpy moved(v.get(), &DocumentView::annotTransformRequested);
        QTest::keyClick(v.get(), Qt::Key(key), shift ? Qt::ShiftModifier : Qt::NoModifier);
        // The key is taken either way: the view does not scroll.
        QCOMPARE(v->horizontalScrollBar()->value(), scroll);
        if (offset.isNull()) {
            QCOMPARE(moved.count(), 0);
            return;
        }
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.first().at(2).toRectF(), from);
        const QRectF to = moved.first().at(3).toRectF();
        // Compares the travelled distance with the expected one within a tiny tolerance, as the
        // rectangles are floating-point numbers that may differ in the last digits.
        QVERIFY2(QLineF(to.topLeft() - from.topLeft(), offset).length() < 1e-9,
                 qPrintable(QStringLiteral("%1,%2").arg(to.left()).arg(to.top())));
        QCOMPARE(to.size(), from.size());
    }

    // Two reasons for an arrow to do nothing: a highlight can't be moved, and under the hand tool
    // even the movable square stays. One count at the end covers both key presses.
    void arrowsLeaveFixedAnnotationsAndOtherToolsAlone()
    {
        auto v = view();
        QSignalSpy moved(v.get(), &DocumentView::annotTransformRequested);
        v->selectAnnot(0, QStringLiteral("hl"));
        QTest::keyClick(v.get(), Qt::Key_Right);
        v->setTool(DocumentView::hand);
        // Selected after the tool is set, so that the key press meets a selection made under the
        // hand tool.
        v->selectAnnot(0, QStringLiteral("sq"));
        QTest::keyClick(v.get(), Qt::Key_Right);
        QCOMPARE(moved.count(), 0);
    }

    void hoverCursorsShowWhatAPressWouldDo_data()
    {
        QTest::addColumn<int>("rotation");
        QTest::addColumn<QPointF>("at"); // page points; "sq" is selected
        QTest::addColumn<int>("shape");
        QTest::newRow("the top centre handle") << 0 << QPointF(150, 100) << int(Qt::SizeVerCursor);
        // Resize cursors follow the screen too: turned by a quarter, the top side faces sideways,
        // and the same handle shows the horizontal arrows.
        QTest::newRow("the top centre handle, a quarter turn") << 1 << QPointF(150, 100) << int(Qt::SizeHorCursor);
        QTest::newRow("the bottom right handle") << 0 << QPointF(200, 200) << int(Qt::SizeFDiagCursor);
        // The order of the checks shows here: handles come first, then the body of the selected
        // annotation, then other annotations, and the page itself last.
        QTest::newRow("inside the selected square") << 0 << QPointF(150, 150) << int(Qt::SizeAllCursor);
        QTest::newRow("another annotation") << 0 << QPointF(110, 510) << int(Qt::PointingHandCursor);
        QTest::newRow("a highlight") << 0 << QPointF(150, 310) << int(Qt::PointingHandCursor);
        QTest::newRow("empty page") << 0 << QPointF(50, 700) << int(Qt::OpenHandCursor);
    }
    void hoverCursorsShowWhatAPressWouldDo()
    {
        QFETCH(int, rotation);
        QFETCH(QPointF, at);
        QFETCH(int, shape);
        auto v = view();
        v->rotateView(rotation);
        v->selectAnnot(0, QStringLiteral("sq"));
        // Moves with no button held, so this is a hover and not a drag.
        viewTestMouse(*v, QEvent::MouseMove, viewTestPos(*v, 0, at), Qt::NoButton);
        // A move uses what the view holds and asks for the page's lists; the
        // cursor is set again when they come.
        QTRY_VERIFY(v->annotCache.contains(0) && v->linkCache.contains(0));
        QCOMPARE(int(v->viewport()->cursor().shape()), shape);
    }

    void doubleClickingAnAnnotationActivatesIt()
    {
        auto v = view();
        QSignalSpy activated(v.get(), &DocumentView::annotActivated);
        // The middle of "nt", a 20 x 20 note at 100,500.
        viewTestDoubleClick(*v, viewTestPos(*v, 0, QPointF(110, 510)));
        QCOMPARE(activated.count(), 1);
        QCOMPARE(activated.first(), (QList<QVariant>{0, QStringLiteral("nt")}));
    }

    void hiddenAnnotationsCannotBePicked()
    {
        auto v = view();
        QSignalSpy clicked(v.get(), &DocumentView::annotClicked);
        // The middle of "hid", 450 + 25 and 100 + 25. pick() can't be used here, because it
        // demands that the click selects.
        viewTestClick(*v, viewTestPos(*v, 0, QPointF(475, 125)));
        QCOMPARE(clicked.count(), 0);
        QVERIFY(v->selectedAnnot().isEmpty());
    }

    void theSelectionIsFramedAndDraggedInPlace()
    {
        auto v = view();
        // Pixels are compared below, so the page's picture has to be there first; without the wait
        // the grab could show a page not yet drawn.
        QTRY_VERIFY(v->scheduler().cachedPage(0));
        pick(*v, "sq");
        const auto shot = [&] { return v->viewport()->grab().toImage(); };
        QImage frame = shot();
        // The bottom right handle: a white square ringed in the accent colour.
        const QPoint handle = v->selectedHandlePos(4);
        QCOMPARE(frame.pixel(handle), qRgb(255, 255, 255));
        QCOMPARE(QColor(frame.pixel(handle + QPoint(4, 0))).green() > 150, true);

        // While it is dragged the annotation's picture shows at its new place.
        const QPoint press = viewTestPos(*v, 0, QPointF(150, 150));
        // Empty paper, and the white pixel checked next proves it. Blue found there later can only
        // have come with the dragged square, which then covers 300 to 400 by 400 to 500.
        const QPoint target = viewTestPos(*v, 0, QPointF(350, 450));
        QCOMPARE(frame.pixel(target), qRgb(255, 255, 255));
        viewTestMouse(*v, QEvent::MouseButtonPress, press, Qt::LeftButton);
        viewTestMouse(*v, QEvent::MouseMove, press + (target - press) / 2, Qt::LeftButton);
        viewTestMouse(*v, QEvent::MouseMove, target, Qt::LeftButton);
        // Grabbed while the button is still down, so it shows the preview of the drag and not a
        // finished move.
        frame = shot();
        const QColor moved(frame.pixel(target));
        // Bounds rather than an exact colour: the pixel has to be clearly blue, but the preview
        // needn't match the fill to the last shade.
        QVERIFY2(moved.blue() > 200 && moved.red() < 100, qPrintable(moved.name()));
        viewTestMouse(*v, QEvent::MouseButtonRelease, target, Qt::NoButton);
    }

    void fillTextReopensFillAndSignTexts_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<QString>("name"); // empty: a new text is placed instead
        QTest::addColumn<QPointF>("topLeft");
        QTest::addColumn<double>("fontSize");
        QTest::addColumn<QString>("text");
        // The text starts one point inside its box on both axes: the box at 100,600 gives 101,601.
        QTest::newRow("a 22-point box: 15-point text") << QPointF(120, 610) << "fs" << QPointF(101, 601) << 15.0
                                                       << "Ann";
        // A size of 0 leaves the choice to the editor, as this box is too low to derive one from.
        QTest::newRow("a 10-point box: the editor's own size")
            << QPointF(320, 605) << "fs2" << QPointF(301, 601) << 0.0 << "";
        // This point lies in "co", a FreeText as well, but with the subject Callout. The subject
        // decides whether a text is reopened, not the subtype.
        QTest::newRow("another text box: a new text") << QPointF(320, 520) << "" << QPointF() << 0.0 << "";
    }
    void fillTextReopensFillAndSignTexts()
    {
        QFETCH(QPointF, at);
        QFETCH(QString, name);
        QFETCH(QPointF, topLeft);
        QFETCH(double, fontSize);
        QFETCH(QString, text);
        auto v = view();
        AnnotDragFillEditor fields;
        v->setEditor(DocumentView::EditorPlace::formFields, &fields);
        v->setTool(DocumentView::fillText);
        QSignalSpy points(v.get(), &DocumentView::pointMarked);
        viewTestClick(*v, viewTestPos(*v, 0, at));
        // Taken back before the checks, since a failing check returns at once. "fields" is
        // declared after the view and so destroyed first, and the view would be left holding a
        // pointer to it.
        v->setEditor(DocumentView::EditorPlace::formFields, nullptr);
        if (name.isEmpty()) {
            QVERIFY(fields.requests.isEmpty());
            QCOMPARE(points.count(), 1);
            // The new text is to start at the very point clicked, in page points, with no shift
            // into a box.
            QCOMPARE(points.first().at(2).toPointF(), at);
            return;
        }
        // Reopening and placing exclude each other: a click that reopens a text must not mark a
        // point as well.
        QCOMPARE(points.count(), 0);
        QCOMPARE(fields.requests.size(), 1);
        const AnnotDragFillEditor::Request& request = fields.requests.first();
        QCOMPARE(request.page, 0);
        QCOMPARE(request.topLeft, topLeft);
        QCOMPARE(request.fontSize, fontSize);
        QCOMPARE(request.text, text);
        QCOMPARE(request.name, name);
    }
};

// The class has Q_OBJECT in a source file rather than a header, so its generated .moc has to be
// included after it; without that its slots and meta-object would be undefined.
QUORVALE_TEST(DocumentViewAnnotDragTest)
#include "DocumentViewAnnotDragTest.moc"
