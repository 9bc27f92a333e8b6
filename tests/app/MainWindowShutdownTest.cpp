#include "TestRegistry.h"

#include "BackgroundJob.h"
#include "DocumentTab.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "TestPdf.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <any>
#include <chrono>
#include <climits>
#include <future>
#include <memory>
#include <thread>

namespace {

// How long the held job below holds the engine at most: far past the time
// the window's end may take, so that a window that waits for it shows.
constexpr auto shutdownHoldLimit = std::chrono::seconds(20);

// Holds the engine thread in a job until the engine is told to stop (or at
// the latest after shutdownHoldLimit), as a long page or save would: work
// beside the window then waits behind it.
void shutdownHoldEngine(PdfEngine& engine)
{
    auto entered = std::make_shared<std::promise<void>>();
    std::future<void> running = entered->get_future();
    EngineJob job;
    job.priority = INT_MIN;
    job.kind = "test job that holds the engine";
    job.work = [&engine, entered] {
        entered->set_value();
        const auto until = std::chrono::steady_clock::now() + shutdownHoldLimit;
        while (!engine.isStopping() && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
    };
    engine.enqueue(std::move(job));
    running.wait();
}

} // namespace

// The window's end while work beside it waits on the engine: every job is
// stopped, the engine stops and answers what waits on it, and each job's
// thread is joined before the engine and the tabs it uses go, all within the
// engine's own limit at shutdown, whoever owns the job.
class MainWindowShutdownTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_document;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_document = TestPdf::write(m_dir.filePath(QStringLiteral("three.pdf")), TestPdf::pages(3));
    }

    void jobsBesideTheWindowEndWithIt_data()
    {
        QTest::addColumn<QString>("job");
        QTest::newRow("attachment listing of a tab") << "listing";
        QTest::newRow("job for a document") << "tab job";
        QTest::newRow("job for the window") << "window job";
    }
    void jobsBesideTheWindowEndWithIt()
    {
        QFETCH(QString, job);
        auto window = std::make_unique<MainWindow>();
        QVERIFY(window->openFile(m_document));
        DocumentTab* tab = window->currentTab();
        QVERIFY(tab);
        QTRY_VERIFY(tab->attachmentListing == nullptr);
        auto* engine = window->findChild<PdfEngine*>();
        QVERIFY(engine);
        shutdownHoldEngine(*engine);
        BackgroundJob* slot = nullptr;
        if (job == QLatin1String("listing")) {
            const int queued = engine->queuedJobCount();
            tab->forgetAttachments();
            window->refreshAttachments();
            QVERIFY(tab->attachmentListing);
            // The listing's call waits behind the held job.
            QTRY_VERIFY(engine->queuedJobCount() > queued);
        } else {
            const int docId = tab->doc.docId;
            const auto asking = std::make_shared<std::atomic<bool>>(false);
            window->runTabJob(
                &slot, job == QLatin1String("tab job") ? tab : nullptr, QStringLiteral("Reading…"),
                QStringLiteral("shutdownTestJob"),
                [engine, docId, asking](const std::atomic<bool>&, const BackgroundJob::Progress&) {
                    asking->store(true);
                    return std::any(engine->properties(docId));
                },
                [](const BackgroundJob&) {});
            QTRY_VERIFY(asking->load());
        }
        QElapsedTimer clock;
        clock.start();
        window.reset();
        QVERIFY2(clock.elapsed() < PdfEngine::shutdownWaitMs, qPrintable(QString::number(clock.elapsed())));
    }
};

QUORVALE_TEST(MainWindowShutdownTest)
#include "MainWindowShutdownTest.moc"
