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

namespace {

// How long the held job below holds the engine at most, should nothing
// release it: far past the time the window's end may take.
constexpr auto shutdownHoldLimit = std::chrono::seconds(60);

// Holds the engine thread in a job until released (or at the latest after
// shutdownHoldLimit), as a page that hangs the library would: work beside
// the window then waits behind it, and the engine's stop gives up on it.
std::shared_ptr<std::promise<void>> shutdownHoldEngine(PdfEngine& engine)
{
    auto entered = std::make_shared<std::promise<void>>();
    std::future<void> running = entered->get_future();
    auto release = std::make_shared<std::promise<void>>();
    EngineJob job;
    job.priority = INT_MIN;
    job.kind = "test job that holds the engine";
    job.work = [entered, released = release->get_future().share()] {
        entered->set_value();
        released.wait_for(shutdownHoldLimit);
    };
    engine.enqueue(std::move(job));
    running.wait();
    return release;
}

} // namespace

// The window's end while work beside it waits on an engine held by a job
// that never ends: every job is stopped, the engine's stop gives up on the
// held job after its limit and answers what waits on it, and each job's
// thread is joined before the engine and the tabs it uses go, whoever owns
// the job; the window never waits for the held job itself.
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
        const std::shared_ptr<std::promise<void>> release = shutdownHoldEngine(*engine);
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
        // The engine's stop gives up on the held job after its limit; the
        // rest of the window's end takes next to nothing.
        QElapsedTimer clock;
        clock.start();
        window.reset();
        const qint64 took = clock.elapsed();
        // The engine, left running, is never destroyed; its thread ends now.
        release->set_value();
        QVERIFY2(took < 2 * PdfEngine::shutdownWaitMs, qPrintable(QString::number(took)));
    }
};

QUORVALE_TEST(MainWindowShutdownTest)
#include "MainWindowShutdownTest.moc"
