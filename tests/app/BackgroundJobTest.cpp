#include "TestRegistry.h"

#include "BackgroundJob.h"

#include <QObject>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

// What a job asks the window from its own thread: answered while the window
// goes on with its events, given up once Stop is raised, so that a window
// ending its jobs never waits for a question nobody will answer.
class BackgroundJobTest : public QObject
{
    Q_OBJECT

private slots:
    void questionsToTheWindow_data()
    {
        QTest::addColumn<bool>("windowAnswers"); // the window thread goes on with its events
        QTest::addColumn<bool>("stopped");       // Stop raised before the question
        QTest::addColumn<bool>("answered");
        QTest::newRow("the window answers") << true << false << true;
        // The window thread waits for the job here, as a window's end does.
        QTest::newRow("stopped, the window waiting for the job") << false << true << false;
    }
    void questionsToTheWindow()
    {
        QFETCH(bool, windowAnswers);
        QFETCH(bool, stopped);
        QObject window;
        std::atomic<bool> stop{stopped};
        auto seen = std::make_shared<std::atomic<bool>>(false);
        std::atomic<bool> ended{false};
        bool asked = false;
        std::thread job([&] {
            asked = BackgroundJob::askWindow(&window, [seen] { seen->store(true); }, stop);
            ended = true;
        });
        if (windowAnswers) {
            QVERIFY(QTest::qWaitFor([&] { return ended.load(); }, 30000));
        }
        job.join();
        QTEST(asked, "answered");
        // Asked in vain, the question may still come once the window is free.
        QCoreApplication::processEvents();
        QCOMPARE(seen->load(), true);
    }
};

QUORVALE_TEST(BackgroundJobTest)
#include "BackgroundJobTest.moc"
