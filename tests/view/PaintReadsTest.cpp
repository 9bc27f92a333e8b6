#include "TestRegistry.h"

#include "CallWait.h"
#include "DocumentView.h"
#include "EngineGate.h"
#include "TestEngine.h"
#include "TestPdf.h"
#include "ViewTestTools.h"
#include "WindowWait.h"

#include <QElapsedTimer>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <future>
#include <memory>

// A view never waits on the engine while it paints, whatever it shows and
// whatever else runs: with the engine held by a long job, a paint asks for
// the lists it doesn't hold and ends; the lists come when the engine is free,
// and the view paints them.
class PaintReadsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEngine> m_engine;

    // Whether the view holds the list the state paints for page 0.
    static bool holdsList(const DocumentView& view, const QString& state)
    {
        if (state == QLatin1String("links")) {
            return view.linkCache.contains(0);
        }
        if (state == QLatin1String("paragraphs")) {
            return view.blockCache.contains(0);
        }
        if (state == QLatin1String("objects")) {
            return view.objectCache.contains(0);
        }
        if (state == QLatin1String("comment")) {
            return view.annotCache.contains(0);
        }
        return view.fieldCache.contains(0);
    }

    static void setState(DocumentView& view, const QString& state)
    {
        if (state == QLatin1String("links")) {
            view.setTool(DocumentView::linkEdit);
        } else if (state == QLatin1String("paragraphs")) {
            view.setTool(DocumentView::editText);
        } else if (state == QLatin1String("objects")) {
            view.setTool(DocumentView::editObjects);
        } else if (state == QLatin1String("form")) {
            view.setHasForm(true);
        } else if (state == QLatin1String("prepare")) {
            view.setPrepareMode(true);
        } else {
            view.selectedAnnotPage = 0;
        }
    }

    // Runs paint now, or from inside a run of the given kind beside the
    // window (the window's own events go on meanwhile).
    static void paintDuring(const QString& during, const std::function<void()>& paint)
    {
        if (during.isEmpty()) {
            paint();
            return;
        }
        std::promise<void> painted;
        std::future<void> done = painted.get_future();
        QTimer::singleShot(0, [&] {
            paint();
            painted.set_value();
        });
        if (during == QLatin1String("run")) {
            WindowWait::run([&done] { done.wait(); });
        } else {
            QStatusBar bar;
            WindowWait::runStoppable(&bar, QStringLiteral("Working"), QStringLiteral("paintReadsRow"),
                                     [&done](const JobWatch&) { done.wait(); });
        }
    }

