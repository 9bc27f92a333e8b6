#include "TestEngine.h"
#include "TestRegistry.h"

#include "CallWait.h"
#include "EngineGate.h"
#include "PdfEngine.h"
#include "TestPdf.h"
#include "program/AppData.h"

#include <QTemporaryDir>

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>

#include <atomic>
#include <climits>
#include <cmath>
#include <future>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// Opens the blocking-call template to the tests.
// Records the order in which jobs run; safe to use from the engine thread.
class RunLog
{
public:
    void add(const QString& what)
    {
        std::scoped_lock lock(m_mutex);
        m_items.append(what);
    }
    QStringList items() const
    {
        std::scoped_lock lock(m_mutex);
        return m_items;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_items;
};

EngineJob job(RunLog& log, const QString& name, int priority)
{
    EngineJob j;
    j.priority = priority;
    j.work = [&log, name] { log.add(name); };
    return j;
}

EngineJob renderJob(RunLog& log, const QString& name, int priority, quintptr owner, quint64 ticket, int page,
                    double scale, int rotation, int docId = 1)
{
    EngineJob j = job(log, name, priority);
    j.coalescable = true;
    j.owner = owner;
    j.ticket = ticket;
    j.docId = docId;
    j.page = page;
    j.scale = scale;
    j.rotation = rotation;
    return j;
}

// Waits until every job queued so far has run: a job at the lowest possible
// priority runs after all of them (a blocking call would overtake them).
void drain(TestEngine& engine)
{
    std::promise<void> done;
    EngineJob last;
    last.priority = INT_MAX;
    last.work = [&done] { done.set_value(); };
    engine.enqueue(std::move(last));
    done.get_future().wait();
}

QByteArray queueTestLog()
{
    QFile log(AppData::subfolder("logs") + "/qpdf.log");
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

// Holds the engine thread at the start of one blocking call (the blockAt-th
// of the test, counting from 0) until the test opens the gate: the caller
// has given up on it by then, and the job runs on after its caller's frame
// is gone.
std::atomic<int> queueCallsStarted{0};
std::atomic<int> queueBlockAt{-1};
std::shared_future<void> queueGateOpened;

void queueHoldCall()
{
    if (queueCallsStarted++ == queueBlockAt.load()) {
        queueGateOpened.wait();
    }
}

// Fills a frame of the stack where the caller's frame was with a pattern,
// runs work (which lets the held job finish) and tells whether the pattern
// is still whole: a job that wrote into its caller's dead frame would have
// written here.
[[gnu::noinline]] bool queueSentinelSurvives(const std::function<void()>& work)
{
    volatile unsigned char frame[32768];
    for (unsigned char& byte : const_cast<unsigned char(&)[32768]>(frame)) {
        byte = 0xA5;
    }
    work();
    for (const unsigned char byte : const_cast<const unsigned char(&)[32768]>(frame)) {
        if (byte != 0xA5) {
            return false;
        }
    }
    return true;
}

// One page with a link and an attached file, for the calls below.
QByteArray queueCallsFixture()
{
    TestPdf::Document document;
    TestPdf::Page page;
    page.lines = {QStringLiteral("Hello there")};
    page.rawAnnots = {QStringLiteral("<< /Type /Annot /Subtype /Link /Rect [72 600 200 620] "
                                     "/A << /S /URI /URI (https://example.org/) >> >>")};
    document.pages = {page};
    document.attachments = {TestPdf::Attachment{QStringLiteral("notes.txt"), {}, QByteArray(4096, 'x')}};
    return TestPdf::build(document);
}

} // namespace

class PdfEngineQueueTest : public QObject
{
    Q_OBJECT

private slots:
    void equalPrioritiesRunInQueueOrder()
    {
        TestEngine engine;
        RunLog log;
        {
            EngineGate gate(engine);
            for (int i = 0; i < 5; ++i) {
                engine.enqueue(job(log, QString::number(i), 100));
            }
        }
        drain(engine);
        QCOMPARE(log.items(), QStringList({"0", "1", "2", "3", "4"}));
    }

