#include "TestRegistry.h"

#include "CallWait.h"
#include "DocumentView.h"
#include "TestEngine.h"
#include "ViewTestTools.h"
#include "WindowWait.h"

#include <QTest>
#include <QTimer>

#include <atomic>
#include <future>
#include <memory>

namespace {

// Blocking engine calls started since the count was last cleared.
std::atomic<int> paintReadsCalls{0};

void paintReadsCount()
{
    ++paintReadsCalls;
}

} // namespace

// A view painting while a run goes on beside the window reads nothing from
// the engine, whatever it shows; it reads what it needs once the run ends.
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

private slots:
    void initTestCase() { m_engine = std::make_unique<TestEngine>(); }
    void cleanupTestCase()
    {
        CallWait::setStartHook(nullptr);
        m_engine.reset();
    }

    void aPaintDuringARunLeavesTheEngineAlone_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("links being edited") << "links";
        QTest::newRow("paragraphs being edited") << "paragraphs";
        QTest::newRow("objects being edited") << "objects";
        QTest::newRow("a form being filled in") << "form";
        QTest::newRow("a form being prepared") << "prepare";
        QTest::newRow("a comment selected") << "comment";
    }
    void aPaintDuringARunLeavesTheEngineAlone()
    {
        QFETCH(QString, state);
        auto view = viewAtPointScale(m_engine.get(), viewTestPages(2));
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        if (state == QLatin1String("links")) {
            view->setTool(DocumentView::linkEdit);
        } else if (state == QLatin1String("paragraphs")) {
            view->setTool(DocumentView::editText);
        } else if (state == QLatin1String("objects")) {
            view->setTool(DocumentView::editObjects);
        } else if (state == QLatin1String("form")) {
            view->setHasForm(true);
        } else if (state == QLatin1String("prepare")) {
            view->setPrepareMode(true);
        } else {
            view->selectedAnnotPage = 0;
        }
        // Nothing painted yet: every list is still to be read.
        view->pagesChanged({0, 1});
        QVERIFY(!holdsList(*view, state));

        std::promise<void> painted;
        int readsDuring = -1;
        bool heldDuring = true;
        QTimer::singleShot(0, view.get(), [&] {
            paintReadsCalls = 0;
            CallWait::setStartHook(&paintReadsCount);
            view->viewport()->repaint();
            CallWait::setStartHook(nullptr);
            readsDuring = paintReadsCalls;
            heldDuring = holdsList(*view, state);
            painted.set_value();
        });
        std::future<void> done = painted.get_future();
        WindowWait::run([&done] { done.wait(); });
        QCOMPARE(readsDuring, 0);
        QVERIFY(!heldDuring);
        // The paint after the run reads the list.
        QTRY_VERIFY(holdsList(*view, state));
    }
};

QUORVALE_TEST(PaintReadsTest)
#include "PaintReadsTest.moc"
