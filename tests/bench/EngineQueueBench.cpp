// Queue throughput of the engine: 10,000 render requests queued while the
// engine thread is held, half of them folding into earlier ones, then
// cancelled in batches the way a scrolling page view does, then drained.

#include "TestEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <climits>
#include <cstdio>
#include <future>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestEngine engine;
    std::atomic<int> ran{0};
    constexpr int requests = 10000;

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    EngineJob hold;
    hold.priority = INT_MIN;
    hold.work = [released] { released.wait(); };
    engine.enqueue(std::move(hold));

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < requests; ++i) {
        EngineJob job;
        job.priority = i % 977;
        job.coalescable = true;
        job.owner = 1;
        job.ticket = quint64(i / 1000 + 1);
        job.docId = 1;
        job.page = i % (requests / 2);  // the second half folds into the first
        job.scale = 1.5;
        job.work = [&ran] { ++ran; };
        engine.enqueue(std::move(job));
    }
    const qint64 enqueueNs = timer.nsecsElapsed();
    const int queued = engine.queuedJobCount();

    timer.restart();
    engine.cancelRequests(1, 8);
    const qint64 cancelNs = timer.nsecsElapsed();
    const int left = engine.queuedJobCount();

    timer.restart();
    std::promise<void> done;
    EngineJob last;
    last.priority = INT_MAX;
    last.work = [&done] { done.set_value(); };
    engine.enqueue(std::move(last));
    release.set_value();
    done.get_future().wait();
    const qint64 drainNs = timer.nsecsElapsed();

    std::printf("enqueue %d render requests (folding to %d): %.1f ms, %.0f requests/s\n", requests, queued,
                enqueueNs / 1e6, requests / (enqueueNs / 1e9));
    std::printf("cancel older tickets: %.2f ms, %d jobs left\n", cancelNs / 1e6, left);
    std::printf("drain %d jobs in priority order: %.1f ms, %.0f jobs/s\n", ran.load(), drainNs / 1e6,
                ran.load() / (drainNs / 1e9));
    return 0;
}