    void lowerNumberQueuedLaterRunsFirst()
    {
        TestEngine engine;
        RunLog log;
        {
            EngineGate gate(engine);
            engine.enqueue(job(log, "a", 10));
            engine.enqueue(job(log, "b", 10));
            engine.enqueue(job(log, "c", -5));
            engine.enqueue(job(log, "d", INT_MAX));
        }
        drain(engine);
        QCOMPARE(log.items(), QStringList({"c", "a", "b", "d"}));
    }

    void renderRequestFoldsIntoQueuedOneInItsPlace()
    {
        TestEngine engine;
        RunLog log;
        {
            EngineGate gate(engine);
            engine.enqueue(renderJob(log, "first", 10, 7, 1, 3, 2.0, 0));
            engine.enqueue(job(log, "other", 30));
            engine.enqueue(renderJob(log, "second", 30, 7, 5, 3, 2.0, 0));
            QCOMPARE(engine.queuedJobCount(), 2);
            // The folded job now carries ticket 5: cancelling below 5 keeps it.
            engine.cancelRequests(7, 5);
            QCOMPARE(engine.queuedJobCount(), 2);
        }
        drain(engine);
        // It took priority 30 but kept its place ahead of "other", and its own closure.
        QCOMPARE(log.items(), QStringList({"first", "other"}));
    }

    void renderRequestsThatDifferDoNotFold_data()
    {
        QTest::addColumn<quintptr>("owner");
        QTest::addColumn<int>("docId");
        QTest::addColumn<int>("page");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("rotation");
        QTest::newRow("other owner") << quintptr(8) << 1 << 3 << 2.0 << 0;
        QTest::newRow("other document") << quintptr(7) << 2 << 3 << 2.0 << 0;
        QTest::newRow("other page") << quintptr(7) << 1 << 4 << 2.0 << 0;
        QTest::newRow("other scale") << quintptr(7) << 1 << 3 << 2.0000001 << 0;
        QTest::newRow("other rotation") << quintptr(7) << 1 << 3 << 2.0 << 1;
    }

    void renderRequestsThatDifferDoNotFold()
    {
        QFETCH(quintptr, owner);
        QFETCH(int, docId);
        QFETCH(int, page);
        QFETCH(double, scale);
        QFETCH(int, rotation);
        TestEngine engine;
        RunLog log;
        EngineGate gate(engine);
        engine.enqueue(renderJob(log, "a", 10, 7, 1, 3, 2.0, 0));
        engine.enqueue(renderJob(log, "b", 10, owner, 1, page, scale, rotation, docId));
        QCOMPARE(engine.queuedJobCount(), 2);
    }

    void nanScaleNeverFolds()
    {
        TestEngine engine;
        RunLog log;
        EngineGate gate(engine);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        engine.enqueue(renderJob(log, "a", 10, 7, 1, 3, nan, 0));
        engine.enqueue(renderJob(log, "b", 10, 7, 1, 3, nan, 0));
        QCOMPARE(engine.queuedJobCount(), 2);
    }

    void plainJobsNeverFold()
    {
        TestEngine engine;
        RunLog log;
        EngineGate gate(engine);
        EngineJob a = renderJob(log, "a", 10, 7, 1, 3, 1.0, 0);
        EngineJob b = a;
        a.coalescable = false;
        b.coalescable = false;
        engine.enqueue(a);
        engine.enqueue(b);
        QCOMPARE(engine.queuedJobCount(), 2);
    }

    void cancelDropsOnlyTheOwnersOlderTickets()
    {
        TestEngine engine;
        RunLog log;
        {
            EngineGate gate(engine);
            for (quint64 t = 1; t <= 4; ++t) {
                EngineJob j = job(log, QStringLiteral("owner7-t%1").arg(t), 10);
                j.owner = 7;
                j.ticket = t;
                engine.enqueue(j);
                EngineJob k = job(log, QStringLiteral("owner9-t%1").arg(t), 10);
                k.owner = 9;
                k.ticket = t;
                engine.enqueue(k);
            }
            engine.enqueue(job(log, "blocking", 10));  // owner 0, ticket 0
            engine.cancelRequests(7, 3);
            engine.cancelRequests(0, std::numeric_limits<quint64>::max());
            QCOMPARE(engine.queuedJobCount(), 7);
        }
        drain(engine);
        QCOMPARE(log.items(), QStringList({"owner9-t1", "owner9-t2", "owner7-t3", "owner9-t3", "owner7-t4",
                                           "owner9-t4", "blocking"}));
    }

