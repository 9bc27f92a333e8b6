#include "TestRegistry.h"

#include "CallWait.h"
#include "DocumentView.h"
#include "EngineGate.h"
#include "TestEngine.h"
#include "TestPdf.h"
#include "ViewTestTools.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <functional>
#include <memory>

// The view never waits on the engine while the pointer moves over it, the
// wheel turns or it is resized: with the engine held by a long job, the
// handler uses what the view holds, asks for the rest and returns; when the
// answer comes the view acts on it (the cursor, a snapped point, the fit).
class PointerReadsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestEngine> m_engine;

    // How long handle takes with the engine held by another job.
    qint64 msWhileHeld(const std::function<void()>& handle)
    {
        EngineGate gate(*m_engine);
        QElapsedTimer timer;
        timer.start();
        handle();
        return timer.elapsed();
    }

    // A page with one paragraph, "Alpha", and one drawn line from (100, 100)
    // to (300, 100) in the page's own coordinates, and the annotations given.
    DocInfo openDrawing(const QList<TestPdf::Annot>& annots = {})
    {
        TestPdf::Page page{{612, 792}, {QStringLiteral("Alpha")}};
        page.content = "0 0 0 RG 2 w 100 100 m 300 100 l S\n";
        page.annots = annots;
        DocInfo doc = m_engine->info(m_engine->openFixture(m_dir, TestPdf::build({page})));
        return doc;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_engine = std::make_unique<TestEngine>();
        // A handler that did wait would give up after this, not hang the test.
        CallWait::setWaits(3000, 3000);
    }
    void cleanupTestCase()
    {
        CallWait::setWaits(-1, -1);
        m_engine.reset();
    }

    // Every tool with every list a move can look at not held: a form shown,
    // a comment, a link and objects selected on the page under the pointer,
    // or the form being prepared.
    void aMoveNeverWaitsOnTheEngine_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<bool>("preparing");
        for (int tool = DocumentView::select; tool <= DocumentView::measureArea; ++tool) {
            QTest::addRow("tool %d", tool) << tool << false;
        }
        QTest::newRow("preparing a form, select") << int(DocumentView::select) << true;
        QTest::newRow("preparing a form, hand") << int(DocumentView::hand) << true;
    }
    void aMoveNeverWaitsOnTheEngine()
    {
        QFETCH(int, tool);
        QFETCH(bool, preparing);
        auto view = viewAtPointScale(m_engine.get(), viewTestPages(2));
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        view->setHasForm(true);
        view->setPrepareMode(preparing);
        view->setTool(DocumentView::Tool(tool));
        view->pagesChanged({0, 1});
        view->selectedAnnotPage = 0;
        view->selectedAnnotName = QStringLiteral("a");
        view->selectedLinkPage = 0;
        view->selectedLinkKey = QStringLiteral("k");
        view->objectSelectionPage = 0;
        view->objectSelection = {{1, 0}};
        const qint64 ms = msWhileHeld([&] {
            viewTestMouse(*view, QEvent::MouseMove, QPoint(200, 200), Qt::NoButton);
            viewTestMouse(*view, QEvent::MouseMove, QPoint(210, 260), Qt::NoButton);
        });
        QVERIFY2(ms < 1000, qPrintable(QStringLiteral("%1 ms").arg(ms)));
    }

    // Edit text: the I-beam over a paragraph comes once the page's paragraphs
    // do, if the pointer is still over the page.
    void theCursorIsSetWhenTheParagraphsCome_data()
    {
        QTest::addColumn<bool>("leaves");
        QTest::addColumn<int>("shape");
        QTest::newRow("the pointer stays") << false << int(Qt::IBeamCursor);
        QTest::newRow("the pointer left the view") << true << int(Qt::ArrowCursor);
    }
    void theCursorIsSetWhenTheParagraphsCome()
    {
        QFETCH(bool, leaves);
        QFETCH(int, shape);
        const DocInfo doc = openDrawing();
        QVERIFY(doc.docId != 0);
        const QList<TextBlock> blocks = m_engine->textBlocks(doc.docId, 0);
        QCOMPARE(blocks.size(), 1);
        auto view = viewAtPointScale(m_engine.get(), doc);
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        view->setTool(DocumentView::editText);
        view->pagesChanged({0});
        const QPoint over = viewTestPos(*view, 0, blocks.first().bounds.center());
        const qint64 ms = msWhileHeld([&] {
            viewTestMouse(*view, QEvent::MouseMove, over, Qt::NoButton);
            QCOMPARE(int(view->viewport()->cursor().shape()), int(Qt::ArrowCursor));
            if (leaves) {
                QEvent leave(QEvent::Leave);
                QCoreApplication::sendEvent(view->viewport(), &leave);
            }
        });
        QVERIFY2(ms < 1000, qPrintable(QStringLiteral("%1 ms").arg(ms)));
        QTRY_VERIFY(view->blockCache.contains(0));
        QCoreApplication::processEvents();
        QCOMPARE(int(view->viewport()->cursor().shape()), shape);
        m_engine->close(doc.docId);
    }

    // A tool chosen with the pointer resting over the page shows at once the
    // cursor a move would, its page's lists held: the editing tools' hover
    // lives in the move handler.
    void theCursorFollowsTheToolChosen_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<QPointF>("at"); // view points; an empty point is the paragraph's middle
        QTest::addColumn<int>("shape");
        QTest::newRow("Edit text over the paragraph") << int(DocumentView::editText) << QPointF() << int(Qt::IBeamCursor);
        QTest::newRow("Edit text beside it") << int(DocumentView::editText) << QPointF(500, 400)
                                             << int(Qt::ArrowCursor);
        QTest::newRow("Edit images & objects over the line")
            << int(DocumentView::editObjects) << QPointF(200, 692) << int(Qt::SizeAllCursor);
        QTest::newRow("link editing over the link")
            << int(DocumentView::linkEdit) << QPointF(350, 272) << int(Qt::PointingHandCursor);
    }
    void theCursorFollowsTheToolChosen()
    {
        QFETCH(int, tool);
        QFETCH(QPointF, at);
        QFETCH(int, shape);
        const DocInfo doc = openDrawing({TestPdf::Annot{QStringLiteral("Link"), QRectF(300, 500, 100, 40), 4,
                                                        QStringLiteral("/A << /S /URI /URI (https://example.org/) >>")}});
        QVERIFY(doc.docId != 0);
        if (at.isNull()) {
            at = m_engine->textBlocks(doc.docId, 0).value(0).bounds.center();
        }
        auto view = viewAtPointScale(m_engine.get(), doc);
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        view->setTool(DocumentView::Tool(tool));
        const QPoint over = viewTestPos(*view, 0, at);
        QTRY_VERIFY([&] {
            viewTestMouse(*view, QEvent::MouseMove, over, Qt::NoButton);
            return int(view->viewport()->cursor().shape()) == shape;
        }());
        view->setTool(DocumentView::marquee);
        QCOMPARE(int(view->viewport()->cursor().shape()), int(Qt::CrossCursor));
        view->setTool(DocumentView::Tool(tool));
        QCOMPARE(int(view->viewport()->cursor().shape()), shape);
        m_engine->close(doc.docId);
    }

    // The select tool's I-beam over text comes with the page's text when the
    // pointer rests there: no further move is needed.
    void theIBeamComesWithThePagesText()
    {
        const DocInfo doc = openDrawing();
        QVERIFY(doc.docId != 0);
        const PageTextPtr text = m_engine->pageText(doc.docId, 0);
        QVERIFY(text && !text->boxes.isEmpty());
        auto view = viewAtPointScale(m_engine.get(), doc);
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        const QPoint over = viewTestPos(*view, 0, text->boxes.first().center());
        // The page's lists held, its text not.
        QTRY_VERIFY([&] {
            viewTestMouse(*view, QEvent::MouseMove, over, Qt::NoButton);
            return view->annotCache.contains(0) && view->linkCache.contains(0);
        }());
        view->pageTexts.clear();
        view->textRequested.clear();
        {
            EngineGate gate(*m_engine);
            viewTestMouse(*view, QEvent::MouseMove, over, Qt::NoButton);
            QCOMPARE(int(view->viewport()->cursor().shape()), int(Qt::OpenHandCursor));
            // The shown page's text is asked for.
            view->scheduleRenderPass();
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY(view->pageTexts.contains(0));
        QCoreApplication::processEvents();
        QCOMPARE(int(view->viewport()->cursor().shape()), int(Qt::IBeamCursor));
        m_engine->close(doc.docId);
    }

    // A measured line follows the pointer without waiting for the page's
    // drawing points; it snaps to them when they come, and the release
    // always ends on a snapped point.
    void aMeasureSnapsWhenThePointsCome_data()
    {
        QTest::addColumn<bool>("releaseAtOnce");
        QTest::newRow("the points come before the release") << false;
        QTest::newRow("released while the points are read") << true;
    }
    void aMeasureSnapsWhenThePointsCome()
    {
        QFETCH(bool, releaseAtOnce);
        const DocInfo doc = openDrawing();
        QVERIFY(doc.docId != 0);
        auto view = viewAtPointScale(m_engine.get(), doc);
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        view->setTool(DocumentView::measureDistance);
        QSignalSpy measured(view.get(), &DocumentView::lineMarked);
        // The line's right end, in the view's page points.
        const QPointF end(300, 792 - 100);
        const QPoint start = viewTestPos(*view, 0, QPointF(400, 400));
        viewTestMouse(*view, QEvent::MouseButtonPress, start, Qt::LeftButton);
        view->setMeasureSnap(true); // drops the points the press read
        const QPoint near = viewTestPos(*view, 0, end + QPointF(3, 2));
        const qint64 ms = msWhileHeld([&] {
            viewTestMouse(*view, QEvent::MouseMove, near, Qt::LeftButton);
            QVERIFY(view->strokeCurrent != end);
        });
        QVERIFY2(ms < 1000, qPrintable(QStringLiteral("%1 ms").arg(ms)));
        if (!releaseAtOnce) {
            QTRY_COMPARE(view->strokeCurrent, end);
        }
        viewTestMouse(*view, QEvent::MouseButtonRelease, near, Qt::NoButton);
        QCOMPARE(measured.count(), 1);
        QCOMPARE(measured.first().at(3).toPointF(), end);
        m_engine->close(doc.docId);
    }

    // A text drag follows the text the view holds, and the page's text when
    // it comes; the release ends the selection where it is, read or not.
    void aTextDragFollowsWhenTheTextComes_data()
    {
        QTest::addColumn<bool>("releaseAtOnce");
        QTest::newRow("the text comes before the release") << false;
        QTest::newRow("released while the text is read") << true;
    }
    void aTextDragFollowsWhenTheTextComes()
    {
        QFETCH(bool, releaseAtOnce);
        const DocInfo doc = openDrawing();
        QVERIFY(doc.docId != 0);
        const PageTextPtr text = m_engine->pageText(doc.docId, 0);
        QVERIFY(text && text->boxes.size() >= 5);
        auto view = viewAtPointScale(m_engine.get(), doc);
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        const QPoint from = viewTestPos(*view, 0, text->boxes.at(0).center() - QPointF(1, 0));
        const QPoint to = viewTestPos(*view, 0, text->boxes.at(4).center() + QPointF(1, 0));
        viewTestMouse(*view, QEvent::MouseButtonPress, from, Qt::LeftButton);
        QVERIFY(view->selecting);
        view->pagesChanged({0});
        const qint64 ms = msWhileHeld([&] {
            viewTestMouse(*view, QEvent::MouseMove, to, Qt::LeftButton);
            QCOMPARE(view->selEnd.charIndex, 0);
        });
        QVERIFY2(ms < 1000, qPrintable(QStringLiteral("%1 ms").arg(ms)));
        if (!releaseAtOnce) {
            QTRY_COMPARE(view->selEnd.charIndex, 5);
        }
        viewTestMouse(*view, QEvent::MouseButtonRelease, to, Qt::NoButton);
        QCOMPARE(view->selectedText(), QStringLiteral("Alpha"));
        m_engine->close(doc.docId);
    }

    // The wheel, and a resize that fits the visible content again, with the
    // content box not held: the pages are fitted when it comes.
    void theWheelAndResizingNeverWait()
    {
        const DocInfo doc = openDrawing();
        QVERIFY(doc.docId != 0);
        auto view = viewAtPointScale(m_engine.get(), doc);
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        view->setFit(DocumentView::fitVisible);
        QTRY_VERIFY(view->contentBoxes.contains(0));
        const double fitted = view->zoom;
        const qint64 ms = msWhileHeld([&] {
            view->contentBoxes.clear();
            const QPoint at(300, 300);
            QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(view->viewport(), &wheel);
            view->resize(view->width() / 2, view->height());
        });
        QVERIFY2(ms < 1000, qPrintable(QStringLiteral("%1 ms").arg(ms)));
        QCOMPARE(view->fit, DocumentView::fitVisible);
        QTRY_VERIFY(view->zoom < fitted * 0.6);
        m_engine->close(doc.docId);
    }
};

QUORVALE_TEST(PointerReadsTest)
#include "PointerReadsTest.moc"