private slots:
    void initTestCase()
    {
        m_engine = std::make_unique<TestEngine>();
        // A paint that did wait would give up after this, not hang the test.
        CallWait::setWaits(3000, 3000);
    }
    void cleanupTestCase()
    {
        CallWait::setWaits(-1, -1);
        m_engine.reset();
    }

    void aPaintNeverWaitsOnTheEngine_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("during");
        const QList<std::pair<const char*, QString>> states = {
            {"links being edited", QStringLiteral("links")},
            {"paragraphs being edited", QStringLiteral("paragraphs")},
            {"objects being edited", QStringLiteral("objects")},
            {"a form being filled in", QStringLiteral("form")},
            {"a form being prepared", QStringLiteral("prepare")},
            {"a comment selected", QStringLiteral("comment")}};
        const QList<std::pair<const char*, QString>> runs = {
            {"", QString()},
            {", during a run", QStringLiteral("run")},
            {", during a stoppable run", QStringLiteral("stoppable")}};
        for (const auto& [name, state] : states) {
            for (const auto& [runName, during] : runs) {
                QTest::addRow("%s%s", name, runName) << state << during;
            }
        }
    }
    void aPaintNeverWaitsOnTheEngine()
    {
        QFETCH(QString, state);
        QFETCH(QString, during);
        auto view = viewAtPointScale(m_engine.get(), viewTestPages(2));
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        setState(*view, state);
        // Nothing painted yet: every list is still to be read.
        view->pagesChanged({0, 1});
        QVERIFY(!holdsList(*view, state));

        qint64 paintMs = -1;
        bool heldDuring = true;
        {
            EngineGate gate(*m_engine);
            paintDuring(during, [&] {
                QElapsedTimer timer;
                timer.start();
                view->viewport()->repaint();
                paintMs = timer.elapsed();
                heldDuring = holdsList(*view, state);
            });
            // Still held: the answer can't have come.
            QCoreApplication::processEvents();
            QVERIFY(!holdsList(*view, state));
        }
        QVERIFY2(paintMs >= 0 && paintMs < 1000, qPrintable(QStringLiteral("%1 ms").arg(paintMs)));
        QVERIFY(!heldDuring);
        // The answer comes once the engine is free; nothing else asks again.
        QTRY_VERIFY(holdsList(*view, state));
    }

    // Every tool, the pointer over a page and a form shown: a paint with the
    // engine held ends at once, whatever the tool draws.
    void everyToolPaintsWithoutWaiting_data()
    {
        QTest::addColumn<int>("tool");
        for (int tool = DocumentView::select; tool <= DocumentView::measureArea; ++tool) {
            QTest::addRow("tool %d", tool) << tool;
        }
    }
    void everyToolPaintsWithoutWaiting()
    {
        QFETCH(int, tool);
        auto view = viewAtPointScale(m_engine.get(), viewTestPages(2));
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        view->setHasForm(true);
        view->setTool(DocumentView::Tool(tool));
        QTest::mouseMove(view->viewport(), QPoint(200, 200));
        QCoreApplication::processEvents();
        view->pagesChanged({0, 1});
        qint64 paintMs = -1;
        {
            EngineGate gate(*m_engine);
            QElapsedTimer timer;
            timer.start();
            view->viewport()->repaint();
            paintMs = timer.elapsed();
        }
        QVERIFY2(paintMs < 1000, qPrintable(QStringLiteral("%1 ms").arg(paintMs)));
    }

    // A page scrolled past before the engine got to its list is not read:
    // the page the view stops on doesn't wait behind it.
    void aPageScrolledPastIsNotRead()
    {
        QTemporaryDir dir;
        QList<TestPdf::Page> pages;
        for (int i = 0; i < 60; ++i) {
            pages.append(TestPdf::Page{{612, 792}, {QStringLiteral("Page %1").arg(i + 1)}});
        }
        const QString path = TestPdf::write(dir.filePath(QStringLiteral("long.pdf")), TestPdf::build(pages));
        const DocInfo doc = m_engine->open(path, {});
        QVERIFY(doc.docId != 0);
        auto view = viewAtPointScale(m_engine.get(), doc);
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        view->setTool(DocumentView::editText);
        view->viewport()->repaint();
        QTRY_VERIFY(view->blockCache.contains(0));
        {
            EngineGate gate(*m_engine);
            // Another read waits on the engine; the middle page's waits
            // behind it.
            QObject other;
            m_engine->ask(&other, [](PdfEngine& e) { return e.openDocumentCount(); }, [](int) {});
            for (int page : {30, 59}) {
                view->goToPage(page);
                view->viewport()->repaint();
            }
        }
        QTRY_VERIFY(view->blockCache.contains(59));
        QVERIFY(!view->blockCache.contains(30));
        m_engine->close(doc.docId);
    }

    // What a paint asked for before the document changed keeps nothing: the
    // answer is of a state gone, and the view asks again.
    void anAnswerFromBeforeAChangeKeepsNothing()
    {
        QTemporaryDir dir;
        const auto open = [&](const QString& word) {
            const QString path = TestPdf::write(dir.filePath(word + QStringLiteral(".pdf")),
                                                TestPdf::build({TestPdf::Page{{612, 792}, {word}}}));
            return m_engine->open(path, {});
        };
        const DocInfo before = open(QStringLiteral("Alpha"));
        const DocInfo after = open(QStringLiteral("Beta"));
        QVERIFY(before.docId != 0 && after.docId != 0);
        auto view = viewAtPointScale(m_engine.get(), before);
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        view->setTool(DocumentView::editText);
        view->pagesChanged({0});
        {
            EngineGate gate(*m_engine);
            view->viewport()->repaint();
            view->setDocInfo(after);
        }
        QTRY_VERIFY(view->blockCache.contains(0));
        const QList<TextBlock> blocks = view->blockCache.value(0);
        QCOMPARE(blocks.size(), 1);
        QCOMPARE(blocks.first().text.trimmed(), QStringLiteral("Beta"));
        m_engine->close(before.docId);
        m_engine->close(after.docId);
    }
};

QUORVALE_TEST(PaintReadsTest)
#include "PaintReadsTest.moc"