    void cancelWithLargestTicketDropsAllOfTheOwner()
    {
        TestEngine engine;
        RunLog log;
        {
            EngineGate gate(engine);
            EngineJob j = job(log, "x", 10);
            j.owner = 7;
            j.ticket = std::numeric_limits<quint64>::max() - 1;
            engine.enqueue(j);
            engine.cancelRequests(7, std::numeric_limits<quint64>::max());
            QCOMPARE(engine.queuedJobCount(), 0);
        }
        drain(engine);
        QVERIFY(log.items().isEmpty());
    }

    void blockingCallOvertakesWaitingRequests()
    {
        TestEngine engine;
        RunLog log;
        std::thread caller;
        std::atomic<int> value{0};
        {
            EngineGate gate(engine);
            engine.enqueue(job(log, "request 1", -1));
            engine.enqueue(job(log, "request 2", 0));
            caller = std::thread([&] {
                value = engine.onEngine<int>([&] {
                    log.add("blocking");
                    return 42;
                });
            });
            QTRY_COMPARE(engine.queuedJobCount(), 3);
        }
        caller.join();
        drain(engine);
        QCOMPARE(value.load(), 42);
        QCOMPARE(log.items(), QStringList({"blocking", "request 1", "request 2"}));
    }

    void destroyingWithFullQueueRunsNoneOfIt()
    {
        auto engine = std::make_unique<TestEngine>();
        std::atomic<int> ran{0};
        std::thread destroyer;
        {
            EngineGate gate(*engine);
            for (int i = 0; i < 1000; ++i) {
                EngineJob j;
                j.priority = i;
                j.work = [&ran] { ++ran; };
                engine->enqueue(std::move(j));
            }
            TestEngine* raw = engine.get();
            destroyer = std::thread([&engine] { engine.reset(); });
            QTRY_VERIFY(raw->isStopping());
        }
        destroyer.join();
        QCOMPARE(ran.load(), 0);
    }

    void blockingCallDroppedAtStopReturnsTheDefault()
    {
        auto engine = std::make_unique<TestEngine>();
        TestEngine* raw = engine.get();
        std::promise<int> answer;
        std::future<int> answered = answer.get_future();
        std::thread caller;
        std::thread destroyer;
        {
            EngineGate gate(*engine);
            caller = std::thread(
                [raw, &answer] { answer.set_value(raw->call([](PdfEngine&) { return 42; })); });
            QTRY_COMPARE(raw->queuedJobCount(), 1);
            destroyer = std::thread([&engine] { engine.reset(); });
            QTRY_VERIFY(raw->isStopping());
        }
        destroyer.join();
        const bool returned = QTest::qWaitFor(
            [&] { return answered.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        // A caller that never returns cannot be joined; it is left behind.
        returned ? caller.join() : caller.detach();
        QVERIFY(returned);
        QCOMPARE(answered.get(), 0);
    }

    void destroyingIdleEngineReturns()
    {
        auto engine = std::make_unique<TestEngine>();
        drain(*engine);
        engine.reset();
        QVERIFY(!engine);
    }

    void throwingJobLeavesEngineWorking()
    {
        TestEngine engine;
        EngineJob bad;
        bad.priority = INT_MIN;
        bad.work = [] { throw std::runtime_error("boom in a job"); };
        engine.enqueue(std::move(bad));
        QCOMPARE(engine.call([](PdfEngine&) -> int { throw std::runtime_error("boom in a call"); }), 0);
        QCOMPARE(engine.call([](PdfEngine&, int seven) { return seven; }, 7), 7);

        QFile log(AppData::subfolder("logs") + "/qpdf.log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        QVERIFY(text.contains("engine job: boom in a job\r\n"));
        QVERIFY(text.contains("engine call: boom in a call\r\n"));
    }

    // A job stuck inside the library cannot hold a stop: after the bounded
    // wait the thread is left running (and the engine with it, never
    // destroyed), and the log names the job and its document.
    void stopGivesAStuckJobABoundedTime()
    {
        // Never destroyed, since its thread goes on; held by a static, where a
        // leak checker sees it still reachable.
        static TestEngine* leftRunning = nullptr;
        leftRunning = new TestEngine;
        TestEngine* engine = leftRunning;
        auto released = std::make_shared<std::promise<void>>();
        std::shared_future<void> release = released->get_future().share();
        EngineJob stuck;
        stuck.priority = INT_MIN;
        stuck.docId = 7;
        stuck.kind = "render";
        stuck.page = 2;
        auto entered = std::make_shared<std::promise<void>>();
        std::future<void> running = entered->get_future();
        stuck.work = [release, entered] {
            entered->set_value();
            release.wait();
        };
        engine->enqueue(std::move(stuck));
        running.wait();
        const int before = PdfEngine::threadsLeftRunning();

        QElapsedTimer clock;
        clock.start();
        QVERIFY(!engine->stop(200));
        QVERIFY(clock.elapsed() < 2000);
        QCOMPARE(PdfEngine::threadsLeftRunning(), before + 1);
        QVERIFY(queueTestLog().contains(
            "the engine stopped without its thread: render of page 3 on document 7 () was still running after "
            "200 ms"));
        released->set_value();
    }

    // A thread beside the window that waits on a call when the engine stops
    // gets its default answer once stop has given up on the job that holds
    // the engine: the call waiting behind that job is withdrawn and never
    // runs; the call that is that job is left to the engine thread. Either
    // way the thread can be joined, and the log says which.
    void besideCallsComeBackWhenStopGivesUp_data()
    {
        QTest::addColumn<bool>("callHoldsTheEngine");
        QTest::addColumn<QByteArray>("logged");
        QTest::newRow("queued behind a stuck job")
            << false << QByteArray("engine stopped: a call beside the window was withdrawn before it ran");
        QTest::newRow("itself the stuck job")
            << true << QByteArray("engine stopped: a call beside the window was left running with the engine thread");
    }
    void besideCallsComeBackWhenStopGivesUp()
    {
        QFETCH(bool, callHoldsTheEngine);
        QFETCH(QByteArray, logged);
        // Never destroyed, since its thread goes on; held by a static, where a
        // leak checker sees it still reachable.
        static QList<TestEngine*> leftRunning;
        auto* engine = new TestEngine;
        leftRunning.append(engine);
        auto released = std::make_shared<std::promise<void>>();
        const std::shared_future<void> release = released->get_future().share();
        const auto ran = std::make_shared<std::atomic<int>>(0);
        std::unique_ptr<EngineGate> gate;
        if (!callHoldsTheEngine) {
            gate = std::make_unique<EngineGate>(*engine);
        }
        const auto answer = std::make_shared<std::promise<int>>();
        std::future<int> answered = answer->get_future();
        std::thread caller([engine, release, ran, answer] {
            answer->set_value(engine->call(
                [](PdfEngine&, const std::shared_future<void>& held, const std::shared_ptr<std::atomic<int>>& count) {
                    ++*count;
                    held.wait();
                    return 6;
                },
                release, ran));
        });
        QTRY_VERIFY(callHoldsTheEngine ? ran->load() == 1 : engine->queuedJobCount() == 1);
        QVERIFY(!engine->stop(200));
        const bool returned = QTest::qWaitFor(
            [&] { return answered.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        // A caller that never returns cannot be joined; it is left behind.
        returned ? caller.join() : caller.detach();
        released->set_value();
        if (gate) {
            gate->release();
        }
        QVERIFY(returned);
        QCOMPARE(answered.get(), 0);
        QCOMPARE(ran->load(), callHoldsTheEngine ? 1 : 0);
        QVERIFY(queueTestLog().contains(logged));
    }

    void stopOfAnEngineThatFinishesInTimeJoinsIt()
    {
        auto engine = std::make_unique<TestEngine>();
        std::promise<void> entered;
        EngineJob slow;
        slow.priority = INT_MIN;
        // Still busy when the stop comes, done soon after.
        TestEngine* raw = engine.get();
        slow.work = [&entered, raw] {
            entered.set_value();
            while (!raw->isStopping()) {
                std::this_thread::yield();
            }
        };
        engine->enqueue(std::move(slow));
        entered.get_future().wait();
        const int before = PdfEngine::threadsLeftRunning();
        QVERIFY(engine->stop(5000));
        QCOMPARE(PdfEngine::threadsLeftRunning(), before);
        engine.reset();
    }

    // The GUI thread's calls: one queued behind a job that holds the engine
    // thread is withdrawn after its limit and never runs; the next one behind
    // the same job is withdrawn at once. Other threads wait.
    void guiCallBehindAStuckJobIsWithdrawn()
    {
        CallWait::setWaits(400, 400);
        TestEngine engine;
        const auto ran = std::make_shared<std::atomic<int>>(0);
        const auto count = [](PdfEngine&, const std::shared_ptr<std::atomic<int>>& counter) { return ++*counter; };
        {
            EngineGate gate(engine);
            QElapsedTimer clock;
            clock.start();
            QCOMPARE(engine.call(count, ran), 0);
            QVERIFY(clock.elapsed() >= 400);
            clock.restart();
            QCOMPARE(engine.call(count, ran), 0);
            QVERIFY(clock.elapsed() < 400);
            std::promise<int> other;
            std::thread caller([&] { other.set_value(engine.call([](PdfEngine&) { return 5; })); });
            QTRY_COMPARE(engine.queuedJobCount(), 3);
            gate.release();
            caller.join();
            QCOMPARE(other.get_future().get(), 5);
        }
        drain(engine);
        QCOMPARE(ran->load(), 0);
        QVERIFY(queueTestLog().contains("engine busy: a call of the window was withdrawn behind a blocking call"));
        // A new job later: calls wait for it again.
        QCOMPARE(engine.call([](PdfEngine&) { return 9; }), 9);
        CallWait::setWaits(-1, -1);
    }

    void guiCallThatRunsTooLongIsLeftToRun()
    {
        CallWait::setWaits(400, 400);
        TestEngine engine;
        std::promise<void> release;
        const auto finished = std::make_shared<std::atomic<bool>>(false);
        const auto slow = [](PdfEngine&, const std::shared_future<void>& released,
                             const std::shared_ptr<std::atomic<bool>>& done) {
            released.wait();
            *done = true;
            return 3;
        };
        QCOMPARE(engine.call(slow, release.get_future().share(), finished), 0);
        QVERIFY(!*finished);
        release.set_value();
        drain(engine);
        QVERIFY(*finished);
        QVERIFY(queueTestLog().contains("engine busy: the window stopped waiting for a blocking call"));
        CallWait::setWaits(-1, -1);
    }

    // A call of the window that waits behind another job gives up with a
    // sentence that names that job, never with an empty default.
    void busyCallNamesTheJobThatHoldsTheEngine()
    {
        QTemporaryDir dir;
        const QString path = TestPdf::write(dir.filePath(QStringLiteral("heavy.pdf")), TestPdf::pages(2));
        CallWait::setWaits(50, -1);
        TestEngine engine;
        const int docId = engine.open(path, {}).docId;
        QVERIFY(docId != 0);
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        EngineJob drawing;
        drawing.priority = INT_MIN;
        drawing.kind = "render";
        drawing.docId = docId;
        drawing.page = 0;
        drawing.work = [released] { released.wait(); };
        engine.enqueue(std::move(drawing));
        QTRY_COMPARE(engine.queuedJobCount(), 0);

        const QString busy = QStringLiteral("Quorvale is busy drawing page 1 of heavy.pdf; try again in a moment.");
        QCOMPARE(engine.save(docId, path, true).message, busy);
        QCOMPARE(engine.rotatePages(docId, {0}, 1).message, busy);
        QCOMPARE(engine.open(path, {}).error, busy);
        release.set_value();
        drain(engine);
        CallWait::setWaits(-1, -1);
        QVERIFY(engine.rotatePages(docId, {0}, 1).ok);
    }

    void callsTheWindowGaveUpOnKeepOutOfItsFrame_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<int>("blockAt"); // the calls the site makes before the one that runs on
        QTest::newRow("attached file") << "attachmentData" << 0;
        QTest::newRow("link") << "linkDef" << 1;
        QTest::newRow("recognised text") << "addOcrText" << 0;
        QTest::newRow("text block") << "editTextBlock" << 0;
        QTest::newRow("redaction") << "applyRedactions" << 0;
    }

    // Each call returns while its job is held on the engine thread; when the
    // job then finishes, it writes nothing into the frame its caller left.
    void callsTheWindowGaveUpOnKeepOutOfItsFrame()
    {
        QFETCH(QString, site);
        QFETCH(int, blockAt);
        QTemporaryDir dir;
        TestEngine engine;
        const int docId = engine.openFixture(dir, queueCallsFixture());
        QVERIFY(docId != 0);

        std::promise<void> gate;
        queueGateOpened = gate.get_future().share();
        queueCallsStarted = 0;
        queueBlockAt = blockAt;
        CallWait::setStartHook(&queueHoldCall);
        // Long enough for the calls a site makes first; the held one outlasts
        // it whatever the machine's speed.
        CallWait::setWaits(-1, 500);
        QString message;
        if (site == QLatin1String("attachmentData")) {
            bool tooLarge = true;
            QVERIFY(engine.attachmentData(docId, AttachmentInfo(), 1 << 20, &tooLarge).isEmpty());
            QVERIFY(!tooLarge);
        } else if (site == QLatin1String("linkDef")) {
            // The link as listed, which the first call brought.
            QCOMPARE(engine.linkDef(docId, 0, 0).annotIndex, 0);
        } else if (site == QLatin1String("addOcrText")) {
            QString font = QStringLiteral("unchanged");
            message = engine.addOcrText(docId, 0, {}, true, &font).message;
            QCOMPARE(font, QStringLiteral("unchanged"));
        } else if (site == QLatin1String("editTextBlock")) {
            TextEditReport report;
            message = engine.editTextBlock(docId, 0, {0}, QStringLiteral("Hello there"), QStringLiteral("Hi"),
                                           &report)
                          .message;
        } else {
            Redactor::Report report;
            message = engine.applyRedactions(docId, {QStringLiteral("Hello")}, &report).message;
        }
        CallWait::setWaits(-1, -1);
        if (site != QLatin1String("attachmentData") && site != QLatin1String("linkDef")) {
            QVERIFY2(message.startsWith(QLatin1String("Quorvale is busy")), qPrintable(message));
        }
        QVERIFY(queueTestLog().contains("engine busy: the window stopped waiting"));

        QVERIFY(queueSentinelSurvives([&] {
            gate.set_value();
            drain(engine);
        }));
        CallWait::setStartHook(nullptr);
        QCOMPARE(queueCallsStarted.load(), blockAt + 1);
    }

    // An ask comes back at once, the engine held or not; each value comes
    // as an event on the window thread, in the order asked, once the engine
    // is free.
    void asksAnswerOnTheWindowThreadInTheirOrder()
    {
        TestEngine engine;
        QObject context;
        QList<int> answers;
        QList<Qt::HANDLE> threads;
        {
            EngineGate gate(engine);
            for (int i = 0; i < 3; ++i) {
                engine.ask(
                    &context, [i](PdfEngine& e) { return e.openDocumentCount() + i; },
                    [&](int value) {
                        answers.append(value);
                        threads.append(QThread::currentThreadId());
                    });
            }
            QCoreApplication::processEvents();
            QVERIFY(answers.isEmpty());
        }
        QTRY_COMPARE(answers, (QList<int>{0, 1, 2}));
        QCOMPARE(threads, QList<Qt::HANDLE>(3, QThread::currentThreadId()));
    }

    // An ask withdrawn before its read starts is neither read nor answered,
    // and those after it don't wait for it; one whose read has started, or
    // that was answered, can't be withdrawn and is answered as usual.
    void asksNotStartedCanBeWithdrawn_data()
    {
        QTest::addColumn<int>("withdrawn");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QList<int>>("read");
        // The first ask's read has started: it waits on the held engine.
        QTest::newRow("one waiting") << 1 << true << QList<int>{0, 2};
        QTest::newRow("the last") << 2 << true << QList<int>{0, 1};
        QTest::newRow("one reading") << 0 << false << QList<int>{0, 1, 2};
        QTest::newRow("none made") << -1 << false << QList<int>{0, 1, 2};
    }
    void asksNotStartedCanBeWithdrawn()
    {
        QFETCH(int, withdrawn);
        QFETCH(bool, taken);
        QFETCH(QList<int>, read);
        TestEngine engine;
        QObject context;
        std::mutex lock;
        QList<int> reads;
        QList<int> answers;
        QList<quint64> ids;
        std::atomic<int> started{0};
        {
            EngineGate gate(engine);
            for (int i = 0; i < 3; ++i) {
                ids.append(engine.ask(
                    &context,
                    [i, &lock, &reads, &started](PdfEngine& e) {
                        ++started;
                        const int count = e.openDocumentCount();
                        const std::scoped_lock held(lock);
                        reads.append(i);
                        return count + i;
                    },
                    [&answers](int value) { answers.append(value); }));
            }
            QVERIFY(!ids.contains(0));
            QTRY_COMPARE(started.load(), 1);
            QCOMPARE(engine.withdrawAsk(withdrawn >= 0 ? ids.at(withdrawn) : ids.last() + 1), taken);
        }
        QTRY_COMPARE(answers, read);
        QCoreApplication::processEvents();
        const std::scoped_lock held(lock);
        QCOMPARE(reads, read);
        QVERIFY(!engine.withdrawAsk(ids.last()));
    }

    // An ask whose context went meanwhile gets no answer; the others do.
    void anAskWhoseContextWentIsNotAnswered()
    {
        TestEngine engine;
        auto gone = std::make_unique<QObject>();
        QObject kept;
        bool goneAnswered = false;
        bool keptAnswered = false;
        {
            EngineGate gate(engine);
            const auto read = [](PdfEngine& e) { return e.openDocumentCount(); };
            engine.ask(gone.get(), read, [&](int) { goneAnswered = true; });
            engine.ask(&kept, read, [&](int) { keptAnswered = true; });
            gone.reset();
        }
        QTRY_VERIFY(keptAnswered);
        QVERIFY(!goneAnswered);
    }

    // Stopping with asks out answers none of them and ends the asking
    // thread; asks after the stop are dropped.
    void stoppingAnswersNoAsk()
    {
        auto engine = std::make_unique<TestEngine>();
        QObject context;
        int answers = 0;
        const auto read = [](PdfEngine& e) { return e.openDocumentCount(); };
        const auto answer = [&answers](int) { ++answers; };
        auto gate = std::make_unique<EngineGate>(*engine);
        for (int i = 0; i < 3; ++i) {
            engine->ask(&context, read, answer);
        }
        TestEngine* raw = engine.get();
        std::thread stopper([raw] { raw->stop(-1); });
        QTRY_VERIFY(engine->isStopping());
        gate->release();
        stopper.join();
        engine->ask(&context, read, answer);
        QCoreApplication::processEvents();
        QCOMPARE(answers, 0);
        gate.reset();
        engine.reset();
    }

    void signalTypesAreRegistered()
    {
        TestEngine engine;
        for (const char* name : {"PageTextPtr", "QList<FontInfo>", "QList<FindMatch>"}) {
            QVERIFY2(QMetaType::fromName(name).isValid(), name);
        }
    }
};

QUORVALE_TEST(PdfEngineQueueTest)
#include "PdfEngineQueueTest.moc"
